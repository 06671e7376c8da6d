/*
 * Fills one descriptor for 2D drawing and hands it to the device; the shader is loaded first, so a
 * failed load throws before any pipeline is requested.
 */
#include "EngineText/OverlayPipeline.h"

#include "EngineGraphics/ShaderSource.h"

#include <utility>

namespace quarn {

std::shared_ptr<RenderPipeline> makeOverlayPipeline(RenderDevice& device, const ResourceBundle& bundle,
                                                    std::string_view shader, VertexLayout layout,
                                                    std::vector<uint32_t> fragmentConstants) {
    PipelineDescriptor d(ShaderSource::load(shader, bundle, "Shaders"), std::move(layout));
    d.cullMode = CullMode::none;
    // With depth neither tested nor written, draw order alone decides what covers what.
    d.depthTest = false;
    d.depthWrite = false;
    d.blendMode = BlendMode::alpha;
    d.fragmentConstants = std::move(fragmentConstants);
    return device.makePipeline(d);
}

} // namespace quarn
