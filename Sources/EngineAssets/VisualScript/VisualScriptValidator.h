#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What is wrong with a visual-script graph, worded for its author. Nothing
// here throws or changes the graph: every problem becomes an issue and the
// checks go on.

namespace quarn {

/// One problem of a graph and the place it concerns.
struct VisualScriptIssue {
    enum class Severity : uint8_t { error, warning, info };

    Severity severity = Severity::error;
    /// The graph function whose body holds it; none in the event graph.
    std::optional<std::string> function{};
    std::optional<std::string> node{};
    std::optional<std::string> pin{};
    std::string message{};

    /// "function f, node n.p: message"; a pin without a node is left out.
    std::string description() const;

    bool operator==(const VisualScriptIssue&) const = default;
    /// {"severity", "function", "node", "pin", "message"}, the optional three
    /// only when present; reading needs "severity" and "message".
    void encode(Encoder& encoder) const;
    static VisualScriptIssue decode(Decoder& decoder);
};

template <>
struct EnumText<VisualScriptIssue::Severity> : EnumTextFromCases<VisualScriptIssue::Severity> {
    static constexpr std::array<VisualScriptIssue::Severity, 3> allCases{
        VisualScriptIssue::Severity::error, VisualScriptIssue::Severity::warning, VisualScriptIssue::Severity::info};
    static std::string_view name(VisualScriptIssue::Severity severity);
};

class VisualScriptValidator {
public:
    VisualScriptValidator() = delete;

    /// Ids, types, link texts and function names: the graph's own text only.
    /// Touches no registry, so any thread may call it.
    static std::vector<VisualScriptIssue> structuralIssues(const VisualScriptGraph& graph);
    /// Variables, then each body's nodes, links, wires, required inputs,
    /// reachability and data loops against the node registry. Main thread.
    static std::vector<VisualScriptIssue> nodeIssues(const VisualScriptGraph& graph);
    /// The structural issues, then the node issues. Main thread.
    static std::vector<VisualScriptIssue> validate(const VisualScriptGraph& graph);

private:
    static void bodyIssues(std::vector<VisualScriptIssue>& issues, const VisualScriptGraph& graph,
                           const std::vector<VisualScriptNode>& nodes, const std::vector<VisualScriptLink>& links,
                           const VisualScriptFunction* function);
};

} // namespace quarn
