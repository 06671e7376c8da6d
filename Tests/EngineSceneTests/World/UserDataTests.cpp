/*
 * Checks which folder user data goes to, how a change to it is announced, and how a file is
 * replaced as a whole. The folder tests set environment variables for a scope, so the nesting of
 * the blocks decides which rule is in force. The file tests compare the folder's listing as well
 * as the file's text, because a leftover temporary file shows only in the listing.
 */
#include "EngineScene/World/UserData.h"

#include "EngineCore/Files/AtomicWrite.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

TEST(UserData, FolderFromOverrideThenDataHomeThenHome) {
    // Holds for the whole test, so the last fallback is /home/player/.local/share/Game on
    // whichever machine runs it.
    ScopedEnvironment home("HOME", "/home/player");
    {
        ScopedEnvironment overridden("ENGINE_USER_DATA_DIR", "/tmp/shared-data");
        EXPECT_TRUE(UserData::isOverridden());
        // The override is taken as it stands: the application name is not appended, so "Game" and
        // "Other" share one folder.
        EXPECT_EQ(UserData::directory("Game"), fs::path("/tmp/shared-data"));
        EXPECT_EQ(UserData::directory("Other"), fs::path("/tmp/shared-data"));
    }
    // An empty override counts as none, which lets the rules below take their turn.
    ScopedEnvironment empty("ENGINE_USER_DATA_DIR", "");
    EXPECT_FALSE(UserData::isOverridden());
    {
        ScopedEnvironment data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(UserData::directory("Game"), fs::path("/data/Game"));
    }
    {
        // A relative XDG_DATA_HOME is passed over, not resolved against the working directory, and
        // the folder under HOME is used.
        ScopedEnvironment relative("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(UserData::directory("Game"), fs::path("/home/player/.local/share/Game"));
    }
    ScopedEnvironment noData("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(UserData::directory("Game"), fs::path("/home/player/.local/share/Game"));
}

TEST(UserData, AppNamesThatLeaveTheFolderAreRefused) {
    // The length 3 keeps the null character inside the last name; built from the bare literal, the
    // string would end at "a", which is no test of the null.
    for (std::string name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                             std::string("../x"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(UserData::directory(name), Error);
    }
    EXPECT_NO_THROW(UserData::directory("My.Game 2"));
    try {
        UserData::directory("../up");
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Invalid application folder name '../up'");
    }
}

TEST(UserData, ChangedCallsTheClosureWhenSet) {
    int calls = 0;
    UserData::onChange() = nullptr;
    UserData::changed();
    UserData::onChange() = [&] { ++calls; };
    UserData::changed();
    // The closure outlives this test unless it is cleared, and it holds a reference to the local
    // counter.
    UserData::onChange() = nullptr;
    EXPECT_EQ(calls, 1);
}

TEST(AtomicFile, WritesThroughMissingFoldersAndReplacesInPlace) {
    TemporaryFolder folder;
    // Neither "a" nor "b" exists yet, so the first write has to create both; the second finds an
    // old file to replace.
    fs::path target = folder.path() / "a" / "b" / "file.json";
    AtomicFile::write(std::string_view("old"), target);
    AtomicFile::write(std::string_view("new"), target);
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(folderNames(target.parent_path()), std::vector<std::string>{"file.json"});
}

TEST(AtomicFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    TemporaryFolder folder;
    fs::path target = folder.path() / "file.json";
    AtomicFile::write(std::string_view("old"), target);

    bool hookSawNewBytes = false;
    // The hook runs when the new bytes are already in a temporary file beside the target, but
    // before that file takes the target's name. Its exception reaches the caller with its type
    // unchanged.
    EXPECT_THROW(AtomicFile::write(std::string_view("new"), target,
                                   [&] {
                                       for (const std::string& name : folderNames(folder.path()))
                                           if (name.starts_with(".file.json.tmp-"))
                                               hookSawNewBytes = readText(folder.path() / name) == "new";
                                       throw std::runtime_error("hook failed");
                                   }),
                 std::runtime_error);
    EXPECT_TRUE(hookSawNewBytes);
    EXPECT_EQ(readText(target), "old");
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"file.json"});

    // The rename fails when a folder holds the target's name.
    fs::create_directories(folder.path() / "taken" / "inside");
    EXPECT_THROW(AtomicFile::write(std::string_view("x"), folder.path() / "taken"), FileError);
    // The temporary file is removed after a failed rename too, not only after a failed hook.
    EXPECT_EQ(folderNames(folder.path()), (std::vector<std::string>{"file.json", "taken"}));

    // A folder that cannot be created because a file stands in its way.
    try {
        AtomicFile::write(std::string_view("x"), target / "below" / "file");
        FAIL();
    } catch (const FileError& error) {
        // The error names the folder that could not be made, not the file that was asked for.
        EXPECT_EQ(error.path, target / "below");
        EXPECT_NE(std::string(error.what()).find("couldn't create"), std::string::npos);
    }
    EXPECT_EQ(readText(target), "old");
}
