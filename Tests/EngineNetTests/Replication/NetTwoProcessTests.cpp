// A server and a client in processes of their own, on UDP sockets on
// 127.0.0.1 through the lossy, duplicating, reordering relay, stepped in
// lockstep by the test so the run is the same on a busy machine.
#include "EngineNetTests/Support/UDPRelay.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace quarn;

namespace net_two_process_test {

/// A peer program with its standard input and output on pipes.
class PeerProcess {
public:
    explicit PeerProcess(std::vector<std::string> arguments) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        arguments.insert(arguments.begin(), QUARN_NET_PEER);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, QUARN_NET_PEER, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~PeerProcess() {
        if (to_) {
            std::fputs("quit\n", to_);
            std::fclose(to_);
        }
        if (from_) std::fclose(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    /// Sends one command and returns the answer's line; empty when the peer
    /// has gone.
    std::string ask(const char* command) {
        if (!to_ || std::fprintf(to_, "%s\n", command) < 0 || std::fflush(to_) != 0) return {};
        return line();
    }
    std::string line() {
        char buffer[256];
        if (!from_ || !std::fgets(buffer, sizeof buffer, from_)) return {};
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

uint16_t portFrom(const std::string& line) {
    unsigned port = 0;
    return std::sscanf(line.c_str(), "port %u", &port) == 1 && port < 65536 ? uint16_t(port) : 0;
}

} // namespace net_two_process_test

using namespace net_two_process_test;

// The server's final state for seed 9: its motion and churn depend on the
// seed alone, so a change here is a change in what the server replicates.
constexpr const char* serverStateForSeed9 = "hash c79ab5e81d4ba83c entities 502 connected 1";

TEST(NetTwoProcesses, AClientInItsOwnProcessEndsWithTheServersWorld) {
    PeerProcess server({"server", "9"});
    const uint16_t serverPort = portFrom(server.line());
    ASSERT_NE(serverPort, 0);
    test::UDPRelay relay(serverPort, 0.1, 0.05, 0.1, 9);
    PeerProcess client({"client", std::to_string(relay.port())});
    ASSERT_NE(portFrom(client.line()), 0);
    // Two seconds of motion and churn, then a second and a half to settle.
    for (int step = 0; step < 210; ++step) {
        ASSERT_EQ(server.ask("step"), "ok") << step;
        relay.pump();
        ASSERT_EQ(client.ask("step"), "ok") << step;
        relay.pump();
    }
    EXPECT_GT(relay.dropped(), 0);
    const std::string truth = server.ask("hash");
    EXPECT_EQ(client.ask("hash"), truth);
    EXPECT_EQ(truth, serverStateForSeed9);
}
