#include "EngineRendering/BehaviorTree/CompiledBehaviorTree.h"

#include "EngineAssets/BehaviorTree/BehaviorTreeIDs.h"

namespace quarn {

namespace {
constexpr int64_t notCompiled = -1;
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

    // Gives the node of the id the next index; none when it was compiled
    // already (a second parent or a cycle) or no node has the id.
    auto enter = [&](std::string_view id) -> std::optional<int64_t> {
        std::optional<std::size_t> position = ids.index(id);
        if (!position || compiledAt[*position] != notCompiled) return std::nullopt;
        int64_t index = int64_t(order_.size());
        compiledAt[*position] = index;
        order_.push_back(*position);
        kinds_.push_back(nodes[*position].kind());
        children_.emplace_back();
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
}

} // namespace quarn
