/*
 * Checks that file operations through a ConfinedFolder stay below the folder it was opened on,
 * even when links inside lead out. Most tests run twice through the ConfinedFolderLookup fixture,
 * once for each way of resolving a path, and both ways must give the same error codes. They build
 * a Tree, act on its root and then look at the outside folder with ordinary file calls,
 * independent of the class under test. The ConfinedFolderRead tests at the end cover complete
 * reads and the size limit.
 */
#include "EngineCore/Files/ConfinedFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// A folder with a real sub-folder, links to a folder and a file outside it,
// and a named pipe; every case runs with the kernel's lookup and with the
// piece-by-piece walk of kernels without it.
struct Tree {
    // Has to stay the first member: root and outside are initialised from its path, and members
    // are initialised in the order of their declaration.
    test::TemporaryFolder tmp;
    fs::path root = tmp.path() / "root";
    fs::path outside = tmp.path() / "outside";

    Tree() {
        test::writeText(root / "real/file.txt", "inside");
        test::writeText(outside / "secret.txt", "secret");
        test::writeText(outside / "deep/kept.txt", "kept");
        fs::create_directory_symlink(outside, root / "link");
        fs::create_symlink(outside / "secret.txt", root / "file-link");
        ::mkfifo((root / "pipe").c_str(), 0600);
    }
    // The outside folder is as it was made.
    bool outsideUntouched() const {
        // Compares listings as well as contents, so a file added or removed outside is noticed,
        // not only one that was changed.
        return test::folderNames(outside) == std::vector<std::string>{"deep", "secret.txt"} &&
               test::readText(outside / "secret.txt") == "secret" &&
               test::folderNames(outside / "deep") == std::vector<std::string>{"kept.txt"};
    }
};

// The errno a call failed with, or 0.
int codeOf(const std::function<void()>& body) {
    // A result of 0 for a call that should fail means it went through. Only FileError is caught;
    // another kind of exception escapes and fails the test.
    try {
        body();
    } catch (const FileError& e) {
        return e.code;
    }
    return 0;
}

// Runs a test with the kernel lookup switched on or off by its parameter. The switch is static and
// affects every ConfinedFolder, so the previous setting is put back afterwards for the tests that
// follow.
class ConfinedFolderLookup : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { previous_ = ConfinedFolder::setKernelLookup(GetParam()); }
    void TearDown() override { ConfinedFolder::setKernelLookup(previous_); }

private:
    bool previous_ = true;
};

} // namespace

TEST_P(ConfinedFolderLookup, NothingIsReachedThroughALink) {
    Tree t;
    ConfinedFolder root = ConfinedFolder::open(t.root);
    std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    // Each row expects an exact errno, so a call that fails for an unrelated reason, such as
    // ENOENT, doesn't pass. ELOOP marks a link met on the way. The climbing path gets EINVAL
    // although it would end inside the root: the ".." is refused before the link at its end
    // matters. The pipe must fail at once, as a plain blocking open would wait for a writer.
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
    } cases[] = {
        {"read below a linked folder", [&] { root.read("link/secret.txt"); }, ELOOP},
        {"read a linked file", [&] { root.read("file-link"); }, ELOOP},
        {"read by climbing", [&] { root.read("real/../file-link"); }, EINVAL},
        {"read a pipe", [&] { root.read("pipe"); }, EINVAL},
        {"read a folder", [&] { root.read("real"); }, EISDIR},
        {"write below a linked folder", [&] { root.writeAtomically("link/new.txt", "x"); }, ELOOP},
        {"write plainly below a linked folder", [&] { root.writeReplacing("link/secret.txt", bytes); }, ELOOP},
        {"create over a link", [&] { root.createNew("file-link"); }, EEXIST},
        {"make a folder below a link", [&] { root.makeFolders("link/a/b"); }, ELOOP},
        {"open a linked folder", [&] { root.folder("link"); }, ELOOP},
        {"remove below a linked folder", [&] { root.remove("link/secret.txt"); }, ELOOP},
        {"move into a linked folder", [&] { root.rename("real/file.txt", "link/file.txt"); }, ELOOP},
        {"move out of a linked folder", [&] { root.rename("link/secret.txt", "real/secret.txt"); }, ELOOP},
        {"list a linked folder", [&] { root.names("link"); }, ELOOP},
    };
    for (const Case& c : cases) EXPECT_EQ(codeOf(c.call), c.code) << c.what;
    // Below a link, status reports nothing; asked about the link itself, it describes the link and
    // not its target.
    EXPECT_FALSE(root.status("link/secret.txt"));
    EXPECT_TRUE(S_ISLNK(root.status("link")->st_mode));
    // Checked after the whole table, so a row that both failed and changed something outside is
    // caught too.
    EXPECT_TRUE(t.outsideUntouched());
    EXPECT_EQ(test::readText(t.root / "real/file.txt"), "inside");

    // The name a link holds is the folder's to replace and remove: the link
    // goes, what it points at stays.
    root.writeReplacing("file-link", bytes);
    EXPECT_FALSE(fs::is_symlink(t.root / "file-link"));
    EXPECT_EQ(test::readText(t.root / "file-link"), "new");
    fs::remove(t.root / "file-link");
    // writeReplacing has just turned the link into a regular file. It is made again so that
    // writeAtomically meets a link as well.
    fs::create_symlink(t.outside / "secret.txt", t.root / "file-link");
    root.writeAtomically("file-link", "atomic");
    EXPECT_EQ(test::readText(t.root / "file-link"), "atomic");
    // The same kind of path failed with ELOOP in the table. With replace, the link in the way is
    // swapped for a real folder and the rest is made inside it.
    root.makeFolders("link/a", ConfinedFolder::InTheWay::replace);
    // symlink_status doesn't follow the last name only. Had "link" itself still been a link, the
    // new folder would be in the outside one, which the next check would show.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(t.root / "link/a")));
    EXPECT_TRUE(t.outsideUntouched());
}

