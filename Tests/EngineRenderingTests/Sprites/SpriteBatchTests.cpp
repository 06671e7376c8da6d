/*
 * Follows quads from submission to the data a renderer draws. Each draw call adds a quad with its
 * corners already transformed; prepare sorts the quads by order, group and submission, writes four
 * vertices and six indices for each, and joins neighbours of one group into a single draw. A group
 * is a texture, sampler and blend together. The batch is kept by prepare and emptied by clear,
 * which also forgets the groups and the warning given at the limit.
 */
#include "EngineRendering/Sprites/SpriteAtlas.h"
#include "EngineRendering/Sprites/SpriteBatch.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

using namespace quarn;
using quarn::testing::RecordingSampler;
using quarn::testing::RecordingTexture;

namespace {

// Each call makes a new object, and the batch tells textures apart by identity, so two calls give
// two groups.
std::shared_ptr<GPUTexture> batchTexture() { return std::make_shared<RecordingTexture>(); }

// A quad of one texture whose tint's red lane tells it apart.
void batchQuad(SpriteBatch& batch, const std::shared_ptr<GPUTexture>& texture, float id, float order = 0,
               SpriteBlend blend = SpriteBlend::alpha, const std::shared_ptr<GPUSampler>& sampler = nullptr) {
    batch.draw(texture, sampler, {0, 0}, {1, 1}, {1, 1}, {0, 0}, Mat4::identity, {id, 1, 1, 1}, {}, order, blend);
}

// The quads' ids in emitted order.
std::vector<float> emittedIds(const SpriteBatchData& data) {
    // A quad owns four vertices in a row that share its tint, so reading every fourth one gives
    // one id per quad.
    std::vector<float> ids;
    for (size_t i = 0; i < data.vertices.size(); i += 4) ids.push_back(data.vertices[i].color.x);
    return ids;
}

} // namespace

