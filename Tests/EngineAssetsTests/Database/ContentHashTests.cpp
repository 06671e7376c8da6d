#include "EngineAssets/Database/ContentHash.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(ContentHash, KnownInputsGiveTheirFingerprints) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"", "47848a77c2953ad8"},
        {"abc", "121a18e2eed4313a"},
        {"abcdefgh", "213414c29a1379e7"},
        {"abcdefghi", "861f48b85e67343a"},
        // Trailing zero bytes change the length, so the hash.
        {std::string(1, '\0'), "355824a9748c0558"},
        {std::string(2, '\0'), "b7cbd785b18cbcb6"},
        // A value below 2^60 keeps its leading zero.
        {"83", "044168d8ef02a5c8"},
    };
    for (const Case& c : cases) EXPECT_EQ(ContentHash::hex(c.bytes), c.hex) << c.bytes.size() << " bytes";
}

TEST(ContentHash, FileHashEqualsTheHashOfItsBytesAndAMissingFileThrows) {
    test::TemporaryFolder folder;
    std::string bytes;
    for (int i = 0; i < 1027; ++i) bytes.push_back(char(i * 7));
    test::writeText(folder.path() / "blob.bin", bytes);
    test::writeText(folder.path() / "empty.bin", "");
    EXPECT_EQ(ContentHash::hexContentsOf(folder.path() / "blob.bin"), ContentHash::hex(bytes));
    EXPECT_EQ(ContentHash::hexContentsOf(folder.path() / "empty.bin"), "47848a77c2953ad8");
    EXPECT_THROW(ContentHash::hexContentsOf(folder.path() / "missing.bin"), FileError);
    EXPECT_THROW(ContentHash::hexContentsOf(folder.path()), FileError);
}
