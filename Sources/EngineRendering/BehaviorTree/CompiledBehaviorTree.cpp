#include "EngineRendering/BehaviorTree/CompiledBehaviorTree.h"

#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeIDs.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/FloatToInteger.h"

#include <cmath>

namespace quarn {

namespace {

constexpr int64_t notCompiled = -1;

using K = BehaviorNodeKind;

// Leaves that write nothing to their record while they run.
constexpr bool keepsNothing(K kind) {
    switch (kind) {
    case K::healthBelow:
    case K::checkBlackboard:
    case K::setBlackboard:
    case K::canSeeTarget:
    case K::withinRange:
    case K::moveTo:
    case K::chase:
    case K::flee:
    case K::attack: return true;
    default: return false;
    }
}

// The node's own parameter, else the kind's default, else null, as
// BehaviorNode::value reads it, without decoding the kind again.
const JSONValue& valueOf(const BehaviorNode& node, K kind, std::string_view name) {
    static const JSONValue null;
    if (auto it = node.params.find(std::string(name)); it != node.params.end()) return it->second;
    if (const BehaviorParamSpec* spec = param(kind, name)) return spec->defaultValue;
    return null;
}

double numberOf(const BehaviorNode& node, K kind, std::string_view name) {
    return BehaviorJSON::number(valueOf(node, kind, name)).value_or(0);
}

bool booleanOf(const BehaviorNode& node, K kind, std::string_view name) {
    return BehaviorJSON::boolean(valueOf(node, kind, name)).value_or(false);
}

std::string_view textOf(const BehaviorNode& node, K kind, std::string_view name) {
    const std::string* s = valueOf(node, kind, name).asString();
    return s ? std::string_view(*s) : std::string_view();
}

CompiledBehaviorTree::Settings decode(const BehaviorNode& node, K kind) {
    CompiledBehaviorTree::Settings s;
    switch (kind) {
    case K::sequence:
    case K::selector: s.memory = booleanOf(node, kind, "memory"); break;
    case K::parallel:
        s.succeedOnOne = textOf(node, kind, "succeedOn") == "one";
        s.failOnAll = textOf(node, kind, "failOn") == "all";
        break;
    case K::repeat: {
        s.untilFailure = booleanOf(node, kind, "untilFailure");
        // A count that is not finite or does not fit 64 bits counts as 0.
        const double count = numberOf(node, kind, "count");
        s.count = std::isfinite(count) ? floorToInt64(std::trunc(count)).value_or(0) : 0;
        break;
    }
    case K::cooldown: s.seconds = numberOf(node, kind, "seconds"); break;
    case K::wait:
        s.seconds = numberOf(node, kind, "seconds");
        s.randomness = numberOf(node, kind, "randomness");
        break;
    case K::healthBelow:
        s.key = textOf(node, kind, "key");
        s.value = numberOf(node, kind, "value");
        break;
    case K::checkBlackboard:
        s.key = textOf(node, kind, "key");
        s.op = textOf(node, kind, "op");
        s.operand = &valueOf(node, kind, "value");
        break;
    case K::setBlackboard:
        s.key = textOf(node, kind, "key");
        s.assigned = BehaviorValue::fromJSON(valueOf(node, kind, "value"));
        break;
    case K::custom: s.key = textOf(node, kind, "leaf"); break;
    case K::canSeeTarget:
        s.target = textOf(node, kind, "target");
        s.range = numberOf(node, kind, "range");
        s.fov = numberOf(node, kind, "fov");
        {
            const float half = float(s.fov) * pi / 360;
            s.fovLimit = half > pi ? -1.0f : std::cos(half);
        }
        s.eyeHeight = numberOf(node, kind, "eyeHeight");
        s.lineOfSight = booleanOf(node, kind, "lineOfSight");
        break;
    case K::withinRange:
        s.target = textOf(node, kind, "target");
        s.range = numberOf(node, kind, "range");
        break;
    case K::moveTo:
        s.key = textOf(node, kind, "key");
        s.position = BehaviorJSON::vector(valueOf(node, kind, "position")).value_or(vec3());
        s.speed = numberOf(node, kind, "speed");
        s.arrive = numberOf(node, kind, "arriveDistance");
        break;
    case K::patrol:
        s.key = textOf(node, kind, "key");
        s.points = BehaviorJSON::points(valueOf(node, kind, "points")).value_or(std::vector<vec3>());
        s.relative = booleanOf(node, kind, "relative");
        s.loop = booleanOf(node, kind, "loop");
        s.seconds = numberOf(node, kind, "wait");
        s.speed = numberOf(node, kind, "speed");
        s.arrive = numberOf(node, kind, "arriveDistance");
        break;
    case K::chase:
        s.target = textOf(node, kind, "target");
        s.speed = numberOf(node, kind, "speed");
        s.stopDistance = numberOf(node, kind, "stopDistance");
        s.giveUp = numberOf(node, kind, "giveUpDistance");
        break;
    case K::flee:
        s.target = textOf(node, kind, "target");
        s.speed = numberOf(node, kind, "speed");
        s.range = numberOf(node, kind, "safeDistance");
        break;
    case K::attack:
        s.target = textOf(node, kind, "target");
        s.range = numberOf(node, kind, "range");
        s.damage = numberOf(node, kind, "damage");
        s.seconds = numberOf(node, kind, "cooldown");
        s.key = textOf(node, kind, "key");
        s.animation = textOf(node, kind, "animation");
        break;
    case K::playAnimation:
        s.animation = textOf(node, kind, "animation");
        s.fade = numberOf(node, kind, "fade");
        s.seconds = numberOf(node, kind, "duration");
        break;
    default: break;
    }
    return s;
}

} // namespace

CompiledBehaviorTree::CompiledBehaviorTree(BehaviorTree tree) : tree_(std::move(tree)) {
    std::optional<std::string> rootID = tree_.rootID();
    if (!rootID) return;
    const std::vector<BehaviorNode>& nodes = tree_.nodes;
    // The first node of each id; a repeated id always means its first node,
    // so the compiled index can be kept per first position.
    BehaviorTreeIDs ids(nodes);
    std::vector<int64_t> compiledAt(nodes.size(), notCompiled);
    order_.reserve(nodes.size());
    kinds_.reserve(nodes.size());
    children_.reserve(nodes.size());
    settings_.reserve(nodes.size());

    // Gives the node of the id the next index; none when it was compiled
    // already (a second parent or a cycle) or no node has the id.
    auto enter = [&](std::string_view id) -> std::optional<int64_t> {
        std::optional<std::size_t> position = ids.index(id, order_.empty() ? 0 : order_.back() + 1);
        if (!position || compiledAt[*position] != notCompiled) return std::nullopt;
        int64_t index = int64_t(order_.size());
        compiledAt[*position] = index;
        order_.push_back(*position);
        const BehaviorNode& n = nodes[*position];
        kinds_.push_back(n.kind());
        children_.emplace_back();
        settings_.push_back(kinds_.back() ? decode(n, *kinds_.back()) : CompiledBehaviorTree::Settings());
        return index;
    };
    auto takesChildren = [&](int64_t index) {
        const std::optional<BehaviorNodeKind>& kind = kinds_[std::size_t(index)];
        return kind && !isLeaf(*kind);
    };

    // The recursive visit over an explicit stack: a frame is a compiled node
    // and the position of its next child id.
    struct Frame {
        int64_t index;
        std::size_t next;
    };
    std::vector<Frame> stack;
    root_ = enter(*rootID);
    if (!root_) return;
    if (takesChildren(*root_)) stack.push_back({*root_, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const std::vector<std::string>& childIDs = node(std::size_t(frame.index)).children;
        if (frame.next >= childIDs.size()) {
            stack.pop_back();
            continue;
        }
        const std::string& childID = childIDs[frame.next++];
        // The frame's node is at level stack.size(); its children one deeper.
        if (stack.size() + 1 > BehaviorTree::maxLevels) continue;
        int64_t parent = frame.index;
        std::optional<int64_t> child = enter(childID);
        if (!child) continue;
        children_[std::size_t(parent)].push_back(*child);
        if (takesChildren(*child)) stack.push_back({*child, 0});
    }
    // Children come after their parents, so a walk from the end sees every
    // child's subtree before its parent's.
    subtreeEnds_.resize(order_.size());
    for (std::size_t i = order_.size(); i-- > 0;)
        subtreeEnds_[i] = children_[i].empty() ? int64_t(i) + 1 : subtreeEnds_[std::size_t(children_[i].back())];
    // Made last: the records point into the finished lists.
    steps_.resize(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i)
        steps_[i] = {children_[i].data(), &settings_[i], children_[i].size(), kinds_[i],
                     kinds_[i] && keepsNothing(*kinds_[i])};
}

} // namespace quarn