TEST(SpriteBatch, SortsByOrderThenGroupThenSubmissionWithOneDrawPerRun) {
    auto a = batchTexture(), b = batchTexture();
    SpriteBatch batch;
    batchQuad(batch, a, 1);
    batchQuad(batch, b, 2);
    batchQuad(batch, a, 3);
    SpriteBatchData sorted = batch.prepare();
    // Groups rank by first use: texture a came first, so both of its quads go ahead of b although
    // one was submitted after it.
    EXPECT_EQ(emittedIds(sorted), (std::vector<float>{1, 3, 2}));
    ASSERT_EQ(sorted.draws.size(), 2u);
    EXPECT_EQ(sorted.draws[0].texture, a);
    EXPECT_EQ(sorted.draws[0].spriteCount(), 2);
    EXPECT_EQ(sorted.draws[1].texture, b);
    // Two quads of six indices each lie before the second run.
    EXPECT_EQ(sorted.draws[1].firstIndex, 12);

    // Without grouping the order is a, b, a. Only neighbours are joined, so the second quad of a
    // needs a draw of its own.
    batch.sortsByTexture = false;
    SpriteBatchData unsorted = batch.prepare();
    EXPECT_EQ(emittedIds(unsorted), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(unsorted.draws.size(), 3u);
    EXPECT_EQ(batch.count(), 3) << "preparing leaves the batch as it was";

    SpriteBatch orders;
    batchQuad(orders, a, 1, 2);
    batchQuad(orders, a, 2, 1);
    batchQuad(orders, a, 3, 1);
    // The order value outranks submission: the two quads at 1 go first, in the order they came,
    // and the one at 2 last.
    EXPECT_EQ(emittedIds(orders.prepare()), (std::vector<float>{2, 3, 1}));

    // NaN orders come after every number, in submission order; -0 equals +0.
    SpriteBatch odd;
    // A plain less-than is false both ways for NaN, which would make it equal to every number and
    // break the ordering that std::sort requires. The sort therefore needs a rule of its own for
    // it.
    batchQuad(odd, a, 1, NAN);
    batchQuad(odd, a, 2, INFINITY);
    batchQuad(odd, a, 3, -0.0f);
    batchQuad(odd, a, 4, NAN);
    batchQuad(odd, a, 5, 0.0f);
    batchQuad(odd, a, 6, -INFINITY);
    EXPECT_EQ(emittedIds(odd.prepare()), (std::vector<float>{6, 3, 5, 2, 1, 4}));
}

TEST(SpriteBatch, SamplersAndBlendsSplitGroupsAndIndicesFollowTheRuns) {
    auto a = batchTexture(), b = batchTexture();
    auto nearest = std::make_shared<RecordingSampler>(SamplerDescriptor());
    SpriteBatch batch;
    // Three quads share the first group; each of the next three differs from it in one thing only:
    // the blend, the sampler, then the texture.
    for (int i = 0; i < 3; ++i) batchQuad(batch, a, float(i));
    batchQuad(batch, a, 3, 0, SpriteBlend::additive);
    batchQuad(batch, a, 4, 0, SpriteBlend::alpha, nearest);
    batchQuad(batch, b, 5);
    const SpriteBatchData data = batch.prepare();
    ASSERT_EQ(data.draws.size(), 4u);
    EXPECT_EQ(data.draws[0].firstIndex, 0);
    EXPECT_EQ(data.draws[0].indexCount, 18);
    EXPECT_EQ(data.draws[1].firstIndex, 18);
    EXPECT_EQ(data.draws[1].blend, SpriteBlend::additive);
    EXPECT_EQ(data.draws[2].sampler, nearest);
    EXPECT_EQ(data.draws[3].texture, b);
    ASSERT_EQ(data.indices.size(), 36u);
    // The second run starts at index 18 and draws the fourth quad, whose vertices are 3 · 4 = 12
    // to 15. The indices count from the start of the whole vertex list, not from the run, so a
    // draw needs no vertex offset.
    EXPECT_EQ(std::vector<uint32_t>(data.indices.begin() + 18, data.indices.begin() + 24),
              (std::vector<uint32_t>{12, 13, 14, 12, 14, 15}));
    EXPECT_EQ(data.vertices.size(), 24u);

    batch.clear();
    EXPECT_EQ(batch.count(), 0);
    const SpriteBatchData none = batch.prepare();
    EXPECT_TRUE(none.vertices.empty() && none.indices.empty() && none.draws.empty());
    batchQuad(batch, b, 0);
    EXPECT_EQ(batch.prepare().draws.at(0).texture, b) << "groups restart after a clear";
}

// Past a handful of groups the batch finds them by hash rather than by scan:
// the same quads must land in the same runs either way.
TEST(SpriteBatch, ManyInterleavedGroupsStillGiveOneDrawPerGroup) {
    std::vector<std::shared_ptr<GPUTexture>> textures;
    for (int i = 0; i < 40; ++i) textures.push_back(batchTexture());
    SpriteBatch batch;
    // The textures take turns, so no two neighbouring submissions share a group and the 120 quads
    // must be brought together by the sort.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 40; ++i) batchQuad(batch, textures[size_t(i)], float(round * 100 + i));
    const SpriteBatchData data = batch.prepare();
    ASSERT_EQ(data.draws.size(), 40u);
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(data.draws[i].texture, textures[i]) << i;
        EXPECT_EQ(data.draws[i].spriteCount(), 3) << i;
    }
    const std::vector<float> ids = emittedIds(data);
    // The last group starts after 39 groups of three quads, at 117, and holds its quads in the
    // order of the rounds.
    EXPECT_EQ(std::vector<float>(ids.begin() + 117, ids.end()), (std::vector<float>{39, 139, 239}));

    batch.clear();
    // The textures are used in reverse of their first ranking; had the old ranks survived the
    // clear, textures[0] would be drawn first.
    batchQuad(batch, textures[39], 0);
    batchQuad(batch, textures[0], 1);
    const SpriteBatchData again = batch.prepare();
    ASSERT_EQ(again.draws.size(), 2u);
    EXPECT_EQ(again.draws[0].texture, textures[39]) << "a clear forgets the hashed groups too";
}

