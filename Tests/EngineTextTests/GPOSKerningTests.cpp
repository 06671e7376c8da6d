#include "EngineText/GPOSKerning.h"

#include "FontFixtures.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;
using namespace quarn::test::gpos;

namespace {

std::optional<GPOSKerning> kerningOf(const Bytes& table) {
    return GPOSKerning::make(std::make_shared<std::vector<uint8_t>>(sfntWithTable("GPOS", table)));
}

} // namespace

TEST(GPOSKerning, ReadsPairSetsAndClassesOfKernLookupsDirectOrExtended) {
    // Glyph 10 kerns against 20 by a pair set; 11 and 12 share class 1
    // against class 1 (glyphs 21, 22) in a class subtable.
    Bytes pairs = pairSets({10}, {{{20, {-30}}, {25, {-35}}}});
    Bytes classes = classPairs({11, 12}, {{11, 1}, {12, 1}}, {{21, 1}, {22, 1}}, 2, 2, {0, -5, -7, -40});
    for (bool extension : {false, true}) {
        auto k = kerningOf(table({{"kern", {0}}}, {Lookup{{pairs, classes}, extension}}));
        ASSERT_TRUE(k) << extension;
        EXPECT_EQ(k->subtableCount(), 2u);
        struct Case {
            int32_t left, right, units;
        } cases[] = {
            {10, 20, -30}, {10, 25, -35}, {10, 21, 0}, {11, 21, -40}, {12, 22, -40},
            {11, 99, -7},  {99, 21, 0},   {-1, 20, 0}, {11, -1, -7},  {100000, 20, 0},
        };
        for (const Case& c : cases)
            EXPECT_EQ(k->adjustment(c.left, c.right), c.units) << extension << " " << c.left << "-" << c.right;
    }
}

TEST(GPOSKerning, OnlyKernFeaturesCountAndOnlyVersionOne) {
    Bytes pairs = pairSets({10}, {{{20, {-30}}}});
    EXPECT_FALSE(kerningOf(table({{"dist", {0}}}, {Lookup{{pairs}}})));
    EXPECT_FALSE(kerningOf(table({{"kern", {0}}}, {Lookup{{pairs}}}, 2)));
    EXPECT_FALSE(kerningOf(table({{"kern", {5}}}, {Lookup{{pairs}}}))) << "a lookup index past the list";
    EXPECT_FALSE(GPOSKerning::make(std::make_shared<std::vector<uint8_t>>(sfntWithTable("GSUB", pairs))));
    // Two features naming the same lookup visit it once.
    auto k = kerningOf(table({{"kern", {0}}, {"kern", {0}}, {"dist", {1}}}, {Lookup{{pairs}}, Lookup{{pairs}}}));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->subtableCount(), 1u);
}

TEST(GPOSKerning, ValueRecordsWithoutXAdvancePassToTheNextSubtable) {
    // The first subtable moves only the placement; the second has placement,
    // advance and a second value record, so the advance is the middle field.
    Bytes placementOnly = pairSets({10}, {{{20, {-99}}}}, 0x0001, 0);
    Bytes full = pairSets({10}, {{{20, {-1, -2, -3, -4}}}}, 0x0005, 0x0003);
    auto k = kerningOf(table({{"kern", {0}}}, {Lookup{{placementOnly, full}}}));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->adjustment(10, 20), -2);
}

TEST(GPOSKerning, UnsortedPairSetsAreFoundAndTheFirstDecidingSubtableWins) {
    Bytes unsorted = pairSets({10}, {{{30, {-3}}, {20, {-2}}, {25, {-1}}}});
    Bytes later = pairSets({10}, {{{20, {-50}}, {40, {-60}}}});
    auto k = kerningOf(table({{"kern", {0, 1}}}, {Lookup{{unsorted}}, Lookup{{later}}}));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->adjustment(10, 20), -2);
    EXPECT_EQ(k->adjustment(10, 30), -3);
    EXPECT_EQ(k->adjustment(10, 40), -60) << "not in the first pair set: the next subtable answers";
}

