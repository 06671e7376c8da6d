/*
 * Drives an MCPServer in memory, on the test's own thread, and compares the JSON it sends with the
 * expected text or values. A test builds a Harness, makes sessions and posts batches to the
 * server's inbox; a batch is handled only when pump() runs, so the test decides which messages
 * share a pump. Answers and skips land in the RecordingOutput posted with the batch, while
 * broadcasts go to the output a session got through setNotifications. The negotiated version, the
 * client's name and its subscriptions belong to the session, so requests that reuse one build on
 * what earlier requests left there.
 */
#include "EngineMCP/MCPServer.h"
#include "TestTools.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// Collects what the server sends on one channel, skips included.
class RecordingOutput : public MCPOutput {
public:
    // In the order of sending; tests index into it, so a change in that order fails them.
    std::vector<JSON> sent;
    // A skip stands for a request that gets no message, such as a cancelled one. It settles the
    // request just as a reply would, so the tests add the two up.
    int skips = 0;
    void send(const JSON& message) override { sent.push_back(message); }
    void skip() override { ++skips; }
};

class ResourceSource : public MCPResourceProvider {
public:
    // The two nullopt fields must be absent from the listing, not null; the resources test
    // compares its exact text.
    std::vector<MCPResource> resources() const override { return {{"mem://a", "a", std::nullopt, std::nullopt, "text/plain"}}; }
    std::vector<MCPResourceTemplate> resourceTemplates() const override { MCPResourceTemplate t;
        t.uriTemplate = "mem://{name}";
        t.name = "any";
        return {t}; }
    std::optional<std::vector<MCPResourceContents>> readResource(const std::string& uri) override {
        if (uri == "mem://a") return std::vector<MCPResourceContents>{{"mem://a", "text/plain", "hello"}};
        return std::nullopt;
    }
};

struct Harness {
    // Declared first, so it exists before the constructor hands it the tools and the log.
    MCPServer server{{"test", std::nullopt, "1"}};
    std::shared_ptr<mcptest::TestTools> tools = std::make_shared<mcptest::TestTools>();
    std::vector<std::string> logLines;

    Harness() {
        // This shared pointer is the owner: a test that resets `tools` leaves the server without a
        // tool provider.
        server.tools = tools;
        // The callback holds `this`, so a Harness has to stay where it was built; a copy's server
        // would log into the original's lines.
        server.log = [this](const std::string& line) { logLines.push_back(line); };
    }

    // The id is random unless a test needs to know it, as the one that checks the disconnect line
    // does. The server first hears of the session through a batch posted with it.
    std::shared_ptr<MCPClientSession> session(std::string id = MCPClientSession::randomID()) {
        return std::make_shared<MCPClientSession>(std::move(id));
    }

    // Posts one batch and pumps once; answers what came back on its channel.
    std::shared_ptr<RecordingOutput> send(const std::shared_ptr<MCPClientSession>& s, std::vector<JSON> messages) {
        // Each batch has an output of its own. The caller shares it with the server, so answers
        // that a pending call gives in later pumps still show up in the pointer returned here.
        auto out = std::make_shared<RecordingOutput>();
        server.inbox->post(MCPEvent::messages(std::move(messages), s, out));
        server.pump();
        return out;
    }
    JSON one(const std::shared_ptr<MCPClientSession>& s, JSON message) {
        auto out = send(s, {std::move(message)});
        // An EXPECT, because gtest's ASSERT can't be used in a function that returns a value. With
        // nothing sent the caller gets a default JSON.
        EXPECT_EQ(out->sent.size(), 1u) << "for one message";
        return out->sent.empty() ? JSON() : out->sent[0];
    }
};

// The id is any JSON, so that tests can send strings as well as numbers. `params` is always
// written, as an empty object if none are given.
JSON request(JSON id, const std::string& method, JSON params = JSON::object()) {
    return JSON::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}
