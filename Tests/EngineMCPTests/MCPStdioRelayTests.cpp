/*
 * Tests the path from a client on stdio to a host on HTTP: the parser for server-sent events, the
 * check whether a config file names a live host, and the relay that posts input lines and writes
 * back the answers. The host is either a real MCPServer behind its HTTP transport, which answers
 * only while it is pumped, or a CannedHost with one fixed response. relayLines() runs the relay
 * from a pipe into a memory output and returns once the input has ended and the relay is done.
 * Answers can arrive in any order, so tests sort them or look them up by id.
 */
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineMCP/MCPHTTPTransport.h"
#include "EngineMCP/MCPStdioRelay.h"
#include "MCPTestSupport.h"
#include "Support/TestSupport.h"
#include "TestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quarn;
using namespace quarn::mcptest;
namespace fs = std::filesystem;

namespace {

// Passes a view of the string's bytes. What is unfinished stays in the parser, so successive calls
// act like one stream.
std::vector<JSON> feed(SSEParser::Incremental& parser, const std::string& text) {
    return parser.feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Answers every request on every connection with one canned response, and
// remembers the bodies it received.
class CannedHost {
public:
    // Port 0 lets the system pick a free port, which url() reads back. The thread starts in the
    // body because lock_ and bodies_ are declared after thread_ and must exist before it runs.
    explicit CannedHost(std::string response) : response_(std::move(response)), listener_(Socket::listen(0)) {
        thread_ = std::thread([this] {
            for (;;) {
                int fd = ::accept(listener_.handle, nullptr, nullptr);
                // accept() fails once the destructor shuts the listener down; that is the way out
                // of this loop.
                if (fd < 0) return;
                Socket s{fd};
                HTTPRequestReader reader(s, 5);
                auto next = reader.next();
                if (auto* r = std::get_if<HTTPRequest>(&next)) {
                    // The body is stored before the response is sent, so a client that has its
                    // answer can rely on bodies() holding the request. The lock ends with this
                    // block and isn't held while sending.
                    std::lock_guard guard(lock_);
                    bodies_.emplace_back(r->body.begin(), r->body.end());
                }
                s.send(response_);
                s.shutdownBoth();
                s.close();
            }
        });
    }
    ~CannedHost() {
        // The order matters: the shutdown wakes the blocked accept(), join() waits for the thread
        // to leave, and only then is the descriptor closed. Closed earlier, its number could be
        // reused while accept() still works on it.
        listener_.shutdownBoth();
        thread_.join();
        listener_.close();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.localPort()) + "/mcp"; }
    std::vector<std::string> bodies() {
        // Returns a copy under the lock, since the thread may add a body at any moment.
        std::lock_guard guard(lock_);
        return bodies_;
    }

private:
    std::string response_;
    Socket listener_;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> bodies_;
};

// The length is taken from the body in bytes, so callers can't get it wrong. "Connection: close"
// matches the host, which serves one request for each connection.
std::string canned(int status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

struct TempFile {
    // Declared before `path`, which is built from it; members are initialized in this order.
    test::TemporaryFolder folder;
    fs::path path = folder.path() / "mcp.json";
    void put(const std::string& text) { test::writeText(path, text); }
};

// Feeds `input` to a relay (closing it afterwards) while the main thread
// pumps `server`; answers what the relay wrote, in order.
std::vector<JSON> relayLines(MCPServer* server, const std::string& url, const std::string& token,
                             const std::string& input, std::vector<std::string>* logged = nullptr) {
    auto out = std::make_shared<MCPMemoryOutput>();
    // A lambda, so the same steps can run beside a server that is being pumped or on their own.
    auto work = [&] {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // A pipe holds a limited amount, so a long input would block the writer until the relay
        // reads. On one thread neither would get on. Closing the write end afterwards gives the
        // relay its end of input.
        std::thread writer([&] {
            EXPECT_EQ(::write(fds[1], input.data(), input.size()), ssize_t(input.size()));
            ::close(fds[1]);
        });
        MCPStdioRelay relay(MCPConfigFile{url, token, int32_t(getpid()), "s"}, out);
        // The relay may log from several threads at once, and `logged` is a plain vector.
        std::mutex logLock;
        relay.log = [&](const std::string& line) {
            std::lock_guard guard(logLock);
            if (logged) logged->push_back(line);
        };
        relay.relay(fds[0]);
        writer.join();
        ::close(fds[0]);
        return 0;
    };
    // A real server answers only when pumped, so without this the relay would wait in vain. Null
    // stands for hosts that need no pumping.
    if (server) whilePumping(*server, work);
    else work();
    return out->take();
}

} // namespace

TEST(SSEParser, SplitsEventsAcrossFeedsAndJoinsDataLines) {
    SSEParser::Incremental p;
    // The JSON is cut in half and the blank line that ends an event hasn't come, so nothing may be
    // given out yet.
    EXPECT_TRUE(feed(p, "event: message\ndata: {\"a\":").empty());
    auto done = feed(p, "1}\n\n");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].text(), R"({"a":1})");

    // Data lines are joined with a line feed. Here it falls between two array elements, where JSON
    // allows it.
    EXPECT_EQ(feed(p, "data: [1,\ndata: 2]\n\n").at(0).text(), "[1,2]");
    EXPECT_TRUE(feed(p, "data: [1\ndata: 2]\n\n").empty()); // "[1\n2]" is no JSON
    EXPECT_TRUE(feed(p, ": keepalive\n\n").empty());
    EXPECT_EQ(feed(p, "event: message\r\ndata: 5\r\n\r\n").at(0), JSON(5));
    EXPECT_EQ(feed(p, "data:  \"x\"\n\n").at(0), JSON("x")); // one blank dropped, the second kept by JSON
    // The blank after the colon is optional, and `id` and `retry` add nothing. A bare `data` adds
    // an empty line, so the text is "y" and a line feed, which still parses.
    EXPECT_EQ(feed(p, "data:\"y\"\nid: 4\nretry: 10\ndata\n\n").at(0), JSON("y"));
    EXPECT_TRUE(feed(p, "data: 1\ndata: 2\n").empty()); // never ended
    auto two = feed(p, "\ndata: 3\n\ndata: 4\n\n");
    ASSERT_EQ(two.size(), 2u); // the unfinished "1\n2" joined into no JSON, then 3 and 4
    EXPECT_EQ(two[0], JSON(3));
    EXPECT_EQ(two[1], JSON(4));
}

