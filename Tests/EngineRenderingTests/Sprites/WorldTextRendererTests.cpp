/*
 * Checks how text meshes in a world become draw calls, using a recording device and a pass that
 * notes what it is asked. prepare() walks the world, keeps a cached layout for each text it shows
 * and builds the list of items; draw() then sorts those items and issues them, so a test prepares
 * after each change and before drawing. Printed lines are collected, which lets failures be
 * compared word for word. The later tests cover how font names resolve within a project and how
 * the scene renderer creates its world text when it is first needed.
 */
#include "EngineRendering/Sprites/WorldTextRenderer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Project/Project.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/NullRenderPass.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace quarn;
using quarn::testing::RecordingPipeline;
using quarn::testing::RecordingRenderDevice;

namespace {

std::vector<uint8_t> worldTextFileBytes(const std::filesystem::path& path) {
    std::string text = test::readText(path);
    return {text.begin(), text.end()};
}

std::filesystem::path fixtureFontPath(const std::string& name) {
    return std::filesystem::path(QUARN_FIXTURES_DIR) / "Fonts" / name;
}

// The parent folders are made first, so a test can name a path in a folder that doesn't exist yet.
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    test::writeText(path, std::string(bytes.begin(), bytes.end()));
}

// A font collection of whole fonts: each face's table offsets moved by
// where its font lands in the file.
std::vector<uint8_t> fontCollection(const std::vector<std::vector<uint8_t>>& fonts) {
    // Font files store numbers with the high byte first, whatever the machine's own order, so the
    // bytes are placed and read one by one: 0x00010000 is written as 00 01 00 00.
    auto put32 = [](std::vector<uint8_t>& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    auto get32 = [](const std::vector<uint8_t>& in, size_t at) {
        return uint32_t(in[at]) << 24 | uint32_t(in[at + 1]) << 16 | uint32_t(in[at + 2]) << 8 | in[at + 3];
    };
    // The header is a 4-byte tag, a version and a font count, then one 4-byte offset per font.
    // Three fonts need 12 + 12 = 24 bytes before the first one lands.
    std::vector<uint8_t> out(12 + 4 * fonts.size(), 0);
    std::memcpy(out.data(), "ttcf", 4);
    put32(out, 4, 0x00010000);
    put32(out, 8, uint32_t(fonts.size()));
    for (size_t f = 0; f < fonts.size(); ++f) {
        while (out.size() % 4) out.push_back(0);
        // Taken after the padding, so that each font starts on a multiple of four and the offset
        // stored for it points at its first byte.
        const auto base = uint32_t(out.size());
        put32(out, 12 + 4 * f, base);
        out.insert(out.end(), fonts[f].begin(), fonts[f].end());
        // The number of tables sits in bytes 4 and 5 of a font's own header.
        const uint32_t tables = uint32_t(fonts[f][4]) << 8 | fonts[f][5];
        for (uint32_t t = 0; t < tables; ++t) {
            // Past the font's 12-byte header come 16-byte table records with the offset 8 bytes
            // in, so table 0 has its offset at base + 20.
            const size_t at = base + 12 + 16 * t + 8;
            // Offsets in a collection count from the start of the file. Without the shift, a later
            // font's records would point into the bytes before it.
            put32(out, at, get32(out, at) + base);
        }
    }
    return out;
}

// Notes what the renderer asks of a pass, in order, with the uniform bytes.
class WorldTextSpyPass final : public quarn::testing::NullRenderPass {
public:
    // One line per call, in order, with the call's name first so that count() can pick calls by
    // prefix.
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> uniforms;
    // Plain pointers that don't keep a pipeline alive: read them while the renderer that made it
    // still exists.
    std::vector<const RenderPipeline*> pipelines;

    void setPipeline(const std::shared_ptr<RenderPipeline>& p) override {
        calls.push_back("pipeline");
        pipelines.push_back(p.get());
    }
    void setVertexData(ByteSpan bytes, int64_t index) override {
        calls.push_back("vertices " + std::to_string(bytes.size()) + " " + std::to_string(index));
    }
    void setUniformData(ByteSpan bytes, int64_t index, ShaderStage stage) override {
        calls.push_back("uniforms " + std::to_string(index) + (stage == ShaderStage::all ? " all" : " one"));
        // The bytes are copied because the span only borrows them, and tests decode them after the
        // draw has returned.
        uniforms.emplace_back(bytes.begin(), bytes.end());
    }
    void setTexture(const std::shared_ptr<GPUTexture>& t, int64_t index, ShaderStage) override {
        calls.push_back(std::string(t ? "texture " : "null texture ") + std::to_string(index));
    }
    void setSampler(const std::shared_ptr<GPUSampler>&, int64_t index, ShaderStage stage) override {
        calls.push_back("sampler " + std::to_string(index) + (stage == ShaderStage::fragment ? " fragment" : ""));
    }
    void draw(int64_t vertices, int64_t instances, int64_t) override {
        calls.push_back("draw " + std::to_string(vertices) + " " + std::to_string(instances));
    }
    void drawIndexed(int64_t, int64_t, int64_t) override { calls.push_back("drawIndexed"); }

    // The prefix decides what is counted: "draw " with its space leaves out drawIndexed, while
    // "draw" takes in both. Likewise "texture" doesn't match "null texture".
    int64_t count(std::string_view prefix) const {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
    }
};

// Shared ground for the text tests: one recording device, one world, and the lines the renderers
// print.
class WorldTextRendererTest : public ::testing::Test {
protected:
    // Registered before a test spawns its first text mesh.
    void SetUp() override { TextMeshComponents::registerComponents(); }

    std::unique_ptr<WorldTextRenderer> make() {
        auto renderer = std::make_unique<WorldTextRenderer>(device);
        // The callback holds the fixture's address, so a renderer made here must not print after
        // the fixture is gone.
        renderer->print = [this](const std::string& line) { lines.push_back(line); };
        return renderer;
    }

    Entity spawnText(const TextMesh& mesh, vec3 at = {0, 0, 0}) {
        Entity e = world.spawn(Transform(at), mesh);
        // Items take their place from the propagated transform, so it has to be brought up to date
        // before the next prepare().
        world.propagateTransforms(JobSystem::shared());
        return e;
    }

    static TextMesh text(std::string value) {
        TextMesh mesh;
        mesh.text = std::move(value);
        return mesh;
    }

    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    World world;
    std::vector<std::string> lines;
};

using Uniforms = WorldTextRenderer::DrawUniforms;
using F4 = std::array<float, 4>;

// The uploaded uniforms byte for byte: flags in w, alpha capped at 1,
// effect reaches capped at 0.48, and the glow's colour source.
TEST_F(WorldTextRendererTest, UniformsCarryColoursFlagsAndCappedEffects) {
    // The expected values are six rows of four floats, in the order in which they follow the model
    // matrix.
    struct Case {
        const char* name;
        std::function<void(TextMesh&)> change;
        F4 right, up, color, emissive, outline, glow;
    };
    // The fourth floats carry the flags and reaches. right.w is 1 for a billboard and up.w is 1
    // for single-sided text. Outline reach is four times the width: 0.05 gives 0.2, while 0.2
    // would give 0.8 and is capped at 0.48. The glow takes the text colour times its strength, 0.5
    // × 2 = 1, unless there is emission: {1, 0.5, 0} × 2 × 0.5 gives {1, 0.5, 0}. A negative glow
    // size counts as 0.
    const std::vector<Case> cases{
        {"defaults", [](TextMesh&) {}, {1, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}},
        {"opacity over 1, billboard, double-sided",
         [](TextMesh& m) {
             m.opacity = 1.5f;
             m.billboard = true;
             m.doubleSided = true;
             m.color = {0.2f, 0.4f, 0.6f};
         },
         {1, 0, 0, 1}, {0, 1, 0, 0}, {0.2f, 0.4f, 0.6f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.2f, 0.4f, 0.6f, 0}},
        {"wide outline capped, glow size 0",
         [](TextMesh& m) {
             m.outlineWidth = 0.2f;
             m.outlineColor = {0, 0, 1};
             m.opacity = 0.5f;
         },
         {1, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 1, 0.5f}, {0, 0, 0, 0}, {0, 0, 1, 0.48f}, {1, 1, 1, 0}},
        {"narrow outline, negative glow, black emissive",
         [](TextMesh& m) {
             m.outlineWidth = 0.05f;
             m.glowSize = -1;
             m.emissiveColor = {0, 0, 0};
             m.emissiveStrength = 3;
             m.color = {0.5f, 0.5f, 0.5f};
             m.glowStrength = 2;
         },
         {1, 0, 0, 0}, {0, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0.2f}, {1, 1, 1, 0}},
        {"emissive drives the glow",
         [](TextMesh& m) {
             m.emissiveColor = {1, 0.5f, 0};
             m.emissiveStrength = 2;
             m.glowStrength = 0.5f;
             m.glowSize = 0.5f;
         },
         {1, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {2, 1, 0, 0}, {0, 0, 0, 0}, {1, 0.5f, 0, 0.48f}},
    };
    const Mat4 model = Mat4::translation({1, 2, 3});
    for (const Case& c : cases) {
        TextMesh mesh;
        c.change(mesh);
        const Uniforms u = Uniforms::of(mesh, model);
        // 16 floats of matrix and 6 × 4 of vectors, 160 bytes in all. A field added or moved in
        // the uniforms has to be followed here.
        float expected[40];
        std::memcpy(expected, &model, 64);
        for (int i = 0; i < 4; ++i) {
            expected[16 + i] = c.right[size_t(i)];
            expected[20 + i] = c.up[size_t(i)];
            expected[24 + i] = c.color[size_t(i)];
            expected[28 + i] = c.emissive[size_t(i)];
            expected[32 + i] = c.outline[size_t(i)];
            expected[36 + i] = c.glow[size_t(i)];
        }
        // The vectors are compared with a tolerance, since products such as width times four may
        // round. The matrix is only copied, so its 64 bytes must match exactly.
        for (int i = 16; i < 40; ++i) {
            float actual;
            std::memcpy(&actual, reinterpret_cast<const char*>(&u) + 4 * i, 4);
            EXPECT_FLOAT_EQ(actual, expected[i]) << c.name << " float " << i;
        }
        EXPECT_EQ(std::memcmp(&u, expected, 64), 0) << c.name;
    }
}

// Skipped texts make no item and lose their layout at that prepare; a
// colour or outline change keeps the geometry, a layout input rebuilds it.
TEST_F(WorldTextRendererTest, ItemsReuseLayoutsUntilALayoutInputChanges) {
    auto renderer = make();
    Entity shown = spawnText(text("Hello"));
    std::vector<Entity> skipped;
    for (int i = 0; i < 3; ++i) skipped.push_back(spawnText(text("Gone")));
    renderer->prepare(world, nullptr);
    // All four start with an item and a cached layout, so the drop to one below comes from
    // clearing the text, hiding it and setting opacity 0.
    ASSERT_EQ(renderer->items().size(), 4u);
    EXPECT_EQ(renderer->cache().size(), 4u);
    world.modify<TextMesh>(skipped[0], [](TextMesh& m) { m.text.clear(); });
    world.modify<TextMesh>(skipped[1], [](TextMesh& m) { m.isVisible = false; });
    world.modify<TextMesh>(skipped[2], [](TextMesh& m) { m.opacity = 0; });
    renderer->prepare(world, nullptr);
    ASSERT_EQ(renderer->items().size(), 1u);
    EXPECT_EQ(renderer->cache().size(), 1u);
    EXPECT_TRUE(renderer->cache().contains(shown));

    // The geometry's address stands for the layout: the same pointer means it was kept, another
    // means it was rebuilt.
    auto layoutData = [&] { return renderer->cache().at(shown).geometry.get(); };
    struct Change {
        const char* name;
        std::function<void(TextMesh&)> apply;
        bool rebuilds;
    };
    // The changes pile up on one entity, each compared with the layout just before it. The font
    // row rebuilds even though no database is given to load from: the name itself is a layout
    // input.
    const std::vector<Change> changes{
        {"colour", [](TextMesh& m) { m.color = {1, 0, 0}; }, false},
        {"outline", [](TextMesh& m) { m.outlineWidth = 0.1f; }, false},
        {"glow and billboard", [](TextMesh& m) { m.glowSize = 0.1f, m.billboard = true; }, false},
        {"text", [](TextMesh& m) { m.text = "Hullo"; }, true},
        {"font", [](TextMesh& m) { m.font = "missing.ttf"; }, true},
        {"size", [](TextMesh& m) { m.size = 2; }, true},
        {"alignment", [](TextMesh& m) { m.alignment = TextAlignment::left; }, true},
        {"vertical alignment", [](TextMesh& m) { m.verticalAlignment = TextVerticalAlignment::top; }, true},
        {"line spacing", [](TextMesh& m) { m.lineSpacing = 1.5f; }, true},
        {"width", [](TextMesh& m) { m.maxWidth = 3; }, true},
    };
    for (const Change& change : changes) {
        const TextMeshGeometry* before = layoutData();
        world.modify<TextMesh>(shown, change.apply);
        renderer->prepare(world, nullptr);
        EXPECT_EQ(layoutData() != before, change.rebuilds) << change.name;
        ASSERT_EQ(renderer->items().size(), 1u) << change.name;
        // Checked for kept layouts too, so that reusing geometry can't leave an old colour or
        // outline in the item. The text sits at the origin, hence the identity matrix.
        EXPECT_EQ(renderer->items()[0].uniforms, Uniforms::of(*world.get<TextMesh>(shown), Mat4::identity))
            << change.name;
    }
}

// An unchanged world is not walked again (no entry is even looked at), while
// every write a text or its placement depends on, in this world or the next,
// shows in the items.
TEST_F(WorldTextRendererTest, UnchangedPrepareKeepsItemsAndEveryWriteShows) {
    auto renderer = make();
    Entity a = spawnText(text("Alpha"), {1, 0, 0});
    Entity b = spawnText(text("Beta"), {2, 0, 0});
    renderer->prepare(world, nullptr);
    ASSERT_EQ(renderer->items().size(), 2u);
    // A walk over the texts would renew this stamp. The same value after a second prepare() shows
    // that the walk was skipped, not merely that it found nothing to rebuild.
    const uint64_t firstSeen = renderer->cache().at(a).seenAt;
    const TextMeshGeometry* layout = renderer->cache().at(a).geometry.get();
    renderer->prepare(world, nullptr);
    EXPECT_EQ(renderer->cache().at(a).seenAt, firstSeen);
    EXPECT_EQ(renderer->cache().at(a).geometry.get(), layout);
    ASSERT_EQ(renderer->items().size(), 2u);

    // Sorted, because the order of the items isn't part of what is checked here.
    auto positions = [&] {
        std::vector<float> xs;
        for (const auto& item : renderer->items()) xs.push_back(item.position.x);
        std::sort(xs.begin(), xs.end());
        return xs;
    };
    // x tells the texts apart: Beta stays at 2 throughout, so its alpha is read from the item
    // found there.
    struct Step {
        const char* name;
        std::function<void()> apply;
        std::vector<float> xs;
        float alphaOfB;
    };
    // Each step starts from the world the last one left. Alpha goes from 1 to 3, Gamma joins at 5,
    // then Alpha is despawned and Beta hidden, which leaves 5 alone. The -1 is never compared,
    // since no item is at 2 by then.
    const std::vector<Step> steps{
        {"colour", [&] { world.modify<TextMesh>(b, [](TextMesh& m) { m.opacity = 0.5f; }); }, {1, 2}, 0.5f},
        {"move", [&] {
             world.modify<Transform>(a, [](Transform& t) { t.position = {3, 0, 0}; });
             world.propagateTransforms(JobSystem::shared());
         }, {2, 3}, 0.5f},
        {"spawn", [&] { spawnText(text("Gamma"), {5, 0, 0}); }, {2, 3, 5}, 0.5f},
        {"despawn", [&] { world.despawn(a); }, {2, 5}, 0.5f},
        {"hide", [&] { world.modify<TextMesh>(b, [](TextMesh& m) { m.isVisible = false; }); }, {5}, -1},
    };
    for (const Step& step : steps) {
        step.apply();
        renderer->prepare(world, nullptr);
        EXPECT_EQ(positions(), step.xs) << step.name;
        for (const auto& item : renderer->items())
            if (item.position.x == 2) {
                EXPECT_EQ(item.uniforms.color[3], step.alphaOfB) << step.name;
            }
    }

    // Another world with the same shape of stores is its own.
    World other;
    other.spawn(Transform(vec3{7, 0, 0}), text("Other"));
    other.propagateTransforms(JobSystem::shared());
    // The same renderer is given a second world. Seeing 7 alone means it told the worlds apart and
    // kept no item from the first.
    renderer->prepare(other, nullptr);
    EXPECT_EQ(positions(), std::vector<float>{7});
}

// Non-finite positions and sizes, huge texts and spaces only: no crash, no
// item where nothing can be drawn.
TEST_F(WorldTextRendererTest, BadValuesMakeNoItem) {
    auto renderer = make();
    const float nan = std::nanf("");
    spawnText(text("Far"), {nan, 0, 0});
    TextMesh sized = text("Sized");
    // The size goes into every glyph's position, so a value that isn't a number must stop the text
    // before it becomes an item.
    sized.size = nan;
    spawnText(sized);
    TextMesh spaced = text("Spaced");
    // Refused even though "Spaced" has a single line and so no second line to place.
    spaced.lineSpacing = INFINITY;
    spawnText(spaced);
    // Spaces have nothing to draw, so a text made of them is left out like an empty one.
    spawnText(text("   "));
    Entity longText = spawnText(text(std::string(10000, 'W')));
    renderer->prepare(world, nullptr);
    // Of the five texts spawned, just the long one is left, with its 10000 glyphs uncut.
    ASSERT_EQ(renderer->items().size(), 1u);
    EXPECT_EQ(renderer->items()[0].geometry->glyphCount, 10000);
    EXPECT_TRUE(renderer->cache().contains(longText));
    WorldTextSpyPass pass;
    // The distance used for sorting isn't a number with this camera, and the text must still be
    // drawn.
    renderer->draw(pass, Mat4::identity, {nan, 0, 0}, false);
    EXPECT_GE(pass.count("draw "), 1);
}

// Farthest first whatever the spawn order; pipeline and sampler once; one
// upload per item at slot 2 of both stages, the camera's axes in it; one
// draw per non-empty page; both depth directions side by side.
TEST_F(WorldTextRendererTest, DrawSortsFarthestFirstAndBindsOnce) {
    auto renderer = make();
    const std::vector<float> depths{-5, -20, -1, -9};
    for (float z : depths) spawnText(text("AB"), {0, 0, z});
    renderer->prepare(world, nullptr);
    ASSERT_EQ(renderer->items().size(), depths.size());
    // A turned view makes the camera's axes differ from the world's, so uniforms that still held
    // the defaults would fail the checks below.
    const Mat4 view = Mat4::rotation(0.5f, {0, 1, 0});
    WorldTextSpyPass pass;
    renderer->draw(pass, view, {0, 0, 0}, false);
    EXPECT_EQ(pass.count("pipeline"), 1);
    EXPECT_EQ(pass.count("sampler 1 fragment"), 1);
    EXPECT_EQ(pass.count("uniforms 2 all"), 4);
    // "AB" is two glyphs of six vertices, so 12. At 16 bytes a vertex that is the 192 bytes
    // uploaded to slot 0.
    EXPECT_EQ(pass.count("draw 12 1"), 4);
    EXPECT_EQ(pass.count("vertices 192 0"), 4);
    EXPECT_EQ(pass.calls[0], "pipeline");
    std::vector<float> drawn;
    for (const auto& bytes : pass.uniforms) {
        Uniforms u;
        ASSERT_EQ(bytes.size(), sizeof u);
        std::memcpy(&u, bytes.data(), sizeof u);
        drawn.push_back(u.model.c3.z);
        // The camera's right and up are the first two rows of the view matrix, read across its
        // columns. They are filled in at draw time, also for texts that aren't billboards, and the
        // flags in w stay as prepare() left them.
        EXPECT_EQ(u.right, (F4{view.c0.x, view.c1.x, view.c2.x, 0}));
        EXPECT_EQ(u.up, (F4{view.c0.y, view.c1.y, view.c2.y, 1}));
    }
    // Blended text that doesn't write depth has to go from back to front, or a near text would be
    // covered by a farther one drawn later.
    EXPECT_EQ(drawn, (std::vector<float>{-20, -9, -5, -1}));

    auto* forward = dynamic_cast<const RecordingPipeline*>(pass.pipelines[0]);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->descriptor.depthCompare, CompareFunction::less);
    WorldTextSpyPass reversed;
    // The flag chooses the depth direction. Each direction has a pipeline of its own, and making
    // the second must not replace the first, as the next check shows.
    renderer->draw(reversed, view, {0, 0, 0}, true);
    auto* backward = dynamic_cast<const RecordingPipeline*>(reversed.pipelines[0]);
    ASSERT_NE(backward, nullptr);
    EXPECT_EQ(backward->descriptor.depthCompare, CompareFunction::greater);
    EXPECT_TRUE(renderer->hasPipeline(false) && renderer->hasPipeline(true));
    for (auto* p : {forward, backward}) {
        EXPECT_EQ(p->descriptor.vertexLayout.stride, 16);
        EXPECT_EQ(p->descriptor.cullMode, CullMode::none);
        EXPECT_TRUE(p->descriptor.depthTest);
        EXPECT_FALSE(p->descriptor.depthWrite);
        EXPECT_EQ(p->descriptor.blendMode, BlendMode::alpha);
        EXPECT_FALSE(p->descriptor.instanceLayout.has_value());
    }
}

// A failed upload prints its line and its page draws nothing; a failed
// pipeline prints, stores nothing and is made on the next draw; a failed
// sampler fails construction.
TEST_F(WorldTextRendererTest, DeviceFailuresArePrintedAndRetried) {
    auto renderer = make();
    spawnText(text("Hi"));
    // Makes the next texture creation fail. The layout doesn't depend on the upload, so the item
    // is still there afterwards.
    device->failMakeTexture = 1;
    renderer->prepare(world, nullptr);
    ASSERT_EQ(renderer->items().size(), 1u);
    EXPECT_EQ(lines, (std::vector<std::string>{"TextMesh: glyph atlas upload failed: injected makeTexture failure"}));
    device->failMakePipeline = 1;
    WorldTextSpyPass failed;
    renderer->draw(failed, Mat4::identity, {0, 0, 5}, false);
    // Without a pipeline the pass must be left untouched: nothing is bound and no uniforms are
    // uploaded.
    EXPECT_TRUE(failed.calls.empty());
    EXPECT_FALSE(renderer->hasPipeline(false));
    EXPECT_EQ(lines.back(), "TextMesh: pipeline creation failed: injected makePipeline failure");
    WorldTextSpyPass missingPage;
    // No prepare() comes in between, so the pipeline is made by this draw while the glyph page is
    // still missing: the item's uniforms go up, but no draw follows.
    renderer->draw(missingPage, Mat4::identity, {0, 0, 5}, false);
    EXPECT_TRUE(renderer->hasPipeline(false));
    EXPECT_EQ(missingPage.count("uniforms"), 1);
    EXPECT_EQ(missingPage.count("draw"), 0);
    // Nothing in the world has changed, yet the upload must be tried again. The shortcut for an
    // unchanged world may not skip a page that is still waiting.
    renderer->prepare(world, nullptr);
    WorldTextSpyPass drawn;
    renderer->draw(drawn, Mat4::identity, {0, 0, 5}, false);
    EXPECT_EQ(drawn.count("draw 12 1"), 1);
    EXPECT_EQ(drawn.count("texture 1"), 1);

    device->failMakeSampler = 1;
    EXPECT_ANY_THROW(WorldTextRenderer{device});
    // An empty folder holds none of the renderer's resources, so construction fails here without
    // any injected device error.
    const test::TemporaryFolder empty;
    EXPECT_ANY_THROW(WorldTextRenderer(device, ResourceBundle(empty.path())));
}

// Adds a project on disk with usable, damaged and out-of-bounds font files, and a database over
// them.
class WorldTextFontTest : public WorldTextRendererTest {
protected:
    void SetUp() override {
        WorldTextRendererTest::SetUp();
        project = Project::create(tmp.path() / "Game");
        const auto assets = project.assetsURL();
        writeBytes(assets / "Fonts/Kerned.ttf", worldTextFileBytes(fixtureFontPath("Kerned.ttf")));
        // '#' normally introduces a face number. These two files have it in their real names,
        // followed by a letter or by nothing, and must still be found.
        writeBytes(assets / "Fonts/odd.ttf#x", worldTextFileBytes(fixtureFontPath("Kerned.ttf")));
        writeBytes(assets / "Fonts/bare.ttf#", worldTextFileBytes(fixtureFontPath("Kerned.ttf")));
        // Faces 0 and 1 are the same font and face 2 is another, so a lookup that ignores the
        // number or counts from one gives the wrong signature.
        writeBytes(assets / "Fonts/Set.ttc",
                   fontCollection({worldTextFileBytes(fixtureFontPath("Kerned.ttf")),
                                   worldTextFileBytes(fixtureFontPath("Kerned.ttf")), worldTextFileBytes(interPath())}));
        std::vector<uint8_t> whole = worldTextFileBytes(fixtureFontPath("Kerned.ttf"));
        // A third of the file keeps the font's opening bytes but loses most of the rest, so it
        // fails later in loading than the plain text below.
        whole.resize(whole.size() / 3);
        writeBytes(assets / "Fonts/Truncated.ttf", whole);
        writeBytes(assets / "Fonts/Notes.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
        // This one lies beside the asset folder, not in it, to cover names resolved from the
        // project root.
        writeBytes(project.root / "RootFont.ttf", worldTextFileBytes(interPath()));
        writeBytes(outside.path() / "Outside.ttf", worldTextFileBytes(fixtureFontPath("Kerned.ttf")));
        // The link itself sits among the assets, but its target is in another folder, outside the
        // project.
        std::filesystem::create_symlink(outside.path() / "Outside.ttf", assets / "Fonts/Linked.ttf");
        // Opened after the files are in place, so that refresh() finds them and gives them ids.
        db = std::make_unique<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
    }

    using Signature = std::tuple<int32_t, float, float, float>;
    // Fonts are compared by four of their measurements, since a loaded font can't be matched to
    // its file by address.
    static Signature signatureOf(const Font& font) {
        return {font.glyphCount(), font.ascent(), font.descent(), font.perEm()};
    }
    static std::filesystem::path interPath() {
        return *ResourceBundle::engineResources().engineResourceURL("Inter-Regular", "ttf", "Fonts");
    }
    static Signature signatureOf(const std::string& file) {
        return signatureOf(*Font::load(file == "Inter" ? interPath() : fixtureFontPath(file)));
    }

    // Members are destroyed in reverse order, so the database goes before the folders it reads
    // from.
    test::TemporaryFolder tmp, outside;
    Project project;
    std::unique_ptr<AssetDatabase> db;
};

// The face rule, the asset reference, the project root, and the names that
// take the failure line and the bundled font.
TEST_F(WorldTextFontTest, NamesResolveInsideTheProjectOnly) {
    // If the two fonts had the same signature, the cases below couldn't tell a right face from a
    // wrong one.
    ASSERT_NE(signatureOf("Kerned.ttf"), signatureOf("Inter"));
    const std::optional<AssetID> id = db->idForPath("Fonts/Kerned.ttf");
    ASSERT_TRUE(id);
    const std::string absoluteInside = (project.assetsURL() / "Fonts/Kerned.ttf").string();
    struct Case {
        std::string name;
        std::optional<std::string> fixture;
    };
    // A name without a number means face 0, and "#+2" reads as 2. "Fonts/../Fonts/Kerned.ttf"
    // would end inside the project and is refused all the same, so ".." isn't resolved first. The
    // name with a zero byte is built with its length, 16 + 2 = 18; without that, the string would
    // end at the zero and become the good name.
    const std::vector<Case> cases{
        {"Fonts/Kerned.ttf", "Kerned.ttf"},
        {"Fonts/Set.ttc#2", "Inter"},
        {"Fonts/Set.ttc#+2", "Inter"},
        {"Fonts/Set.ttc#1", "Kerned.ttf"},
        {"Fonts/Set.ttc", "Kerned.ttf"},
        {"Fonts/odd.ttf#x", "Kerned.ttf"},
        {"Fonts/bare.ttf#", "Kerned.ttf"},
        {"RootFont.ttf", "Inter"},
        {"asset:" + id->description(), "Kerned.ttf"},
        {absoluteInside, "Kerned.ttf"},
        {"Fonts/Set.ttc#7", std::nullopt},
        {"Fonts/Set.ttc#-1", std::nullopt},
        {"Fonts/Truncated.ttf", std::nullopt},
        {"Fonts/Notes.ttf", std::nullopt},
        {"Fonts/Linked.ttf", std::nullopt},
        {"Fonts/../Fonts/Kerned.ttf", std::nullopt},
        {"../Game/Assets/Fonts/Kerned.ttf", std::nullopt},
        {std::string("Fonts/Kerned.ttf\0x", 18), std::nullopt},
        {"Fonts/Kerned.ttf\n", std::nullopt},
        {(outside.path() / "Outside.ttf").string(), std::nullopt},
        {fixtureFontPath("Kerned.ttf").string(), std::nullopt},
        {"asset:00000000000000000000000000000001", std::nullopt},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const Font> font = WorldTextRenderer::loadFont(c.name, db.get());
        if (!c.fixture) {
            EXPECT_EQ(font, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_EQ(signatureOf(*font), signatureOf(*c.fixture)) << c.name;
    }
    // With no database there is no project to look in, so even a good name gives null.
    EXPECT_EQ(WorldTextRenderer::loadFont("Fonts/Kerned.ttf", nullptr), nullptr);
}

// A failing name prints once across entities and frames, escaped, and its
// texts use the bundled font; a good name loads once.
TEST_F(WorldTextFontTest, AFailingNamePrintsOnceAndFallsBack) {
    auto renderer = make();
    TextMesh bad = text("Hi");
    // The escape byte must not reach the output raw: the printed line shows it as the four
    // characters \x1b.
    bad.font = "../../etc/fonts\x1b.ttf";
    spawnText(bad);
    spawnText(bad);
    TextMesh good = text("Hi");
    good.font = "Fonts/Kerned.ttf";
    spawnText(good);
    // Two texts share the bad name and two frames are prepared, so a line printed per text or per
    // frame would show up as a repeat.
    renderer->prepare(world, db.get());
    renderer->prepare(world, db.get());
    EXPECT_EQ(renderer->items().size(), 3u);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "TextMesh: font '../../etc/fonts\\x1b.ttf' could not be loaded; using the bundled font"}));
    // An empty name stands for the bundled font. Equal pointers show that the failed name shares
    // that very font and that the good one is loaded once and kept.
    EXPECT_EQ(renderer->font(bad.font, db.get()), renderer->font("", db.get()));
    EXPECT_NE(renderer->font(good.font, db.get()), renderer->font("", db.get()));
    EXPECT_EQ(renderer->font(good.font, db.get()), renderer->font(good.font, db.get()));
}

// The scene renderer makes world text only for a world with a text mesh,
// prints its line on every frame while creation fails, then draws the
// text in its main pass.
using WorldTextSceneTest = test::RecordingSceneTest;

TEST_F(WorldTextSceneTest, TheSceneRendererCreatesDrawsAndRetriesWorldText) {
    TextMeshComponents::registerComponents();
    auto renderer = make();
    World world;
    test::buildLitScene(world, false, MaterialHandle::default_);
    test::TestSceneHost host(device, {64, 36});
    frame(*renderer, world, host);
    // The lit scene has no text mesh, so no world text is created for it.
    EXPECT_EQ(renderer->worldText(), nullptr);

    TextMesh sign;
    sign.text = "Sign";
    world.spawn(Transform({0, 1, 0}), sign);
    world.propagateTransforms(JobSystem::shared());
    for (int i = 0; i < 2; ++i) {
        // Set again for each frame because one injected failure is used up by one creation. The
        // frame must still complete without the text.
        device->failMakeSampler = 1;
        frame(*renderer, world, host);
        EXPECT_EQ(renderer->worldText(), nullptr);
    }
    const std::string line = "SceneRenderer: world text unavailable: injected makeSampler failure";
    // Unlike a bad font name, this line repeats: once for each frame in which creation was tried
    // and failed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2);
    auto commands = frame(*renderer, world, host);
    ASSERT_NE(renderer->worldText(), nullptr);
    EXPECT_EQ(renderer->worldText()->items().size(), 1u);
    // "Sign" is four glyphs of six vertices, 24, in one instance. Finding it exactly once shows
    // that the text isn't drawn in a second pass as well.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "draw 24 1 0"), 1);
}

} // namespace
