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

TEST(ContentHash, PiecesOfAnySizesHashLikeTheWhole) {
    std::vector<uint8_t> bytes(61);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
    // Piece sizes, repeated until the bytes run out: whole groups, groups
    // split across pieces, empty pieces and one piece for everything.
    const std::vector<std::size_t> patterns[] = {{1}, {3, 0, 5}, {7}, {8}, {9, 2}, {13, 16}, {100}};
    for (std::size_t length : {std::size_t(0), std::size_t(5), std::size_t(8), std::size_t(23), bytes.size()}) {
        std::span<const uint8_t> whole(bytes.data(), length);
        for (const std::vector<std::size_t>& pattern : patterns) {
            ContentHash::Hasher hasher(length);
            for (std::size_t done = 0, k = 0; done < length; ++k) {
                const std::size_t n = std::min(pattern[k % pattern.size()], length - done);
                hasher.add(whole.subspan(done, n));
                done += n;
            }
            EXPECT_EQ(hasher.value(), ContentHash::value(whole)) << length << " bytes, pieces of " << pattern[0];
        }
    }
}
