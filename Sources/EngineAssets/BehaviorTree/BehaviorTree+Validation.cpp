/*
 * Checks a behavior tree and returns its problems as a list of messages, without changing the tree
 * or stopping at the first problem. A first pass resolves ids and child links to node positions.
 * Later passes use those positions to check kinds, child counts, parents and parameters, then walk
 * from the root to find cycles, excess depth and unreachable nodes. Where an id is used twice, the
 * first node with it stands for all, as in the lookups of BehaviorTree. Parameter checks follow
 * the table of the node's kind.
 */
#include "EngineAssets/BehaviorTree/BehaviorTree+Validation.h"

#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineCore/Text/UTF8.h"

#include <unordered_map>

namespace quarn {

namespace {

// Puts ", " between the texts: the options "all" and "one" give "all, one".
template <class Range>
std::string joined(const Range& texts) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += ", ";
        out += text;
    }
    return out;
}

// The text is built on the first call and kept, since it is the same for every node with an
// unknown type.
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

// Kinds without parameters, such as invert and succeed, give "none" so the message still reads as
// a sentence.
std::string paramNames(BehaviorNodeKind kind) {
    std::string out;
    for (const BehaviorParamSpec& spec : params(kind)) {
        if (!out.empty()) out += ", ";
        out += spec.name;
    }
    return out.empty() ? "none" : out;
}

bool isBooleanWord(const std::string& text) {
    // The longest accepted word has five letters, so a long text is refused before a lowercase
    // copy of it is made.
    if (text.size() > 16) return false;
    std::string lower = utf8::lowercased(text);
    for (const char* word : {"true", "yes", "on", "1", "false", "no", "off", "0"})
        if (lower == word) return true;
    return false;
}