TEST(GPOSKerning, ClassSubtableCoveringTheLeftGlyphEndsTheSearch) {
    // Class 3 is past the class count: 0, and the pair set after it is not consulted.
    Bytes classes = classPairs({10}, {{10, 3}}, {{20, 1}}, 2, 2, {0, -5, -7, -40});
    Bytes pairs = pairSets({10}, {{{20, {-30}}}});
    auto k = kerningOf(table({{"kern", {0}}}, {Lookup{{classes, pairs}}}));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->adjustment(10, 20), 0);
    // A zero value in range also decides.
    Bytes zero = classPairs({10}, {{10, 1}}, {{20, 1}}, 2, 2, {0, 0, 0, 0});
    auto z = kerningOf(table({{"kern", {0}}}, {Lookup{{zero, pairs}}}));
    EXPECT_EQ(z->adjustment(10, 20), 0);
}

TEST(GPOSKerning, OverlappingCoverageRangesGoToTheEarlierRecord) {
    // Coverage format 2: glyphs 10-12 from index 0, then 11-11 from index 5.
    Bytes t;
    t.u16(1).u16(0).u16(4).u16(0).u16(6);
    std::size_t offsets = t.size();
    for (int i = 0; i < 6; ++i) t.u16(0);
    t.set16(2, uint32_t(t.size()));
    t.u16(2).u16(2).u16(10).u16(12).u16(0).u16(11).u16(11).u16(5);
    for (int set = 0; set < 6; ++set) {
        t.set16(offsets + 2 * std::size_t(set), uint32_t(t.size()));
        t.u16(1).u16(20).u16(uint16_t(int16_t(-(set + 1))));
    }
    auto k = kerningOf(table({{"kern", {0}}}, {Lookup{{t}}}));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->adjustment(10, 20), -1);
    EXPECT_EQ(k->adjustment(11, 20), -2) << "index 1 from the first range, not 5";
    EXPECT_EQ(k->adjustment(12, 20), -3);
}

TEST(GPOSKerning, DamagedTablesReadZeroPastTheEndAndNeverFail) {
    Bytes pairs = pairSets({10}, {{{20, {-30}}}});
    Bytes classes = classPairs({11}, {{11, 1}}, {{21, 1}}, 2, 2, {0, 0, 0, -40});
    Bytes whole = table({{"kern", {0}}}, {Lookup{{pairs, classes}}});
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        auto font = std::make_shared<std::vector<uint8_t>>(sfntWithTable("GPOS", whole));
        font->resize(28 + cut);
        auto k = GPOSKerning::make(font);
        if (!k) continue;
        for (int32_t left : {10, 11, 0, 65535})
            for (int32_t right : {20, 21, 0}) (void)k->adjustment(left, right);
    }
    // A table record whose offset points past the end of the file.
    auto font = sfntWithTable("GPOS", whole);
    font[12 + 8] = 0x7F;
    EXPECT_FALSE(GPOSKerning::make(std::make_shared<std::vector<uint8_t>>(font)));
}

TEST(GPOSKerning, HostileExpansionIsRefusedInsteadOfRunningAway) {
    // One lookup listing the same all-glyph class subtable thousands of
    // times: billions of assignments if expanded in full.
    Bytes g;
    g.u16(1).u16(0).u16(0).u16(10).u16(18);
    g.u16(1).tag("kern").u16(8);  // feature list at 10, feature at 18 - 10
    g.u16(0).u16(1).u16(0);       // the feature: lookup 0
    std::size_t lookupList = g.size();
    g.set16(8, uint32_t(lookupList));
    g.u16(1).u16(4);
    uint16_t count = 4000;
    g.u16(2).u16(0).u16(count);
    std::size_t subtable = 6 + 2 * std::size_t(count);
    for (int i = 0; i < count; ++i) g.u16(uint32_t(subtable));
    // Format 2, coverage and both class definitions one range of all glyphs.
    g.u16(2).u16(16).u16(4).u16(0).u16(16).u16(16).u16(1).u16(1).u16(2).u16(1).u16(0).u16(0xFFFF).u16(0);
    auto k = kerningOf(g);
    EXPECT_FALSE(k);
}
