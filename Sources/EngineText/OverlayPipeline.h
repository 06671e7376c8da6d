#pragma once
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/RenderDevice.h"

#include <memory>
#include <string_view>
#include <vector>

namespace quarn {

/// The pipeline of 2D drawing over a frame (UI, screen text): the named
/// shader from the bundle's "Shaders" folder, alpha blending, no culling,
/// no depth test or write, the screen target. Throws the loader's or the
/// device's error. `fragmentConstants` are the fragment program's
/// specialisation constants, as in `PipelineDescriptor`.
std::shared_ptr<RenderPipeline> makeOverlayPipeline(RenderDevice& device, const ResourceBundle& bundle,
                                                    std::string_view shader, VertexLayout layout,
                                                    std::vector<uint32_t> fragmentConstants = {});

/// Linear minification and magnification, no mipmaps, clamp to edge.
inline SamplerDescriptor overlaySampler() {
    return SamplerDescriptor(SamplerFilter::linear, SamplerFilter::linear, SamplerMipFilter::none,
                             SamplerAddressMode::clampToEdge);
}

} // namespace quarn
