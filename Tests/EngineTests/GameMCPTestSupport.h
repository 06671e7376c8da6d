#pragma once
// Helpers for calling the game tools directly in tests, over the stand-in
// host of the shared test support.
#include "Engine/GameMCP.h"
#include "EngineMCP/MCPCallContext.h"
#include "Support/FakeGameHost.h"

#include <optional>
#include <variant>

namespace quarn::test {

/// A call context for tools called directly, without a client.
inline MCPCallContext testCallContext() { return MCPCallContext(JSON(1), std::nullopt, nullptr, nullptr, "2025-06-18"); }

/// The immediate result of a call; fails the test for a pending one.
inline MCPToolResult immediate(GameMCP& mcp, const std::string& name, const JSON& arguments = JSON::object()) {
    MCPCallContext context = testCallContext();
    MCPToolOutcome outcome = mcp.callTool(name, arguments, context);
    if (const auto* result = std::get_if<MCPToolResult>(&outcome.value)) return *result;
    return MCPToolResult::error("(pending)");
}

} // namespace quarn::test
