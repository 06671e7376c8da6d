#pragma once
// A small tool set for exercising the MCP server: one tool that answers at
// once, one that answers from a later pump with progress, one that waits
// until it is cancelled, and one that fails.
#include "EngineMCP/MCPCallContext.h"
#include "EngineMCP/MCPProtocol.h"

#include <atomic>
#include <memory>

namespace quarn::mcptest {

class TestTools : public MCPToolProvider {
public:
    /// Calls of "mcp.wait" started so far (tests read it from client threads).
    std::atomic<int> waitCallsStarted{0};

    std::vector<MCPTool> tools() const override {
        MCPTool echo{"mcp.echo", "Echo", "Answers with its text at once.",
                     JSON::object({{"type", "object"},
                                   {"properties", JSON::object({{"text", JSON::object({{"type", "string"}})}})},
                                   {"required", JSON::array({"text"})}}),
                     JSON::object({{"type", "object"},
                                   {"properties", JSON::object({{"text", JSON::object({{"type", "string"}})}})},
                                   {"required", JSON::array({"text"})}}),
                     MCPToolAnnotations{.readOnlyHint = true, .idempotentHint = true, .openWorldHint = false}};
        MCPTool steps{"mcp.steps", std::nullopt,
                      "Counts pumps: answers after 'steps' further pumps, reporting progress on each.",
                      JSON::object({{"type", "object"},
                                    {"properties", JSON::object({{"steps", JSON::object({{"type", "integer"},
                                                                                          {"minimum", 0}})}})}}),
                      JSON::object({{"type", "object"},
                                    {"properties", JSON::object({{"pumps", JSON::object({{"type", "integer"}})}})},
                                    {"required", JSON::array({"pumps"})}}),
                      std::nullopt};
        MCPTool wait{"mcp.wait", std::nullopt, "Never answers; ends only when the client cancels it.",
                     JSON::object({{"type", "object"}, {"properties", JSON::object()}}), std::nullopt, std::nullopt};
        MCPTool fail{"mcp.fail", std::nullopt, "Always fails with the message 'broken on purpose'.",
                     JSON::object({{"type", "object"}, {"properties", JSON::object()}}), std::nullopt, std::nullopt};
        return {echo, steps, wait, fail};
    }

    MCPToolOutcome callTool(const std::string& name, const JSON& arguments, MCPCallContext&) override {
        if (name == "mcp.echo") {
            const JSON* text = arguments.find("text");
            if (!text || !text->isString()) return MCPToolOutcome::result(MCPToolResult::error("'text' must be a string"));
            return MCPToolOutcome::result(
                MCPToolResult::success(JSON::object({{"text", *text}}), *text->stringPointer()));
        }
        if (name == "mcp.steps") {
            int64_t total = 3;
            if (const JSON* s = arguments.find("steps"); s && s->intValue()) total = std::max<int64_t>(0, *s->intValue());
            auto polls = std::make_shared<int64_t>(0);
            return MCPToolOutcome::pending([total, polls](MCPCallContext& context) -> std::optional<MCPToolResult> {
                int64_t done = (*polls)++;
                if (done < total) {
                    context.progress(double(done + 1), double(total), "step " + std::to_string(done + 1));
                    return std::nullopt;
                }
                return MCPToolResult::success(JSON::object({{"pumps", done}}), "done after " + std::to_string(done) + " pumps");
            });
        }
        if (name == "mcp.wait") {
            ++waitCallsStarted;
            return MCPToolOutcome::pending([](MCPCallContext&) -> std::optional<MCPToolResult> { return std::nullopt; });
        }
        return MCPToolOutcome::result(MCPToolResult::error("broken on purpose"));
    }
};

} // namespace quarn::mcptest