// First compares each parameter the node holds with the table of its kind, then makes the checks
// that one value alone can't decide, such as a required parameter that is absent. The kind is
// passed in because the caller has already resolved it from the type text.
void addParamIssues(std::vector<BehaviorTreeIssue>& issues, const BehaviorTree& tree, const BehaviorNode& node,
                    BehaviorNodeKind kind, const std::optional<std::set<std::string, std::less<>>>& customLeaves) {
    // The table's order is ascending key order.
    for (const auto& [key, value] : node.params) {
        if (const BehaviorParamSpec* spec = param(kind, key)) {
            if (std::optional<std::string> message = BehaviorTreeValidation::problem(value, *spec))
                issues.emplace_back(node.id, key + ": " + *message);
        } else if (kind != BehaviorNodeKind::custom) {
            // A custom node hands every other parameter to its leaf.
            issues.emplace_back(node.id,
                                "unknown parameter '" + key + "' for " + std::string(name(kind)) + " (has " + paramNames(kind) + ")");
        }
    }
    switch (kind) {
    case BehaviorNodeKind::healthBelow: {
        // A node without its own key gets the table's default here, so a plain healthBelow node is
        // checked for "health".
        std::string key = node.string("key");
        if (!tree.blackboard.count(key))
            issues.emplace_back(node.id, "the blackboard has no '" + key + "' (it reads as 0 until set)");
        break;
    }
    case BehaviorNodeKind::checkBlackboard:
    case BehaviorNodeKind::setBlackboard:
        // An absent key and a key that is not text both read as empty, so a number here gets this
        // message as well as the one about its type.
        if (node.string("key").empty()) issues.emplace_back(node.id, "needs `key`");
        break;
    case BehaviorNodeKind::patrol:
        // With a key the waypoints come from the blackboard, so the node's own points are not
        // required. Without one, absent points read as the default empty list and are reported
        // too.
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
        // Whether the leaf is registered is checked only when the caller passes the set of names;
        // without it, any non-empty name passes.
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

// Returns none for an accepted value. The message leaves out the parameter's name, which the
// caller puts in front.
std::optional<std::string> BehaviorTreeValidation::problem(const JSONValue& value, const BehaviorParamSpec& spec) {
    switch (spec.type) {
    case BehaviorParamType::number:
        if (BehaviorJSON::number(value)) return std::nullopt;
        return "expected a number";
    case BehaviorParamType::bool_: {
        // Any integer counts as a boolean, not only 0 and 1; a text must be one of the known
        // words, in any letter case.
        const std::string* s = value.asString();
        if (value.isBool() || value.isInt() || (s && isBooleanWord(*s))) return std::nullopt;
        return "expected true or false";
    }
    // Every value passes, because the table also uses this type for blackboard values, which may
    // be numbers, booleans, vectors or null.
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
        // A value that is not text gets the plain list of options, as there is no text to quote.
        if (!s) return "expected one of " + joined(spec.options);
        for (const std::string& option : spec.options)
            if (option == *s) return std::nullopt;
        return "'" + *s + "' is not one of " + joined(spec.options);
    }
    }
    return std::nullopt;
}

// Issues come out pass by pass, and within most passes in node order. An empty tree gives a single
// issue and skips the rest, which needs at least one node.
std::vector<BehaviorTreeIssue> BehaviorTree::validate(
    const std::optional<std::set<std::string, std::less<>>>& customLeaves) const {
    std::vector<BehaviorTreeIssue> issues;
    if (nodes.empty()) {
        issues.emplace_back(std::nullopt, "the tree has no nodes");
        return issues;
    }
    // Each node's position and the first position of its id; each child
    // resolved once to the first node with its id (npos for none).
    constexpr std::size_t none = std::size_t(-1);
    // The keys are views of the nodes' own id texts, so the nodes must stay unchanged while this
    // map is in use.
    std::unordered_map<std::string_view, std::size_t> firstByID;
    firstByID.reserve(nodes.size());
    std::vector<std::size_t> firstOf(nodes.size());
    std::vector<std::size_t> childStart(nodes.size() + 1, 0);
    // Running totals let one flat array hold all child links: child counts 2, 0, 3 give starts 0,
    // 2, 2, 5, and child c of node i is at childStart[i] + c.
    for (std::size_t i = 0; i < nodes.size(); ++i) childStart[i + 1] = childStart[i] + nodes[i].children.size();
    std::vector<std::size_t> childAt(childStart.back(), none);

    // Ids.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const BehaviorNode& n = nodes[i];
        // A repeated id does not replace the entry, so the map keeps the first position and the
        // later node records it in firstOf. The reachability check then treats that later node as
        // reached whenever the first one is.
        auto [entry, added] = firstByID.emplace(n.id, i);
        firstOf[i] = entry->second;
        // Nodes without an id get only this message, even when there are several of them.
        if (n.id.empty()) issues.emplace_back(std::nullopt, "a " + n.type + " node has no id");
        else if (!added) issues.emplace_back(n.id, "the id is used more than once");
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t c = 0; c < nodes[i].children.size(); ++c)
            if (auto it = firstByID.find(nodes[i].children[c]); it != firstByID.end())
                childAt[childStart[i] + c] = it->second;

    // Root.
    if (!root.empty() && !firstByID.count(root)) issues.emplace_back(std::nullopt, "root '" + root + "' is not a node");

    // Kinds, children, links and parameters. The parent table maps a child
    // (by its node) to the first node that listed it.
    std::optional<std::string> start = rootID();
    // Holds positions rather than ids, so a child's first parent is found without another lookup.
    std::vector<std::size_t> firstParent(nodes.size(), none);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const BehaviorNode& n = nodes[i];
        std::optional<BehaviorNodeKind> kind = n.kind();
        if (!kind) {
            issues.emplace_back(n.id, "unknown type '" + n.type + "' (one of " + allKindNames() + ")");
            // Without a kind there are no rules for children or parameters. The walk below still
            // follows this node's links, so its children are not called unreachable because of it.
            continue;
        }
        switch (category(*kind)) {
        case BehaviorNodeCategory::composite:
            if (n.children.empty()) issues.emplace_back(n.id, "a " + std::string(name(*kind)) + " needs children");
            break;
        case BehaviorNodeCategory::decorator:
            if (n.children.size() != 1)
                issues.emplace_back(n.id, "a " + std::string(name(*kind)) + " needs exactly one child (has " +
                                              std::to_string(n.children.size()) + ")");
            break;
        default:
            if (!n.children.empty())
                issues.emplace_back(n.id, "a " + std::string(name(*kind)) + " is a leaf; its children are ignored");
            break;
        }
        for (std::size_t c = 0; c < n.children.size(); ++c) {
            const std::string& child = n.children[c];
            std::size_t at = childAt[childStart[i] + c];
            if (at == none) {
                issues.emplace_back(n.id, "no child node '" + child + "'");
                continue;
            }
            // The start may be the node rootID picked, not only one named in the root field.
            if (start && child == *start) issues.emplace_back(n.id, "lists the root '" + child + "' as a child");
            std::size_t& parent = firstParent[at];
            if (parent == none) {
                // The first parent stays recorded: if a, b and c list the same child, the issues
                // for b and c both name a.
                parent = i;
            } else if (nodes[parent].id == n.id) {
                // Ids compare as texts: two nodes sharing an id are one parent.
                issues.emplace_back(n.id, "lists '" + child + "' twice");
            } else {
                issues.emplace_back(child, "has two parents ('" + nodes[parent].id + "' and '" + n.id +
                                               "'); only the first runs it");
            }
        }
        addParamIssues(issues, *this, n, *kind, customLeaves);
    }

    // Cycles and depth, depth-first from the root over an explicit stack;
    // ids are marked by their first node.
    std::vector<char> visited(nodes.size(), 0);
    // A visited mark alone can't tell a cycle from a shared child: a node with two parents is met
    // again after it has left the path, while an ancestor is still on it.
    std::vector<char> onPath(nodes.size(), 0);
    struct Frame {
        std::size_t node;
        std::size_t nextChild;
    };
    std::vector<Frame> path;
    auto visit = [&](std::size_t at) {
        // A link to no node has nothing to walk.
        if (at == none) return;
        if (onPath[at]) {
            issues.emplace_back(nodes[at].id, "is its own ancestor (a cycle)");
            return;
        }
        if (visited[at]) return;
        visited[at] = onPath[at] = 1;
        path.push_back({at, 0});
        // Only the first node past the limit on each path is named: all
        // below it are as deep.
        if (path.size() == maxLevels + 1)
            issues.emplace_back(nodes[at].id, "is deeper than " + std::to_string(maxLevels) + " levels; it never runs");
    };
    // The lookup can't fail, as rootID only returns the id of a node in the tree.
    if (start) visit(firstByID.at(*start));
    while (!path.empty()) {
        Frame& top = path.back();
        std::size_t count = nodes[top.node].children.size();
        if (top.nextChild < count) {
            // The counter moves on before visit runs, and top is not touched afterwards: visit may
            // push a frame, which can move the frames and leave the reference dangling.
            visit(childAt[childStart[top.node] + top.nextChild++]);
        } else {
            // Only the path mark is cleared; the visited mark stays, so each node is expanded once
            // however many parents list it.
            onPath[top.node] = 0;
            path.pop_back();
        }
    }

    // Reachability.
    for (const BehaviorNode& n : nodes)
        if (!n.id.empty() && !visited[firstOf[&n - nodes.data()]])
            issues.emplace_back(n.id, "is not connected to the root, so it never runs");

    // Settings; not-a-number compares false and passes.
    if (speed < 0) issues.emplace_back(std::nullopt, "speed is negative");
    // Zero is accepted for both settings.
    if (tickRate < 0) issues.emplace_back(std::nullopt, "tickRate is negative");
    return issues;
}

} // namespace quarn
