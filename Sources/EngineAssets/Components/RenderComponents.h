#pragma once

namespace quarn {

/// Registers the render components (mesh renderers, levels of detail, mesh
/// arrays, cameras, the three lights, the scene environment, skins, groom
/// renderers, decals, screen fades) by name; again is harmless. Line
/// renderers belong to the rendering module: the scene renderer registers
/// them beside these, as the player does.
namespace RenderComponents {
void registerComponents();
}

} // namespace quarn