JSON notification(const std::string& method, JSON params = JSON::object()) {
    return JSON::object({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}
// Pass nullptr as the id where the message had none that could be used: the error then carries
// "id": null.
JSON errorOf(JSON id, int code, const std::string& message) {
    return JSON::object({{"jsonrpc", "2.0"}, {"id", id}, {"error", JSON::object({{"code", code}, {"message", message}})}});
}
// The optional tells "no token" from a token of any JSON value. Without one, "_meta" is left out
// altogether, and the call then reports no progress.
JSON call(JSON id, const std::string& tool, JSON arguments = JSON::object(), std::optional<JSON> token = std::nullopt) {
    JSON params = JSON::object({{"name", tool}, {"arguments", arguments}});
    if (token) params.set("_meta", JSON::object({{"progressToken", *token}}));
    return request(id, "tools/call", params);
}

} // namespace

// All cases share one session, so each also shows that the bad messages before it left the server
// answering. A usable id is echoed even if the rest is wrong: id 4 with "jsonrpc": "1.0" gets an
// error for 4. An id of 1.5 or true can't be echoed, so that error carries null.
TEST(MCPServer, MalformedMessagesGetTheirErrorsAndServingGoesOn) {
    Harness h;
    auto s = h.session();
    struct Case {
        JSON message;
        JSON answer;
    } cases[] = {
        {JSON::array({1}), errorOf(nullptr, -32600, "Expected a JSON-RPC object")},
        {JSON(5), errorOf(nullptr, -32600, "Expected a JSON-RPC object")},
        {JSON::object({{"jsonrpc", "2.0"}, {"id", 1.5}, {"method", "ping"}}),
         errorOf(nullptr, -32600, "The id must be a string or an integer")},
        {JSON::object({{"jsonrpc", "2.0"}, {"id", true}, {"method", "ping"}}),
         errorOf(nullptr, -32600, "The id must be a string or an integer")},
        {JSON::object({{"jsonrpc", "1.0"}, {"id", 4}, {"method", "ping"}}),
         errorOf(4, -32600, "Expected \"jsonrpc\": \"2.0\"")},
        {JSON::object({{"id", 4}, {"method", "ping"}}), errorOf(4, -32600, "Expected \"jsonrpc\": \"2.0\"")},
        {JSON::object({{"jsonrpc", "2.0"}, {"id", 9}}), errorOf(9, -32600, "Invalid request")},
        {JSON::object({{"jsonrpc", "2.0"}, {"method", 3}}), errorOf(nullptr, -32600, "Invalid request")},
        {request(2, "prompts/list"), errorOf(2, -32601, "Method not found: prompts/list")},
        {request(2, "resources/read", JSON::object({{"uri", 5}})), errorOf(2, -32602, "Missing 'uri'")},
        {request(2, "resources/subscribe"), errorOf(2, -32602, "Missing 'uri'")},
        {request(3, "tools/call", JSON::object({{"name", 5}})), errorOf(3, -32602, "Missing tool 'name'")},
        {call(3, "nope"), errorOf(3, -32602, "Unknown tool: nope")},
        {request(3, "tools/call", JSON::object({{"name", "mcp.echo"}, {"arguments", JSON::array()}})),
         errorOf(3, -32602, "'arguments' must be an object")},
        {request("7", "ping"), JSON::object({{"jsonrpc", "2.0"}, {"id", "7"}, {"result", JSON::object()}})},
    };
    // one() also checks that exactly one message came back, so a case that is answered twice fails
    // here too.
    for (const auto& c : cases) EXPECT_EQ(h.one(s, c.message), c.answer) << c.message.text();

    // Client responses and notifications get nothing, even without "jsonrpc".
    auto quiet = h.send(s, {JSON::object({{"id", 1}, {"result", JSON::object()}}),
                            JSON::object({{"id", 2}, {"error", nullptr}}), JSON::object({{"method", "notifications/x"}})});
    EXPECT_TRUE(quiet->sent.empty());
    // Nothing was owed, so nothing may be skipped either; a stray skip would be counted as the
    // reply to some request.
    EXPECT_EQ(quiet->skips, 0);
}

// The transports count the replies they wait for by `expectsReply`; a
// message the server answers differently would hang or cut short its POST.
TEST(MCPServer, EveryMessageGetsExactlyTheRepliesItsTransportCounts) {
    Harness h;
    auto s = h.session();
    // Names id 3, which most of the cases use. For a case with another id or none it must change
    // nothing.
    JSON cancelThree = notification("notifications/cancelled", JSON::object({{"requestId", 3}}));
    struct Case {
        JSON message;
        bool owed;
    } cases[] = {
        {request(3, "ping"), true},
        {request(3, "tools/call", JSON::object({{"name", "nope"}})), true},
        {JSON::object({{"jsonrpc", "2.0"}, {"id", true}, {"method", "ping"}}), true},
        {JSON::object({{"jsonrpc", "2.0"}, {"id", 3}, {"method", 5}}), true},
        {JSON::object({{"jsonrpc", "2.0"}, {"id", 3}}), true},
        {JSON::object({{"jsonrpc", "2.0"}, {"result", 1}}), true},
        {JSON(5), true},
        {notification("notifications/initialized"), false},
        // Response-shaped: a method that is not a string beside a result or error.
        {JSON::object({{"jsonrpc", "2.0"}, {"id", 3}, {"method", 5}, {"result", 1}}), false},
        {JSON::object({{"jsonrpc", "2.0"}, {"id", 3}, {"method", JSON::array()}, {"error", 0}}), false},
        {JSON::object({{"jsonrpc", "2.0"}, {"id", 3}, {"result", JSON::object()}}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCPMessage::expectsReply(c.message), c.owed) << c.message.text();
        // Runs each case alone and then with the cancel behind it in the same batch. The ping with
        // id 3 gives one message and no skip the first time, no message and one skip the second:
        // one reply both times.
        for (bool withCancel : {false, true}) {
            std::vector<JSON> batch{c.message};
            if (withCancel) batch.push_back(cancelThree);
            auto out = h.send(s, batch);
            int replies = out->skips;
            // A message with a method is a notification from the server and settles no request, so
            // it is left out of the count.
            for (const auto& m : out->sent)
                if (!m.find("method")) ++replies;
            EXPECT_EQ(replies, c.owed ? 1 : 0) << c.message.text() << (withCancel ? " cancelled" : "");
        }
    }
}

// A client's name is its own text: it reaches the log escaped and cut, so it
// can't forge a second line or drive the terminal.
TEST(MCPServer, ClientNamesAreEscapedInTheLog) {
    Harness h;
    // Each part does its own harm if logged raw: the line feed starts a new line, the escape byte
    // begins a colour code, and the backslash would make a name that spells out \x0a look like an
    // escaped line feed.
    std::string forged = "agent\nMCP: Streamable HTTP on http://127.0.0.1:1/mcp\x1b[31m\\";
    std::string longName(500, 'n');
    for (const std::string& name : {forged, longName})
        h.one(h.session(), request(1, "initialize", JSON::object({{"clientInfo", JSON::object({{"name", name}})}})));
    // One line for each initialize, though the first name holds a line feed. The checks below
    // index into the list, hence ASSERT.
    ASSERT_EQ(h.logLines.size(), 2u);
    // The line feed turns into \x0a, the escape byte into \x1b and the backslash into \x5c. No
    // protocolVersion was asked for, so the latest one is logged.
    EXPECT_EQ(h.logLines[0], "MCP: agent\\x0aMCP: Streamable HTTP on http://127.0.0.1:1/mcp\\x1b[31m\\x5c connected "
                             "(protocol 2025-06-18)");
    // Of the 500 characters 200 remain, followed by three dots.
    EXPECT_EQ(h.logLines[1], "MCP: " + std::string(200, 'n') + "... connected (protocol 2025-06-18)");
    // Only the log line is escaped: the name itself is kept as sent.
    EXPECT_EQ(h.server.clientNames().front(), forged);
}

// Initializes one session again and again. Each time the version is negotiated anew, and what the
// session held before is dropped.
TEST(MCPServer, InitializeNegotiatesAndRestartsTheSession) {
    Harness h;
    h.server.instructions = "Read the tools.";
    auto s = h.session();
    // A version the server knows is granted as asked. An unknown one, or a number in place of a
    // string, gets the latest instead of an error.
    for (auto [asked, given] : {std::pair<JSON, std::string>{"2024-11-05", "2024-11-05"},
                                {"1999-01-01", "2025-06-18"},
                                {JSON(20250618), "2025-06-18"}}) {
        JSON answer = h.one(s, request(1, "initialize", JSON::object({{"protocolVersion", asked}})));
        EXPECT_EQ(answer.find("result")->find("protocolVersion")->stringValue(), given);
    }
    // find() points into the temporary that one() returns, so the result is copied out within the
    // same statement.
    JSON result = *h.one(s, request(1, "initialize",
                                    JSON::object({{"protocolVersion", "2025-03-26"},
                                                  {"clientInfo", JSON::object({{"name", "probe"}})}})))
                       .find("result");
    // text() writes keys in alphabetical order, so the expected strings are sorted whatever order
    // the objects were built in. Resources are announced although this test sets no resource
    // provider.
    EXPECT_EQ(result.find("capabilities")->text(),
              R"({"resources":{"listChanged":true,"subscribe":true},"tools":{"listChanged":true}})");
    // The server's second field is nullopt and is left out.
    EXPECT_EQ(result.find("serverInfo")->text(), R"({"name":"test","version":"1"})");
    EXPECT_EQ(result.find("instructions")->stringValue(), "Read the tools.");
    EXPECT_EQ(h.logLines.back(), "MCP: probe connected (protocol 2025-03-26)");
    // The first initialize in the loop sent no clientInfo, so the log falls back to "a client".
    EXPECT_EQ(h.logLines.front(), "MCP: a client connected (protocol 2024-11-05)");
    EXPECT_EQ(h.server.clientName(*s), "probe");

    h.one(s, request(2, "resources/subscribe", JSON::object({{"uri", "mem://a"}})));
    EXPECT_EQ(h.server.subscribedResources(), std::set<std::string>{"mem://a"});
    // The second initialize names no client, so both the subscription and the name "probe" have to
    // go.
    h.one(s, request(3, "initialize"));
    EXPECT_TRUE(h.server.subscribedResources().empty());
    EXPECT_FALSE(h.server.clientName(*s));
}

TEST(MCPServer, RequestsBeforeInitializeAreServedUnderTheLatestVersion) {
    Harness h;
    auto s = h.session();
    JSON answer = h.one(s, request(1, "tools/list"));
    // A reference into `answer`, which is why the answer is kept in a variable and not used as a
    // temporary.
    const auto& tools = *answer.find("result")->find("tools")->arrayValue();
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(tools[0].find("name")->stringValue(), "mcp.echo");
    EXPECT_TRUE(tools[0].find("outputSchema")); // a 2025-06-18 rendering
    // The first request is enough to count as a client, but a name comes only with initialize.
    EXPECT_EQ(h.server.clientCount(), 1u);
    EXPECT_TRUE(h.server.clientNames().empty());

    h.one(s, request(2, "initialize", JSON::object({{"protocolVersion", "2025-03-26"}})));
    JSON old = h.one(s, request(3, "tools/list"));
    // The same tool as before, but 2025-03-26 was negotiated, so its output schema must be left
    // out.
    EXPECT_FALSE((*old.find("result")->find("tools")->arrayValue())[0].find("outputSchema"));
}

TEST(MCPServer, ProviderThatWentAwayIsLikeNone) {
    Harness h;
    auto s = h.session();
    // Drops the last owner while the server still refers to the provider. Listing then gives an
    // empty array, and a call fails as for an unknown tool.
    h.tools.reset();
    EXPECT_EQ(h.one(s, request(1, "tools/list")).find("result")->text(), R"({"tools":[]})");
    EXPECT_EQ(h.one(s, call(2, "mcp.echo")), errorOf(2, -32602, "Unknown tool: mcp.echo"));
}

TEST(MCPServer, ResourcesAreListedReadAndSubscribed) {
    Harness h;
    auto s = h.session();
    // With no provider a listing is empty but still succeeds; only reading a URI is an error.
    EXPECT_EQ(h.one(s, request(1, "resources/list")).find("result")->text(), R"({"resources":[]})");
    JSON missing = h.one(s, request(2, "resources/read", JSON::object({{"uri", "mem://a"}})));
    EXPECT_EQ(missing.find("error")->text(), R"({"code":-32002,"data":{"uri":"mem://a"},"message":"Resource not found"})");

    auto source = std::make_shared<ResourceSource>();
    // Set after the session's first requests: the next listing must show it without a new
    // initialize.
    h.server.resources = source;
    EXPECT_EQ(h.one(s, request(1, "resources/list")).find("result")->text(),
              R"({"resources":[{"mimeType":"text/plain","name":"a","uri":"mem://a"}]})");
    EXPECT_EQ(h.one(s, request(1, "resources/templates/list")).find("result")->text(),
              R"({"resourceTemplates":[{"name":"any","uriTemplate":"mem://{name}"}]})");
    EXPECT_EQ(h.one(s, request(1, "resources/read", JSON::object({{"uri", "mem://a"}}))).find("result")->text(),
              R"({"contents":[{"mimeType":"text/plain","text":"hello","uri":"mem://a"}]})");
    EXPECT_EQ(h.one(s, request(1, "resources/read", JSON::object({{"uri", "mem://b"}}))).find("error")->find("code")->intValue(),
              -32002);

    auto listener = std::make_shared<RecordingOutput>();
    s->setNotifications(listener);
    auto other = h.session();
    h.one(s, request(1, "resources/subscribe", JSON::object({{"uri", "mem://a"}})));
    h.one(other, request(1, "resources/subscribe", JSON::object({{"uri", "mem://a"}}))); // no notification output
    // Of these two updates just the first has a subscriber with an output, so the listener gets
    // one message. The other session is subscribed too, but has nowhere to receive it and must be
    // passed over.
    h.server.resourceUpdated("mem://a");
    h.server.resourceUpdated("mem://b");
    ASSERT_EQ(listener->sent.size(), 1u);
    EXPECT_EQ(listener->sent[0].text(),
              R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"mem://a"}})");
    h.one(s, request(1, "resources/unsubscribe", JSON::object({{"uri", "mem://a"}})));
    // Never subscribed, but the request is still answered once, which one() checks.
    h.one(s, request(1, "resources/unsubscribe", JSON::object({{"uri", "mem://never"}})));
    h.server.resourceUpdated("mem://a");
    EXPECT_EQ(listener->sent.size(), 1u);
}

TEST(MCPServer, BroadcastsReachOnlySessionsWithANotificationOutput) {
    Harness h;
    auto listening = h.session();
    auto silent = h.session();
    auto listener = std::make_shared<RecordingOutput>();
    listening->setNotifications(listener);
    // The pings make both sessions known to the server before it broadcasts.
    h.one(listening, request(1, "ping"));
    h.one(silent, request(1, "ping"));
    // No pump follows, so both messages must be on the output by the time these calls return, in
    // the order of the calls.
    h.server.toolsChanged();
    h.server.resourcesChanged();
    ASSERT_EQ(listener->sent.size(), 2u);
    EXPECT_EQ(listener->sent[0].text(), R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
    EXPECT_EQ(listener->sent[1].find("method")->stringValue(), "notifications/resources/list_changed");
}

TEST(MCPServer, ToolCallsAnswerNowOrFromALaterPump) {
    Harness h;
    auto s = h.session();
    // mcp.echo answers in the pump that accepts it. Its text appears twice: as a content item and
    // as structured content.
    JSON echo = h.one(s, call(1, "mcp.echo", JSON::object({{"text", "hi"}})));
    EXPECT_EQ(echo.find("result")->text(),
              R"({"content":[{"text":"hi","type":"text"}],"isError":false,"structuredContent":{"text":"hi"}})");
    // A tool that fails gives a normal result with isError set. JSON-RPC errors are for calls that
    // reach no tool, such as one with an unknown name.
    JSON failed = h.one(s, call(2, "mcp.fail"));
    EXPECT_EQ(failed.find("result")->find("isError")->boolValue(), true);

    // Absent arguments reach the tool as an empty object: mcp.steps then
    // counts its default of 3 pumps. Its first poll runs in the accepting pump.
    auto out = h.send(s, {request(7, "tools/call", JSON::object({{"name", "mcp.steps"}}))});
    EXPECT_TRUE(out->sent.empty());
    EXPECT_TRUE(h.server.hasPendingCalls());
    h.server.pump();
    h.server.pump();
    EXPECT_TRUE(out->sent.empty());
    // send() has already pumped once, so this is the fourth pump, and it brings the answer for the
    // 3 counted ones.
    h.server.pump();
    ASSERT_EQ(out->sent.size(), 1u);
    EXPECT_EQ(out->sent[0].find("id")->intValue(), 7);
    EXPECT_EQ(out->sent[0].find("result")->find("structuredContent")->text(), R"({"pumps":3})");
    EXPECT_FALSE(h.server.hasPendingCalls());
}

TEST(MCPServer, ProgressIsStrictlyIncreasingAndVersionGated) {
    // Builds the call context directly, without a server, so that version and token can be chosen
    // freely. Returns whatever reached the output.
    auto progressOf = [](const char* version, std::optional<JSON> token, std::vector<double> values) {
        auto out = std::make_shared<RecordingOutput>();
        MCPCallContext context(1, token, std::make_shared<MCPClientSession>("s"), out, version);
        for (double v : values) context.progress(v, 4.0, "working");
        return out->sent;
    };
    // 0.1 goes out, the second 0.1 and 0.05 are not above it, NaN is dropped and 0.5 goes out: two
    // messages from five calls. NaN compares false with everything, so a check that only drops
    // values <= the last one would let it through.
    auto sent = progressOf("2025-06-18", JSON("abc"), {0.1, 0.1, 0.05, std::nan(""), 0.5});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text(),
              R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"working","progress":0.1,"progressToken":"abc","total":4}})");
    EXPECT_EQ(sent[1].find("params")->find("progress")->doubleValue(), 0.5);
    // The token keeps its JSON type, here an integer. The value 0 is sent as well, so the mark the
    // first value is compared with must lie below 0.
    EXPECT_EQ(progressOf("2025-06-18", JSON(7), {0}).at(0).find("params")->find("progressToken")->intValue(), 7);
    // Without a token the client didn't ask for progress, and nothing is sent.
    EXPECT_TRUE(progressOf("2025-06-18", std::nullopt, {1, 2}).empty());
    // Under 2024-11-05 just the message text is dropped; the progress itself still goes out.
    EXPECT_FALSE(progressOf("2024-11-05", JSON(1), {1}).at(0).find("params")->find("message"));
    EXPECT_TRUE(progressOf("2025-03-26", JSON(1), {1}).at(0).find("params")->find("message"));
}

TEST(MCPServer, PendingProgressAndResultShareTheCallsChannel) {
    Harness h;
    auto s = h.session();
    auto out = h.send(s, {call(5, "mcp.steps", JSON::object({{"steps", 2}}), JSON("tok"))});
    h.server.pump();
    h.server.pump();
    // Three pumps in all, counting the one in send(): two progress messages, then the result. The
    // result must come last, because with it the request is settled for the transport.
    ASSERT_EQ(out->sent.size(), 3u);
    EXPECT_EQ(out->sent[0].find("method")->stringValue(), "notifications/progress");
    EXPECT_EQ(out->sent[1].find("params")->find("progress")->doubleValue(), 2.0);
    EXPECT_EQ(out->sent[2].find("id")->intValue(), 5);
}

TEST(MCPServer, CancellationInTheSamePumpSkipsTheRequestInEitherOrder) {
    Harness h;
    auto a = h.session();
    JSON cancel = notification("notifications/cancelled", JSON::object({{"requestId", 3}}));
    for (bool cancelFirst : {false, true}) {
        // mcp.echo answers in the pump that accepts it, so with the call in front the server must
        // find the cancel before that answer goes out. With the cancel in front there is no call
        // yet that it could stop.
        auto out = cancelFirst ? h.send(a, {cancel, call(3, "mcp.echo", JSON::object({{"text", "x"}}))})
                               : h.send(a, {call(3, "mcp.echo", JSON::object({{"text", "x"}})), cancel});
        EXPECT_TRUE(out->sent.empty());
        EXPECT_EQ(out->skips, 1);
    }
    // Another session's cancellation of the same id does not touch it.
    auto b = h.session();
    auto outA = std::make_shared<RecordingOutput>();
    auto outB = std::make_shared<RecordingOutput>();
    // Posted by hand, because h.send() would pump between the two. Both events must meet in one
    // pump for the test to show that ids are told apart by session.
    h.server.inbox->post(MCPEvent::messages({call(3, "mcp.echo", JSON::object({{"text", "x"}}))}, a, outA));
    h.server.inbox->post(MCPEvent::messages({cancel}, b, outB));
    h.server.pump();
    EXPECT_EQ(outA->sent.size(), 1u);
    EXPECT_EQ(outA->skips, 0);
}

TEST(MCPServer, CancellingAPendingCallSkipsItAtTheNextPoll) {
    Harness h;
    auto s = h.session();
    // mcp.wait doesn't finish by itself in these pumps, so the cancel is what ends it.
    auto out = h.send(s, {call(4, "mcp.wait")});
    h.server.pump();
    EXPECT_TRUE(h.server.hasPendingCalls());
    // 4.0 equals 4 by JSON equality; the cancel names the call.
    auto quiet = h.send(s, {notification("notifications/cancelled", JSON::object({{"requestId", 4.0}}))});
    EXPECT_TRUE(quiet->sent.empty());
    // The skip goes to the channel of the call, not to the one that brought the cancel, since the
    // call's transport is the one still waiting.
    EXPECT_EQ(out->skips, 1);
    EXPECT_TRUE(out->sent.empty());
    EXPECT_FALSE(h.server.hasPendingCalls());
}

TEST(MCPServer, ClosedSessionDropsItsStateAndReleasesItsPendingCalls) {
    Harness h;
    // A fixed id, because the disconnect line shows its first eight characters.
    auto s = h.session("0123456789abcdef0123456789abcdef");
    auto other = h.session();
    auto out = h.send(s, {call(1, "mcp.wait")});
    // The same request id on purpose: closing one session must release pending calls by session,
    // not by id alone.
    auto otherOut = h.send(other, {call(1, "mcp.wait")});
    h.one(s, request(2, "initialize", JSON::object({{"clientInfo", JSON::object({{"name", "gone"}})}})));
    EXPECT_EQ(h.server.clientCount(), 2u);

    // Closing travels through the inbox like any batch, so it takes effect at the next pump.
    h.server.inbox->post(MCPEvent::closed(s));
    h.server.pump();
    EXPECT_EQ(h.logLines.back(), "MCP: client 01234567 disconnected");
    EXPECT_EQ(h.server.clientCount(), 1u);
    EXPECT_TRUE(h.server.clientNames().empty());
    EXPECT_EQ(out->skips, 1); // the transport's wait on it can end
    EXPECT_EQ(otherOut->skips, 0);
    EXPECT_TRUE(h.server.hasPendingCalls()); // the other session's call stays
}

TEST(MCPServer, MemoryConnectionRoundTrip) {
    Harness h;
    std::vector<JSON> seen;
    // The callback sees each message the output also stores; the test compares both lists.
    MCPMemoryConnection connection(h.server.inbox, [&](const JSON& m) { seen.push_back(m); });
    connection.send(request(1, "ping"));
    h.server.pump();
    auto taken = connection.output->take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(seen, taken);
    // Like a closed session, this needs one more pump before the server forgets the client.
    connection.close();
    h.server.pump();
    EXPECT_EQ(h.server.clientCount(), 0u);
}
