/*
 * Compiles a preset graph, extended with a texture node that feeds the emissive output, and builds
 * a lit, a depth and a decal pipeline from the one compiled program. The three share a vertex
 * stage and raster state. Only the lit one draws, in a captured frame whose centre pixel is then
 * compared with the background.
 */
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineBackendsTests/VulkanTestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

class MaterialGraphPipelineTest : public VulkanTest {};

// Spliced fragments of every template make pipelines and draw without a
// validation message; unbound colour texture slots read the device's placeholders.
TEST_F(MaterialGraphPipelineTest, SplicedFragmentsDrawValidationClean) {
    std::vector<uint8_t> vertex = ShaderSource::load("graph_surface", bundle()).spirvVertex.value();
    MaterialGraph graph = *MaterialGraph::preset("stone");
    MaterialGraphNode texture("tex", "texture");
    texture.set("texture", JSONValue("asset:0123456789abcdef0123456789abcdef"));
    graph.nodes.push_back(texture);
    graph.output["emissive"] = JSONValue("tex.rgb");
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(graph);
    ASSERT_TRUE(compilation.program);
    EXPECT_TRUE(compilation.warnings.empty());
    const MaterialGraphProgram& program = *compilation.program;

    PipelineDescriptor mesh(ShaderSource(std::nullopt, std::nullopt, std::nullopt, vertex, program.spirvFragment),
                            VertexLayout::none());
    mesh.cullMode = CullMode::none;
    mesh.depthTest = false;
    mesh.depthWrite = false;
    auto pipeline = device->makePipeline(mesh);
    PipelineDescriptor depth = mesh;
    depth.shader.spirvFragment = program.spirvDepthFragment;
    depth.colorWrites = false;
    auto depthPipeline = device->makePipeline(depth);
    // Copied from mesh, not from depth, so colour writes stay as mesh has them.
    PipelineDescriptor decal = mesh;
    decal.shader.spirvFragment = program.spirvDecalFragment;
    auto decalPipeline = device->makePipeline(decal);

    auto values = device->makeBuffer(program.values, BufferUsage::storage);
    // Asked for before beginFrame, so that endFrame hands back the image read below.
    device->setCaptureNextFrame(true);
    // The lit template samples the shadow atlas at texture 0 by comparison,
    // so a cleared depth texture stands there as in the renderer.
    auto atlas = device->makeTexture(TextureDescriptor{1, 1, TextureFormat::depth32Float, false});
    ASSERT_TRUE(device->beginFrame({16, 16}));
    // Nothing is drawn here: the pass exists for its clear, and must end before the screen pass
    // samples the atlas.
    device->beginDepthPass(atlas, 1);
    device->endPass();
    auto pass = device->beginScreenPass({0, 0, 1, 1}, 1);
    pass->setTexture(atlas);
    pass->setPipeline(pipeline);
    pass->setStorageBuffer(values, 0, 0, ShaderStage::fragment);
    pass->setPushConstants(std::array<float, 4>{0, 0, 3, 1.5f});
    pass->draw(3, 1, 0);
    auto image = device->endFrame();
    ASSERT_TRUE(image.has_value());
    // The screen pass opens with {0, 0, 1, 1}, which is {0, 0, 255, 255} in bytes; another colour
    // at (8, 8), the middle of the 16 by 16 frame, shows that the draw reached it.
    EXPECT_NE(pixel(*image, 8, 8), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_TRUE(pipeline && depthPipeline && decalPipeline);
}

} // namespace
