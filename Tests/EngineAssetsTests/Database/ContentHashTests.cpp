#include "EngineAssets/Database/ContentHash.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

TEST(ContentHash, FilesHashLikeTheirBytesAcrossReadPiecesAndRefusePipes) {
    test::TemporaryFolder folder;
    const ConfinedFolder confined = ConfinedFolder::open(folder.path());
    // Lengths about the 1 MiB piece a file is read in.
    constexpr std::size_t piece = std::size_t(1) << 20;
    for (const std::size_t length : {piece - 1, piece, piece + 9, 3 * piece + 5}) {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < length; ++i) bytes[i] = char(i * 131 + i / 977);
        test::writeText(folder.path() / "blob.bin", bytes);
        EXPECT_EQ(ContentHash::hexContentsOf(folder.path() / "blob.bin"), ContentHash::hex(bytes)) << length;
        EXPECT_EQ(ContentHash::hexContentsOf(confined, "blob.bin"), ContentHash::hex(bytes)) << length;
    }
    // A named pipe is refused at once, never waited on.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0644), 0);
    EXPECT_THROW(ContentHash::hexContentsOf(folder.path() / "pipe"), FileError);
    EXPECT_THROW(ContentHash::hexContentsOf(confined, "pipe"), FileError);
}

TEST(ContentHash, AFileCutShortWhileHashedFailsWithoutCrashing) {
    // Another program empties and refills the file while it is hashed, as
    // an editor saving in place does: each hash is a value or a FileError,
    // never a fault in the reader.
    test::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "source.bin";
    constexpr off_t length = off_t(16) << 20;
    const int writer = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::ftruncate(writer, length), 0);
    const ConfinedFolder confined = ConfinedFolder::open(folder.path());
    std::atomic<bool> done{false};
    std::thread cutter([&] {
        while (!done.load()) {
            if (::ftruncate(writer, 0) != 0 || ::ftruncate(writer, length) != 0) break;
        }
    });
    int hashed = 0, failed = 0;
    for (int i = 0; i < 40; ++i) {
        try {
            EXPECT_EQ(ContentHash::hexContentsOf(confined, "source.bin").size(), 16u);
            ++hashed;
        } catch (const FileError&) {
            ++failed;
        }
    }
    done = true;
    cutter.join();
    ::close(writer);
    EXPECT_EQ(hashed + failed, 40);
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
