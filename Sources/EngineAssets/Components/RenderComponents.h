#pragma once

namespace quarn {

/// Registers the render components (mesh renderers, levels of detail, mesh
/// arrays, cameras, the three lights, the scene environment, skins, groom
/// renderers, decals, screen fades) by name; again is harmless.
namespace RenderComponents {
void registerComponents();
}

} // namespace quarn