TEST(MCPStdioRelay, LiveHostRejectsUnusableFilesWithoutANetworkRequest) {
    CannedHost host(canned(400, "application/json", "{}"));
    TempFile file;
    // Makes a pid that belongs to no process. The child must be reaped as well: until then it is a
    // zombie, and its pid still accepts signals.
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::string me = std::to_string(getpid());
    // The complete URLs point at the canned host, so a probe sent too early would show up in
    // bodies(). For kill(), 0 and negative numbers mean process groups, which is why such a pid
    // can't stand for one host.
    std::string cases[] = {
        "not json",
        R"({"url":"http://evil.example/mcp","token":"t","pid":)" + me + "}",
        R"({"url":")" + host.url() + R"(","pid":)" + me + "}",
        R"({"url":")" + host.url() + R"(","token":"t","pid":0})",
        R"({"url":")" + host.url() + R"(","token":"t","pid":-4})",
        R"({"url":")" + host.url() + R"(","token":"t","pid":")" + me + "\"}",
        R"({"url":")" + host.url() + R"(","token":"t"})",
        R"({"url":")" + host.url() + R"(","token":"t","pid":)" + me + ".5}",
        R"({"url":")" + host.url() + R"(","token":"t","pid":)" + std::to_string(gone) + "}",
    };
    std::vector<std::string> all(std::begin(cases), std::end(cases));
    // A process we may not signal is not our host (root may signal anything).
    if (::geteuid() != 0) all.push_back(R"({"url":")" + host.url() + R"(","token":"t","pid":1})");
    for (const auto& text : all) {
        file.put(text);
        EXPECT_FALSE(MCPStdioRelay::liveHost(file.path, 2)) << text;
    }
    EXPECT_TRUE(host.bodies().empty());
    // The pid may be written as a decimal if it is whole: .0 is accepted, while .5 was refused
    // above.
    file.put(R"({"url":")" + host.url() + R"(","token":"t","pid":)" + me + ".0}");
    // The host answers 400 and still counts as live. The next test shows that a 401, or a 200 with
    // an empty object, does not.
    auto found = MCPStdioRelay::liveHost(file.path, 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serverName, "");
    EXPECT_EQ(found->pid, getpid());
    // A single probe, sent for the last file alone.
    EXPECT_EQ(host.bodies(), std::vector<std::string>{R"({"jsonrpc":"2.0","id":0,"method":"ping"})"});
}

