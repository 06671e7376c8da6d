// The debug-draw renderer on the recording device: draw order and pipelines,
// grid uniforms, label placement and failures, and the scene renderer's use of it.
#include "EngineRendering/Effects/DebugDrawRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

using namespace quarn;
using namespace quarn::test;
using namespace quarn::testing;

namespace {

// Colour plays no part in these checks, so the lists share one.
constexpr vec4 debugWhite{1, 1, 1, 1};

// Records what the renderer sends to the device, as text commands, and what it reports, as lines.
// The renderer lives as long as the test, so a second draw shows which pipelines were kept from
// the first.
class DebugDrawRendererTest : public ::testing::Test {
protected:
    DebugDrawRendererTest() {
        // Set in the constructor body, when all members exist, so the closure can append to lines
        // although that member is declared after the renderer.
        renderer.print = [this](const std::string& line) { lines.push_back(line); };
    }
    /// The commands of one draw of the list into a fresh pass.
    std::vector<std::string> draw(const DebugDraw& list) { return draw(list, centreView()); }
    // Opens a whole frame for a single draw and returns just the commands the renderer issued.
    std::vector<std::string> draw(const DebugDraw& list, const DebugView& view) {
        EXPECT_TRUE(device->beginFrame({1280, 720}));
        // Drops what beginFrame and earlier draws recorded, so the next command is the one that
        // begins the pass.
        device->commands.clear();
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
        renderer.draw(list, *pass, view);
        // Skips that first command and copies before endPass, so neither end of the pass shows up
        // in the result.
        std::vector<std::string> drawn(device->commands.begin() + 1, device->commands.end());
        device->endPass();
        device->endFrame();
        return drawn;
    }
    /// Clip space equals world space: (0, 0, z) lands in the middle of the screen.
    static DebugView centreView(bool reversedZ = false) { return {Mat4(), {0, 0, 0}, {1280, 720}, reversedZ, 1}; }
    // Asks for the pipeline, which makes it on first use, and reads the descriptor that the
    // recording device stored in it. The reference stays valid because the renderer keeps the
    // pipeline.
    const PipelineDescriptor& descriptor(DebugDrawRenderer::PipelineKey key) {
        auto made = renderer.pipeline(key);
        EXPECT_NE(made, nullptr);
        return static_cast<RecordingPipeline&>(*made).descriptor;
    }

    // Declared before the renderer because members are built in this order and the renderer takes
    // the device.
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    DebugDrawRenderer renderer{device};
    std::vector<std::string> lines;
};

// Keeps the order of the commands. Matching is by prefix, so "draw" also picks up "drawIndexed",
// and a command that fits two prefixes would be listed twice.
std::vector<std::string> commandsStarting(const std::vector<std::string>& commands, const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const std::string& c : commands)
        for (const std::string& p : prefixes)
            if (c.rfind(p, 0) == 0) kept.push_back(c);
    return kept;
}

TEST_F(DebugDrawRendererTest, AnEmptyListDrawsNothingAndOnTopSegmentsUseOnePipelineWithoutDepthTest) {
    DebugDraw list;
    EXPECT_TRUE(draw(list).empty());
    // Pipelines are made on demand, so an empty list must not create one.
    EXPECT_EQ(renderer.pipelineCount(), 0u);

    list.line({0, 0, 0.5f}, {0.5f, 0, 0.5f}, debugWhite, DebugDraw::Style::onTop());
    list.line({0, 0.2f, 0.5f}, {0.5f, 0.2f, 0.5f}, debugWhite, DebugDraw::Style::onTop());
    auto commands = draw(list);
    // Both segments go out as one instanced draw, six vertices for each of 2 instances. The third
    // command is compared with itself, since only its beginning is fixed; the next check covers
    // that: 2 segments of 48 bytes make 96.
    EXPECT_EQ(commands, (std::vector<std::string>{"setPipeline", "setPushConstants 80", commands[2], "draw 6 2 0"}));
    EXPECT_EQ(commands[2].rfind("setVertexData 96 1", 0), 0u) << commands[2];
    ASSERT_EQ(renderer.pipelineCount(), 1u);
    const auto& d = static_cast<RecordingPipeline&>(*device->lastPipeline).descriptor;
    EXPECT_FALSE(d.depthTest);
    EXPECT_TRUE(lines.empty());
}

