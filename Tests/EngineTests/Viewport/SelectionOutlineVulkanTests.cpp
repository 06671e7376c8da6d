// The selection outline on the Vulkan device (lavapipe in CI, validation
// on): the real scene renderer with cubes, a ground plane, a two-joint
// skinned bar and real materials, editor views rendered into real targets,
// the mask and the view read back and compared with the CPU rule.
#include "Engine/Viewport/SelectionOutlineRenderer.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

namespace fs = std::filesystem;
using MaskTexel = SelectionOutline::MaskTexel;

/// Forwards to the pass it wraps (when there is one) and keeps what the
/// outline's draw asked for.
class OutlineSpyPass final : public RenderPass {
public:
    using RenderPass::draw;
    using RenderPass::drawIndexed;
    using RenderPass::setPushConstants;
    using RenderPass::setSampler;
    using RenderPass::setStorageBuffer;
    using RenderPass::setTexture;
    using RenderPass::setUniformData;
    using RenderPass::setVertexBuffer;

    // The wrapped pass is not owned. Null is allowed and makes the spy record without forwarding.
    explicit OutlineSpyPass(RenderPass* inner) : inner(inner) {}
    RenderPass* inner;
    // Counts each call that goes through the forwarding helper, whether or not there is a pass
    // behind it, so 0 means that the outline did not touch the pass at all.
    int64_t calls = 0;
    // In call order, with nullopt for a reset; the tests read the first entry as the outline's
    // rectangle and the second as the reset.
    std::vector<std::optional<ScissorRect>> scissors;
    std::optional<SelectionOutlineRenderer::CompositeConstants> constants;
    // Vertex and instance counts of the plain draws only; indexed and indirect draws are forwarded
    // and counted in calls but not listed here.
    std::vector<std::pair<int64_t, int64_t>> draws;

    void setPipeline(const std::shared_ptr<RenderPipeline>& p) override { call([&](RenderPass& r) { r.setPipeline(p); }); }
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t o, int64_t i) override {
        call([&](RenderPass& r) { r.setVertexBuffer(b, o, i); });
    }
    void setVertexData(ByteSpan bytes, int64_t i) override { call([&](RenderPass& r) { r.setVertexData(bytes, i); }); }
    void setIndexBuffer(const std::shared_ptr<GPUBuffer>& b, IndexType t) override {
        call([&](RenderPass& r) { r.setIndexBuffer(b, t); });
    }
    void setIndexData(ByteSpan bytes, IndexType t) override { call([&](RenderPass& r) { r.setIndexData(bytes, t); }); }
    void setScissorRect(const std::optional<ScissorRect>& rect) override {
        scissors.push_back(rect);
        call([&](RenderPass& r) { r.setScissorRect(rect); });
    }
    void setUniformData(ByteSpan bytes) override { call([&](RenderPass& r) { r.setUniformData(bytes); }); }
    void setTexture(const std::shared_ptr<GPUTexture>& t) override { call([&](RenderPass& r) { r.setTexture(t); }); }
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t o, int64_t i, ShaderStage s) override {
        call([&](RenderPass& r) { r.setUniformBuffer(b, o, i, s); });
    }
    void setUniformData(ByteSpan bytes, int64_t i, ShaderStage s) override {
        call([&](RenderPass& r) { r.setUniformData(bytes, i, s); });
    }
    void setTexture(const std::shared_ptr<GPUTexture>& t, int64_t i, ShaderStage s) override {
        call([&](RenderPass& r) { r.setTexture(t, i, s); });
    }
    void setSampler(const std::shared_ptr<GPUSampler>& sm, int64_t i, ShaderStage s) override {
        call([&](RenderPass& r) { r.setSampler(sm, i, s); });
    }
    void setPushConstants(ByteSpan bytes) override {
        // The composite's block is recognised by its size alone, and a later block of that size
        // replaces the earlier one. The bytes are copied because the span is only borrowed for the
        // call.
        if (bytes.size() == sizeof(SelectionOutlineRenderer::CompositeConstants)) {
            constants.emplace();
            std::memcpy(&*constants, bytes.data(), bytes.size());
        }
        call([&](RenderPass& r) { r.setPushConstants(bytes); });
    }
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t o, int64_t i, ShaderStage s) override {
        call([&](RenderPass& r) { r.setStorageBuffer(b, o, i, s); });
    }
    void draw(int64_t vertices, int64_t instances, int64_t first) override {
        draws.emplace_back(vertices, instances);
        call([&](RenderPass& r) { r.draw(vertices, instances, first); });
    }
    void drawIndexed(int64_t count, int64_t instances, int64_t first) override {
        call([&](RenderPass& r) { r.drawIndexed(count, instances, first); });
    }
    void drawIndirect(const std::shared_ptr<GPUBuffer>& b, int64_t o) override {
        call([&](RenderPass& r) { r.drawIndirect(b, o); });
    }
    void drawIndexedIndirect(const std::shared_ptr<GPUBuffer>& b, int64_t o) override {
        call([&](RenderPass& r) { r.drawIndexedIndirect(b, o); });
    }
    void beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& set, int64_t i) override {
        call([&](RenderPass& r) { r.beginOcclusionQuery(set, i); });
    }
    void endOcclusionQuery() override { call([&](RenderPass& r) { r.endOcclusionQuery(); }); }

