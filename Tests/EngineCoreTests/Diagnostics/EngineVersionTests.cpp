/*
 * Pins down how engine versions are split, compared and described, and which file format tags are
 * accepted. A version string is cut into numeric parts; release comparison and the newer-or-older
 * question both treat missing trailing parts as zero. The expected texts spell out the running
 * engine's own version, 0.30.2, so they have to change together with it.
 */
#include "EngineCore/Diagnostics/EngineVersion.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(EngineVersion, ReleaseComparisonTable) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"0.30.1", "0.30.2", true}, {"0.30.2", "0.31.0", false}, {"1", "1.0", true},
        {"0.30", "0.30.7", true},   {"1.2", "1.2.0.0", true},    {"", "0.0", true},
    };
    // Only a difference in the leading parts makes another release: 0.30.1 and 0.30.2 match, while
    // 0.30.2 and 0.31.0 differ in the second part.
    for (const auto& c : cases) EXPECT_EQ(EngineVersionMismatch::sameRelease(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(EngineVersion, NumericPartsTreatWordsAsZero) {
    // The hyphen separates parts just as the dot does, and a word keeps its place as 0.
    EXPECT_EQ(EngineVersionMismatch::parts("1.2.3-beta.4"), (std::vector<int64_t>{1, 2, 3, 0, 4}));
    EXPECT_EQ(EngineVersionMismatch::parts("beta.x"), (std::vector<int64_t>{0, 0}));
    // The gap between the two dots adds no part, and the twenty-digit number, too large for
    // int64_t, becomes 0.
    EXPECT_EQ(EngineVersionMismatch::parts("+7..99999999999999999999"), (std::vector<int64_t>{7, 0}));
    EXPECT_TRUE(EngineVersionMismatch::parts("").empty());
}

TEST(EngineVersion, MismatchCheckAndDescription) {
    // A file without a recorded version is not reported as a mismatch.
    EXPECT_FALSE(EngineVersionMismatch::check(std::nullopt));
    EXPECT_FALSE(EngineVersionMismatch::check(std::string("0.30.0")));
    auto older = EngineVersionMismatch::check(std::string("0.29.9"));
    ASSERT_TRUE(older);
    EXPECT_FALSE(older->isNewer());
    EXPECT_EQ(older->description(), "made with engine 0.29.9 (older than this engine, 0.30.2)");
    auto newer = EngineVersionMismatch::check(std::string("0.31.0"));
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->description(), "made with engine 0.31.0 (newer than this engine, 0.30.2)");
    EXPECT_FALSE((EngineVersionMismatch{"1.2", "1.2.0.0"}.isNewer()));
    EXPECT_EQ(EngineVersion::displayName, "Quarn 0.30.2");
}

TEST(FileFormat, TagsAcceptTheFormerPrefixOnly) {
    std::string save = FileFormat::tag("Save");
    EXPECT_EQ(save, "Quarn.Save");
    EXPECT_TRUE(FileFormat::matches(std::string("Quarn.Save"), save));
    EXPECT_TRUE(FileFormat::matches(std::string("Velkor.Save"), save));
    EXPECT_FALSE(FileFormat::matches(std::string("quarn.save"), save));
    EXPECT_FALSE(FileFormat::matches(std::string("Velkor.Scene"), save));
    EXPECT_FALSE(FileFormat::matches(std::nullopt, save));
    EXPECT_TRUE(FileFormat::matches(std::string("Other.Save"), "Other.Save"));
    // The former prefix stands in for the current one only; a tag under another prefix has to
    // match exactly.
    EXPECT_FALSE(FileFormat::matches(std::string("Velkor.Save"), "Other.Save"));
}
