#include "EngineMCP/HTTP.h"
#include "EngineMCP/MCPServer.h"
#include "EngineMCP/MCPStdioTransport.h"
#include "TestTools.h"

#include <gtest/gtest.h>

#include <iostream>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quarn;

namespace {

// A transport reading from a pipe the test writes, writing to a pipe the test reads.
struct StdioHarness {
    MCPServer server{{"test", std::nullopt, "1"}};
    std::shared_ptr<mcptest::TestTools> tools = std::make_shared<mcptest::TestTools>();
    int toServer[2], fromServer[2];
    std::shared_ptr<MCPStdioTransport> transport;

    StdioHarness() {
        EXPECT_EQ(::pipe2(toServer, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(fromServer, O_CLOEXEC), 0);
        server.tools = tools;
        server.log = [](const std::string&) {};
        transport = std::make_shared<MCPStdioTransport>(server.inbox, toServer[0], fromServer[1]);
        transport->start();
    }
    ~StdioHarness() {
        closeInput();
        while (!transport->isClosed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(toServer[0]);
        ::close(fromServer[0]);
    }
    void write(const std::string& bytes) { EXPECT_EQ(::write(toServer[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void closeInput() {
        if (toServer[1] >= 0) ::close(toServer[1]);
        toServer[1] = -1;
    }
    // Pumps until `count` lines came back (or a few seconds passed).
    std::vector<std::string> lines(size_t count) {
        std::vector<std::string> out;
        std::string buffer;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        ::fcntl(fromServer[0], F_SETFL, O_NONBLOCK);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            server.inbox->wait(0.005);
            server.pump();
            char bytes[4096];
            ssize_t n = ::read(fromServer[0], bytes, sizeof bytes);
            if (n > 0) buffer.append(bytes, size_t(n));
            for (size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1))
                out.push_back(buffer.substr(0, nl));
        }
        return out;
    }
};

} // namespace

TEST(MCPStdioTransport, LinesBecomeMessagesAndAnswersBecomeLines) {
    StdioHarness h;
    h.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} \r\n\n   \r\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n"
            "not json\n"
            "[{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"},{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}]\n"
            "[]\n"
            "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}"); // no final line feed
    auto early = h.lines(6);
    h.closeInput();
    auto lines = h.lines(1);
    lines.insert(lines.begin(), early.begin(), early.end());
    ASSERT_EQ(lines.size(), 7u);
    // Parse errors and the empty batch are answered by the reading thread, so
    // they may overtake answers of the pump; compare as a set of lines.
    std::multiset<std::string> got(lines.begin(), lines.end());
    std::multiset<std::string> expected{
        R"({"id":1,"jsonrpc":"2.0","result":{}})",
        R"({"id":2,"jsonrpc":"2.0","result":{}})",
        R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})",
        R"({"id":3,"jsonrpc":"2.0","result":{}})",
        R"({"id":4,"jsonrpc":"2.0","result":{}})",
        R"({"error":{"code":-32600,"message":"Empty batch"},"id":null,"jsonrpc":"2.0"})",
        R"({"id":5,"jsonrpc":"2.0","result":{}})",
    };
    EXPECT_EQ(got, expected);
    for (int i = 0; i < 500 && !h.transport->isClosed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(h.transport->isClosed());
}

TEST(MCPStdioTransport, StaysOpenWhileInputIsSilentAndPostsClosedAtItsEnd) {
    StdioHarness h;
    h.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"pipe\"}}}\n");
    ASSERT_EQ(h.lines(1).size(), 1u);
    EXPECT_EQ(h.server.clientNames(), std::vector<std::string>{"pipe"});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(h.transport->isClosed());
    EXPECT_EQ(h.transport->session->id, "stdio");
    EXPECT_EQ(h.transport->session->notifications(), h.transport->output);
    h.closeInput();
    for (int i = 0; i < 500 && h.server.clientCount() > 0; ++i) {
        h.server.inbox->wait(0.01);
        h.server.pump();
    }
    EXPECT_EQ(h.server.clientCount(), 0u);
}

TEST(MCPStdioTransport, AFailedWriteSwitchesOutputOffAndReadingGoesOn) {
    ignoreBrokenPipe();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    LineOutput out(fds[1]);
    ::close(fds[0]);
    out.send(JSON(1));
    EXPECT_TRUE(out.failed());
    out.send(JSON(2)); // dropped without a second attempt or a signal
    EXPECT_TRUE(out.failed());
}

TEST(MCPStdioTransport, ClaimingStandardOutputSendsOtherPrintsToStandardError) {
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    // The child would otherwise inherit this process's unwritten output and
    // flush it into the claimed stream.
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Printed before the claim and still buffered: not protocol either.
        std::printf("early print\n");
        std::cout << "early stream\n";
        int protocol = MCPStdioTransport::claimStandardOutput();
        std::printf("stray print\n");
        std::fflush(stdout);
        LineOutput line(protocol);
        line.send(JSON::object({{"a", 1}}));
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    auto drain = [](int fd) {
        std::string s;
        char b[256];
        for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) s.append(b, size_t(n));
        ::close(fd);
        return s;
    };
    std::string protocolText = drain(out[0]);
    std::string errorText = drain(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(protocolText, "{\"a\":1}\n");
    EXPECT_EQ(errorText, "early print\nearly stream\nstray print\n");
}