private:
    template <class F>
    void call(F&& f) {
        // Counted before the null check, so a spy with no inner pass still notices every request.
        ++calls;
        if (inner) f(*inner);
    }
};

// Decodes one sRGB byte to linear light, 0 to 0 and 255 to 1. Bytes up to 10 take the straight
// segment, since 10 / 255 = 0.0392 is below 0.04045.
float outlineSrgbToLinear(int value) {
    const float c = float(value) / 255;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The inverse, on a scale of 0 to 255 but not rounded, so the caller rounds once at the end. The
// clamp keeps pow away from negative input and the result within a byte.
float outlineLinearToSrgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return 255 * (c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f);
}

// Turns a read-back mask into the texels the CPU rule takes: red is selected, green visible, blue
// primary. A pixel of (255, 0, 255) becomes selected and primary but hidden. Texels stay row by
// row, as SelectionOutline::coverage indexes them.
std::vector<MaskTexel> maskTexels(const Image& image) {
    std::vector<MaskTexel> texels(size_t(image.width() * image.height()));
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint8_t* p = image.pixels().data() + i * 4;
        uint8_t raw = 0;
        if (p[0] > 127) raw |= MaskTexel::selected.rawValue;
        if (p[1] > 127) raw |= MaskTexel::visible.rawValue;
        if (p[2] > 127) raw |= MaskTexel::primary.rawValue;
        texels[i] = MaskTexel(raw);
    }
    return texels;
}

/// Cube A selected and primary with cube B in front of its right half, a
/// skinned bar bent at its elbow behind a glass cube, all on a
/// double-sided ground, seen from the front and above.
struct OutlineScene {
    World world;
    Entity cubeA, cubeB, glass, ground, shoulder, elbow, bar;
    SceneView view;
    int64_t width, height;

    // Registers its mesh and materials with the given renderer, so the scene has to be drawn by
    // that same renderer. The transforms are already propagated on return; a test that spawns more
    // has to propagate again.
    OutlineScene(SceneRenderer& renderer, int64_t width, int64_t height, bool reversedZ = false)
        : width(width), height(height) {
        renderer.registerMesh(skinnedBar(), "bar");
        Material red;
        red.baseColor = {0.8f, 0.1f, 0.1f, 1};
        renderer.registerMaterial(red, "red");
        Material grey;
        grey.baseColor = {0.4f, 0.4f, 0.45f, 1};
        // Culling mode is part of how occluders are batched, which keeps the ground apart from
        // single-sided meshes.
        grey.doubleSided = true;
        renderer.registerMaterial(grey, "ground");
        Material clear;
        clear.baseColor = {0.6f, 0.8f, 1, 0.35f};
        // Blending makes the glass transparent to the mask: it is never an occluder, so the bar
        // behind it counts as visible.
        clear.alphaMode = AlphaMode::blend;
        renderer.registerMaterial(clear, "glass");
        DirectionalLight sun;
        sun.direction = vec3{0.3f, -1, -0.5f};
        world.spawn(Transform(), sun);
        ground = world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(12)),
                             MeshRenderer(MeshHandle::plane, MaterialHandle("ground")));
        cubeA = world.spawn(Transform({-0.4f, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle("red")));
        // Spans x from −0.2 to 0.8 and stands in front of cube A, which spans −0.9 to 0.1. That
        // leaves A's left part in view and hides some of its right part.
        cubeB = world.spawn(Transform({0.3f, 0.5f, 1.5f}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
        glass = world.spawn(Transform({1.8f, 0.4f, 1.2f}, Quat::identity, vec3(0.6f)),
                            MeshRenderer(MeshHandle::cube, MaterialHandle("glass")));
        shoulder = world.spawn(Transform({1.8f, 0, 0}));
        // A turn of −90° about z bends what pointed up towards +x, so the forearm runs sideways
        // from the elbow at (1.8, 1, 0).
        elbow = world.spawn(Transform({0, 1, 0}, Quat(-1.5707963f, {0, 0, 1})));
        if (!world.setParent(elbow, shoulder)) ADD_FAILURE() << "the elbow hangs from the shoulder";
        bar = world.spawn(Transform({1.8f, 0, 0}), MeshRenderer(MeshHandle("bar"), MaterialHandle("red")));
        // The second matrix moves the elbow's bind position to the origin before the joint turns
        // it. A point at (0, 1.8, 0) that follows the elbow becomes (0, 0.8, 0), is turned to
        // (0.8, 0, 0) and lands at (2.6, 1, 0).
        world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), bar);
        world.propagateTransforms(JobSystem::shared());
        const float aspect = float(width) / float(height);
        // Reversed depth is had by handing the projection its near and far distances swapped, and
        // the view carries the flag so that the depth tests can follow.
        view = SceneView{Mat4::lookAt({0.4f, 1.8f, 6}, {0.6f, 0.6f, 0}, {0, 1, 0}),
                         reversedZ ? Mat4::perspective(0.8f, aspect, 50, 0.1f) : Mat4::perspective(0.8f, aspect, 0.1f, 50),
                         reversedZ, {0.1f, 0.2f, 0.3f, 1}};
    }
    /// The pixel a world point projects to.
    std::pair<int64_t, int64_t> pixelOf(vec3 p) const {
        // Divides by w, then maps −1…1 to the target's size with y turned over, since pixel rows
        // run downwards. At a width of 160, a point in the middle gives x = 80. The point must lie
        // in front of the camera, or the division means nothing.
        const vec4 clip = view.viewProjection() * vec4(p, 1);
        return {int64_t(std::floor((clip.x / clip.w + 1) * 0.5f * float(width))),
                int64_t(std::floor((1 - clip.y / clip.w) * 0.5f * float(height)))};
    }
};

