#include "EngineMCP/MCPHTTPTransport.h"
#include "MCPTestSupport.h"
#include "TestTools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <thread>

using namespace quarn;
using namespace quarn::mcptest;

namespace {

class HTTPTransport : public ::testing::Test {
protected:
    MCPServer server{{"test", std::nullopt, "1"}};
    std::shared_ptr<TestTools> tools = std::make_shared<TestTools>();
    std::string token = MCPHTTPTransport::makeToken();
    std::shared_ptr<MCPHTTPTransport> transport;
    std::mutex logLock;
    std::vector<std::string> logLines;

    void SetUp() override { start({}); }
    void start(MCPHTTPTransport::Limits limits) {
        if (transport) transport->stop();
        server.tools = tools;
        server.log = [](const std::string&) {};
        limits.keepAliveInterval = std::min(limits.keepAliveInterval, 0.2);
        transport = MCPHTTPTransport::start(server.inbox, 0, 0, token, limits);
        transport->setLog([this](const std::string& line) {
            std::lock_guard guard(logLock);
            logLines.push_back(line);
        });
    }
    std::vector<std::string> logged() {
        std::lock_guard guard(logLock);
        return logLines;
    }

    std::string auth() const { return "Host: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n"; }

    // Sends one request on a fresh connection while the main thread pumps.
    RawResponse exchange(const std::string& bytes) {
        uint16_t port = transport->port();
        return whilePumping(server, [port, bytes] {
            RawClient client(port);
            client.send(bytes);
            return client.read();
        });
    }
    RawResponse post(const JSON& body, const std::string& extra = "") {
        return exchange(requestText("POST", auth() + extra, body.text()));
    }
    std::string initialize(const std::string& extra = "") {
        JSON init = JSON::object({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", JSON::object()}});
        RawResponse r = post(init, extra);
        EXPECT_EQ(r.status, 200);
        return r.header("mcp-session-id");
    }
};

JSON rpc(JSON id, const std::string& method, JSON params = JSON::object()) {
    return JSON::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

std::string jsonError(int code, const std::string& message) {
    return JSON::object({{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", JSON::object({{"code", code}, {"message", message}})}})
        .text();
}

} // namespace

TEST_F(HTTPTransport, RefusalsComeInOrderWithTheirStatusAndBody) {
    std::string good = "Authorization: Bearer " + token + "\r\n";
    std::string ping = rpc(1, "ping").text();
    std::string noSession = jsonError(-32600, "Missing Mcp-Session-Id header (send initialize first)");
    struct Case {
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        {requestText("POST", "", ping, "/other"), 404, ""},
        {requestText("POST", "Host: evil.example\r\n" + good, ping), 403, "Forbidden host"},
        {requestText("POST", good, ping), 403, "Forbidden host"},
        {requestText("POST", "Host: 127.0.0.1.evil\r\n" + good, ping), 403, "Forbidden host"},
        {requestText("POST", "Host: localhost:8080\r\n" + good, ping), 400, noSession},
        {requestText("POST", "Host: [::1]:8080\r\n" + good, ping), 400, noSession},
        {requestText("POST", "Host: LOCALHOST\r\n" + good, ping), 400, noSession},
        {requestText("POST", "Host: 127.0.0.1\r\nOrigin: null\r\n" + good, ping), 403, "Forbidden origin"},
        {requestText("POST", "Host: 127.0.0.1\r\nOrigin: file:///home\r\n" + good, ping), 403, "Forbidden origin"},
        {requestText("POST", "Host: 127.0.0.1\r\nOrigin: http://evil.example\r\n" + good, ping), 403, "Forbidden origin"},
        {requestText("POST", "Host: 127.0.0.1\r\nOrigin: http://localhost@evil.example\r\n" + good, ping), 403,
         "Forbidden origin"},
        {requestText("POST", "Host: 127.0.0.1\r\nOrigin: http://localhost:5173\r\n" + good, ping), 400, noSession},
        {requestText("POST", "Host: 127.0.0.1\r\nOrigin: https://[::1]\r\n" + good, ping), 400, noSession},
        {requestText("POST", "Host: 127.0.0.1\r\n", ping), 401, "Missing or wrong bearer token (see mcp.json)"},
        {requestText("POST", "Host: 127.0.0.1\r\nAuthorization: Bearer\r\n", ping), 401,
         "Missing or wrong bearer token (see mcp.json)"},
        {requestText("POST", "Host: 127.0.0.1\r\nAuthorization: Bearer " + token + "0\r\n", ping), 401,
         "Missing or wrong bearer token (see mcp.json)"},
        {requestText("POST", "Host: 127.0.0.1\r\nAuthorization: Basic " + token + "\r\n", ping), 401,
         "Missing or wrong bearer token (see mcp.json)"},
        {requestText("POST", "Host: 127.0.0.1\r\nAuthorization: BEARER    " + token + "\r\n", ping), 400, noSession},
        {requestText("POST", auth() + "MCP-Protocol-Version: 1999-01-01\r\n", ping), 400,
         jsonError(-32600, "Unsupported MCP-Protocol-Version 1999-01-01")},
        {requestText("POST", auth() + "MCP-Protocol-Version: 2024-11-05\r\n", ping), 400, noSession},
        {requestText("PUT", auth()), 405, ""},
        {requestText("GET", auth() + "Accept: application/json\r\n"), 405, ""},
    };
    for (const auto& c : cases) {
        RawResponse r = exchange(c.request);
        EXPECT_EQ(r.status, c.status) << c.request;
        EXPECT_EQ(r.body, c.body) << c.request;
        if (c.status == 401) {
            EXPECT_EQ(r.header("www-authenticate"), "Bearer");
        }
        if (c.status == 405) {
            EXPECT_EQ(r.header("allow"), "GET, POST, DELETE");
        }
        if (c.status == 403 || c.status == 401 || c.status == 404) {
            EXPECT_TRUE(r.closed) << c.request;
        }
    }
    auto lines = logged();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "MCP HTTP: refused a request for host evil.example");
    EXPECT_EQ(lines[1], "MCP HTTP: refused a request for host (none)");
    EXPECT_EQ(lines[3], "MCP HTTP: refused a request from origin null");
    for (const auto& line : lines) EXPECT_EQ(line.find(token), std::string::npos);
}

TEST_F(HTTPTransport, RefusedHostsAreLoggedEscapedAndCut) {
    RawResponse r = exchange(requestText("GET", "Host: a\x1b[2Jb" + std::string(500, 'x') + "\r\n"));
    EXPECT_EQ(r.status, 403);
    auto lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("a\\x1b[2Jb"), std::string::npos);
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
    EXPECT_LT(lines[0].size(), 300u);
}

TEST_F(HTTPTransport, HeadErrorsAreAnsweredBeforeAnyBodyByte) {
    struct Case {
        std::string head;
        int status;
        std::string body;
    } cases[] = {
        // Neither announces a body that is ever sent: the answer cannot wait for one.
        {"POST /mcp HTTP/1.1\r\n" + auth() + "Content-Length: 16777217\r\n\r\n", 413, "Request too large"},
        {"POST /mcp HTTP/1.1\r\n" + auth() + "Transfer-Encoding: chunked\r\n\r\n", 411,
         "Send a Content-Length, not chunked encoding"},
        // A refusal needs only the head, too.
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n", 401,
         "Missing or wrong bearer token (see mcp.json)"},
    };
    for (const auto& c : cases) {
        RawResponse r = exchange(c.head);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_TRUE(r.closed);
        if (c.status != 401) {
            EXPECT_EQ(r.header("content-type"), "text/plain");
        }
    }
}

TEST_F(HTTPTransport, SessionsStartWithInitializeAndEndWithDelete) {
    std::string id = initialize();
    ASSERT_EQ(id.size(), 32u);
    std::string session = "Mcp-Session-Id: " + id + "\r\n";

    RawResponse notified = post(JSON::object({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}), session);
    EXPECT_EQ(notified.status, 202);
    EXPECT_TRUE(notified.body.empty());
    EXPECT_FALSE(notified.has("mcp-session-id"));

    RawResponse single = post(rpc(2, "ping"), session);
    EXPECT_EQ(single.status, 200);
    EXPECT_EQ(single.body, R"({"id":2,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(single.header("mcp-session-id"), id);
    EXPECT_EQ(single.header("content-type"), "application/json");
    EXPECT_EQ(post(JSON::array({rpc(3, "ping")}), session).body, R"([{"id":3,"jsonrpc":"2.0","result":{}}])");

    JSON cancelled = JSON::array({rpc(4, "ping"), JSON::object({{"jsonrpc", "2.0"},
                                                                {"method", "notifications/cancelled"},
                                                                {"params", JSON::object({{"requestId", 4}})}})});
    EXPECT_EQ(post(cancelled, session).body, "[]");

    EXPECT_EQ(post(rpc(5, "ping"), "Mcp-Session-Id: 00000000000000000000000000000000\r\n").body,
              jsonError(-32600, "Unknown or expired session"));
    std::string other = initialize(session); // initialize ignores the header
    EXPECT_NE(other, id);

    RawResponse removed = exchange(requestText("DELETE", auth() + session));
    EXPECT_EQ(removed.status, 200);
    RawResponse after = post(rpc(6, "ping"), session);
    EXPECT_EQ(after.status, 404);
    EXPECT_EQ(exchange(requestText("DELETE", auth() + session)).status, 404);
    EXPECT_EQ(exchange(requestText("DELETE", auth())).status, 400);
}

TEST_F(HTTPTransport, BadBodiesGetJSONRPCErrors) {
    RawResponse parse = exchange(requestText("POST", auth(), "{not json"));
    EXPECT_EQ(parse.status, 400);
    EXPECT_EQ(parse.body, jsonError(-32700, "Parse error"));
    std::string deep(100000, '[');
    EXPECT_EQ(exchange(requestText("POST", auth(), deep)).body, jsonError(-32700, "Parse error"));
    EXPECT_EQ(exchange(requestText("POST", auth(), "[]")).body, jsonError(-32600, "Empty batch"));
    // The server keeps serving after all of them.
    EXPECT_EQ(initialize().size(), 32u);
}

TEST_F(HTTPTransport, FailedInitializeAnsweredAsJSONDropsItsSession) {
    RawResponse r = post(JSON::object({{"id", 1}, {"method", "initialize"}})); // no "jsonrpc"
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(JSON::parse(r.body).find("error"));
    std::string id = r.header("mcp-session-id");
    EXPECT_EQ(post(rpc(2, "ping"), "Mcp-Session-Id: " + id + "\r\n").status, 404);
}

TEST_F(HTTPTransport, EventStreamAnswersCarryProgressThenTheReply) {
    std::string id = initialize();
    JSON callSteps = rpc(9, "tools/call",
                         JSON::object({{"name", "mcp.steps"},
                                       {"arguments", JSON::object({{"steps", 2}})},
                                       {"_meta", JSON::object({{"progressToken", "p"}})}}));
    RawResponse r = post(callSteps, "Mcp-Session-Id: " + id + "\r\nAccept: application/json, text/event-stream\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/event-stream");
    EXPECT_EQ(r.header("cache-control"), "no-cache");
    EXPECT_FALSE(r.has("content-length"));
    std::vector<JSON> events;
    for (size_t at = 0; (at = r.body.find("data: ", at)) != std::string::npos;) {
        size_t end = r.body.find("\n\n", at);
        events.push_back(JSON::parse(r.body.substr(at + 6, end - at - 6)));
        at = end;
    }
    EXPECT_EQ(r.body.substr(0, 15), "event: message\n");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].find("method")->stringValue(), "notifications/progress");
    EXPECT_EQ(events[2].find("id")->intValue(), 9);
}

TEST_F(HTTPTransport, NotificationStreamDeliversBroadcastsAndKeepsAlive) {
    std::string id = initialize();
    std::string get = requestText("GET", auth() + "Mcp-Session-Id: " + id + "\r\nAccept: text/event-stream\r\n");
    RawClient first(transport->port());
    first.send(get);
    std::string received;
    // Broadcast until the stream is attached and the event arrives.
    for (int i = 0; i < 200 && received.find("list_changed") == std::string::npos; ++i) {
        server.pump();
        server.toolsChanged();
        received += first.readSome(0.02);
    }
    EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(received.find("data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}"),
              std::string::npos);
    std::string quiet;
    for (int i = 0; i < 100 && quiet.find(": keepalive\n\n") == std::string::npos; ++i) quiet += first.readSome(0.05);
    EXPECT_NE(quiet.find(": keepalive\n\n"), std::string::npos);

    // A second GET takes over; the first ends after one more write.
    RawClient second(transport->port());
    second.send(get);
    EXPECT_TRUE(first.endsWithin(3));
    // Deleting the session ends the second stream as well.
    RawResponse removed = exchange(requestText("DELETE", auth() + "Mcp-Session-Id: " + id + "\r\n"));
    EXPECT_EQ(removed.status, 200);
    EXPECT_TRUE(second.endsWithin(3));
}

TEST_F(HTTPTransport, DeletingASessionEndsItsWaitingPost) {
    std::string id = initialize();
    uint16_t port = transport->port();
    std::string waitCall = requestText("POST", auth() + "Mcp-Session-Id: " + id + "\r\n",
                                       rpc(1, "tools/call", JSON::object({{"name", "mcp.wait"}})).text());
    std::string remove = requestText("DELETE", auth() + "Mcp-Session-Id: " + id + "\r\n");
    TestTools* t = tools.get();
    RawResponse answer = whilePumping(server, [port, waitCall, remove, t] {
        RawClient waiting(port);
        waiting.send(waitCall);
        while (t->waitCallsStarted == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        RawClient deleting(port);
        deleting.send(remove);
        deleting.read();
        return waiting.read();
    });
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "[]");
}

TEST_F(HTTPTransport, KeptAliveConnectionsServeInOrderUntilAskedToClose) {
    std::string id = initialize();
    std::string session = "Mcp-Session-Id: " + id + "\r\n";
    uint16_t port = transport->port();
    auto ping = [&](int n, const std::string& extra = "", const std::string& version = "HTTP/1.1") {
        std::string text = requestText("POST", auth() + session + extra, rpc(n, "ping").text());
        return text.replace(text.find("HTTP/1.1"), 8, version);
    };
    auto results = whilePumping(server, [&, port] {
        std::vector<RawResponse> out;
        RawClient c(port);
        c.send(ping(1) + ping(2)); // pipelined
        out.push_back(c.read());
        out.push_back(c.read());
        c.send(ping(3, "Connection: Close\r\n"));
        out.push_back(c.read());
        RawClient old(port);
        old.send(ping(4, "Connection: keep-alive\r\n", "HTTP/1.0"));
        out.push_back(old.read());
        return out;
    });
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(JSON::parse(results[0].body).find("id")->intValue(), 1);
    EXPECT_EQ(JSON::parse(results[1].body).find("id")->intValue(), 2);
    EXPECT_FALSE(results[1].closed);
    EXPECT_TRUE(results[2].closed);
    EXPECT_TRUE(results[3].closed);
}

// Shapes the server ignores or answers with an error must still end their
// POST, or each one keeps a connection thread for good.
TEST_F(HTTPTransport, EveryPostIsAnsweredWhateverItsMessagesLookLike) {
    std::string session = "Mcp-Session-Id: " + initialize() + "\r\n";
    std::string reply3 = R"({"id":3,"jsonrpc":"2.0","result":{}})";
    struct Case {
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":5,"result":1})", 202, ""},
        {"[" + rpc(3, "ping").text() + R"(,{"id":4,"method":[],"result":0}])", 200, "[" + reply3 + "]"},
        {"[" + rpc(3, "ping").text() + R"(,5])", 200,
         "[" + reply3 + R"(,{"error":{"code":-32600,"message":"Expected a JSON-RPC object"},"id":null,"jsonrpc":"2.0"}])"},
        {"[" + rpc(3, "ping").text() + R"(,{"id":4,"method":[]}])", 200,
         "[" + reply3 + R"(,{"error":{"code":-32600,"message":"Invalid request"},"id":4,"jsonrpc":"2.0"}])"},
    };
    uint16_t port = transport->port();
    std::string extra = auth() + session;
    auto answers = whilePumping(server, [&] {
        std::vector<RawResponse> out;
        RawClient kept(port); // one kept-alive connection for all of them
        for (const auto& c : cases) {
            kept.send(requestText("POST", extra, c.body));
            out.push_back(kept.read(2));
        }
        return out;
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[i].status, cases[i].status) << cases[i].body;
        EXPECT_EQ(answers[i].body, cases[i].answer) << cases[i].body;
    }
    // The connection ended with its client, so no thread is left behind.
    for (int i = 0; i < 400 && transport->activeConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(transport->activeConnections(), 0);
}

namespace {

// Waits until the transport serves `count` connections.
void waitForConnections(MCPHTTPTransport& transport, int count) {
    for (int i = 0; i < 500 && transport.activeConnections() != count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A request that the transport answers by itself, without the server: it
// carries the token but no session, so it is refused with 400 and the
// connection stays open.
std::string sessionless(const std::string& auth) { return requestText("POST", auth, rpc(1, "ping").text()); }

double secondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Connections opened in steps that the accept loop keeps up with, so the
// listen queue never overflows into the kernel's slow connect retries.
std::vector<std::unique_ptr<RawClient>> openConnections(uint16_t port, int count) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return clients;
}

// The transport's refusal at the cap.
void expectBusy(const RawResponse& r) {
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.header("retry-after"), "1");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.body, jsonError(-32000, "Too many connections (64 are served at once); try again"));
}

constexpr double headDeadline = 0.3;
// What a loaded machine may add to a deadline.
constexpr double lateness = 0.5;

} // namespace

// 64 idle connections and a 65th client: the newcomer takes the place of
// one idle past the head deadline, whether it never sent a byte or was kept
// alive after an answer, and it never waits longer than that deadline; an
// idle connection is not closed before it.
TEST_F(HTTPTransport, SixtyFourIdleConnectionsMakeRoomForASixtyFifthWithinTheHeadDeadline) {
    for (bool keptAlive : {false, true}) {
        SCOPED_TRACE(keptAlive ? "kept alive after an answer" : "silent since the connect");
        MCPHTTPTransport::Limits limits;
        limits.firstHeadTimeout = headDeadline;
        start(limits);
        // No idle connection may make room before this much later.
        auto idleFrom = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<RawClient>> idle;
        if (keptAlive) {
            // Each asks as soon as it is open: asked one after another once
            // all are open, the last would meet the head deadline on a
            // loaded machine before its turn.
            for (int i = 0; i < limits.maxConnections; ++i) {
                idle.push_back(std::make_unique<RawClient>(transport->port()));
                idle.back()->send(sessionless(auth()));
                RawResponse r = idle.back()->read();
                ASSERT_EQ(r.status, 400);
                ASSERT_FALSE(r.closed);
            }
        } else {
            idle = openConnections(transport->port(), limits.maxConnections);
        }
        waitForConnections(*transport, limits.maxConnections);
        ASSERT_EQ(transport->activeConnections(), limits.maxConnections);

        auto begin = std::chrono::steady_clock::now();
        RawClient newcomer(transport->port());
        newcomer.send(sessionless(auth()));
        EXPECT_EQ(newcomer.read(2).status, 400);
        EXPECT_GE(secondsSince(idleFrom), headDeadline);
        EXPECT_LT(secondsSince(begin), headDeadline + lateness);
        EXPECT_LE(transport->activeConnections(), limits.maxConnections);
        if (keptAlive) {
            int ended = 0;
            for (auto& c : idle) ended += c->endsWithin(0) ? 1 : 0;
            EXPECT_EQ(ended, 1) << "one made room, the rest wait on the idle timeout";
        }
    }
}

// Among idle connections the one idle longest makes room; one that has sent
// part of a request is never closed, however long ago its last byte came.
TEST_F(HTTPTransport, AtTheCapTheLongestIdleMakesRoomAndAPartRequestStays) {
    MCPHTTPTransport::Limits limits;
    limits.maxConnections = 3;
    limits.firstHeadTimeout = headDeadline;
    start(limits);
    RawClient first(transport->port()), second(transport->port()), third(transport->port());
    for (RawClient* c : {&first, &second, &third}) {
        c->send(sessionless(auth()));
        ASSERT_EQ(c->read().status, 400);
    }
    std::string request = sessionless(auth());
    first.send(request.substr(0, 20)); // `first` idled longest, but now owes the rest of a request
    std::this_thread::sleep_for(std::chrono::duration<double>(headDeadline * 1.5));

    std::vector<std::unique_ptr<RawClient>> newcomers; // kept open, so each takes a place
    for (RawClient* evicted : {&second, &third}) {
        newcomers.push_back(std::make_unique<RawClient>(transport->port()));
        newcomers.back()->send(sessionless(auth()));
        EXPECT_EQ(newcomers.back()->read(2).status, 400);
        EXPECT_TRUE(evicted->endsWithin(1));
    }
    EXPECT_FALSE(first.endsWithin(0));
    first.send(request.substr(20));
    EXPECT_EQ(first.read(2).status, 400);
}

// Connections owed an answer keep their places however long it takes: a
// newcomer waits the head deadline for a place and is then refused with 503,
// Retry-After and a JSON-RPC error; one that a freed place reaches in time
// is served; every waiting request is answered.
TEST_F(HTTPTransport, ConnectionsOwedAnAnswerStayAndANewcomerGets503) {
    MCPHTTPTransport::Limits limits;
    limits.firstHeadTimeout = headDeadline;
    start(limits);
    JSON init = JSON::object({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", JSON::object()}});
    std::string initialize = requestText("POST", auth(), init.text());
    // Nothing pumps yet, so none of them is answered.
    auto owed = openConnections(transport->port(), limits.maxConnections);
    for (auto& c : owed) c->send(initialize);
    waitForConnections(*transport, limits.maxConnections);

    auto begin = std::chrono::steady_clock::now();
    RawClient refused(transport->port());
    refused.send(sessionless(auth()));
    expectBusy(refused.read(2));
    double waited = secondsSince(begin);
    EXPECT_GE(waited, headDeadline * 0.9);
    EXPECT_LT(waited, headDeadline + lateness);

    RawClient served(transport->port());
    served.send(sessionless(auth()));
    // One pump answers the owed requests, and each answer frees its place.
    std::this_thread::sleep_for(std::chrono::duration<double>(headDeadline / 3));
    server.pump();
    EXPECT_EQ(served.read(2).status, 400);
    for (auto& c : owed) {
        RawResponse r = c->read(2);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("mcp-session-id").size(), 32u);
    }
}

// Calls that come a while after their connections, more of them than the
// cap: every one is answered, as places free with each answer.
TEST_F(HTTPTransport, AHundredLateCallsAtTheCapAreAllAnswered) {
    MCPHTTPTransport::Limits limits;
    // Far past the calls' lateness: a loaded machine can take most of a
    // second to open the hundred connections, and a served one whose call
    // comes after the deadline is cut.
    limits.firstHeadTimeout = 3;
    start(limits);
    std::string session = "Mcp-Session-Id: " + initialize() + "\r\n";
    uint16_t port = transport->port();
    std::string extra = auth() + session;
    auto statuses = whilePumping(server, [&] {
        auto clients = openConnections(port, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (size_t i = 0; i < clients.size(); ++i) clients[i]->send(requestText("POST", extra, rpc(int(i), "ping").text()));
        std::vector<int> out;
        for (auto& c : clients) out.push_back(c->read(5).status);
        return out;
    });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 100);
}

// Far more silent connections than the cap hold places only for the head
// deadline: each is refused with 503 or cut at that deadline, a client behind
// them is answered or refused within it, and after it gets in at once.
TEST_F(HTTPTransport, TwoHundredSilentConnectionsHoldPlacesOnlyForTheHeadDeadline) {
    // A longer deadline than the others: the refusals below are made one
    // by one before it, and a loaded machine stretches each of them.
    constexpr double deadline = 2.0;
    MCPHTTPTransport::Limits limits;
    limits.firstHeadTimeout = deadline;
    start(limits);
    auto silent = openConnections(transport->port(), 2 * limits.maxConnections);
    waitForConnections(*transport, limits.maxConnections);
    // Past the served and the waiting ones, each newcomer is refused at once.
    // One at a time, so the listen queue never overflows into the kernel's
    // connect retries, which would delay a refusal by a second.
    double slowestRefusal = 0;
    for (int i = 0; i < 72; ++i) {
        auto connected = std::chrono::steady_clock::now();
        RawClient extra(transport->port());
        expectBusy(extra.read(deadline));
        slowestRefusal = std::max(slowestRefusal, secondsSince(connected));
    }
    EXPECT_LT(slowestRefusal, deadline * 0.5);

    auto begin = std::chrono::steady_clock::now();
    RawClient behind(transport->port());
    behind.send(sessionless(auth()));
    RawResponse r = behind.read(deadline + 1);
    EXPECT_TRUE(r.status == 400 || r.status == 503) << r.status;
    EXPECT_LT(secondsSince(begin), deadline + lateness);

    for (size_t i = 0; i < 2 * size_t(limits.maxConnections); ++i) {
        RawResponse answer = silent[i]->read(deadline * 2 + lateness);
        EXPECT_TRUE(answer.status == 503 || answer.status == 0) << "refused, or cut having sent nothing";
        EXPECT_TRUE(silent[i]->endsWithin(0.1));
    }
    // In at once: well inside the head deadline a waiting place would cost,
    // with the lateness a loaded machine adds to any round trip.
    begin = std::chrono::steady_clock::now();
    EXPECT_EQ(initialize().size(), 32u);
    EXPECT_LT(secondsSince(begin), lateness);
}

// A connection must finish its first request head soon after the accept; a
// served one then waits for its next request on the idle rule.
TEST_F(HTTPTransport, AConnectionThatSendsNothingIsCutAtTheFirstHeadDeadline) {
    MCPHTTPTransport::Limits limits;
    limits.firstHeadTimeout = 0.2;
    start(limits);
    RawClient silent(transport->port());
    RawClient unfinished(transport->port());
    unfinished.send("POST /mcp HTTP/1.1\r\n");
    RawClient served(transport->port());
    served.send(sessionless(auth()));
    ASSERT_EQ(served.read().status, 400);
    EXPECT_TRUE(silent.endsWithin(1));
    EXPECT_TRUE(unfinished.endsWithin(1));
    EXPECT_FALSE(served.endsWithin(0.3));
    served.send(sessionless(auth()));
    EXPECT_EQ(served.read().status, 400);
}

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QUARN_TEST_SANITIZED 1
#endif
#endif

TEST_F(HTTPTransport, AcceptingSurvivesRunningOutOfDescriptors) {
#ifdef QUARN_TEST_SANITIZED
    // The sanitizer runtime opens descriptors for its own checks (memory
    // probes through a pipe), which then fail and report false errors.
    GTEST_SKIP() << "needs a build without AddressSanitizer and UBSan";
#endif
    // The client's socket exists before the limit drops; the server's accept
    // then fails with EMFILE until the limit is back.
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(transport->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::this_thread::sleep_for(std::chrono::milliseconds(120)); // a few failed accepts
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(connected, 0);
    std::string bytes = requestText("POST", auth(), rpc(1, "ping").text());
    RawResponse r = whilePumping(server, [&] {
        RawClient c(Socket{client});
        c.send(bytes);
        return c.read();
    });
    EXPECT_EQ(r.status, 400); // served: the transport asks for a session
    EXPECT_EQ(initialize().size(), 32u); // and the endpoint still serves
}

TEST_F(HTTPTransport, TakenPortsFallBackToAnyFreePortAndStopIsIdempotent) {
    Socket taken = Socket::listen(0);
    uint16_t port = taken.localPort();
    auto other = MCPHTTPTransport::start(server.inbox, port, 0, token);
    EXPECT_NE(other->port(), port);
    EXPECT_EQ(other->url(), "http://127.0.0.1:" + std::to_string(other->port()) + "/mcp");
    other->stop();
    other->stop();
    EXPECT_FALSE(RawClient(other->port()).connected());
    taken.close();
}

TEST(MCPHTTPTransportChecks, TokensAndCredentials) {
    std::string token = MCPHTTPTransport::makeToken();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(MCPHTTPTransport::isValid("bearer " + token, token));
    EXPECT_TRUE(MCPHTTPTransport::isValid("Bearer   " + token + " ", token));
    EXPECT_FALSE(MCPHTTPTransport::isValid("Bearer ", ""));
    EXPECT_FALSE(MCPHTTPTransport::isValid("Bearer x", "y"));
    EXPECT_FALSE(MCPHTTPTransport::isValid(token, token));
}
