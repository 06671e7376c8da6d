#pragma once
// A full-screen copy of texture 1 into a colour target: the engine's "post"
// vertex program with the copy fragment of a test shader bundle.
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/RenderDevice.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quarn::test {

inline std::shared_ptr<RenderPipeline> makeCopyPipeline(RenderDevice& device, const std::filesystem::path& bundle,
                                                        PipelineTarget target) {
    ShaderSource source = ShaderSource::load("post", ResourceBundle::engineResources());
    std::ifstream in(bundle / "Shaders" / "copy.frag.spv", std::ios::binary);
    if (!in) throw std::runtime_error("copy.frag.spv missing from " + bundle.string());
    source.spirvFragment = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    PipelineDescriptor d(source, VertexLayout::none());
    d.target = target;
    d.cullMode = CullMode::none;
    d.depthTest = false;
    d.depthWrite = false;
    return device.makePipeline(d);
}

inline std::shared_ptr<RenderPipeline> makeCopyPipeline(RenderDevice& device, const std::filesystem::path& bundle,
                                                        TextureFormat format) {
    return makeCopyPipeline(device, bundle, PipelineTarget::color(format));
}

} // namespace quarn::test