TEST_P(ConfinedFolderLookup, RemovingAFolderRemovesLinksInsideButNotWhatTheyPointAt) {
    Tree t;
    // Deeper than any call stack would like.
    fs::path deep = t.root / "real/deep";
    // Two hundred levels below real/deep, with a file at the bottom.
    for (int i = 0; i < 200; ++i) deep /= "d";
    test::writeText(deep / "leaf.txt", "leaf");
    // One link near the top and one further down, to a folder and to a file. Following either
    // while clearing would damage the outside folder.
    fs::create_directory_symlink(t.outside, t.root / "real/inner-link");
    fs::create_symlink(t.outside / "secret.txt", t.root / "real/deep/file-link");
    ConfinedFolder root = ConfinedFolder::open(t.root);
    root.remove("real");
    // Removing a link by its own name takes away the link; the folder it leads to stays.
    root.remove("link");
    EXPECT_EQ(test::folderNames(t.root), (std::vector<std::string>{"file-link", "pipe"}));
    EXPECT_TRUE(t.outsideUntouched());
    // Removing what is already gone is an error, not a silent success.
    EXPECT_EQ(codeOf([&] { root.remove("real"); }), ENOENT);
}

TEST_P(ConfinedFolderLookup, AFolderSwappedForALinkAfterItsCheckIsRefused) {
    Tree t;
    ConfinedFolder root = ConfinedFolder::open(t.root);
    ASSERT_TRUE(root.status("real/file.txt"));
    // Between the look and the change, the folder becomes a link out.
    fs::rename(t.root / "real", t.tmp.path() / "aside");
    fs::create_directory_symlink(t.outside, t.root / "real");
    // Gives the outside folder a file of the same name. A call that followed the link would find
    // it and succeed, so ELOOP can only come from meeting the link.
    test::writeText(t.outside / "file.txt", "outside");
    // The earlier status counts for nothing here: each call looks at the path afresh and refuses
    // the link.
    EXPECT_EQ(codeOf([&] { root.remove("real/file.txt"); }), ELOOP);
    EXPECT_EQ(codeOf([&] { root.writeAtomically("real/file.txt", "x"); }), ELOOP);
    EXPECT_EQ(codeOf([&] { root.rename("real/file.txt", "taken.txt"); }), ELOOP);
    EXPECT_EQ(test::readText(t.outside / "file.txt"), "outside");
}