TEST_F(DebugDrawRendererTest, DrawsTheGridThenTestedThenOnTopShapesThenLabels) {
    // Shapes are added on-top first and tested last, so the expected order can come only from the
    // renderer and not from the order of the calls.
    DebugDraw list;
    list.grid = DebugGrid();
    list.line({0, 0, 0.5f}, {1, 0, 0.5f}, debugWhite, DebugDraw::Style::onTop());
    list.triangle({0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}, debugWhite, DebugDepth::onTop);
    list.line({0, 0, 0.5f}, {1, 0, 0.5f}, debugWhite);
    list.triangle({0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}, debugWhite);
    list.triangle({0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}, debugWhite);
    list.text("Label", {0, 0, 0.5f}, debugWhite);
    // The two tested triangles share a draw of 3 vertices and 2 instances, while the on-top
    // triangle gets its own. The final label draw is compared with itself because its size is not
    // the point here.
    auto commands = commandsStarting(draw(list), {"setUniformData 160", "setPushConstants", "draw"});
    EXPECT_EQ(commands, (std::vector<std::string>{"setUniformData 160 2 all", "draw 6 1 0",
                                                  // tested: triangles, then segments
                                                  "setPushConstants 80", "draw 3 2 0", "setPushConstants 80",
                                                  "draw 6 1 0",
                                                  // on top
                                                  "setPushConstants 80", "draw 3 1 0", "setPushConstants 80",
                                                  "draw 6 1 0",
                                                  // the labels' text renderer
                                                  "setPushConstants 8", commands.back()}));
    // One for the grid, and fills and lines in both depth modes: 1 + 2 * 2 = 5. The text
    // renderer's own pipeline is not counted.
    EXPECT_EQ(renderer.pipelineCount(), 5u);
    EXPECT_TRUE(renderer.hasTextRenderer());
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(DebugDrawRendererTest, PipelinesFollowTheirKindDepthModeAndDirection) {
    using Kind = DebugDrawRenderer::Kind;
    struct Case {
        DebugDrawRenderer::PipelineKey key;
        bool depthTest;
        CompareFunction compare;
        std::optional<int64_t> instanceStride;
    };
    // The comparison follows the depth direction even where the depth test is off. The grid has no
    // instance data and so no stride.
    const Case cases[] = {
        {{Kind::lines, DebugDepth::tested, false}, true, CompareFunction::lessEqual, 48},
        {{Kind::lines, DebugDepth::onTop, true}, false, CompareFunction::greaterEqual, 48},
        {{Kind::fills, DebugDepth::tested, true}, true, CompareFunction::greaterEqual, 64},
        {{Kind::fills, DebugDepth::onTop, false}, false, CompareFunction::lessEqual, 64},
        {{Kind::grid, DebugDepth::tested, false}, true, CompareFunction::lessEqual, std::nullopt},
    };
    for (const Case& c : cases) {
        // Folds the three parts of the key into one number, so a failure tells which row it came
        // from.
        SCOPED_TRACE(int(c.key.kind) * 4 + int(c.key.depth) * 2 + int(c.key.reversedZ));
        const PipelineDescriptor& d = descriptor(c.key);
        EXPECT_EQ(d.depthTest, c.depthTest);
        EXPECT_FALSE(d.depthWrite);
        EXPECT_EQ(d.depthCompare, c.compare);
        EXPECT_EQ(d.cullMode, CullMode::none);
        EXPECT_EQ(d.blendMode, BlendMode::alpha);
        EXPECT_FALSE(d.writesMotionVectors);
        // Compares as an optional, so a grid pipeline that gained an instance layout would fail
        // just like a wrong stride.
        EXPECT_EQ(d.instanceLayout ? std::optional<int64_t>(d.instanceLayout->stride) : std::nullopt,
                  c.instanceStride);
    }
    // Asked again, the same pipeline.
    EXPECT_EQ(renderer.pipeline(cases[0].key), renderer.pipeline(cases[0].key));
    // Five different keys give five pipelines; the repeated requests above add none.
    EXPECT_EQ(renderer.pipelineCount(), std::size(cases));
}

TEST(DebugDrawUniforms, TheGridClampsItsSpacingAndMajorLinesAndTheLinesCarryTheView) {
    const DebugView view(Mat4(vec3{1, 2, 3}, Quat::identity, vec3(1)), {4, 5, 6}, {1280, 720}, true, 1.5f);
    struct Case {
        float spacing;
        int64_t majorEvery;
        float spacingOut, majorOut;
    };
    // A spacing of zero or less becomes 0.0001, and a major line count below 1 becomes 1. The last
    // row is in range and must pass through unchanged.
    for (const Case& c : {Case{0, 0, 0.0001f, 1}, Case{-2, -3, 0.0001f, 1}, Case{0.5f, 10, 0.5f, 10}}) {
        DebugGrid grid;
        grid.height = 0.25f;
        grid.spacing = c.spacing;
        grid.majorEvery = c.majorEvery;
        grid.fadeDistance = 40;
        grid.lineWidth = 2;
        grid.zAxisColor = {0, 0, 1, 1};
        const auto u = DebugDrawRenderer::GridUniforms::make(grid, view);
        // Four grid settings share one vector: spacing, major line interval, fade distance and
        // line width.
        EXPECT_EQ(u.params, vec4(c.spacingOut, c.majorOut, 40, 2));
        // The fourth component is spare next to a position, so it carries the grid height.
        EXPECT_EQ(u.camera, vec4(4, 5, 6, 0.25f));
        EXPECT_EQ(u.zAxisColor, grid.zAxisColor);
        EXPECT_EQ(u.viewProj, view.viewProjection);
    }
    // Starts with the viewport size in pixels and ends with the view's projection scale, 1.5.
    EXPECT_EQ(DebugDrawRenderer::LineConstants::make(view).viewport, vec4(1280, 720, 1, 1.5f));

    // From a view and a projection: the camera from the inverse view, the scale from the projection.
    const Mat4 eye = Mat4(vec3{3, 4, 5}, Quat::identity, vec3(1));
    const Mat4 projection = Mat4::perspective(1.0f, 16.0f / 9, 0.1f, 100);
    // The constructor inverts the view matrix to get the camera back, so inverting the eye matrix
    // here should return its position (3, 4, 5), up to rounding.
    const DebugView derived(eye.inverse(), projection, {1280, 720}, false);
    EXPECT_NEAR(derived.cameraPosition.x, 3, 1e-5f);
    EXPECT_NEAR(derived.cameraPosition.z, 5, 1e-5f);
    // Compared exactly because the scale is taken straight from the projection's vertical term,
    // with no arithmetic in between.
    EXPECT_EQ(derived.projectionScale, projection.c1.y);
}

// An origin is the projected point minus half the label size, rounded to whole pixels. A point
// that cannot be placed gives nullopt instead of a position off screen.
TEST(DebugDrawLabels, LabelsAreCentredRoundedAndCulledAtTheNearPlaneAndBehindTheCamera) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mat4 behind;
    // The rest of the matrix is identity, so each point gets w = -1, which marks it as behind the
    // camera whatever its z.
    behind.c3.w = -1;
    struct Case {
        const char* name;
        DebugView view;
        vec3 position;
        std::array<float, 2> size;
        std::optional<std::array<float, 2>> origin;
    };
    // Here the near plane is at z = 0, while in the reversed view below it is at z = 1, so the
    // side that is culled swaps too.
    const DebugView plain{Mat4(), {0, 0, 0}, {1280, 720}, false, 1};
    const DebugView reversed{Mat4(), {0, 0, 0}, {1280, 720}, true, 1};
    // The screen centre is (640, 360), so a 100 by 20 label starts at (590, 350). At 101 by 21 the
    // result is (589.5, 349.5), which rounds to the same pixels. A 1 by 1 label in the corner
    // lands on -0.5 and rounds to -1, away from zero.
    const Case cases[] = {
        {"centre", plain, {0, 0, 0.5f}, {100, 20}, std::array<float, 2>{590, 350}},
        {"halves round away from zero", plain, {0, 0, 0.5f}, {101, 21}, std::array<float, 2>{590, 350}},
        {"top left corner", plain, {-1, 1, 0.5f}, {1, 1}, std::array<float, 2>{-1, -1}},
        {"at the near plane", plain, {0, 0, 0}, {100, 20}, std::array<float, 2>{590, 350}},
        {"just behind the near plane", plain, {0, 0, -0.001f}, {100, 20}, std::nullopt},
        {"reversed, at the near plane", reversed, {0, 0, 1}, {100, 20}, std::array<float, 2>{590, 350}},
        {"reversed, just behind it", reversed, {0, 0, 1.001f}, {100, 20}, std::nullopt},
        {"behind the camera", {behind, {0, 0, 0}, {1280, 720}, false, 1}, {0, 0, 0.5f}, {100, 20}, std::nullopt},
        {"not a number", plain, {nan, 0, 0.5f}, {100, 20}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DebugDrawRenderer::labelOrigin(c.view, c.position, c.size), c.origin);
    }
    // The expected offsets match a tenth of the text size, rounded, with a floor of 1: size 18
    // gives 1.8 and so 2, while size 0 still gives 1.
    for (auto [size, offset] : {std::pair{30.0f, 3.0f}, {5.0f, 1.0f}, {18.0f, 2.0f}, {0.0f, 1.0f}})
        EXPECT_EQ(DebugDrawRenderer::shadowOffset(size), offset) << size;
}

