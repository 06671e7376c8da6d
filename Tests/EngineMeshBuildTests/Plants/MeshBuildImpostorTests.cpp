/*
 * Tests the baking of plants into flat pictures: bake turns sources into a two-image atlas and a
 * mesh of crossed quads, render draws sources into one square view, sample reads a texture, and
 * write shrinks a view into a tile of the atlas. Besides whole bakes, the stages are tested apart,
 * render and sample on small quads and textures, write on views filled by hand. Colours in a View
 * are linear and become sRGB bytes in write, so expected values differ between the two sides.
 * Pixel indices run row by row through flat arrays.
 */
#include "EngineMeshBuild/Plants/MeshBuildImpostor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {
namespace {

namespace MI = MeshBuildImpostor;

const float impNaN = std::numeric_limits<float>::quiet_NaN();
const float impInf = std::numeric_limits<float>::infinity();

// A quad facing +z at depth z, spanning [x0, x1] × [y0, y1], uv 0 … 1.
MeshGeometry impQuad(float x0, float x1, float y0, float y1, float z, float occlusion = 1) {
    // The UVs divide by the width and height, so both spans must be non-zero. The occlusion
    // travels in tangent.w, and the indices wind counter-clockwise seen from +z.
    MeshGeometry m;
    for (vec3 p : {vec3(x0, y0, z), vec3(x1, y0, z), vec3(x1, y1, z), vec3(x0, y1, z)})
        m.vertices.emplace_back(p, vec3(0, 0, 1), vec2((p.x - x0) / (x1 - x0), (p.y - y0) / (y1 - y0)),
                                vec4(1, 0, 0, occlusion));
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// Image, cutoff and leafy keep their defaults; tests that need them set them on the returned
// source.
MI::Source impSource(MeshGeometry mesh, vec3 tint) {
    MI::Source s;
    s.geometry = std::move(mesh);
    s.tint = tint;
    return s;
}

// One view of res² looking down −z at the unit square [−0.5, 0.5] × [0, 1].
MI::View impFront(const std::vector<MI::Source>& sources, int64_t res = 8) {
    // The second vector is the picture's right and the third points towards the viewer, so a
    // larger z is nearer here. The last three values are the square's bottom, its side and the
    // pixels per side.
    return MI::render(sources, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 1, res);
}

TEST(MeshBuildImpostorTests, NothingIsBakedWithoutTriangles) {
    EXPECT_FALSE(MI::bake({}));
    // Vertices alone do not count as something to bake: with the indices cleared, even a source
    // with sound positions gives no result, and neither does a wholly empty mesh beside it.
    MeshGeometry loose = impQuad(0, 1, 0, 1, 0);
    loose.indices.clear();
    EXPECT_FALSE(MI::bake({impSource(loose, {1, 1, 1}), impSource(MeshGeometry{}, {1, 1, 1})}));
    MeshGeometry lost = impQuad(0, 1, 0, 1, 0);
    for (MeshVertex& v : lost.vertices) v.position = vec3(impNaN, impInf, -impInf);
    EXPECT_FALSE(MI::bake({impSource(lost, {1, 1, 1})}));
    // Finite corners so far apart that the square's size overflows.
    EXPECT_FALSE(MI::bake({impSource(impQuad(-3e38f, 3e38f, 0, 1, 0), {1, 1, 1})}));
    // The width, 3.3e38, still fits a float, but the sum of the two ends, 3.5e38, does not, so
    // checking the size alone would miss this case.
    EXPECT_FALSE(MI::bake({impSource(impQuad(1e37f, 3.4e38f, 0, 1, 0), {1, 1, 1})})) << "a centre past the float range";
}

TEST(MeshBuildImpostorTests, BakeLaysOutThreeTilesAndCrossedQuads) {
    MI::Source leaf = impSource(impQuad(-0.5f, 0.5f, 0, 2, 0), {0.2f, 0.6f, 0.1f});
    // One leafy source is enough to mark the whole bake as leafy; the other source leaves the flag
    // alone.
    leaf.leafy = true;
    MeshGeometry odd = impQuad(0, 0.1f, 0, 0.1f, 0);
    // A single non-finite corner must not spoil the extents. The quad's other corners lie inside
    // the leaf's, so the 2.04 side measured below comes from the leaf alone.
    odd.vertices[0].position = {impNaN, impInf, 0};
    const std::optional<MI::Baked> baked = MI::bake({impSource(odd, {1, 1, 1}), leaf});
    ASSERT_TRUE(baked);
    EXPECT_TRUE(baked->leafy);
    for (const Image* image : {&baked->albedo, &baked->normal}) {
        ASSERT_EQ(image->width(), 512);
        ASSERT_EQ(image->height(), 512);
        // Three tiles of 256 leave the lower right quarter of the 512 atlas unused, and its bytes
        // must be zero in both images. Here x counts bytes, four per texel, and a row holds 512 ×
        // 4 = 2048 of them.
        bool quadrantZero = true;
        for (int64_t y = 256; y < 512; ++y)
            for (int64_t x = 256 * 4; x < 512 * 4; ++x) quadrantZero &= image->pixels()[std::size_t(y * 2048 + x)] == 0;
        EXPECT_TRUE(quadrantZero);
    }
    const MeshGeometry& m = baked->mesh;
    ASSERT_EQ(m.vertices.size(), 12u);
    ASSERT_EQ(m.indices.size(), 18u);
    EXPECT_FALSE(m.skin || m.paint);
    // Height 2 beats the 1 m width; the side is 2.04 and the square centred on the plant.
    EXPECT_NEAR(m.vertices[0].position.y, -0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(m.vertices[2].position.y, 2.02f);
    // Image rows run downwards, so a quad's bottom edge has the larger v. Corner 0 of the first
    // quad is the bottom left of the upper left tile; vertex 6, the second quad's top right, is
    // the atlas's upper right corner; vertex 8 opens the third quad at the lower left.
    EXPECT_EQ(m.vertices[0].uv, vec2(0, 0.5f));
    EXPECT_EQ(m.vertices[6].uv, vec2(1, 0));
    EXPECT_EQ(m.vertices[8].uv, vec2(0, 1));
    // Each quad owns four consecutive vertices and six indices. Its tangent must be perpendicular
    // to its normal, or normal mapping would skew the baked normals.
    for (std::size_t q = 0; q < 3; ++q) {
        const MeshVertex& v = m.vertices[4 * q];
        EXPECT_EQ(v.tangent.w, 1);
        EXPECT_NEAR(dot(v.tangent.xyz(), v.normal), 0, 1e-6f);
        EXPECT_THAT(std::vector<uint32_t>(m.indices.begin() + std::ptrdiff_t(6 * q), m.indices.begin() + std::ptrdiff_t(6 * q + 6)),
                    ::testing::ElementsAre(4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3));
    }
    // The three quads stand 60 degrees apart about the vertical, so the second one's normal has an
    // x of sin 60°, about 0.866.
    EXPECT_NEAR(m.vertices[4].normal.x, std::sin(3.1415925f / 3), 1e-6f);
}

TEST(MeshBuildImpostorTests, AFlatPlantsSquareIsCentredJustAboveIt) {
    // All points share y 0.5, so the height is zero and the width alone decides the square's side.
    MeshGeometry flat;
    for (vec3 p : {vec3(-1, 0.5f, 0), vec3(1, 0.5f, 0), vec3(0, 0.5f, 1), vec3(0, 0.5f, -1)})
        flat.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(1, 0, 0, 1));
    flat.indices = {0, 1, 2, 0, 3, 1};
    const std::optional<MI::Baked> baked = MI::bake({impSource(flat, {1, 1, 1})});
    ASSERT_TRUE(baked);
    const float bottom = baked->mesh.vertices[0].position.y, top = baked->mesh.vertices[2].position.y;
    // Axis at (0, 0.5): the farthest corner lies 1 away, so the side is 2.04.
    EXPECT_FLOAT_EQ(top - bottom, 2.04f);
    // The centre lies 0.0005 above the points, half of a height of 0.001, which stands in for the
    // zero height.
    EXPECT_FLOAT_EQ((top + bottom) / 2, 0.5005f);
}

TEST(MeshBuildImpostorTests, RenderingKeepsTheNearestAndTheFirstDrawn) {
    // Red in front, green behind, blue at red's depth drawn after it.
    const MI::View view = impFront({impSource(impQuad(-0.5f, 0, 0, 1, -1), {0, 1, 0}),
                                    impSource(impQuad(-0.5f, 0.5f, 0, 1, 0), {1, 0, 0}),
                                    impSource(impQuad(-0.5f, 0.5f, 0, 1, 0), {0, 0, 1})});
    ASSERT_EQ(view.res, 8);
    // Green is drawn first and lies farthest, so red has to replace it by depth. Blue ties with
    // red and comes later, so the depth test has to be strict for red to stay.
    for (int64_t p = 0; p < 64; ++p) {
        EXPECT_TRUE(view.covered[std::size_t(p)]);
        EXPECT_EQ(view.albedo[std::size_t(p)], vec3(1, 0, 0)) << p;
        EXPECT_EQ(view.normals[std::size_t(p)], vec3(0, 0, 1)) << p;
    }
    // Seen from behind both windings draw, and the green quad is nearer.
    const MI::View back = MI::render({impSource(impQuad(-0.5f, 0, 0, 1, -1), {0, 1, 0}),
                                      impSource(impQuad(-0.5f, 0.5f, 0, 1, 0), {1, 0, 0})},
                                     {0, 0, 0}, {-1, 0, 0}, {0, 0, -1}, 0, 1, 8);
    // Right is now -x, so pixel 7 of the first row sits near x -0.44, where the half-width green
    // quad is in front. Pixel 0 sits near x 0.44, which only red reaches.
    EXPECT_EQ(back.albedo[7], vec3(0, 1, 0));
    EXPECT_EQ(back.albedo[0], vec3(1, 0, 0));
    EXPECT_EQ(back.normals[0], vec3(0, 0, -1));
}

TEST(MeshBuildImpostorTests, TrianglesReachingFarPastTheViewStillCoverIt) {
    MeshGeometry huge;
    // The far corner lands about 8e19 pixels to the right, past the int64 limit of roughly 9.2e18.
    // Its extent has to be clipped to the view before it becomes a pixel index, or the conversion
    // overflows.
    for (vec3 p : {vec3(-1, -1, 0), vec3(1e19f, -1, 0), vec3(-1, 2, 0)})
        huge.vertices.emplace_back(p, vec3(0, 0, 1), vec2(0, 0), vec4(1, 0, 0, 1));
    huge.indices = {0, 1, 2};
    const MI::View view = impFront({impSource(huge, {1, 1, 1})});
    EXPECT_EQ(std::count(view.covered.begin(), view.covered.end(), true), 64);
}

TEST(MeshBuildImpostorTests, TransparentTexelsBelowTheCutoffShowWhatLiesBehind) {
    // A 2 × 1 texture: the left texel clear, the right one opaque white.
    const Image picture(2, 1, {255, 255, 255, 10, 255, 255, 255, 255});
    MI::Source front = impSource(impQuad(-0.5f, 0.5f, 0, 1, 0.5f), {1, 1, 1});
    front.image = picture;
    // The clear texel's alpha is 10 / 255, about 0.04, so it falls below 0.5 and the pixel must
    // write neither colour nor depth; a depth left behind would hide the blue quad.
    front.cutoff = 0.5f;
    const MI::Source behind = impSource(impQuad(-0.5f, 0.5f, 0, 1, 0), {0, 0, 1});
    const MI::View cut = impFront({front, behind});
    EXPECT_EQ(cut.albedo[0], vec3(0, 0, 1)) << "clear half shows the blue quad";
    // Pixel 7 has u of about 0.94 and reads the opaque right texel. The expected colour is the
    // tint times the table's linear value, not the raw byte.
    EXPECT_EQ(cut.albedo[7], vec3(1, 1, 1) * MI::srgbTable()[255]);

    MI::Source untextured = impSource(front.geometry, {1, 0, 0});
    untextured.cutoff = front.cutoff;
    EXPECT_EQ(impFront({untextured, behind}).albedo[0], vec3(1, 0, 0)) << "no image, no cut";
    MI::Source empty = front;
    empty.image = Image();
    empty.tint = {1, 0, 0};
    EXPECT_EQ(impFront({empty, behind}).albedo[0], vec3(1, 0, 0)) << "a 0 × 0 image counts as none";
    MI::Source notANumber = front;
    // Comparisons with NaN are false, so the clear texel is kept and its white shows.
    notANumber.cutoff = impNaN;
    EXPECT_EQ(impFront({notANumber, behind}).albedo[0].x, MI::srgbTable()[255]) << "a NaN cutoff cuts nothing";
}

TEST(MeshBuildImpostorTests, OcclusionDarkensToAFloor) {
    const MI::View view = impFront({impSource(impQuad(-0.5f, 0.5f, 0, 1, 0, 0.5f), {1, 1, 1}),
                                    impSource(impQuad(-0.5f, 0.5f, 0, 1, -1, -0.05f), {1, 1, 1})}, 4);
    // The quad at z 0 is in front, so its occlusion decides the pixel. 0.5 darkens white to 0.65
    // and not to 0.5, which is what 0.3 + 0.7 × 0.5 gives.
    EXPECT_FLOAT_EQ(view.albedo[5].x, 0.65f);
    // The negative zero checks that the sign bit alone does not turn an unset occlusion into full
    // darkness.
    const MI::View dark = impFront({impSource(impQuad(-0.5f, 0.5f, 0, 1, 0, -0.0f), {1, 1, 1})}, 4);
    EXPECT_FLOAT_EQ(dark.albedo[5].x, 1) << "a zero w carries no occlusion";
}

TEST(MeshBuildImpostorTests, SamplingWrapsToTheNearestTexel) {
    // 2 × 2: bytes 0, 128, 255 and alpha.
    const Image picture(2, 2, {0, 0, 0, 255, 128, 128, 128, 0, 255, 255, 255, 51, 10, 20, 30, 255});
    const std::array<float, 256>& table = MI::srgbTable();
    EXPECT_FLOAT_EQ(table[0], 0);
    EXPECT_FLOAT_EQ(table[255], 1);
    EXPECT_NEAR(table[128], 0.2158605f, 1e-6f);
    // Byte 10 is 0.0392, just under the 0.04045 where sRGB leaves its straight segment, so it is
    // divided by 12.92; byte 128 takes the power curve.
    EXPECT_FLOAT_EQ(table[10], 10.0f / 255.0f / 12.92f);
    struct Case {
        vec2 uv;
        vec4 colour;
    };
    // Wrapping keeps the fractional part: -0.4 becomes 0.6 and reads column 1, while (2.2, 1.7)
    // becomes (0.2, 0.7) and reads the lower left texel. The fraction of -1e-9 rounds to 1.0 in a
    // float, so the index has to be held to the last texel. Coordinates that are not finite read
    // texel 0. Alpha is divided by 255 and does not pass through the table.
    const Case cases[] = {
        {{0.1f, 0.1f}, {0, 0, 0, 1}},
        {{0.6f, 0.2f}, {table[128], table[128], table[128], 0}},
        {{-0.4f, 0.2f}, {table[128], table[128], table[128], 0}},
        {{2.2f, 1.7f}, {table[255], table[255], table[255], 0.2f}},
        {{-1e-9f, -1e-9f}, {table[10], table[20], table[30], 1}},
        {{impNaN, impInf}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(MI::sample(picture, c.uv), c.colour) << c.uv.x << " " << c.uv.y;
    // An image without texels reads as opaque white, which leaves a tint unchanged when
    // multiplied.
    EXPECT_EQ(MI::sample(Image(), {0.5f, 0.5f}), vec4(1, 1, 1, 1));
}

// A 16² view whose first row of 2 × 2 blocks covers 0 … 4 pixels.
MI::View impCoverageView() {
    MI::View view;
    view.res = 16;
    // Uncovered pixels are black, so a mean that wrongly counted them would come out too dark.
    view.albedo.assign(256, vec3(0, 0, 0));
    view.normals.assign(256, vec3(0, 0, 1));
    view.covered.assign(256, false);
    const auto cover = [&](int64_t x, int64_t y, vec3 c, vec3 n) {
        view.covered[std::size_t(y * 16 + x)] = true;
        view.albedo[std::size_t(y * 16 + x)] = c;
        view.normals[std::size_t(y * 16 + x)] = n;
    };
    cover(2, 0, {1, 0, 0}, {1, 0, 0});                  // texel 1: one sample
    cover(4, 0, {1, 1, 1}, {0, 1, 0});                  // texel 2: two
    cover(5, 1, {0, 0, 1}, {0, 1, 0});
    for (int64_t k = 0; k < 3; ++k) cover(6 + k % 2, k / 2, {1, 1, 1}, {0, 0, 1});  // texel 3: three
    for (int64_t k = 0; k < 4; ++k) cover(8 + k % 2, k / 2, {1, 1, 1}, {0, 0, 1});  // texel 4: four
    return view;
}

TEST(MeshBuildImpostorTests, WriteDownsamplesCoverageAndDilatesGaps) {
    const int64_t row = 16;
    // The value 7 marks untouched bytes, so a write outside the tile shows up.
    std::vector<uint8_t> albedo(std::size_t(row * row * 4), 7), normals(albedo.size(), 7);
    // The 16-pixel view shrinks to an 8-texel tile with its corner at column 4, row 2 of the
    // atlas, so it fills columns 4 … 11.
    MI::write(impCoverageView(), albedo, normals, row, 4, 2);
    const auto at = [&](const std::vector<uint8_t>& image, int64_t tx, int64_t ty, int k) {
        return int(image[std::size_t(4 * (4 + tx + row * (2 + ty)) + k)]);
    };
    EXPECT_EQ(at(albedo, 0, 0, 3), 0);
    // Alpha is the covered share of the block's four samples, rounded to a byte: 1/4 gives 63.75,
    // so 64; 2/4 gives 127.5, so 128; 3/4 gives 191.25, so 191.
    EXPECT_EQ(at(albedo, 1, 0, 3), 64);
    EXPECT_EQ(at(albedo, 2, 0, 3), 128);
    EXPECT_EQ(at(albedo, 3, 0, 3), 191);
    EXPECT_EQ(at(albedo, 4, 0, 3), 255);
    // Texel 2 averages white and blue: sRGB of 0.5 is 188.
    EXPECT_EQ(at(albedo, 2, 0, 0), 188);
    // Both covered samples have full blue. Counting the block's two uncovered black samples as
    // well would halve it.
    EXPECT_EQ(at(albedo, 2, 0, 2), 255);
    EXPECT_EQ(at(normals, 2, 0, 1), 255);
    // Texel 0 is dilated from texel 1 alone: red, normal +x, alpha 0.
    EXPECT_EQ(at(albedo, 0, 0, 0), 255);
    // Dilation carries colour into the gap but leaves alpha at 0. Filtering at the plant's edge
    // then blends with the plant's own colour and not with black.
    EXPECT_EQ(at(albedo, 0, 0, 1), 0);
    EXPECT_EQ(at(normals, 0, 0, 0), 255);
    EXPECT_EQ(at(normals, 0, 0, 3), 255);
    // Outside the tile nothing is touched.
    EXPECT_EQ(albedo[0], 7);
    // Columns 3 and 12 are the texels just left and right of the tile, where an offset wrong by
    // one would show first.
    EXPECT_EQ(albedo[std::size_t(4 * (3 + row * 2))], 7);
    EXPECT_EQ(albedo[std::size_t(4 * (12 + row * 2))], 7);
}

TEST(MeshBuildImpostorTests, TexelsBeyondTwelveStepsTakeTheMeanColour) {
    MI::View view;
    view.res = 64;
    view.albedo.assign(64 * 64, vec3(0, 0, 0));
    view.normals.assign(64 * 64, vec3(1, 0, 0));
    view.covered.assign(64 * 64, false);
    // Pixels 0, 1, 64 and 65 form one 2 × 2 block of the 64-wide view, so texel (0, 0) is fully
    // covered and all others start empty.
    view.covered[0] = view.covered[1] = view.covered[64] = view.covered[65] = true;
    for (std::size_t p : {0, 1, 64, 65}) view.albedo[p] = {1, 0, 0};
    std::vector<uint8_t> albedo(32 * 32 * 4), normals(albedo.size());
    MI::write(view, albedo, normals, 32, 0, 0);
    const auto texel = [&](const std::vector<uint8_t>& image, int64_t x, int64_t y) {
        const std::size_t at = std::size_t(4 * (x + 32 * y));
        return std::array<int, 4>{image[at], image[at + 1], image[at + 2], image[at + 3]};
    };
    // 12 steps away: dilated with the neighbours' normal; 13: the fill.
    EXPECT_EQ(texel(normals, 12, 0), (std::array<int, 4>{255, 128, 128, 255}));
    // The fill normal is +z, stored as (128, 128, 255) because components from -1 … 1 are mapped
    // onto bytes. The dilated texels carry +x instead, which makes the limit visible.
    EXPECT_EQ(texel(normals, 13, 0), (std::array<int, 4>{128, 128, 255, 255}));
    // The mean is taken over covered texels only, so it is pure red and not a red thinned by the
    // empty ones. Alpha stays 0.
    EXPECT_EQ(texel(albedo, 13, 0), (std::array<int, 4>{255, 0, 0, 0}));
    EXPECT_EQ(texel(albedo, 31, 31), (std::array<int, 4>{255, 0, 0, 0}));
    EXPECT_EQ(texel(albedo, 0, 0)[3], 255);

    // Nothing covered: grey everywhere, alpha 0.
    MI::View blank = view;
    blank.covered.assign(64 * 64, false);
    // The buffers still hold the red tile, so the grey below also shows that a blank view
    // overwrites what was there.
    MI::write(blank, albedo, normals, 32, 0, 0);
    EXPECT_EQ(texel(albedo, 5, 5), (std::array<int, 4>{124, 124, 124, 0}));

    // A tile that does not fit the atlas writes nothing.
    std::vector<uint8_t> small(16 * 16 * 4, 9), smallNormals(small.size(), 9);
    MI::write(view, small, smallNormals, 16, 0, 0);
    // The tile is 32 texels wide and starts at column 1, so it would end one column past the
    // 32-wide atlas. The view is the red one, so the grey left from the blank write shows that
    // nothing was stored.
    MI::write(view, albedo, normals, 32, 1, 0);
    EXPECT_EQ(small, std::vector<uint8_t>(16 * 16 * 4, 9));
    EXPECT_EQ(texel(albedo, 5, 5), (std::array<int, 4>{124, 124, 124, 0}));
}

} // namespace
} // namespace quarn
