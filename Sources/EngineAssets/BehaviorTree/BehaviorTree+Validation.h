#pragma once
#include "EngineAssets/BehaviorTree/BehaviorTree.h"

#include <optional>
#include <string>

namespace quarn {

/// One problem of a tree asset. Validation only reports: a tree with issues
/// still imports, compiles and runs.
struct BehaviorTreeIssue {
    /// The node it concerns; none for the whole tree.
    std::optional<std::string> node;
    std::string message;

    BehaviorTreeIssue() = default;
    BehaviorTreeIssue(std::optional<std::string> node, std::string message)
        : node(std::move(node)), message(std::move(message)) {}

    /// "node '<id>': <message>", or the message alone.
    std::string description() const;
    bool operator==(const BehaviorTreeIssue&) const = default;
};

namespace BehaviorTreeValidation {

/// The message for a parameter value its description does not accept, or
/// none.
std::optional<std::string> problem(const JSONValue& value, const BehaviorParamSpec& spec);

} // namespace BehaviorTreeValidation

} // namespace quarn