TEST_F(DebugDrawRendererTest, ARefusedPipelineIsReportedNotKeptAndTriedAgainNextDraw) {
    DebugDraw list;
    list.line({0, 0, 0.5f}, {1, 0, 0.5f}, debugWhite);
    list.triangle({0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}, debugWhite);
    // Makes one creation fail. Tested triangles are drawn before tested segments, so the fill
    // pipeline is requested first and takes the failure, even though the line was added first.
    device->failMakePipeline = 1;
    auto commands = draw(list);
    EXPECT_EQ(lines, (std::vector<std::string>{"DebugDrawRenderer: pipeline creation failed: injected makePipeline failure"}));
    // Only the fills were refused; the segments still draw.
    EXPECT_EQ(commandsStarting(commands, {"draw"}), (std::vector<std::string>{"draw 6 1 0"}));
    // The refused pipeline leaves no entry behind; a stored null would stop the next draw from
    // trying again.
    EXPECT_EQ(renderer.pipelineCount(), 1u);
    // The injected failure is used up, so this draw creates the fill pipeline, shows both shapes
    // and reports nothing new.
    commands = draw(list);
    EXPECT_EQ(commandsStarting(commands, {"draw"}), (std::vector<std::string>{"draw 3 1 0", "draw 6 1 0"}));
    EXPECT_EQ(renderer.pipelineCount(), 2u);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(DebugDrawRendererTest, ATextRendererFailureSkipsOnlyTheLabelsAndIsTriedAgain) {
    DebugDraw list;
    list.line({0, 0, 0.5f}, {1, 0, 0.5f}, debugWhite);
    // The last argument gives the label a shadow, so its glyphs are queued twice, which the vertex
    // count below depends on.
    list.text("Hello", {0, 0, 0.5f}, debugWhite, 14, 0, vec4(0, 0, 0, 1));
    // Refuses pipelines of the text program alone, so the segment can still draw.
    device->failPipelinesOf("text");
    auto commands = draw(list);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("DebugDrawRenderer: no text renderer for labels: injected makePipeline failure", 0), 0u)
        << lines[0];
    EXPECT_EQ(commandsStarting(commands, {"draw"}), (std::vector<std::string>{"draw 6 1 0"}));
    // A failed text renderer is not kept, which is what allows the next draw to try again.
    EXPECT_FALSE(renderer.hasTextRenderer());

    device->clearShaderFailures();
    commands = draw(list);
    EXPECT_TRUE(renderer.hasTextRenderer());
    // The segment, then one draw of the text page: a shadow and the text, five glyphs each.
    const auto draws = commandsStarting(commands, {"draw"});
    ASSERT_EQ(draws.size(), 2u);
    // Two copies of five glyphs at six vertices each: 2 * 5 * 6 = 60.
    EXPECT_EQ(draws[1], "draw 60 1 0");

    // Labels that can't be placed queue nothing.
    DebugDraw unplaceable;
    unplaceable.text("Gone", {std::numeric_limits<float>::quiet_NaN(), 0, 0.5f}, debugWhite);
    unplaceable.text("Behind", {0, 0, -1}, debugWhite);
    // One position is not a number and the other lies behind the near plane at z = 0. Both are
    // skipped without a draw, and without a message, since the line count stays at 1.
    EXPECT_TRUE(commandsStarting(draw(unplaceable), {"draw"}).empty());
    EXPECT_EQ(lines.size(), 1u);
}

