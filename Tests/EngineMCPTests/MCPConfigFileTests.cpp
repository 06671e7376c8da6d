#include "EngineCore/Files/AtomicWrite.h"
#include "EngineMCP/MCPConfigFile.h"
#include "EngineMCP/MCPStdioRelay.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

using test::modeOf;

const std::string token64 = std::string(32, 'a') + std::string(32, '7');

} // namespace

TEST(MCPConfigFile, WritesOwnerOnlyFileAndFolder) {
    test::TemporaryFolder temp;
    fs::path file = temp.path() / "new" / "deeper" / "mcp.json";
    MCPConfigFile config{"http://127.0.0.1:7334/mcp", token64, 4242, "quarn-game"};
    config.write(file);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);

    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, config.json().prettyText());
    EXPECT_NE(text.back(), '\n');
    JSON parsed = JSON::parse(text);
    EXPECT_EQ(parsed.objectValue()->size(), 4u);
    EXPECT_EQ(parsed.find("pid")->kind(), JSON::Kind::integer);
    EXPECT_EQ(parsed.text(),
              R"({"mcpServers":{"quarn-game":{"headers":{"Authorization":"Bearer )" + token64 +
                  R"("},"type":"http","url":"http://127.0.0.1:7334/mcp"}},"pid":4242,"token":")" + token64 +
                  R"(","url":"http://127.0.0.1:7334/mcp"})");
    EXPECT_EQ(MCPConfigFile::existingToken(file), token64);
    EXPECT_NE(config, (MCPConfigFile{config.url, config.token, 4243, config.serverName}));
}

TEST(MCPConfigFile, OverwritesAnOpenFileOnlyAfterClosingItToOthers) {
    test::TemporaryFolder temp;
    ::chmod(temp.path().c_str(), 0700);
    fs::path file = temp.path() / "mcp.json";
    test::writeText(file, std::string(5000, 'x'));
    ::chmod(file.c_str(), 0644);
    MCPConfigFile{"u", token64, 1, "s"}.write(file);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(MCPConfigFile::existingToken(file), token64);
    EXPECT_LT(fs::file_size(file), 5000u);
}

TEST(MCPConfigFile, RefusesSymlinksForeignFoldersAndSpecialFiles) {
    test::TemporaryFolder temp;
    ::chmod(temp.path().c_str(), 0700);
    fs::path target = temp.path() / "elsewhere";
    test::writeText(target, "keep");
    fs::path link = temp.path() / "mcp.json";
    fs::create_symlink(target, link);
    EXPECT_THROW(MCPConfigFile({"u", token64, 1, "s"}).write(link), FileError);
    std::ifstream in(target);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");

    fs::path hard = temp.path() / "hard.json";
    fs::create_hard_link(target, hard);
    EXPECT_THROW(MCPConfigFile({"u", token64, 1, "s"}).write(hard), FileError);

    // A folder that is a symlink is no private folder.
    fs::path real = temp.path() / "real";
    fs::create_directory(real);
    fs::create_directory_symlink(real, temp.path() / "linked");
    EXPECT_THROW(MCPConfigFile({"u", token64, 1, "s"}).write(temp.path() / "linked" / "mcp.json"), FileError);
    try {
        MCPConfigFile({"u", token64, 1, "s"}).write(link);
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()).find(token64), std::string::npos);
    }
}

// A shared folder such as the temporary folder may hold the file: it keeps
// its mode (other users would be locked out otherwise), thanks to its sticky
// bit; without one, or without the file's folder being ours, nothing is written.
TEST(MCPConfigFile, ASharedStickyFolderKeepsItsMode) {
    test::TemporaryFolder temp;
    ::chmod(temp.path().c_str(), 01777);
    MCPConfigFile config{"u", token64, 1, "s"};
    config.write(temp.path() / "mcp.json");
    EXPECT_EQ(modeOf(temp.path()), 01777u);
    EXPECT_EQ(modeOf(temp.path() / "mcp.json"), 0600u);

    fs::path open = temp.path() / "open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    try {
        config.write(open / "mcp.json");
        ADD_FAILURE() << "a folder anyone may write to was accepted";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(open.string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(open / "mcp.json"));
    EXPECT_EQ(modeOf(open), 0777u);
}

// A FIFO planted at the path must not block start-up (or a relay looking for
// its host): it is refused at once, with or without a reader on the other end.
TEST(MCPConfigFile, AFIFOAtThePathIsRefusedWithoutBlocking) {
    test::TemporaryFolder temp;
    ::chmod(temp.path().c_str(), 0700);
    fs::path fifo = temp.path() / "mcp.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int status = test::forkAndWait([&] {
        ::alarm(10); // ends a child that blocks, so this test fails instead of hanging
        for (bool withReader : {false, true}) {
            int reader = withReader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            try {
                MCPConfigFile{"u", token64, 1, "s"}.write(fifo);
                _exit(2);
            } catch (const FileError&) {
            }
            if (reader >= 0) ::close(reader);
        }
        if (MCPConfigFile::existingToken(fifo) || MCPStdioRelay::liveHost(fifo, 1)) _exit(3);
        // A valid file's bytes waiting in the FIFO, their writer gone: read
        // as a stream they would pass for a file, so only the file-type
        // check keeps their token out.
        int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // holds the bytes while no one else has it open
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        std::string text = MCPConfigFile{"http://127.0.0.1:1/mcp", token64, 1, "s"}.json().prettyText();
        if (keeper < 0 || writer < 0 || ::write(writer, text.data(), text.size()) != ssize_t(text.size())) _exit(4);
        ::close(writer);
        if (MCPConfigFile::existingToken(fifo)) _exit(5);
        ::close(keeper);
    });
    EXPECT_TRUE(test::exitedCleanly(status)) << "wait status " << status;
}

TEST(MCPConfigFile, ExistingTokenAcceptsOnlyLongHexStrings) {
    test::TemporaryFolder temp;
    fs::path file = temp.path() / "mcp.json";
    struct Case {
        std::string text;
        std::optional<std::string> token;
    } cases[] = {
        {"not json", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"token":5})", std::nullopt},
        {R"({"token":")" + std::string(31, 'a') + "\"}", std::nullopt},
        {R"({"token":")" + std::string(63, 'a') + "g\"}", std::nullopt},
        {R"({"token":")" + std::string(32, 'A') + "\"}", std::string(32, 'A')},
        {R"({"token":")" + token64 + R"(","pid":"whatever"})", token64},
    };
    for (const auto& c : cases) {
        test::writeText(file, c.text);
        EXPECT_EQ(MCPConfigFile::existingToken(file), c.token) << c.text;
    }
    EXPECT_FALSE(MCPConfigFile::existingToken(temp.path() / "missing.json"));
}