class SelectionOutlineVulkanTest : public VulkanTest {
protected:
    // The deleter does nothing: the fixture keeps ownership of the device, and whatever holds this
    // pointer has to be gone before the fixture lets the device go.
    std::shared_ptr<RenderDevice> shared() { return std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {}); }

    void SetUp() override {
        VulkanTest::SetUp();
        // Without a device there is nothing to build on, so the renderer and the outline stay
        // null.
        if (!device) return;
        renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        outline = std::make_unique<SelectionOutlineRenderer>(shared(), "outline mask");
        // Both sinks write to the same list, so an empty list at the end of a test speaks for the
        // scene renderer and the outline together.
        outline->messageSink = [this](const std::string& line) { lines.push_back(line); };
    }
    void TearDown() override {
        // Both objects hold the device through a pointer that does not own it, so they are
        // released before the base class tears down.
        outline.reset();
        renderer.reset();
        VulkanTest::TearDown();
    }

    /// One frame: the views' preparation, then `body`; readbacks delivered
    /// before it returns.
    void frame(World& world, const SceneView& focus, const std::function<void(Frame&)>& body) {
        // The frame's own size has no bearing on the views, which are rendered into targets with
        // sizes of their own.
        ASSERT_TRUE(device->beginFrame({64, 64}));
        Frame f(shared(), counter);
        renderer->beginViews(world, f, focus);
        body(f);
        device->endFrame();
        // The wait is what lets callers capture locals by reference in their readback callbacks
        // and look at them as soon as this returns.
        device->waitIdle();
    }
    /// The outline of the prepared view drawn through a spy into `target`'s view pass.
    OutlineSpyPass drawnOutline(const SceneView& view, const RenderTarget& target, Frame& f) {
        // Starts with no inner pass and is given one only inside the view's overlay callback. The
        // spy that comes back still points at that finished pass, so only its records may be used.
        // The outline must have been prepared earlier in the same frame.
        OutlineSpyPass spy(nullptr);
        renderer->renderView(view, target, f, nullptr, [&](RenderPass& pass) {
            spy.inner = &pass;
            outline->draw(spy);
        });
        return spy;
    }

    // Handed to each Frame; the test with nothing to outline compares its draw counts between a
    // plain and an outlined view.
    std::shared_ptr<CountingRenderPass> counter = std::make_shared<CountingRenderPass>();
    std::shared_ptr<SceneRenderer> renderer;
    std::unique_ptr<SelectionOutlineRenderer> outline;
    std::vector<std::string> lines;
};

} // namespace

