// The game tool set over standard input and output, driving a stand-in
// game whose frames come at a fixed, slow pace (as on a software renderer)
// and whose window holds the pointer at (640, 360).
//
//   MCPGameTestHost [--frame-seconds <s>] [--step-deadline <s>]
#include "Engine/GameMCP.h"
#include "EngineMCP/MCPServer.h"
#include "Support/FakeGameHost.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace quarn;

int main(int argc, char** argv) {
    double frameSeconds = 0.05;
    std::shared_ptr<GameMCP> mcp = GameMCP::make();
    for (int i = 1; i + 1 < argc; i += 2) {
        double value = std::strtod(argv[i + 1], nullptr);
        if (std::strcmp(argv[i], "--frame-seconds") == 0 && value > 0) {
            frameSeconds = value;
        } else if (std::strcmp(argv[i], "--step-deadline") == 0 && value > 0) {
            mcp->stepDeadline = value;
        } else {
            MCPServer::logToStandardError("usage: MCPGameTestHost [--frame-seconds <s>] [--step-deadline <s>]");
            return 2;
        }
    }
    test::FakeGameHost host;
    host.windowPointer = vec2(640, 360);
    mcp->setHost(&host);
    mcp->start(EngineMCPMode::stdio());
    auto next = std::chrono::steady_clock::now();
    while (!mcp->stdioClientDisconnected()) {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(frameSeconds));
        std::this_thread::sleep_until(next);
        host.frame(mcp.get(), frameSeconds);
    }
    mcp->setHost(nullptr);
    return 0;
}
