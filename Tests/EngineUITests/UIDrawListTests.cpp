/*
 * Checks the vertices, indices, batches and counters that drawing calls leave in a draw list, with
 * no real GPU behind it. Each visible shape, image, glyph or icon becomes one quad of four
 * vertices and six indices, after the current transform, opacity and clip have been applied.
 * Neighbouring quads share a batch until the clip, texture or sampler forces a new one. beginFrame
 * starts the list afresh and requires the clip, transform and opacity stacks to be empty, so each
 * push needs its pop before the next frame; the death tests at the end hold the list to that.
 */
#include "EngineUI/UIDrawList.h"

#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using V2 = std::array<float, 2>;
using V4 = std::array<float, 4>;

constexpr float infinity = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Both statics are made on the first call and then reused, so repeated calls give the same texture
// and their quads can share a batch. The device is declared first and is therefore destroyed after
// the texture.
std::shared_ptr<GPUTexture> anyTexture() {
    static quarn::testing::RecordingRenderDevice device;
    static auto t = device.makeTexture(TextureDescriptor{2, 2, TextureFormat::rgba8Unorm, false});
    return t;
}

} // namespace

TEST(UIDrawList, TheWorkedFillMatchesVertexForVertex) {
    UIDrawList list;
    list.beginFrame(400, 300, 2);
    list.fillRect(UIRect(10, 20, 100, 40), UIColor(1, 0, 0, 1), UICornerRadii(4));
    // At scale 2 the rectangle covers pixels 20 to 220 by 40 to 120, and each side grows by one
    // pixel of margin.
    const V2 pos[] = {{19, 39}, {221, 39}, {221, 121}, {19, 121}};
    // Local coordinates are pixels from the quad's centre: half of 200 by 80, plus the margin
    // pixel.
    const V2 local[] = {{-101, -41}, {101, -41}, {101, 41}, {-101, 41}};
    // The texture coordinates run 0 to 1 over the rectangle itself, so the margin goes beyond: 1 /
    // 200 = 0.005 across and 1 / 80 = 0.0125 down.
    const V2 uv[] = {{-0.005f, -0.0125f}, {1.005f, -0.0125f}, {1.005f, 1.0125f}, {-0.005f, 1.0125f}};
    ASSERT_EQ(list.vertices().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const UIVertex& v = list.vertices()[std::size_t(i)];
        EXPECT_EQ(v.position, pos[i]) << i;
        EXPECT_EQ(v.local, local[i]) << i;
        EXPECT_FLOAT_EQ(v.uv[0], uv[i][0]) << i;
        EXPECT_FLOAT_EQ(v.uv[1], uv[i][1]) << i;
        // The half size leaves the margin out, so the shape keeps its true edge inside the larger
        // quad.
        EXPECT_EQ(v.halfSize, (V2{100, 40}));
        EXPECT_EQ(v.radii, (V4{8, 8, 8, 8}));
        EXPECT_EQ(v.params, (V4{0, 0, 0, 0}));
        EXPECT_EQ(v.color, (V4{1, 0, 0, 1}));
    }
    EXPECT_EQ(list.indices(), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(list.batches().size(), 1u);
    const UIBatch& b = list.batches()[0];
    EXPECT_FALSE(b.source.has_value());
    EXPECT_EQ(b.sampler, nullptr);
    EXPECT_EQ(b.clip, (UIPixelRect{0, 0, 400, 300}));
    // In order: items, culled, vertices, indices, batches.
    EXPECT_EQ(list.stats(), (UIDrawStats{1, 0, 4, 6, 1}));
    EXPECT_EQ(list.size(), (V2{200, 150}));
}

TEST(UIDrawList, GradientsStrokesLinesAndTransformsPlaceTheirQuads) {
    UIDrawList list;
    // From here on each call appends one quad, so the quad of call n starts at vertex 4n, counting
    // from 0. The corners go top left, top right, bottom right, bottom left, and inserting a call
    // shifts every index after it.
    list.beginFrame(200, 200, 1);
    // Angle 0: start exactly at the left edge, end at the right; the margin extrapolates.
    list.fillRect(UIRect(0, 0, 100, 10), UIFill(UILinearGradient{UIColor(0, 0, 0, 1), UIColor(1, 1, 1, 1), 0}));
    // The margin corner lies at x = -1 on a 100 pixel run, which gives -1 / 100; the right one
    // lies at 101 and gives 1.01. Clamping these would shift the gradient inside the rectangle.
    EXPECT_NEAR(list.vertices()[0].color[0], -0.01f, 1e-6f);
    EXPECT_NEAR(list.vertices()[1].color[0], 1.01f, 1e-6f);
    EXPECT_FLOAT_EQ(list.vertices()[0].color[3], 1);  // alpha interpolates too
    // pi / 2 runs top to bottom.
    list.fillRect(UIRect(0, 0, 10, 100), UIFill(UILinearGradient{UIColor(0, 0, 0, 0), UIColor(1, 1, 1, 1), 1.5707964f}));
    // Vertices 4 and 5 form the top edge and must match; vertex 6 is at the bottom right.
    EXPECT_NEAR(list.vertices()[4].color[0], -0.01f, 1e-6f);
    EXPECT_NEAR(list.vertices()[6].color[0], 1.01f, 1e-6f);
    EXPECT_NEAR(list.vertices()[4].color[0], list.vertices()[5].color[0], 1e-6f);

    // Strokes: width 0 is a fill, wide strokes stop at half the smaller side.
    list.strokeRect(UIRect(0, 0, 20, 10), UIColor::white, 0);
    // The first parameter carries the stroke width in pixels. The next call asks for 50 on a 20 by
    // 10 rectangle and gets 10 / 2 = 5.
    EXPECT_EQ(list.vertices()[8].params[0], 0);
    list.strokeRect(UIRect(0, 0, 20, 10), UIColor::white, 50);
    EXPECT_EQ(list.vertices()[12].params[0], 5);

    // A zero-length round line is a dot of the line's width.
    list.drawLine({50, 50}, {50, 50}, 4, UIColor::white, UILineCap::round);
    const UIVertex& dot = list.vertices()[16];
    EXPECT_EQ(dot.halfSize, (V2{2, 2}));
    EXPECT_EQ(dot.radii, (V4{2, 2, 2, 2}));
    // The centre at 50, less the half size of 2 and the margin of 1, is 47.
    EXPECT_EQ(dot.position, (V2{47, 47}));
    list.drawLine({0, 0}, {0, 10}, 2, UIColor::white, UILineCap::butt);  // along +y: local x runs down
    EXPECT_EQ(list.vertices()[20].halfSize, (V2{5, 1}));
    // The centre is (0, 5) and the first corner is local (-6, -2), margin included. Local x points
    // down and local y points left, so the corner lands at x = 2, y = 5 - 6 = -1.
    EXPECT_EQ(list.vertices()[20].position, (V2{2, -1}));

    // pushTransform(2, (10, 0)): points map as p * 2 + 10.
    list.withTransform(2, {10, 0}, [&] {
        EXPECT_EQ(list.effectiveScale(), 2);
        list.fillRect(UIRect(0, 0, 5, 5), UIColor::white);
    });
    // The square maps to pixels 10 to 20 across and 0 to 10 down. The margin is added after the
    // transform, so it stays one pixel and is not doubled.
    EXPECT_EQ(list.vertices()[24].position, (V2{9, -1}));
    EXPECT_EQ(list.vertices()[26].position, (V2{21, 11}));
    EXPECT_EQ(list.effectiveScale(), 1);

    list.withOpacity(0.5f, [&] { list.withOpacity(2, [&] { list.fillRect(UIRect(0, 0, 5, 5), UIColor(1, 1, 1, 0.5f)); }); });
    // The inner opacity of 2 is cut to 1 before it is multiplied: 0.5 * 1 * 0.5 = 0.25. Without
    // the cut the result would be 0.5.
    EXPECT_EQ(list.vertices()[28].color[3], 0.25f);
    EXPECT_EQ(list.opacity(), 1);
}

TEST(UIDrawList, StrokeWidthsSnapOnlyAtFractionalScales) {
    struct Case {
        float width, scale, pixels;
    } cases[] = {{1, 1.5f, 2}, {1, 2, 2}, {0.3f, 1.25f, 1}, {0.3f, 2, 0.6f}, {0, 1.5f, 0}, {2.5f, 1, 2.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(UIDrawList::strokePixels(c.width, c.scale), c.pixels) << c.width;
    // The size is held to at least 0.001, so a size of zero does not divide by zero.
    EXPECT_FLOAT_EQ(UIDrawList::sdfSmoothing(0), 4.0156865f / 0.001f);
    EXPECT_FLOAT_EQ(UIDrawList::sdfSmoothing(16), 4.0156865f / 16);
}

TEST(UIDrawList, ClipsRoundToWholePixelsNestAndCullTouchingQuads) {
    UIDrawList list;
    list.beginFrame(100, 100, 0);  // scale 0 is 0.01
    EXPECT_EQ(list.scale(), 0.01f);
    list.beginFrame(100, 100, 1);
    list.pushClip(UIRect(10.5f, -10.5f, 50, 50));
    // Edges are rounded, not sizes: the right edge 60.5 goes to 61 and the bottom 39.5 to 40. That
    // leaves 61 - 11 = 50 across and, after the cut at 0, 40 down.
    EXPECT_EQ(list.clipBounds(), UIRect(11, 0, 50, 40));  // 10.5 -> 11, -10.5 -> -11 then cut to 0
    list.pushClip(UIRect(0, 0, 20, 20));
    // A nested clip is cut by its parent: 0 to 20 meets 11 to 61 in 11 to 20, which is 9 wide.
    EXPECT_EQ(list.clipBounds(), UIRect(11, 0, 9, 20));
    list.fillRect(UIRect(19, 0, 10, 10), UIColor::white);  // margin reaches 18, inside
    list.fillRect(UIRect(21, 0, 10, 10), UIColor::white);  // bounding box from 20: touches only
    EXPECT_EQ(list.stats().items, 1);
    EXPECT_EQ(list.stats().culled, 1);
    list.popClip();
    list.pushClip(UIRect(500, 500, 10, 10));  // outside the parent: empty
    // An empty clip is reported as null, and everything drawn under it counts as culled.
    EXPECT_EQ(list.clipBounds(), std::nullopt);
    list.fillRect(UIRect(0, 0, 100, 100), UIColor::white);
    EXPECT_EQ(list.stats().culled, 2);
    list.popClip();
    list.popClip();
    // Culling comes before batching, so no batch is ever opened for an empty clip.
    for (const UIBatch& b : list.batches()) EXPECT_FALSE(b.clip.isEmpty());
}

TEST(UIDrawList, BatchesSplitOnlyOnClipTextureOrSampler) {
    UIDrawList list;
    list.beginFrame(200, 200, 1);
    list.drawText("Ab", {0, 0}, 16, UIColor::white);
    // A plain shape needs no texture, so it can sit in a batch that already has one.
    list.fillRect(UIRect(0, 0, 50, 50), UIColor::black);
    list.drawText("Ab", {0, 40}, 16, UIColor::white);
    ASSERT_EQ(list.batches().size(), 1u) << "shapes join the glyph page's batch";
    EXPECT_EQ(list.batches()[0].source, (UITextureSource(UIGlyphPage{0})));
    // Two glyphs, the rectangle and two more glyphs make five quads of six indices.
    EXPECT_EQ(list.batches()[0].indexCount, 5 * 6);

    list.beginFrame(200, 200, 1);
    list.drawText("Ab", {0, 0}, 16, UIColor::white);
    list.drawImage(anyTexture(), UIRect(0, 0, 10, 10));
    list.drawText("Ab", {0, 40}, 16, UIColor::white);
    // The second text is not moved back into the first text's batch, as that would change what is
    // painted over what.
    EXPECT_EQ(list.batches().size(), 3u) << "an image between two texts";

    // An untextured batch takes the first texture and sampler that join it.
    quarn::testing::RecordingRenderDevice device;
    auto nearest = device.makeSampler(SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none,
                                                        SamplerAddressMode::repeat));
    list.beginFrame(200, 200, 1);
    list.fillRect(UIRect(0, 0, 10, 10), UIColor::black);
    // The batch opened by the fill has no texture yet, so this image supplies both texture and
    // sampler, and the next image matches them.
    list.drawImage(anyTexture(), UIRect(0, 0, 10, 10), UIRect::unit, UIColor::white, UICornerRadii::zero, nearest);
    list.drawImage(anyTexture(), UIRect(0, 0, 10, 10), UIRect::unit, UIColor::white, UICornerRadii::zero, nearest);
    list.drawImage(anyTexture(), UIRect(0, 0, 10, 10));  // same texture, default sampler
    list.withClip(UIRect(0, 0, 50, 50), [&] { list.fillRect(UIRect(0, 0, 10, 10), UIColor::black); });
    ASSERT_EQ(list.batches().size(), 3u);
    EXPECT_EQ(list.batches()[0].sampler, nearest);
    // Holds the fill and the two nearest-sampled images, 3 * 6 indices.
    EXPECT_EQ(list.batches()[0].indexCount, 18);
    EXPECT_EQ(list.batches()[1].sampler, nullptr);
    EXPECT_EQ(list.batches()[2].clip, (UIPixelRect{0, 0, 50, 50}));
    // The first batch takes indices 0 to 17 and the default-sampler image takes 18 to 23. The clip
    // then forces a third batch, although its fill needs no texture.
    EXPECT_EQ(list.batches()[2].firstIndex, 24);
    EXPECT_EQ(list.stats(), (UIDrawStats{5, 0, 20, 30, 3}));
}

TEST(UIDrawList, TextAndIconsSnapAndSkipWhatHasNothingToDraw) {
    UIDrawList list;
    list.beginFrame(400, 400, 1);
    list.drawText("   ", {0, 0}, 16, UIColor::white);
    list.drawText("A", {0, 0}, 16, UIColor::white.withAlpha(0));
    list.drawIcon(*VectorIcon::named("plus"), UIRect(0, 0, 1.4f, 10), UIColor::white);  // 1 pixel
    list.drawIcon(*VectorIcon::named("plus"), UIRect(0, 0, 20, 20), UIColor::clear);
    // Calls with nothing to show are dropped before counting, so they do not appear as culled
    // either.
    EXPECT_EQ(list.stats(), UIDrawStats{});

    list.drawText("H", {10.4f, 20.4f}, 20, UIColor::white);
    ASSERT_EQ(list.vertices().size(), 4u);
    auto info = list.glyphAtlas().info(UIDrawList::defaultFont()->glyph(U'H'), UIDrawList::defaultFont());
    ASSERT_TRUE(info);
    const UIVertex& topLeft = list.vertices()[0];
    // x snaps once at the origin; each baseline snaps vertically.
    float baseline = std::round(20.4f + 20 * UIDrawList::defaultFont()->ascent());
    // Atlas offsets are in units of the font size, hence the factor of 20. The origin 10.4 snaps
    // to 10, but the glyph's own offset is not rounded.
    EXPECT_FLOAT_EQ(topLeft.position[0], 10 + 20 * info->offset[0]);
    EXPECT_FLOAT_EQ(topLeft.position[1], baseline + 20 * info->offset[1]);
    EXPECT_EQ(topLeft.uv, info->uvMin);
    EXPECT_EQ(topLeft.params, (V4{0, 3, UIDrawList::sdfSmoothing(20), 0}));
    EXPECT_EQ(topLeft.halfSize, (V2{100000, 100000}));

    list.drawIcon(*VectorIcon::named("plus"), UIRect(10, 10, 300, 24), UIColor::white);
    ASSERT_EQ(list.vertices().size(), 8u);
    // The icon takes the largest centred square, here 24 pixels: 10 + (300 - 24) / 2 = 148 on the
    // left and 172 on the right. Unlike a fill it gets no margin pixel.
    EXPECT_EQ(list.vertices()[4].position, (V2{148, 10}));
    EXPECT_EQ(list.vertices()[6].position, (V2{172, 34}));
    EXPECT_EQ(list.vertices()[4].params, (V4{0, 2, 0, 0}));

    // A part of a kept layout: glyphs 1 and 2 of "ABCD".
    TextLayout layout("ABCD", UIDrawList::defaultFont(), 16);
    // A new frame sets the counters back to zero, so the 2 below comes from this text alone.
    list.beginFrame(400, 400, 1);
    list.drawText(layout, UIDrawList::defaultFont(), {0, 0}, UIColor::white, std::pair<std::size_t, std::size_t>{1, 3});
    EXPECT_EQ(list.stats().items, 2);
    // Ranges are half open, so an empty one at the very end is valid and draws nothing.
    list.drawText(layout, UIDrawList::defaultFont(), {0, 0}, UIColor::white, std::pair<std::size_t, std::size_t>{4, 4});
    EXPECT_EQ(list.stats().items, 2);
}

TEST(UIDrawList, DegenerateAndNonFiniteGeometryDrawsNothingAndCountsNothing) {
    UIDrawList list;
    list.beginFrame(100, 100, 1);
    list.fillRect(UIRect(0, 0, 0, 10), UIColor::white);
    list.fillRect(UIRect(0, 0, -5, 10), UIColor::white);
    list.drawLine({0, 0}, {10, 10}, 0, UIColor::white);
    for (float bad : {notANumber, infinity, -infinity}) {
        list.fillRect(UIRect(bad, 0, 10, 10), UIColor::white);
        list.fillRect(UIRect(0, 0, bad, 10), UIColor::white);
        // The rectangle is valid here and only the stroke width is bad, yet the whole stroke is
        // dropped; it does not turn into a fill.
        list.strokeRect(UIRect(0, 0, 10, 10), UIColor::white, bad);
        list.drawImage(anyTexture(), UIRect(0, bad, 10, 10));
        list.drawLine({bad, 0}, {10, 10}, 1, UIColor::white);
        list.drawLine({0, 0}, {10, 10}, bad, UIColor::white);
        list.drawTexturedRect(anyTexture(), UIRect(0, 0, 10, bad), UIRect::unit, UIColor::white, UIQuadMode::mask());
        // Only the first of the four corners is bad, and that is enough to drop the whole quad.
        const UIQuadCorner corners[4] = {{{bad, 0}, {0, 0}, UIColor::white}, {{10, 0}, {1, 0}, UIColor::white},
                                         {{10, 10}, {1, 1}, UIColor::white}, {{0, 10}, {0, 1}, UIColor::white}};
        list.drawTexturedQuad(anyTexture(), UIQuadMode::image(), nullptr, corners);
        list.drawText("Hi", {0, bad}, 16, UIColor::white);
        list.drawText("Hi", {0, 0}, bad, UIColor::white);
        list.drawIcon(*VectorIcon::named("plus"), UIRect(bad, 0, 20, 20), UIColor::white);
        list.drawIcon(*VectorIcon::named("plus"), UIRect(0, 0, bad, bad), UIColor::white);
        // The rectangle is finite, so the check has to look at the transformed position too.
        list.withTransform(1, {bad, 0}, [&] { list.fillRect(UIRect(0, 0, 10, 10), UIColor::white); });
        list.withClip(UIRect(0, 0, bad, 10), [&] {
            EXPECT_EQ(list.clipBounds(), std::nullopt);
            list.fillRect(UIRect(0, 0, 10, 10), UIColor::white);  // culled by the empty clip
        });
    }
    // The three culled items are the fills under the bad clip, one per loop pass. Everything else
    // left before it was counted.
    EXPECT_EQ(list.stats(), (UIDrawStats{0, 3, 0, 0, 0}));
    // Valid calls are unchanged, also with huge finite clips.
    list.withClip(UIRect(-1e30f, -1e30f, 2e30f, 2e30f), [&] { list.fillRect(UIRect(0, 0, 10, 10), UIColor::white); });
    EXPECT_EQ(list.stats().items, 1);
    EXPECT_EQ(list.batches()[0].clip, (UIPixelRect{0, 0, 100, 100}));
}

TEST(UIDrawListDeathTest, UnbalancedStacksBadCornersAndGlyphRangesStop) {
    // Each block runs in a child process that must die with a message matching the text, so no
    // broken list reaches the next check.
    EXPECT_DEATH(
        {
            UIDrawList list;
            list.beginFrame(10, 10, 1);
            list.pushClip(UIRect(0, 0, 5, 5));
            list.beginFrame(10, 10, 1);
        },
        "clip was pushed");
    // The push comes before any frame has begun, so the stacks have to be checked on the very
    // first beginFrame too.
    EXPECT_DEATH(
        {
            UIDrawList list;
            list.pushTransform(2, {0, 0});
            list.beginFrame(10, 10, 1);
        },
        "transform was pushed");
    EXPECT_DEATH(
        {
            UIDrawList list;
            list.pushOpacity(0.5f);
            list.beginFrame(10, 10, 1);
        },
        "opacity was pushed");
    // Popping a fresh list must stop, as its stacks hold nothing that a caller pushed.
    EXPECT_DEATH(UIDrawList().popClip(), "popClip");
    EXPECT_DEATH(UIDrawList().popTransform(), "popTransform");
    EXPECT_DEATH(UIDrawList().popOpacity(), "popOpacity");
    EXPECT_DEATH(
        {
            UIDrawList list;
            list.beginFrame(10, 10, 1);
            const UIQuadCorner three[3] = {};
            list.drawTexturedQuad(anyTexture(), UIQuadMode::image(), nullptr, three);
        },
        "exactly 4 corners");
    // The layout has two glyphs, so an end of 3 is out of range. The colour is fully transparent,
    // which shows that the range is checked before invisible text is skipped.
    EXPECT_DEATH(
        {
            UIDrawList list;
            list.beginFrame(10, 10, 1);
            TextLayout layout("AB", UIDrawList::defaultFont(), 16);
            list.drawText(layout, UIDrawList::defaultFont(), {0, 0}, UIColor::white.withAlpha(0),
                          std::pair<std::size_t, std::size_t>{1, 3});
        },
        "glyph range");
    // Both ends lie within the two glyphs, so only their reversed order can trigger the stop.
    EXPECT_DEATH(
        {
            UIDrawList list;
            list.beginFrame(10, 10, 1);
            TextLayout layout("AB", UIDrawList::defaultFont(), 16);
            list.drawText(layout, UIDrawList::defaultFont(), {0, 0}, UIColor::white,
                          std::pair<std::size_t, std::size_t>{2, 1});
        },
        "glyph range");
}