TEST(SpriteBatch, CornersFollowPivotSizeAndTransformAndFlipsSwapTextureCoordinates) {
    auto a = batchTexture();
    SpriteBatch batch;
    batch.draw(a, nullptr, {0.25f, 0.5f}, {0.75f, 1}, {2, 1}, {0.5f, 0.5f}, Mat4::identity);
    batch.draw(a, nullptr, {0.25f, 0.5f}, {0.75f, 1}, {2, 1}, {0, 0}, Mat4::translation({10, 20, 3}), {1, 1, 1, 1},
               SpriteFlip::horizontal);
    batch.draw(a, nullptr, {0.25f, 0.5f}, {0.75f, 1}, {2, 1}, {0, 0}, Mat4::identity, {1, 1, 1, 1},
               SpriteFlip::vertical);
    batch.draw(a, nullptr, {0.25f, 0.5f}, {0.75f, 1}, {2, 1}, {0, 0}, Mat4::identity, {1, 1, 1, 1},
               {SpriteFlip::horizontal, SpriteFlip::vertical});
    const SpriteBatchData data = batch.prepare();
    ASSERT_EQ(data.vertices.size(), 16u);
    const std::vector<vec2> corners = {data.vertices[0].position, data.vertices[1].position,
                                       data.vertices[2].position, data.vertices[3].position};
    // A size of 2 x 1 with the pivot in the middle reaches 1 unit to each side and half a unit up
    // and down.
    EXPECT_EQ(corners, (std::vector<vec2>{{-1, -0.5f}, {1, -0.5f}, {1, 0.5f}, {-1, 0.5f}}));
    auto uvs = [&](size_t quad) {
        return std::vector<vec2>{data.vertices[quad * 4].uv, data.vertices[quad * 4 + 1].uv,
                                 data.vertices[quad * 4 + 2].uv, data.vertices[quad * 4 + 3].uv};
    };
    // Bottom-left, bottom-right, top-right, top-left: v grows downwards.
    EXPECT_EQ(uvs(0), (std::vector<vec2>{{0.25f, 1}, {0.75f, 1}, {0.75f, 0.5f}, {0.25f, 0.5f}}));
    // A flip changes only the texture coordinates; the corners stay where they are, so the winding
    // of the triangles is the same for flipped quads.
    EXPECT_EQ(uvs(1), (std::vector<vec2>{{0.75f, 1}, {0.25f, 1}, {0.25f, 0.5f}, {0.75f, 0.5f}}));
    EXPECT_EQ(uvs(2), (std::vector<vec2>{{0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 1}, {0.25f, 1}}));
    const std::vector<vec2> plain = uvs(0), both = uvs(3);
    // Swapping both axes moves each corner's coordinates to the opposite corner, which is two
    // places on in the list of four.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(both[i], plain[(i + 2) % 4]) << "half a turn";
    EXPECT_EQ(data.vertices[4].position, vec2(10, 20));
    // The depth comes from the transform's translation, as the quad itself lies in the plane z =
    // 0.
    EXPECT_EQ(data.vertices[4].z, 3);
    EXPECT_EQ(data.vertices[4].reserved0, 0);
}

// A sprite of a huge size (or a pivot or matrix that is not finite) would
// give corners that overflow to infinities and NaN: it draws nothing, and
// the batch's other quads are as ever.
TEST(SpriteBatch, QuadsWhoseCornersAreNotFiniteDrawNothing) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // Scales by 4 first and then turns. For the first case half of 3e38 times 4 is 6e38, past the
    // largest float of about 3.4e38.
    const Mat4 turned = Mat4::rotation(0.5f, {0, 0, 1}) * Mat4::scale({4, 4, 1});
    const struct {
        vec2 size, pivot;
        Mat4 transform;
    } cases[] = {
        {{3e38f, 3e38f}, {0.5f, 0.5f}, turned},
        {{3e38f, 1}, {0, 0}, Mat4::scale({2, 1, 1})},
        {{inf, 1}, {0, 0}, Mat4::identity},
        {{1, 1}, {nan, 0}, Mat4::identity},
        {{1, 1}, {0, 0}, Mat4::translation({inf, 0, 0})},
    };
    auto texture = batchTexture();
    SpriteBatch batch;
    for (const auto& c : cases) batch.draw(texture, nullptr, {0, 0}, {1, 1}, c.size, c.pivot, c.transform);
    // The quads are refused when they are drawn, not in prepare, so they take no room in the
    // batch.
    EXPECT_EQ(batch.count(), 0);
    batchQuad(batch, texture, 1);
    // Half of 1e30 times 4 is 2e30, well inside the float range: the test is on the resulting
    // corners, not on the size.
    batch.draw(texture, nullptr, {0, 0}, {1, 1}, {1e30f, 1e30f}, {0.5f, 0.5f}, turned);
    EXPECT_EQ(batch.count(), 2) << "large but finite corners are drawn";
    const SpriteBatchData data = batch.prepare();
    for (const SpriteVertex& v : data.vertices)
        EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) && std::isfinite(v.z));
}

