#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/PrivateFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

using test::modeOf;

// The message a refusal throws, or empty when the folder was accepted.
std::string refusal(const fs::path& folder) {
    try {
        ensurePrivateFolder(folder);
        return "";
    } catch (const FileError& e) {
        return e.what();
    }
}

} // namespace

TEST(PrivateFolder, MissingFoldersAreMadeOwnerOnly) {
    test::TemporaryFolder temp;
    fs::path deep = temp.path() / "a" / "b" / "c";
    mode_t old = ::umask(0);
    ensurePrivateFolder(deep);
    ::umask(old);
    for (const fs::path& p : {temp.path() / "a", temp.path() / "a" / "b", deep}) EXPECT_EQ(modeOf(p), 0700u) << p;
    EXPECT_EQ(refusal(deep), ""); // and accepted as it is on the next run
}

TEST(PrivateFolder, ExistingFoldersKeepTheirModeOrAreRefused) {
    test::TemporaryFolder temp;
    struct Case {
        unsigned mode;
        bool accepted;
    } cases[] = {
        {0700, true}, {0755, true}, {01777, true}, {01770, true}, // shared with the sticky bit, like a temporary folder
        {0777, false}, {0770, false}, {0702, false},
    };
    for (const auto& c : cases) {
        fs::path folder = temp.path() / ("mode-" + std::to_string(c.mode));
        fs::create_directory(folder);
        ::chmod(folder.c_str(), c.mode);
        std::string message = refusal(folder);
        EXPECT_EQ(message.empty(), c.accepted) << std::oct << c.mode << ": " << message;
        if (!c.accepted) {
            EXPECT_EQ(message, folder.string() + " is not a private folder: other users can write to it");
        }
        EXPECT_EQ(modeOf(folder), c.mode) << std::oct << c.mode; // never changed, accepted or not
    }
}

TEST(PrivateFolder, SymlinksFilesAndOtherUsersFoldersAreRefused) {
    test::TemporaryFolder temp;
    fs::path real = temp.path() / "real";
    fs::create_directory(real);
    ::chmod(real.c_str(), 0700);
    fs::create_directory_symlink(real, temp.path() / "link");
    test::writeText(temp.path() / "file", "x");
    EXPECT_EQ(refusal(temp.path() / "link"), (temp.path() / "link").string() + " is not a private folder: not a directory");
    EXPECT_EQ(refusal(temp.path() / "file"), (temp.path() / "file").string() + " is not a private folder: not a directory");

    // A folder of another user, owner-only and so otherwise fine. As root the
    // test hands it to "nobody"; otherwise a folder it can't own will do.
    fs::path foreign = temp.path() / "foreign";
    if (::geteuid() == 0) {
        fs::create_directory(foreign);
        ::chmod(foreign.c_str(), 0700);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    } else {
        foreign = "/";
    }
    EXPECT_EQ(refusal(foreign), foreign.string() + " is not a private folder: owned by another user");
}

// Crash reports and profiles keep their per-user folder under a shared,
// sticky temporary folder, run after run.
TEST(PrivateFolder, PerUserFolderUnderAStickyTemporaryFolder) {
    test::TemporaryFolder temp;
    ::chmod(temp.path().c_str(), 01777);
    test::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    fs::path folder = perUserTemporaryFolder("EngineCrashReports");
    EXPECT_EQ(folder, temp.path() / ("EngineCrashReports-" + std::to_string(::getuid())));
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(refusal(folder), "");
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(temp.path()), 01777u);
    }
}