TEST_P(ConfinedFolderLookup, MakesFoldersMovesWithoutReplacingAndListsNames) {
    Tree t;
    ConfinedFolder root = ConfinedFolder::open(t.root);
    // The result is the innermost folder, ready for use with names relative to it.
    ConfinedFolder made = root.makeFolders("a/b/c");
    EXPECT_EQ(made.path(), t.root / "a/b/c");
    made.writeAtomically("x.txt", "x", false);
    EXPECT_EQ(test::readText(t.root / "a/b/c/x.txt"), "x");
    test::writeText(t.root / "a/plain", "file");
    // A plain file in the way is an error by default and keeps its place; with replace it gives
    // way to a folder.
    EXPECT_EQ(codeOf([&] { root.makeFolders("a/plain/d"); }), ENOTDIR);
    root.makeFolders("a/plain/d", ConfinedFolder::InTheWay::replace);
    EXPECT_TRUE(fs::is_directory(t.root / "a/plain/d"));

    // With false as the last argument an existing target is not overwritten; the move fails and
    // both files stay as they were.
    EXPECT_EQ(codeOf([&] { root.rename("a/b/c/x.txt", "real/file.txt", false); }), EEXIST);
    EXPECT_EQ(test::readText(t.root / "real/file.txt"), "inside");
    root.rename("a/b/c/x.txt", "real/moved.txt", false);
    std::vector<std::string> names = root.names("real");
    // Sorted first, so the check doesn't depend on the order in which names are listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "moved.txt"}));
    EXPECT_EQ(codeOf([&] { root.createNew("real/moved.txt"); }), EEXIST);
    EXPECT_EQ(codeOf([&] { root.remove(""); }), EINVAL);
}

TEST(ConfinedFolderRead, ReadsWholeFilesWhateverTheirStatusSays) {
    test::TemporaryFolder tmp;
    std::string large(200000, 'q');
    // One differing byte in the middle, so contents that were shifted or put together wrongly
    // don't compare equal.
    large[123456] = 'z';
    test::writeText(tmp.path() / "empty", "");
    test::writeText(tmp.path() / "one", "1");
    test::writeText(tmp.path() / "large", large);
    ConfinedFolder root = ConfinedFolder::open(tmp.path());
    EXPECT_TRUE(root.read("empty").empty());
    EXPECT_EQ(root.read("one"), std::vector<uint8_t>{'1'});
    const std::vector<uint8_t> read = root.read("large");
    EXPECT_EQ(std::string(read.begin(), read.end()), large);
    // A regular file whose status gives size 0 yet which has contents: read
    // to its end, not cut at the size.
    const std::vector<uint8_t> status = ConfinedFolder::open("/proc/self").read("status");
    EXPECT_NE(std::string(status.begin(), status.end()).find("Name:"), std::string::npos);
}

// A project's files are outside input: none is read past a limit, whether
// its status says so (refused before anything is allocated) or it turns out
// longer while read.
TEST(ConfinedFolderRead, FilesPastTheLimitFailInsteadOfFillingMemory) {
    test::TemporaryFolder tmp;
    test::writeText(tmp.path() / "ten", "0123456789");
    {
        std::ofstream sparse(tmp.path() / "huge");
    }
    // One byte over the default limit. Extending the file writes no data, so on file systems with
    // sparse files it takes hardly any disk space.
    fs::resize_file(tmp.path() / "huge", ConfinedFolder::defaultReadLimit + 1);
    ConfinedFolder root = ConfinedFolder::open(tmp.path());
    // The limit is inclusive: ten bytes pass a limit of 10 and fail a limit of 9.
    EXPECT_EQ(root.read("ten", 10).size(), 10u);
    // The reason gives the limit in MiB when it is a large round one, as with the default of 2048
    // MiB, and in bytes for small ones such as 9.
    const struct {
        std::function<void()> read;
        fs::path path;
        std::string reason;
    } cases[] = {
        {[&] { root.read("ten", 9); }, tmp.path() / "ten", "larger than 9 bytes"},
        {[&] { root.read("huge"); }, tmp.path() / "huge", "larger than 2048 MiB"},
        // Its status says 0 bytes; what it gives is more than 16.
        {[&] { ConfinedFolder::open("/proc/self").read("status", 16); }, fs::path("/proc/self") / "status",
         "larger than 16 bytes"},
    };
    for (const auto& c : cases) {
        // Caught by hand, not with EXPECT_THROW, because the code, the reason and the full message
        // are all checked.
        try {
            c.read();
            ADD_FAILURE() << c.path << " was read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.code, EFBIG) << c.path;
            EXPECT_EQ(e.reason, c.reason) << c.path;
            EXPECT_EQ(std::string(e.what()), "couldn't read " + c.path.string() + ": " + c.reason);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLookups, ConfinedFolderLookup, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Puts a readable word into each test's name in place of an index, so
                             // a failure shows which lookup it came from.
                             return info.param ? std::string("Kernel") : std::string("PieceByPiece");
                         });
