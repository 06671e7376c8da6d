#include "EngineAssets/BehaviorTree/BehaviorTree+Validation.h"

#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeIDs.h"
#include "EngineCore/Text/UTF8.h"

#include <unordered_map>

namespace quarn {

namespace {

template <class Range>
std::string joined(const Range& texts) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += ", ";
        out += text;
    }
    return out;
}

const std::string& allKindNames() {
    static const std::string names = [] {
        std::string out;
        for (BehaviorNodeKind kind : EnumText<BehaviorNodeKind>::allCases) {
            if (!out.empty()) out += ", ";
            out += name(kind);
        }
        return out;
    }();
    return names;
}

std::string paramNames(BehaviorNodeKind kind) {
    std::string out;
    for (const BehaviorParamSpec& spec : params(kind)) {
        if (!out.empty()) out += ", ";
        out += spec.name;
    }
    return out.empty() ? "none" : out;
}

bool isBooleanWord(const std::string& text) {
    if (text.size() > 16) return false;
    std::string lower = utf8::lowercased(text);
    for (const char* word : {"true", "yes", "on", "1", "false", "no", "off", "0"})
        if (lower == word) return true;
    return false;
}

void addParamIssues(std::vector<BehaviorTreeIssue>& issues, const BehaviorTree& tree, const BehaviorNode& node,
                    BehaviorNodeKind kind, const std::optional<std::set<std::string, std::less<>>>& customLeaves) {
    std::string kindName(name(kind));
    // The table's order is ascending key order.
    for (const auto& [key, value] : node.params) {
        if (const BehaviorParamSpec* spec = param(kind, key)) {
            if (std::optional<std::string> message = BehaviorTreeValidation::problem(value, *spec))
                issues.emplace_back(node.id, key + ": " + *message);
        } else if (kind != BehaviorNodeKind::custom) {
            // A custom node hands every other parameter to its leaf.
            issues.emplace_back(node.id,
                                "unknown parameter '" + key + "' for " + kindName + " (has " + paramNames(kind) + ")");
        }
    }
    switch (kind) {
    case BehaviorNodeKind::healthBelow: {
        std::string key = node.string("key");
        if (!tree.blackboard.count(key))
            issues.emplace_back(node.id, "the blackboard has no '" + key + "' (it reads as 0 until set)");
        break;
    }
    case BehaviorNodeKind::checkBlackboard:
    case BehaviorNodeKind::setBlackboard:
        if (node.string("key").empty()) issues.emplace_back(node.id, "needs `key`");
        break;
    case BehaviorNodeKind::patrol:
        if (node.string("key").empty()) {
            std::optional<std::vector<vec3>> points = BehaviorJSON::points(node.value("points"));
            if (!points || points->empty())
                issues.emplace_back(node.id, "needs `points` (or a blackboard `key` holding them)");
        }
        break;
    case BehaviorNodeKind::playAnimation:
        if (node.string("animation").empty()) issues.emplace_back(node.id, "needs `animation`");
        break;
    case BehaviorNodeKind::custom: {
        std::string leaf = node.string("leaf");
        if (leaf.empty()) {
            issues.emplace_back(node.id, "a custom node needs `leaf` (a name registered with BehaviorTreeLeaves.register)");
        } else if (customLeaves && !customLeaves->count(leaf)) {
            issues.emplace_back(node.id, "no custom leaf '" + leaf +
                                             "' is registered (game code registers it with BehaviorTreeLeaves.register)");
        }
        break;
    }
    default: break;
    }
}

} // namespace

std::string BehaviorTreeIssue::description() const {
    if (node) return "node '" + *node + "': " + message;
    return message;
}

std::optional<std::string> BehaviorTreeValidation::problem(const JSONValue& value, const BehaviorParamSpec& spec) {
    switch (spec.type) {
    case BehaviorParamType::number:
        if (BehaviorJSON::number(value)) return std::nullopt;
        return "expected a number";
    case BehaviorParamType::bool_: {
        const std::string* s = value.asString();
        if (value.isBool() || value.isInt() || (s && isBooleanWord(*s))) return std::nullopt;
        return "expected true or false";
    }
    case BehaviorParamType::text: return std::nullopt;
    case BehaviorParamType::vector:
        if (BehaviorJSON::vector(value)) return std::nullopt;
        return "expected [x, y, z]";
    case BehaviorParamType::points:
        if (BehaviorJSON::points(value)) return std::nullopt;
        return "expected [[x, y, z], ...]";
    case BehaviorParamType::key:
        if (value.isString()) return std::nullopt;
        return "expected a blackboard key name";
    case BehaviorParamType::choice: {
        const std::string* s = value.asString();
        if (!s) return "expected one of " + joined(spec.options);
        for (const std::string& option : spec.options)
            if (option == *s) return std::nullopt;
        return "'" + *s + "' is not one of " + joined(spec.options);
    }
    }
    return std::nullopt;
}