// The outlined view read back equals the plain view with the CPU rule of
// the read-back mask blended over it, pixel by pixel; the mask's channels
// say selected, visible and primary where the scene puts them.
TEST_F(SelectionOutlineVulkanTest, TheReadBackOutlineIsTheRuleOfItsMask) {
    constexpr int64_t w = 160, h = 120;
    OutlineScene scene(*renderer, w, h);
    RenderTarget plainTarget(shared(), w, h, false, "plain view"), outlinedTarget(shared(), w, h, false, "view");
    std::optional<Image> plain, outlined, mask;
    int overlays = 0;
    // Both views are rendered in one frame from the same prepared scene, so any difference between
    // the two images comes from the outline.
    frame(scene.world, scene.view, [&](Frame& f) {
        renderer->renderView(scene.view, plainTarget, f);
        f.readBack(plainTarget, [&](Image image) { plain = std::move(image); });
        outline->renderView(scene.view, *renderer, scene.world, {scene.bar, scene.cubeA}, scene.cubeA, outlinedTarget,
                            1, f, nullptr, [&](RenderPass&) { ++overlays; });
        f.readBack(outlinedTarget, [&](Image image) { outlined = std::move(image); });
        f.readBack(outline->mask(), [&](Image image) { mask = std::move(image); });
    });
    ASSERT_TRUE(plain && outlined && mask);
    EXPECT_EQ(overlays, 1);
    ASSERT_EQ(mask->width(), w);
    ASSERT_EQ(mask->height(), h);
    EXPECT_EQ(outline->lastDraws().occluders.size(), 2u) << "the ground and cube B; never the glass";
    ASSERT_EQ(outline->lastDraws().selected.size(), 2u);
    EXPECT_GE(outline->lastDraws().selected[0].skin, 0) << "the bar first, the primary cube last";
    EXPECT_TRUE(outline->lastDraws().selected[1].primary);

    auto texel = [&](vec3 p) {
        auto [x, y] = scene.pixelOf(p);
        return VulkanTest::pixel(*mask, x, y);
    };
    EXPECT_EQ(texel({-0.75f, 0.5f, 0.5f}), (std::array<int, 4>{255, 255, 255, 255})) << "A in view";
    // Selected and primary but not visible: the point is on A's front face with cube B between it
    // and the camera.
    EXPECT_EQ(texel({0.0f, 0.6f, 0.5f}), (std::array<int, 4>{255, 0, 255, 255})) << "A behind B";
    EXPECT_EQ(texel({1.8f, 0.3f, 0.15f}), (std::array<int, 4>{255, 255, 0, 255})) << "the bar behind the glass";
    EXPECT_EQ(texel({2.4f, 1.0f, 0.15f}), (std::array<int, 4>{255, 255, 0, 255})) << "the bent forearm";
    // A straight bar would cover this point, so an empty texel shows that the mask uses the bent
    // joints and not the bind pose.
    EXPECT_EQ(texel({1.8f, 1.8f, 0.0f}), (std::array<int, 4>{0, 0, 0, 0})) << "where the forearm's bind pose was";
    EXPECT_EQ(texel({-2.0f, 0.0f, 2.0f}), (std::array<int, 4>{0, 0, 0, 0})) << "the ground";

    const std::vector<MaskTexel> texels = maskTexels(*mask);
    int64_t outlinePixels = 0, hiddenOnly = 0, worst = 0;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const std::array<int, 4> before = pixel(*plain, x, y), after = pixel(*outlined, x, y);
            // Where the rule gives no colour, the outlined view has to match the plain one, so an
            // outline that spreads too far fails as surely as one that is too thin.
            std::array<int, 4> expected = before;
            if (std::optional<vec4> c = SelectionOutline::coverage(texels, w, x, y, outline->style, 1)) {
                ++outlinePixels;
                // An alpha of 0.3 is the default hidden opacity, so this counts solid band pixels
                // whose nearby selected texels are all hidden.
                hiddenOnly += std::fabs(c->w - 0.3f) < 1e-6f;
                const float colour[3] = {c->x, c->y, c->z};
                // Mixes in linear light and encodes afterwards, as blending into an sRGB target
                // does. Full colour at alpha 0.3 over black gives linear 0.3, which encodes to
                // 149; mixing the bytes directly would give about 77.
                for (int k = 0; k < 3; ++k)
                    expected[k] = int(std::lround(
                        outlineLinearToSrgb(colour[k] * c->w + outlineSrgbToLinear(before[k]) * (1 - c->w))));
            }
            // Alpha is compared as well and is expected unchanged from the plain view. Two steps
            // of difference are allowed for rounding on the device.
            for (int k = 0; k < 4; ++k) {
                const int off = std::abs(after[k] - expected[k]);
                worst = std::max<int64_t>(worst, off);
                if (off > 2) ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": " << after[k]
                                           << " where the rule gives " << expected[k];
            }
            // Leaves the row only; once something has failed, each later row stops after its first
            // pixel, which keeps the report short.
            if (HasFailure()) break;
        }
    // Without these lower bounds a mask with nothing in it would match its rule and pass.
    EXPECT_GT(outlinePixels, 300);
    EXPECT_GT(hiddenOnly, 5) << "the hidden edge of A inside B, at 0.3";
    EXPECT_LE(worst, 2);
    if (HasFailure()) {
        outlined->writePNG("outline_view.actual.png");
        mask->writePNG("outline_mask.actual.png");
    }
    // The message is built only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A wall between the camera and a selected cube, seen from its back:
// double-sided it hides the cube, single-sided it is culled; with a hidden
// opacity of 1 nothing occludes and the whole selection is visible. In both
// depth conventions.
TEST_F(SelectionOutlineVulkanTest, OccludersCullByTheirMaterialAndOnlyWhenHiddenPartsAreDimmed) {
    // Green is the visible channel expected at a point behind the wall. At a hidden opacity of 1
    // hidden parts look like visible ones, so no occluders are gathered; 1.5 shows that values
    // above 1 are treated the same way. The single-sided wall makes a fourth batch because it
    // cannot share the ground's culling.
    struct Case {
        bool doubleSided;
        float hiddenOpacity;
        size_t occluders;
        int green;
    };
    // Double-sided, the wall joins the ground's batch; with cube B and the bar that is 3.
    const Case cases[] = {{true, 0.3f, 3, 0}, {false, 0.3f, 4, 255}, {true, 1, 0, 255}, {true, 1.5f, 0, 255}};
    for (bool reversedZ : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(reversedZ ? "reversed Z, " : "") + (c.doubleSided ? "double-sided " : "single-sided ") +
                         std::to_string(c.hiddenOpacity));
            // A fresh renderer for each case, stored in the fixture because frame() prepares views
            // through it. The outline is kept, so it also has to work with a renderer it has not
            // met before.
            renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
            renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
            OutlineScene scene(*renderer, 96, 72, reversedZ);
            Material wall;
            wall.doubleSided = c.doubleSided;
            renderer->registerMaterial(wall, "wall");
            // In front of A's left half; the plane's front faces −z, away from the camera.
            scene.world.spawn(Transform({-0.65f, 0.6f, 1}, Quat(-1.5707963f, {1, 0, 0}), vec3(0.4f)),
                              MeshRenderer(MeshHandle::plane, MaterialHandle("wall")));
            // The wall was spawned after the scene had propagated its transforms, so it has no
            // current world matrix until this runs.
            scene.world.propagateTransforms(JobSystem::shared());
            // The style stays on the outline from case to case, so each case has to set it.
            outline->style.hiddenOpacity = c.hiddenOpacity;
            RenderTarget target(shared(), 96, 72, false, "view");
            std::optional<Image> mask;
            frame(scene.world, scene.view, [&](Frame& f) {
                outline->renderView(scene.view, *renderer, scene.world, {scene.cubeA}, scene.cubeA, target, 1, f);
                f.readBack(outline->mask(), [&](Image image) { mask = std::move(image); });
            });
            ASSERT_TRUE(mask.has_value());
            EXPECT_EQ(outline->lastDraws().occluders.size(), c.occluders);
            // The sight line from the camera at (0.4, 1.8, 6) to this point crosses z = 1 at about
            // (−0.65, 0.62), close to the wall's centre, so the wall alone decides the green
            // channel.
            auto [x, y] = scene.pixelOf({-0.75f, 0.5f, 0.5f});
            const std::array<int, 4> centre = VulkanTest::pixel(*mask, x, y);
            EXPECT_EQ(centre[0], 255);
            EXPECT_EQ(centre[1], c.green);
            EXPECT_EQ(centre[2], 255);
        }
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// Before any prepare, and after one with nothing to outline, draw draws
// nothing and the mask stays 1 × 1; the view is still rendered, with the
// caller's overlay, by exactly the draws of the plain view.
TEST_F(SelectionOutlineVulkanTest, NothingToOutlineRunsNoMaskPassAndDrawsNothing) {
    OutlineScene scene(*renderer, 96, 72);
    RenderTarget target(shared(), 96, 72, false, "view");
    OutlineSpyPass unprepared(nullptr);
    outline->draw(unprepared);
    EXPECT_EQ(unprepared.calls, 0);
    EXPECT_EQ(outline->mask().width(), 1);
    EXPECT_EQ(outline->mask().height(), 1);

    // Dead, missing from the renderer, or outside the frustum.
    const Entity dead = scene.world.spawn(Transform(), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    scene.world.despawn(dead);
    const Entity unknownMesh =
        scene.world.spawn(Transform(), MeshRenderer(MeshHandle("nowhere"), MaterialHandle::default_));
    // The camera is at z = 6 and looks towards −z, so z = 20 is behind it.
    const Entity behind = scene.world.spawn(Transform({0, 0.5f, 20}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    scene.world.propagateTransforms(JobSystem::shared());
    const std::vector<std::vector<Entity>> selections{{}, {dead}, {unknownMesh}, {behind}};
    for (const std::vector<Entity>& selection : selections) {
        SCOPED_TRACE(selection.size());
        int64_t plainDraws = 0, outlinedDraws = 0;
        int overlays = 0;
        OutlineSpyPass spy(nullptr);
        frame(scene.world, scene.view, [&](Frame& f) {
            // Reset before each view so that the two counts cover one view each.
            counter->resetCounts();
            renderer->renderView(scene.view, target, f);
            plainDraws = counter->drawCalls();
            counter->resetCounts();
            outline->renderView(scene.view, *renderer, scene.world, selection, std::nullopt, target, 1, f, nullptr,
                                [&](RenderPass&) { ++overlays; });
            outlinedDraws = counter->drawCalls();
            // The outline was prepared by renderView just above, yet the spy must see no call, not
            // even a pipeline or a scissor.
            outline->draw(spy);
        });
        EXPECT_EQ(overlays, 1);
        EXPECT_EQ(outlinedDraws, plainDraws) << "no mask pass and no composite";
        EXPECT_EQ(spy.calls, 0);
        EXPECT_TRUE(outline->lastDraws().selected.empty());
        // The target is 96 × 72, so the mask is only resized once there is something to outline.
        EXPECT_EQ(outline->mask().width(), 1);
    }
    // Reads the last selection, the cube behind the camera. Cube A is then unselected and shares a
    // batch with cube B, which leaves ground, cubes and bar.
    EXPECT_EQ(outline->lastDraws().occluders.size(), 3u)
        << "with the selection outside the frustum, the ground, the cubes and the bar are still listed";
}

// The composite's constants and scissor: the default width at pixel
// scale 1 and 2 (a rectangle grown by 4 and 6 pixels beyond the selection's
// projected box), the mask following the target's size, and the scissor
// reset after the draw.
TEST_F(SelectionOutlineVulkanTest, PixelScaleAndTargetSizeReachTheComposite) {
    OutlineScene scene(*renderer, 200, 150);
    // Projects the eight corners of each selected box and keeps the smallest and largest pixel
    // positions. It reads the latest draws, so it has to be called after prepare. The bits of k
    // choose the corner: k = 5 is +x, −y, +z.
    auto projectedBox = [&]() {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const Bounds& b : outline->lastDraws().selectedBounds)
            for (int k = 0; k < 8; ++k) {
                const vec3 p = b.center + b.halfExtent * vec3(k & 1 ? 1.f : -1.f, k & 2 ? 1.f : -1.f, k & 4 ? 1.f : -1.f);
                const vec4 clip = scene.view.viewProjection() * vec4(p, 1);
                const float px = (clip.x / clip.w + 1) * 0.5f * float(scene.width);
                const float py = (1 - clip.y / clip.w) * 0.5f * float(scene.height);
                x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
            }
        return std::array<float, 4>{x0, y0, x1, y1};
    };
    RenderTarget target(shared(), 200, 150, false, "view");
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        OutlineSpyPass spy(nullptr);
        frame(scene.world, scene.view, [&](Frame& f) {
            // prepare fills the mask and sets up what draw will use, so it comes before the view
            // pass into which the outline is drawn, with the same view and target.
            outline->prepare({scene.cubeA}, scene.cubeA, scene.world, *renderer, scene.view, target, scale, f);
            spy = drawnOutline(scene.view, target, f);
        });
        ASSERT_TRUE(spy.constants.has_value());
        // The search radius is the band plus one pixel of fall-off: 2 × 1 + 1 = 3 and 2 × 2 + 1 =
        // 5. The params hold the band, the hidden opacity and this radius.
        const float n = scale == 1 ? 3 : 5;
        EXPECT_EQ(spy.constants->params, vec4(2 * scale, 0.3f, n, 0));
        // The last valid texel and not the size, so the 200 × 150 mask gives 199 and 149.
        EXPECT_EQ(spy.constants->maskMax, (std::array<int32_t, 4>{199, 149, 0, 0}));
        EXPECT_EQ(spy.constants->primaryColor, outline->style.primaryColor);
        EXPECT_EQ(spy.constants->secondaryColor, outline->style.secondaryColor);
        // A single triangle covers the target and the scissor cuts it down.
        EXPECT_EQ(spy.draws, (std::vector<std::pair<int64_t, int64_t>>{{3, 1}}));
        ASSERT_EQ(spy.scissors.size(), 2u);
        EXPECT_FALSE(spy.scissors[1].has_value()) << "reset for the rest of the pass";
        const std::array<float, 4> box = projectedBox();
        // One pixel more than the search radius, which gives the 4 and 6 named above.
        const int64_t grow = int64_t(n) + 1;
        // Lower edges round down and upper edges round up before growing. A box from 50.3 to 90.2
        // grown by 4 starts at 46 and is 91 − 50 + 8 = 49 wide. The expected rectangle is not cut
        // to the target, so the selection must stay well inside the view.
        EXPECT_EQ(spy.scissors[0], (ScissorRect{int64_t(std::floor(box[0])) - grow, int64_t(std::floor(box[1])) - grow,
                                               int64_t(std::ceil(box[2])) - int64_t(std::floor(box[0])) + 2 * grow,
                                               int64_t(std::ceil(box[3])) - int64_t(std::floor(box[1])) + 2 * grow}));
    }
    // Has the same 4:3 shape as the first target, so the scene's projection still fits.
    RenderTarget resized(shared(), 120, 90, false, "view");
    OutlineSpyPass spy(nullptr);
    frame(scene.world, scene.view, [&](Frame& f) {
        outline->prepare({scene.cubeA}, scene.cubeA, scene.world, *renderer, scene.view, resized, 1, f);
        spy = drawnOutline(scene.view, resized, f);
    });
    EXPECT_EQ(outline->mask().width(), 120);
    EXPECT_EQ(outline->mask().height(), 90);
    ASSERT_TRUE(spy.constants.has_value());
    EXPECT_EQ(spy.constants->maskMax, (std::array<int32_t, 4>{119, 89, 0, 0}));
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// Widths and pixel scales that are not usable give no outline or one held to
// the largest radius, on the device without a validation message.
TEST_F(SelectionOutlineVulkanTest, UnusableWidthsAndScalesGiveNoOutlineOrABoundedOne) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float width, scale;
        std::optional<vec4> params;
    };
    // The band is width times scale, held to 0…63, and the radius is one more. So −1 gives 0 and
    // 1, and 10⁴ × 2 gives 63 and 64. NaN and both infinities send no constants at all: −inf is
    // refused, not raised to 0 like −1.
    const Case cases[] = {
        {0, 1, vec4(0, 0.3f, 1, 0)},     {-1, 1, vec4(0, 0.3f, 1, 0)},   {1e4f, 2, vec4(63, 0.3f, 64, 0)},
        {nan, 1, std::nullopt},          {inf, 1, std::nullopt},         {-inf, 1, std::nullopt},
        {2, 0, vec4(0, 0.3f, 1, 0)},     {2, nan, std::nullopt},         {2, -3, vec4(0, 0.3f, 1, 0)},
    };
    OutlineScene scene(*renderer, 96, 72);
    RenderTarget target(shared(), 96, 72, false, "view");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.scale));
        // Set for each case because the style outlives the frame.
        outline->style.width = c.width;
        OutlineSpyPass spy(nullptr);
        frame(scene.world, scene.view, [&](Frame& f) {
            outline->prepare({scene.cubeA, scene.bar}, scene.bar, scene.world, *renderer, scene.view, target, c.scale, f);
            spy = drawnOutline(scene.view, target, f);
        });
        EXPECT_EQ(outline->lastDraws().selected.size(), 2u) << "the batches are made either way";
        ASSERT_EQ(spy.constants.has_value(), c.params.has_value());
        if (c.params) {
            EXPECT_EQ(spy.constants->params, *c.params);
        }
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A skinned item whose mesh was registered again without a skin is left
// out of the mask rather than drawn with the wrong layout.
TEST_F(SelectionOutlineVulkanTest, ASkinnedEntityWhoseMeshLostItsSkinIsNotInTheMask) {
    OutlineScene scene(*renderer, 96, 72);
    RenderTarget target(shared(), 96, 72, false, "view");
    std::optional<Image> mask;
    frame(scene.world, scene.view, [&](Frame& f) {
        // Happens after frame() has prepared the views, so the bar's render item still carries a
        // skin while its mesh no longer has one.
        renderer->registerMesh(MeshGeometry::cube(1), "bar");
        outline->prepare({scene.bar}, scene.bar, scene.world, *renderer, scene.view, target, 1, f);
        f.readBack(outline->mask(), [&](Image image) { mask = std::move(image); });
    });
    ASSERT_EQ(outline->lastDraws().selected.size(), 1u);
    // The batch is listed with its skin all the same; it is left out only when the mask is drawn,
    // which the read-back has to show.
    EXPECT_GE(outline->lastDraws().selected[0].skin, 0);
    ASSERT_TRUE(mask.has_value());
    int64_t selected = 0;
    for (MaskTexel texel : maskTexels(*mask)) selected += texel.contains(MaskTexel::selected);
    EXPECT_EQ(selected, 0);
}

