// A host that serves the test tool set over standard input and output, over
// loopback HTTP (writing mcp.json), or relays standard input to a running
// host named by an mcp.json.
//
//   MCPTestHost --stdio
//   MCPTestHost --http <port> --config <path to mcp.json> [--head-deadline <s>]
//                                   (ends at SIGTERM, SIGINT or the end of
//                                   standard input)
//   MCPTestHost --relay <path to mcp.json>
#include "EngineMCP/MCPConfigFile.h"
#include "EngineMCP/MCPHTTPTransport.h"
#include "EngineMCP/MCPServer.h"
#include "EngineMCP/MCPStdioRelay.h"
#include "EngineMCP/MCPStdioTransport.h"
#include "TestTools.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {
std::atomic<bool> stopRequested{false};
void requestStop(int) { stopRequested = true; }

int usage() {
    MCPServer::logToStandardError("usage: MCPTestHost --stdio | --http <port> --config <mcp.json> [--head-deadline <s>] | "
                                  "--relay <mcp.json>");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--relay" && argc == 3) {
        auto host = MCPStdioRelay::liveHost(argv[2], 5);
        if (!host) {
            MCPServer::logToStandardError("MCP: no running host answers for " + std::string(argv[2]));
            return 1;
        }
        return MCPStdioRelay::run(*host);
    }

    MCPServer server({"quarn-test-host", "Quarn test host", "1.0"}, "Tools for testing the MCP server.");
    auto tools = std::make_shared<mcptest::TestTools>();
    server.tools = tools;

    if (mode == "--stdio" && argc == 2) {
        auto transport = MCPStdioTransport::start(server.inbox);
        while (!transport->isClosed()) {
            server.inbox->wait(1.0 / 60);
            server.pump();
        }
        server.pump();
        return 0;
    }

    if (mode == "--http" && (argc == 5 || argc == 7) && std::strcmp(argv[3], "--config") == 0) {
        MCPHTTPTransport::Limits limits;
        if (argc == 7) {
            double seconds = std::strtod(argv[6], nullptr);
            if (std::strcmp(argv[5], "--head-deadline") != 0 || !(seconds > 0 && seconds <= 60)) return usage();
            limits.firstHeadTimeout = seconds;
        }
        std::signal(SIGTERM, requestStop);
        std::signal(SIGINT, requestStop);
        std::shared_ptr<MCPHTTPTransport> transport;
        try {
            transport = MCPHTTPTransport::start(server.inbox, uint16_t(std::stoi(argv[2])), 8,
                                                MCPHTTPTransport::makeToken(), limits);
            MCPConfigFile{transport->url(), transport->token(), int32_t(getpid()), "quarn-test-host"}.write(argv[4]);
        } catch (const std::exception& e) {
            MCPServer::logToStandardError(std::string("MCP: ") + e.what());
            return 1;
        }
        MCPServer::logToStandardError("MCP: Streamable HTTP on " + transport->url() + " (token in " + argv[4] + ")");
        while (!stopRequested) {
            server.inbox->wait(1.0 / 60);
            server.pump();
            pollfd in{0, POLLIN, 0};
            if (::poll(&in, 1, 0) > 0) {
                char byte;
                if (::read(0, &byte, 1) <= 0) break;
            }
        }
        transport->stop();
        return 0;
    }
    return usage();
}