TEST(SpriteBatch, AtlasFormsPlaceFramesAndSkipFramesOutOfRange) {
    auto texture = batchTexture();
    auto sampler = std::make_shared<RecordingSampler>(SamplerDescriptor());
    // A frame of 32 x 16 pixels at 16 pixels per unit is 2 x 1 units in size, with its pivot at
    // the bottom centre.
    const SpriteAtlas atlas(texture, {{"a", 0, 0, 32, 16, {0, 0}, {0.5f, 1}, {0.5f, 0}}}, sampler, 16);
    SpriteBatch batch;
    // The only valid index is 0. Both forms, by position and by matrix, must skip the indices just
    // below and just above it.
    batch.draw(atlas, -1, vec2(0, 0));
    batch.draw(atlas, 1, vec2(0, 0));
    batch.draw(atlas, -1, Mat4::identity);
    batch.draw(atlas, atlas.frameCount(), Mat4::identity);
    EXPECT_EQ(batch.count(), 0);

    // Placed at (5, 1) with depth 2, a quarter turn and a scale of 2 in x. The scale comes before
    // the turn: corner (2, 1) turns to (-1, 2) and lands at (4, 3).
    batch.draw(atlas, 0, vec2(5, 1), 2, float(M_PI / 2), {2, 1});
    batch.draw(atlas, 0, Mat4::identity, vec2(4, 4), vec2(0, 0));
    const SpriteBatchData data = batch.prepare();
    ASSERT_EQ(data.vertices.size(), 8u);
    EXPECT_EQ(data.draws.at(0).sampler, sampler);
    // 2 × 1 units, pivot at the bottom centre, scaled 2 in x, then a
    // quarter turn: the bottom-left corner (-2, 0) lands at (5, -1).
    EXPECT_NEAR(data.vertices[0].position.x, 5, 1e-5);
    EXPECT_NEAR(data.vertices[0].position.y, -1, 1e-5);
    EXPECT_EQ(data.vertices[0].z, 2);
    EXPECT_NEAR(data.vertices[2].position.x, 4, 1e-5) << "the top-right corner (2, 1)";
    EXPECT_NEAR(data.vertices[2].position.y, 3, 1e-5);
    // Vertex 6 is the second quad's top-right corner. The given size and the pivot at (0, 0)
    // replace the frame's own 2 x 1 units and bottom centre.
    EXPECT_EQ(data.vertices[6].position, vec2(4, 4)) << "a given size and pivot";
}

TEST(SpriteBatch, RefusesQuadsPastItsLimitWithOneWarningPerBatch) {
    // The handler is shared by the whole process and may be called from other threads, hence the
    // lock around the list.
    std::mutex lock;
    std::vector<std::string> warnings;
    EngineLog::setHandler([&](EngineLog::Level level, const std::string& message) {
        std::lock_guard<std::mutex> guard(lock);
        if (level == EngineLog::Level::warning) warnings.push_back(message);
    });
    auto a = batchTexture();
    SpriteBatch batch(2);
    // Two quads are taken and three refused, but only the first refusal warns. The clear below
    // allows one more warning, which makes two in total.
    for (int i = 0; i < 5; ++i) batchQuad(batch, a, float(i));
    EXPECT_EQ(batch.count(), 2);
    batch.clear();
    for (int i = 0; i < 3; ++i) batchQuad(batch, a, float(i));
    // The handler refers to locals of this test, so it is removed before they go away, and before
    // the ASSERT below, which could leave the function early.
    EngineLog::setHandler(nullptr);
    EXPECT_EQ(batch.count(), 2);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("2 quads"), std::string::npos) << warnings[0];
    // A limit above maxQuads is accepted by the constructor, and the new batch is as empty as any
    // other.
    EXPECT_EQ(SpriteBatch(SpriteBatch::maxQuads * 4).count(), 0);
}
