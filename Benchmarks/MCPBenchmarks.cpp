// The MCP server's hot paths: a whole JSON-RPC round trip over loopback HTTP
// for a trivial tool, and the main thread's cost of one pump that answers 64
// queued requests.
#include "EngineMCP/MCPHTTPTransport.h"
#include "EngineMCP/MCPServer.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace quarn;

namespace {

class Echo : public MCPToolProvider {
public:
    std::vector<MCPTool> tools() const override {
        return {MCPTool{"echo", std::nullopt, "echo", JSON::object({{"type", "object"}})}};
    }
    MCPToolOutcome callTool(const std::string&, const JSON& arguments, MCPCallContext&) override {
        return MCPToolOutcome::result(MCPToolResult::success(arguments, "ok"));
    }
};

class Discard : public MCPOutput {
public:
    void send(const JSON&) override {}
};

JSON echoCall(int id) {
    return JSON::object({{"jsonrpc", "2.0"},
                         {"id", id},
                         {"method", "tools/call"},
                         {"params", JSON::object({{"name", "echo"}, {"arguments", JSON::object({{"n", id}})}})}});
}

} // namespace

// One keep-alive connection; the benchmark thread is both the client and the
// main thread that pumps the server when the request arrives.
static void BM_MCPHTTPRoundTrip(benchmark::State& state) {
    MCPServer server({"bench", std::nullopt, "1"});
    server.log = [](const std::string&) {};
    auto tools = std::make_shared<Echo>();
    server.tools = tools;
    std::string token = MCPHTTPTransport::makeToken();
    auto transport = MCPHTTPTransport::start(server.inbox, 0, 0, token);
    Socket client = *Socket::connectLoopback(transport->port());

    auto requestFor = [&](const std::string& session, const JSON& body) {
        std::string text = body.text();
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\nAccept: application/json\r\n" +
               (session.empty() ? std::string() : "Mcp-Session-Id: " + session + "\r\n") +
               "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    };
    std::string pending;
    auto readResponse = [&]() -> std::string {
        for (;;) {
            size_t head = pending.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t at = pending.find("Content-Length: ");
                size_t length = std::stoul(pending.substr(at + 16));
                if (pending.size() >= head + 4 + length) {
                    std::string response = pending.substr(0, head + 4 + length);
                    pending.erase(0, head + 4 + length);
                    return response;
                }
            }
            auto bytes = client.receive(65536, 5);
            if (bytes.empty()) return {};
            pending.append(bytes.begin(), bytes.end());
        }
    };
    auto exchange = [&](const std::string& request) {
        client.send(request);
        while (!server.inbox->wait(5)) {}
        server.pump();
        return readResponse();
    };

    std::string init = exchange(requestFor("", JSON::object({{"jsonrpc", "2.0"},
                                                             {"id", 0},
                                                             {"method", "initialize"},
                                                             {"params", JSON::object()}})));
    size_t at = init.find("Mcp-Session-Id: ");
    std::string session = init.substr(at + 16, 32);
    std::string request = requestFor(session, echoCall(1));
    for (auto _ : state) {
        std::string response = exchange(request);
        if (response.empty()) {
            state.SkipWithError("the connection ended");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    client.close();
    transport->stop();
}
BENCHMARK(BM_MCPHTTPRoundTrip)->UseRealTime();

// The main thread's share: one pump that takes 64 queued tool calls and
// answers each (posting happens outside the timed part).
static void BM_MCPPump64QueuedRequests(benchmark::State& state) {
    MCPServer server({"bench", std::nullopt, "1"});
    server.log = [](const std::string&) {};
    auto tools = std::make_shared<Echo>();
    server.tools = tools;
    auto session = std::make_shared<MCPClientSession>(MCPClientSession::randomID());
    auto out = std::make_shared<Discard>();
    std::vector<JSON> calls;
    for (int i = 0; i < 64; ++i) calls.push_back(echoCall(i));
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& call : calls) server.inbox->post(MCPEvent::messages({call}, session, out));
        state.ResumeTiming();
        server.pump();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_MCPPump64QueuedRequests);