using SceneDebugDrawTest = RecordingSceneTest;

// The cube gives the main pass an indexed draw that the tests can search for. Transforms are
// propagated here so that the camera and cube are in place for the first frame.
void debugCameraWorld(World& world) {
    world.spawn(Transform(vec3(0, 0, 5)), Camera());
    world.spawn(Transform(), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
}

TEST_F(SceneDebugDrawTest, TheHostListDrawsAfterTheMainPassOnceItHoldsSomething) {
    auto renderer = make();
    World world;
    debugCameraWorld(world);
    TestSceneHost host(device, {64, 36});
    frame(*renderer, world, host);
    // With nothing in the host's list, the scene renderer does not even create its debug renderer.
    EXPECT_EQ(renderer->debugDrawRenderer(), nullptr);

    host.debugDraw().line({0, 0, 0}, {1, 0, 0}, debugWhite, DebugDraw::Style::onTop());
    auto commands = frame(*renderer, world, host);
    ASSERT_NE(renderer->debugDrawRenderer(), nullptr);
    // After the last draw of the main pass: the segment's pipeline, constants, instances and draw.
    const auto lastMesh = std::find_if(commands.rbegin(), commands.rend(),
                                       [](const std::string& c) { return c.rfind("drawIndexed", 0) == 0; });
    // Without a match, the iterator's base would be the start of the list, and the whole frame
    // would count as coming after the main pass.
    ASSERT_NE(lastMesh, commands.rend());
    // The base of a reverse iterator points one past the element it refers to, so this range
    // begins right after the last indexed draw.
    const std::vector<std::string> after(lastMesh.base(), commands.end());
    EXPECT_EQ(commandsStarting(after, {"setPipeline", "setPushConstants", "draw"}),
              (std::vector<std::string>{"setPipeline", "setPushConstants 80", "draw 6 1 0"}));
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(SceneDebugDrawTest, AMissingShaderTurnsDebugDrawingOffWithOneLine) {
    // The engine's bundle without the fill program.
    TemporaryFolder folder;
    const auto shaders = ResourceBundle::engineResources().root() / "Shaders";
    std::filesystem::create_directories(folder.path() / "Shaders");
    // Copies every other shader file, so the program removed is the single thing that can fail.
    for (const auto& entry : std::filesystem::directory_iterator(shaders))
        if (entry.path().filename().string().rfind("debug_fill", 0) != 0)
            std::filesystem::copy_file(entry.path(), folder.path() / "Shaders" / entry.path().filename());
    // Built directly because it needs its own bundle, so the message sink has to be connected by
    // hand.
    auto renderer = std::make_shared<SceneRenderer>(device, RenderQuality::high, ResourceBundle(folder.path()));
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    World world;
    debugCameraWorld(world);
    TestSceneHost host(device, {64, 36});
    // The list holds a line and no triangle, yet the missing fill program still turns all debug
    // drawing off.
    host.debugDraw().line({0, 0, 0}, {1, 0, 0}, debugWhite);
    // The first frame meets the missing program and reports it. The second, whose commands are
    // checked, must not add another line.
    frame(*renderer, world, host);
    auto commands = frame(*renderer, world, host);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("SceneRenderer: debug drawing unavailable: No shader named 'debug_fill'", 0), 0u)
        << lines[0];
    EXPECT_EQ(renderer->debugDrawRenderer(), nullptr);
    // 80 bytes is the size of the debug line constants, so none of these commands means that no
    // debug shape was drawn.
    EXPECT_EQ(count(commands, "setPushConstants 80"), 0);
    EXPECT_GT(count(commands, "drawIndexed"), 0) << "the scene still draws";
}

} // namespace