// Every failed pipeline is printed and tried again: a bundle whose
// composite fragment stage is a vertex program, and which has no skinned
// mask shader, prints both lines on each attempt and draws the unskinned
// mask regardless.
TEST_F(SelectionOutlineVulkanTest, FailedPipelinesArePrintedOnEveryAttempt) {
    TemporaryFolder scratch;
    const fs::path shaders = scratch.path() / "Bundle" / "Shaders";
    fs::create_directories(shaders);
    const fs::path engine = ResourceBundle::engineResources().root() / "Shaders";
    for (const char* file : {"outline_mask.vert.spv", "outline_mask.frag.spv", "outline_composite.vert.spv"})
        fs::copy_file(engine / file, shaders / file);
    // A vertex program under the fragment stage's name: the file loads, but no pipeline can be
    // built from it.
    fs::copy_file(engine / "outline_composite.vert.spv", shaders / "outline_composite.frag.spv");
    SelectionOutlineRenderer broken(shared(), "broken mask", ResourceBundle(scratch.path() / "Bundle"));
    broken.messageSink = [this](const std::string& line) { lines.push_back(line); };

    OutlineScene scene(*renderer, 96, 72);
    RenderTarget target(shared(), 96, 72, false, "view");
    std::optional<Image> mask;
    // The second frame asks for the same pipelines again, so a renderer that remembered the
    // failure would print fewer than six lines.
    for (int attempt = 0; attempt < 2; ++attempt)
        frame(scene.world, scene.view, [&](Frame& f) {
            broken.renderView(scene.view, *renderer, scene.world, {scene.bar, scene.cubeA}, scene.cubeA, target, 1, f);
            f.readBack(broken.mask(), [&](Image image) { mask = std::move(image); });
        });
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each attempt prints two lines about the skinned shader and then one about the pipeline,
        // so indices 2 and 5 are the pipeline's. Only the start of a line is compared, because the
        // rest is the detail of the failure.
        const std::string wanted = i % 3 == 2 ? "SelectionOutlineRenderer: pipeline creation failed: "
                                              : "SelectionOutlineRenderer: skinned mask shader unavailable: ";
        EXPECT_EQ(lines[i].substr(0, wanted.size()), wanted) << lines[i];
    }
    ASSERT_TRUE(mask.has_value());
    auto [x, y] = scene.pixelOf({-0.75f, 0.5f, 0.5f});
    // Looks at the selected channel of a point on cube A, which needs no skinned shader.
    EXPECT_EQ(VulkanTest::pixel(*mask, x, y)[0], 255) << "the cube is in the mask";
}