TEST(MCPStdioRelay, LiveHostProbesTheEndpointWithItsToken) {
    // Nobody pumps this server, so the transport has to answer the probe by itself.
    MCPServer server{{"test", std::nullopt, "1"}};
    std::string token = MCPHTTPTransport::makeToken();
    auto transport = MCPHTTPTransport::start(server.inbox, 0, 0, token);
    TempFile file;
    MCPConfigFile{transport->url(), token, int32_t(getpid()), "quarn-game"}.write(file.path);
    auto found = MCPStdioRelay::liveHost(file.path, 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (MCPConfigFile{transport->url(), token, int32_t(getpid()), "quarn-game"}));

    MCPConfigFile{transport->url(), MCPHTTPTransport::makeToken(), int32_t(getpid()), "x"}.write(file.path);
    EXPECT_FALSE(MCPStdioRelay::liveHost(file.path, 2)); // 401
    // Something does answer at this URL, but not the way an MCP endpoint answers this ping.
    CannedHost ok(canned(200, "application/json", "{}"));
    MCPConfigFile{ok.url(), token, int32_t(getpid()), "x"}.write(file.path);
    EXPECT_FALSE(MCPStdioRelay::liveHost(file.path, 2));
}

TEST(MCPStdioRelay, RelaysARealSessionAndClosesIt) {
    MCPServer server{{"test", std::nullopt, "1"}};
    server.log = [](const std::string&) {};
    auto tools = std::make_shared<TestTools>();
    server.tools = tools;
    std::string token = MCPHTTPTransport::makeToken();
    auto transport = MCPHTTPTransport::start(server.inbox, 0, 0, token);
    // Each line tests one thing: a CRLF ending, a line of blanks that gets no answer, broken JSON,
    // a notification, a call with progress and a batch without a final line feed.
    std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","clientInfo":{"name":"relayed"}}})"
        "\r\n"
        "  \t\r\n"
        "{not json\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"mcp.steps","arguments":{"steps":2},"_meta":{"progressToken":9}}})"
        "\n"
        R"([{"jsonrpc":"2.0","id":3,"method":"ping"}])"; // last line without a line feed
    auto lines = relayLines(&server, transport->url(), token, input);
    // Keyed by the id as JSON text, so 1 is found under "1" and a null id under "null", in
    // whatever order the answers came.
    std::map<std::string, JSON> byKind;
    int progress = 0;
    for (const auto& m : lines) {
        if (m.find("method")) ++progress;
        else byKind[m.find("id")->text()] = m;
    }
    EXPECT_EQ(progress, 2);
    EXPECT_EQ(byKind["1"].find("result")->find("protocolVersion")->stringValue(), "2025-03-26");
    // The broken line has no id to echo, so its parse error carries null.
    EXPECT_EQ(byKind["null"].find("error")->find("code")->intValue(), -32700);
    EXPECT_EQ(byKind["2"].find("result")->find("isError")->boolValue(), false);
    // Answers come as server-sent events, one message each, batch or not.
    EXPECT_EQ(byKind["3"].text(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    // The end of input sent DELETE: the server forgot the session.
    for (int i = 0; i < 200 && server.clientCount() > 0; ++i) {
        // relayLines() has stopped pumping by now, and the close is handled only in a pump. The
        // loop gives it up to 200 short waits and ends early once the client is gone.
        server.inbox->wait(0.01);
        server.pump();
    }
    EXPECT_EQ(server.clientCount(), 0u);
}

TEST(MCPStdioRelay, HostFailuresBecomeErrorsForEachRequest) {
    // Nobody listens here any more.
    Socket s = Socket::listen(0);
    // The port is read before the socket closes, which leaves an address that refuses connections.
    std::string url = "http://127.0.0.1:" + std::to_string(s.localPort()) + "/mcp";
    s.close();
    // Requests get an error each; notifications and the client's responses
    // to the host (an id with a result or an error, whatever else they hold)
    // get nothing; a malformed message with an id is answered as the server
    // would.
    auto gone = relayLines(nullptr, url, "t",
                           "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n"
                           "{\"jsonrpc\":\"2.0\",\"method\":\"n\"}\n"
                           "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n"
                           "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{},\"method\":null}\n"
                           "{\"jsonrpc\":\"2.0\",\"id\":5,\"error\":{\"code\":1,\"message\":\"x\"},\"method\":2}\n"
                           "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":5}\n");
    std::string wentAway = "The editor at " + url + " went away";
    std::vector<std::string> answered;
    for (const JSON& m : gone) {
        EXPECT_EQ(m.find("error")->find("message")->stringValue(), wentAway) << m.text();
        answered.push_back(m.find("id")->text());
    }
    std::sort(answered.begin(), answered.end()); // requests are posted on threads of their own
    // Of the six lines, 7 is a plain request and 9 has a bad method but no result or error, so
    // both are owed an answer. 3, 4 and 5 are responses.
    EXPECT_EQ(answered, (std::vector<std::string>{"7", "9"}));

    // The host's body reaches the client whole; the log gets it escaped, so
    // it can't forge a line or drive a terminal.
    CannedHost broken(canned(500, "text/plain", "boom\nMCP: forged\x1b[2J"));
    std::vector<std::string> logged;
    auto failed = relayLines(nullptr, broken.url(), "t",
                             R"([{"jsonrpc":"2.0","id":1,"method":"a"},{"jsonrpc":"2.0","id":2,"method":"b"},)"
                             R"({"jsonrpc":"2.0","method":"c"}])"
                             "\n",
                             &logged);
    // Two requests and a notification in one batch: an error for each request, none for the
    // notification.
    ASSERT_EQ(failed.size(), 2u);
    for (const auto& m : failed)
        EXPECT_EQ(m.find("error")->find("message")->stringValue(), "The editor answered HTTP 500: boom\nMCP: forged\x1b[2J");
    // One failed post is logged once, however many requests were in it.
    EXPECT_EQ(logged, std::vector<std::string>{"MCP relay: The editor answered HTTP 500: boom\\x0aMCP: forged\\x1b[2J"});

    CannedHost refusing(canned(400, "application/json",
                               R"({"error":{"code":-32600,"message":"Missing"},"id":null,"jsonrpc":"2.0"})"));
    auto refused = relayLines(nullptr, refusing.url(), "t", "{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"ping\"}\n");
    ASSERT_EQ(refused.size(), 1u);
    // The host's error has a null id, which the client couldn't match to its request, so the relay
    // has to answer under "x".
    EXPECT_EQ(refused[0].find("id")->stringValue(), "x");
    // The line was posted once and unchanged: a refusal is not tried again.
    EXPECT_EQ(refusing.bodies(), std::vector<std::string>{"{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"ping\"}"});
}
