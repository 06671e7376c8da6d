// A saved layout is outside input: one with a huge split must cost time in
// proportion to its size to decode, restore and lay out, never more.
#include "DockRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

using namespace quarn;
using namespace quarn::test;

namespace dock_scale_test {

/// A root split of `count` groups of one panel each, as saved JSON.
std::string flatSplitJSON(int count) {
    DockLayout::Split split;
    split.fractions.assign(size_t(count), 1.0f / float(count));
    for (int i = 0; i < count; ++i)
        split.children.push_back({DockLayout::Tabs{{"P" + std::to_string(i)}, std::nullopt}});
    return DockLayout(DockLayout::Node{std::move(split)}, {}).jsonData();
}

/// This thread's processor seconds to decode `json`, restore it into a
/// space with its panels registered and lay the space out: processor time,
/// so other work on a busy machine does not count.
double restoreSeconds(int count, const std::string& json) {
    std::vector<std::string> ids;
    ids.reserve(size_t(count));
    for (int i = 0; i < count; ++i) ids.push_back("P" + std::to_string(i));
    DockRig rig(ids);
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double start = now();
    rig.space->restoreLayout(DockLayout::decode(json));
    rig.layout();
    const double seconds = now() - start;
    EXPECT_EQ(rig.space->openPanelIDs().size(), size_t(count));
    return seconds;
}

} // namespace dock_scale_test

using namespace dock_scale_test;

TEST(DockLayoutScale, AHundredThousandSplitFractionsCostTimeInProportion) {
    const std::string small = flatSplitJSON(10'000), large = flatSplitJSON(100'000);
    // Ten layouts of 10,000 beside one of 100,000, so both sides do as much
    // work and meet the machine alike; rounds alternated, the best kept.
    double smallBest = 1e9, largeBest = 1e9;
    for (int round = 0; round < 2; ++round) {
        double tenSmall = 0;
        for (int i = 0; i < 10; ++i) tenSmall += restoreSeconds(10'000, small);
        smallBest = std::min(smallBest, tenSmall / 10);
        largeBest = std::min(largeBest, restoreSeconds(100'000, large));
    }
    RecordProperty("small_ms", int(smallBest * 1000));
    RecordProperty("large_ms", int(largeBest * 1000));
    EXPECT_LT(largeBest, 12 * smallBest) << "10,000 groups in " << smallBest << " s, 100,000 in " << largeBest << " s";
}