// The composite shader holds its search to 64 texels whatever radius it is
// handed: a selected texel 100 pixels away is out of reach, one 50 pixels
// away is found, and the band matches the CPU rule.
TEST_F(SelectionOutlineVulkanTest, TheCompositeShaderHoldsItsSearchRadius) {
    constexpr int64_t w = 256;
    std::vector<uint8_t> texels(w * 4, 0);
    // Only texel 0 is set, with all four channels full: selected, visible and primary. In a mask
    // one row high, a pixel's x is its distance from the selection.
    texels[0] = texels[1] = texels[2] = texels[3] = 255;
    std::shared_ptr<GPUTexture> mask = device->makeTexture({TextureMipLevel{w, 1, texels}}, TextureFormat::rgba8Unorm);
    // The pipeline is built by hand so that the constants reach the shader without the renderer
    // holding them first.
    PipelineDescriptor d(ShaderSource::load("outline_composite", ResourceBundle::engineResources()), VertexLayout::none());
    d.cullMode = CullMode::none;
    d.depthTest = false;
    d.depthWrite = false;
    d.blendMode = BlendMode::alpha;
    std::shared_ptr<RenderPipeline> composite = device->makePipeline(d);
    // Nearest filtering keeps the mask's flags whole; a blend of two neighbouring texels would
    // stand for neither.
    std::shared_ptr<GPUSampler> sampler = device->makeSampler(
        SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    RenderTarget target(shared(), w, 1, false, "held");
    SelectionOutlineRenderer::CompositeConstants constants;
    constants.primaryColor = {1, 1, 1, 1};
    constants.secondaryColor = {1, 1, 1, 1};
    // Far beyond what the renderer ever hands it.
    constants.params = {150, 1, 200, 0};
    constants.maskMax = {int32_t(w - 1), 0, 0, 0};
    std::optional<Image> image;
    ASSERT_TRUE(device->beginFrame({64, 64}));
    Frame f(shared(), counter);
    // White outline over a black clear, so the red channel reads directly as coverage.
    f.renderPass(target, {0, 0, 0, 1}, 1, [&](RenderPass& pass) {
        pass.setPipeline(composite);
        pass.setTexture(mask, 1);
        pass.setSampler(sampler, 1);
        pass.setPushConstants(constants);
        pass.draw(3, 1);
    });
    f.readBack(target, [&](Image i) { image = std::move(i); });
    device->endFrame();
    device->waitIdle();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(VulkanTest::pixel(*image, 0, 0)[0], 0) << "never over the selection";
    EXPECT_EQ(VulkanTest::pixel(*image, 50, 0)[0], 255);
    // With the radius held to 64 the coverage falls off as 64 minus the distance: 1 at pixel 63,
    // which is still solid, and 0 at pixel 64.
    EXPECT_EQ(VulkanTest::pixel(*image, 63, 0)[0], 255) << "R held to 64";
    EXPECT_EQ(VulkanTest::pixel(*image, 64, 0)[0], 0);
    EXPECT_EQ(VulkanTest::pixel(*image, 100, 0)[0], 0) << "beyond the held radius";
}
