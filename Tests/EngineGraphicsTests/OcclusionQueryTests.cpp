#include "EngineGraphics/OcclusionQuery.h"
#include "EngineGraphics/SamplerCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace quarn;

namespace {
using Answers = std::vector<std::optional<bool>>;
}

TEST(OcclusionQuery, AnswersArriveWhenTheBatchResolves) {
    auto set = std::make_shared<OcclusionQuerySet>(4);
    EXPECT_EQ(set->results(), Answers(4));

    // Frame n asks queries 2 and 0; the device resolves the batch frames later.
    OcclusionQueryBatch batch;
    EXPECT_EQ(batch.begin(set, 2), 0);
    EXPECT_EQ(batch.end(), 0);
    EXPECT_EQ(batch.begin(set, 0), 1);
    EXPECT_EQ(batch.end(), 1);
    batch.checkClosed();
    EXPECT_EQ(set->results(), Answers(4));  // nothing known before the GPU finished

    std::vector<int64_t> asked;
    batch.resolve([&](int64_t slot) {
        asked.push_back(slot);
        return slot == 0;
    });
    EXPECT_EQ(asked, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(set->results(), (Answers{false, std::nullopt, true, std::nullopt}));
    EXPECT_EQ(batch.count(), 0);

    // The next use of the slot: query 2 now sees nothing.
    batch.begin(set, 2);
    batch.end();
    batch.resolve([](int64_t) { return false; });
    EXPECT_EQ(set->results()[2], false);
}

TEST(OcclusionQuery, InvalidatedAnswersInFlightAreDropped) {
    auto set = std::make_shared<OcclusionQuerySet>(4);
    OcclusionQueryBatch batch;
    batch.begin(set, 2);
    batch.end();
    batch.begin(set, 3);
    batch.end();
    set->invalidate(2);
    int calls = 0;
    batch.resolve([&](int64_t) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 2);  // the dropped slot is still asked
    EXPECT_EQ(set->results(), (Answers{std::nullopt, std::nullopt, std::nullopt, true}));

    batch.begin(set, 3);
    batch.end();
    set->reset();
    batch.resolve([](int64_t) { return true; });
    EXPECT_EQ(set->results(), Answers(4));
}

TEST(OcclusionQuery, LaterAnswerForOneQueryWins) {
    auto set = std::make_shared<OcclusionQuerySet>(1);
    OcclusionQueryBatch batch;
    batch.begin(set, 0);
    batch.end();
    batch.begin(set, 0);
    batch.end();
    batch.resolve([](int64_t slot) { return slot == 1; });
    EXPECT_EQ(set->results()[0], true);
}

TEST(OcclusionQueryDeathTest, MisuseStopsTheProgram) {
    EXPECT_DEATH(OcclusionQuerySet(0), "");
    auto set = std::make_shared<OcclusionQuerySet>(2);
    EXPECT_DEATH(set->invalidate(2), "");
    EXPECT_DEATH(OcclusionQueryBatch().begin(set, 2), "");
    EXPECT_DEATH(OcclusionQueryBatch().end(), "");
    EXPECT_DEATH(
        {
            OcclusionQueryBatch b;
            b.begin(set, 0);
            b.begin(set, 1);
        },
        "");
    EXPECT_DEATH(
        {
            OcclusionQueryBatch b;
            b.begin(set, 0);
            b.checkClosed();
        },
        "");
    EXPECT_DEATH(
        {
            OcclusionQueryBatch b;
            for (int i = 0; i <= 8192; ++i) {
                b.begin(set, 0);
                b.end();
            }
        },
        "8192");
}

TEST(SamplerCache, EqualDescriptorsShareOneSampler) {
    SamplerCache<std::shared_ptr<int>> cache;
    int made = 0;
    auto make = [&](const SamplerDescriptor&) { return std::make_shared<int>(++made); };
    SamplerDescriptor linear(SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat);
    auto a = cache.sampler(linear, make);
    auto b = cache.sampler(linear, make);
    EXPECT_EQ(a, b);
    EXPECT_EQ(made, 1);
    cache.sampler(SamplerDescriptor(), make);
    EXPECT_EQ(cache.all().size(), 2u);

    cache.removeAll();
    EXPECT_TRUE(cache.all().empty());
    EXPECT_NE(cache.sampler(linear, make), a);
    EXPECT_EQ(made, 3);
}

TEST(SamplerCache, FailedMakerStoresNothing) {
    SamplerCache<std::shared_ptr<int>> cache;
    SamplerDescriptor d;
    EXPECT_THROW(cache.sampler(d, [](const SamplerDescriptor&) -> std::shared_ptr<int> {
        throw std::runtime_error("Failed to create sampler");
    }),
                 std::runtime_error);
    EXPECT_TRUE(cache.all().empty());
    EXPECT_EQ(*cache.sampler(d, [](const SamplerDescriptor&) { return std::make_shared<int>(7); }), 7);
}