std::vector<BehaviorTreeIssue> BehaviorTree::validate(
    const std::optional<std::set<std::string, std::less<>>>& customLeaves) const {
    std::vector<BehaviorTreeIssue> issues;
    if (nodes.empty()) {
        issues.emplace_back(std::nullopt, "the tree has no nodes");
        return issues;
    }
    BehaviorTreeIDs ids(nodes);

    // Ids.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const BehaviorNode& n = nodes[i];
        if (n.id.empty()) issues.emplace_back(std::nullopt, "a " + n.type + " node has no id");
        else if (*ids.index(n.id) != i) issues.emplace_back(n.id, "the id is used more than once");
    }

    // Root.
    if (!root.empty() && !ids.contains(root)) issues.emplace_back(std::nullopt, "root '" + root + "' is not a node");

    // Kinds, children, links and parameters. The parent table maps a child
    // id to the first node that listed it.
    std::optional<std::string> start = rootID();
    std::unordered_map<std::string_view, std::string_view> firstParent;
    for (const BehaviorNode& n : nodes) {
        std::optional<BehaviorNodeKind> kind = n.kind();
        if (!kind) {
            issues.emplace_back(n.id, "unknown type '" + n.type + "' (one of " + allKindNames() + ")");
            continue;
        }
        std::string kindName(name(*kind));
        switch (category(*kind)) {
        case BehaviorNodeCategory::composite:
            if (n.children.empty()) issues.emplace_back(n.id, "a " + kindName + " needs children");
            break;
        case BehaviorNodeCategory::decorator:
            if (n.children.size() != 1)
                issues.emplace_back(n.id, "a " + kindName + " needs exactly one child (has " +
                                              std::to_string(n.children.size()) + ")");
            break;
        default:
            if (!n.children.empty()) issues.emplace_back(n.id, "a " + kindName + " is a leaf; its children are ignored");
            break;
        }
        for (const std::string& child : n.children) {
            if (!ids.contains(child)) {
                issues.emplace_back(n.id, "no child node '" + child + "'");
                continue;
            }
            if (start && child == *start) issues.emplace_back(n.id, "lists the root '" + child + "' as a child");
            auto [entry, added] = firstParent.emplace(child, n.id);
            if (added) continue;
            if (entry->second == n.id) {
                issues.emplace_back(n.id, "lists '" + child + "' twice");
            } else {
                issues.emplace_back(child, "has two parents ('" + std::string(entry->second) + "' and '" + n.id +
                                               "'); only the first runs it");
            }
        }
        addParamIssues(issues, *this, n, *kind, customLeaves);
    }

    // Cycles and depth, depth-first from the root over an explicit stack;
    // ids are marked by their node's first position.
    std::vector<char> visited(nodes.size(), 0);
    std::vector<char> onPath(nodes.size(), 0);
    struct Frame {
        std::size_t node;
        std::size_t nextChild;
    };
    std::vector<Frame> path;
    auto visit = [&](std::string_view id) {
        std::optional<std::size_t> at = ids.index(id);
        if (!at) return;
        if (onPath[*at]) {
            issues.emplace_back(std::string(id), "is its own ancestor (a cycle)");
            return;
        }
        if (visited[*at]) return;
        visited[*at] = onPath[*at] = 1;
        path.push_back({*at, 0});
        // Only the first node past the limit on each path is named: all
        // below it are as deep.
        if (path.size() == maxLevels + 1)
            issues.emplace_back(std::string(id),
                                "is deeper than " + std::to_string(maxLevels) + " levels; it never runs");
    };
    if (start) visit(*start);
    while (!path.empty()) {
        Frame& top = path.back();
        const std::vector<std::string>& children = nodes[top.node].children;
        if (top.nextChild < children.size()) {
            visit(children[top.nextChild++]);
        } else {
            onPath[top.node] = 0;
            path.pop_back();
        }
    }

    // Reachability.
    for (const BehaviorNode& n : nodes)
        if (!n.id.empty() && !visited[*ids.index(n.id)])
            issues.emplace_back(n.id, "is not connected to the root, so it never runs");

    // Settings; not-a-number compares false and passes.
    if (speed < 0) issues.emplace_back(std::nullopt, "speed is negative");
    if (tickRate < 0) issues.emplace_back(std::nullopt, "tickRate is negative");
    return issues;
}

} // namespace quarn
