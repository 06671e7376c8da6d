// A saved layout is outside input: one with a huge split must cost time in
// proportion to its size to decode, restore and lay out, never more.
#include "DockRig.h"
#include "Support/ProportionalCost.h"

#include <gtest/gtest.h>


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

/// The processor seconds to decode `json`, restore it into a space with its
/// panels registered and lay the space out.
double restoreSeconds(int count, const std::string& json) {
    std::vector<std::string> ids;
    ids.reserve(size_t(count));
    for (int i = 0; i < count; ++i) ids.push_back("P" + std::to_string(i));
    DockRig rig(ids);
    const double start = test::processSeconds();
    rig.space->restoreLayout(DockLayout::decode(json));
    rig.layout();
    const double seconds = test::processSeconds() - start;
    EXPECT_EQ(rig.space->openPanelIDs().size(), size_t(count));
    return seconds;
}

} // namespace dock_scale_test

using namespace dock_scale_test;

TEST(DockLayoutScale, AHundredThousandSplitFractionsCostTimeInProportion) {
    const std::string small = flatSplitJSON(10'000), large = flatSplitJSON(100'000);
    // Decoding, restoring and laying out read 10.2-13× sanitized on a shared
    // machine (the panels' lookups by id take log n), and 14 beside processes
    // that keep mapping fresh pages, as other tests do. A cost growing as
    // n^1.5 reads 32, as the square of the input 100.
    const double bound = test::proportionalBound(24);
    const test::ProportionalCost cost = test::proportionalCost(
        2, bound, [&] { return restoreSeconds(10'000, small); }, [&] { return restoreSeconds(100'000, large); });
    RecordProperty("small_ms", int(cost.small * 1000));
    RecordProperty("large_ms", int(cost.large * 1000));
    EXPECT_LT(cost.ratio(), bound) << "10,000 groups in " << cost.small << " s, 100,000 in " << cost.large << " s";
}
