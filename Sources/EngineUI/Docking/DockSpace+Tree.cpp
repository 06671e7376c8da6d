/*
 * Edits the tree of docked groups and the list of floats. detach takes a panel out and may leave
 * an empty group behind, insert places a panel at a drop target, and normalize then clears up what
 * such edits leave. Nodes own their children through shared pointers and refer to their parent
 * weakly, so code that changes a child list must also set the parent link. Fractions run parallel
 * to the children and have to change along with them.
 */
#include "EngineUI/Containers/SplitView.h"
#include "EngineUI/Docking/DockSpace.h"

#include <algorithm>
#include <cmath>

namespace quarn {

std::string_view name(DockEdge edge) {
    switch (edge) {
    case DockEdge::left: return "left";
    case DockEdge::right: return "right";
    case DockEdge::top: return "top";
    case DockEdge::bottom: return "bottom";
    }
    return "left";
}

// Searches with name(), so the two directions cannot drift apart. The match is exact, and unknown
// text gives an empty result.
std::optional<DockEdge> dockEdgeFromName(std::string_view text) {
    for (DockEdge e : allDockEdges)
        if (name(e) == text) return e;
    return std::nullopt;
}

DockNode::DockNode(std::vector<std::string> panels, std::optional<std::string> active)
    : panels(std::move(panels)), active(std::move(active)) {
    // The parameters hide the members of the same name and have been moved from, so this-> is
    // needed to read the stored values.
    if (!this->active && !this->panels.empty()) this->active = this->panels.front();
}

std::shared_ptr<DockNode> DockNode::makeSplit(Axis axis, std::vector<std::shared_ptr<DockNode>> children,
                                              const std::vector<float>& fractions) {
    auto node = std::make_shared<DockNode>(std::vector<std::string>{});
    node->axis = axis;
    // Must come before the move on the next line, which would leave children without its count.
    node->fractions = SplitLayout::normalized(fractions, int64_t(children.size()));
    node->children = std::move(children);
    // Also re-points a child that had another parent. Callers that still need the old parent must
    // fetch it before this call.
    for (const auto& c : node->children) c->parent = node;
    return node;
}

// Leaves old's parent link alone. In insert, old has already become a child of the replacement,
// and clearing the link would break that. The replacement must not be null.
void DockNode::replace(const std::shared_ptr<DockNode>& old, const std::shared_ptr<DockNode>& replacement) {
    for (auto& c : children)
        if (c == old) {
            c = replacement;
            replacement->parent = weak_from_this();
            return;
        }
}

namespace {

std::shared_ptr<DockNode> dockGroupIn(const std::shared_ptr<DockNode>& node, std::string_view id) {
    if (!node) return nullptr;
    if (node->isGroup())
        return std::find(node->panels.begin(), node->panels.end(), id) != node->panels.end() ? node : nullptr;
    for (const auto& c : node->children)
        if (auto g = dockGroupIn(c, id)) return g;
    return nullptr;
}

float dockSanitizedFraction(float f) {
    // NaN has to go first: it fails the comparison below, and std::min would hand it back. Other
    // values end between 0.05 and 0.95, so 1.0 becomes 0.95 and leaves 0.05 for the other side.
    if (!std::isfinite(f)) f = 0.5f;
    if (f <= 0.05f) return 0.05f;
    return std::min(f, 0.95f);
}

// What remains of a node once empty groups go, one-child splits collapse and
// splits of one axis merge.
std::shared_ptr<DockNode> dockCleaned(const std::shared_ptr<DockNode>& node) {
    if (node->isGroup()) {
        if (node->panels.empty()) return nullptr;
        // Repairs an active id that is unset or no longer among the panels by taking the first
        // tab.
        if (!node->active || std::find(node->panels.begin(), node->panels.end(), *node->active) == node->panels.end())
            node->active = node->panels.front();
        return node;
    }
    // Passes the number of children along, because shares is indexed by child position below.
    const std::vector<float> shares = SplitLayout::normalized(node->fractions, int64_t(node->children.size()));
    std::vector<std::shared_ptr<DockNode>> kept;
    std::vector<float> keptShares;
    for (size_t i = 0; i < node->children.size(); ++i) {
        // Children are cleaned before their parent looks at them. A split that has just collapsed
        // or merged is therefore judged by its final form, and its fractions match its children.
        std::shared_ptr<DockNode> c = dockCleaned(node->children[i]);
        if (!c) continue;
        // A child split along the same axis is dissolved into this one, each share scaled by the
        // child's own. With shares 0.5 and 0.5, and a second child divided 0.4 to 0.6, the result
        // is 0.5, 0.2, 0.3.
        if (!c->isGroup() && c->axis == node->axis) {
            for (size_t k = 0; k < c->children.size(); ++k) {
                kept.push_back(c->children[k]);
                keptShares.push_back(shares[i] * c->fractions[k]);
            }
        } else {
            kept.push_back(std::move(c));
            keptShares.push_back(shares[i]);
        }
    }
    if (kept.empty()) return nullptr;
    // The survivor still points at the node it replaces. The caller corrects that, either in the
    // loop below one level up or in normalize for the root.
    if (kept.size() == 1) return kept.front();
    // Shares of dropped children are missing from keptShares, so the list is normalized again for
    // the new count.
    node->fractions = SplitLayout::normalized(keptShares, int64_t(kept.size()));
    node->children = std::move(kept);
    for (const auto& c : node->children) c->parent = node;
    return node;
}

} // namespace

std::shared_ptr<DockNode> DockSpace::group(std::string_view id) const {
    if (auto g = dockGroupIn(root_, id)) return g;
    for (const auto& f : floats_)
        if (std::find(f->group->panels.begin(), f->group->panels.end(), id) != f->group->panels.end()) return f->group;
    return nullptr;
}

bool DockSpace::isFloating(const DockNode& node) const {
    return std::any_of(floats_.begin(), floats_.end(), [&](const auto& f) { return f->group.get() == &node; });
}

void DockSpace::detach(std::string_view id) {
    std::shared_ptr<DockNode> g = group(id);
    if (!g) return;
    auto it = std::find(g->panels.begin(), g->panels.end(), id);
    // Taken before the erase, which invalidates the iterator. Afterwards the same index names the
    // tab that followed.
    const size_t i = size_t(it - g->panels.begin());
    const bool wasActive = g->active && *g->active == id;
    g->panels.erase(it);
    if (wasActive) {
        if (g->panels.empty()) g->active.reset();
        else g->active = g->panels[std::min(i, g->panels.size() - 1)];
    }
}

// Does not look for the id elsewhere, so a panel that is already placed has to be detached first,
// or it would be listed twice.
void DockSpace::insert(const std::string& id, const DockDropTarget& target, float fraction) {
    const float f = dockSanitizedFraction(fraction), r = 1 - f;
    if (const auto* t = std::get_if<DockDropTargets::Tab>(&target)) {
        DockNode& g = *t->group;
        // Any index is accepted: a negative one inserts at the front, and one past the end
        // appends.
        const int64_t k = std::clamp<int64_t>(t->index, 0, int64_t(g.panels.size()));
        g.panels.insert(g.panels.begin() + k, id);
        g.active = id;
        return;
    }
    if (const auto* t = std::get_if<DockDropTargets::Floating>(&target)) {
        floats_.push_back(std::make_shared<DockFloat>(DockFloat{t->frame, DockNode::makeGroup({id})}));
        return;
    }
    std::shared_ptr<DockNode> n = DockNode::makeGroup({id});
    if (const auto* t = std::get_if<DockDropTargets::Edge>(&target)) {
        const bool lead = isLeading(t->edge);
        if (!root_) {
            root_ = n;
        } else if (root_->isGroup() || root_->axis != axis(t->edge)) {
            root_ = lead ? DockNode::makeSplit(axis(t->edge), {n, root_}, {f, r})
                         : DockNode::makeSplit(axis(t->edge), {root_, n}, {r, f});
        } else {
            // The root already runs along this axis, so the panel joins as a first or last child
            // and the others shrink. Fractions 0.5 and 0.5 with f = 0.25 become 0.375 and 0.375
            // beside the new 0.25, and the sum is unchanged.
            for (float& x : root_->fractions) x *= r;
            root_->children.insert(lead ? root_->children.begin() : root_->children.end(), n);
            root_->fractions.insert(lead ? root_->fractions.begin() : root_->fractions.end(), f);
            n->parent = root_;
        }
        return;
    }
    const auto& t = std::get<DockDropTargets::Split>(target);
    const std::shared_ptr<DockNode>& g = t.group;
    const bool lead = isLeading(t.edge);
    std::shared_ptr<DockNode> p = g->parent.lock();
    // When the parent already divides along this axis the new group becomes a sibling, which
    // avoids a nested split that normalize would have to merge.
    if (p && p->axis == axis(t.edge)) {
        const size_t i = size_t(std::find(p->children.begin(), p->children.end(), g) - p->children.begin());
        if (i >= p->children.size()) return;
        // Makes the list as long as the children, so that the read at i and the inserts below stay
        // in range.
        p->fractions.resize(p->children.size(), 0);
        const float w = p->fractions[i];
        // Set before the insert, which may push the group to i + 1. Only its own share is divided:
        // 0.4 with f = 0.5 becomes 0.2 and 0.2, and the other siblings keep theirs.
        p->fractions[i] = w * r;
        const size_t at = lead ? i : i + 1;
        p->children.insert(p->children.begin() + int64_t(at), n);
        p->fractions.insert(p->fractions.begin() + int64_t(at), w * f);
        n->parent = p;
        return;
    }
    std::shared_ptr<DockNode> s = lead ? DockNode::makeSplit(axis(t.edge), {n, g}, {f, r})
                                       : DockNode::makeSplit(axis(t.edge), {g, n}, {r, f});
    if (p) {
        p->replace(g, s);
    } else {
        root_ = s;
        s->parent.reset();
    }
}

void DockSpace::normalize() {
    if (root_) root_ = dockCleaned(root_);
    // A root that came out of a collapsed split may still carry a link to it.
    if (root_) root_->parent.reset();
    // For floats the call serves to repair the active tab and to report emptiness; a group with
    // panels comes back as itself.
    std::erase_if(floats_, [](const std::shared_ptr<DockFloat>& f) { return !dockCleaned(f->group); });
    if (std::shared_ptr<DockNode> a = activeNode_.lock()) {
        // Climbs to the topmost ancestor to learn whether the active group is still in use. An
        // emptied group can keep its old parent link and so still reach the root, which is why its
        // panels are checked as well.
        std::shared_ptr<DockNode> top = a;
        while (std::shared_ptr<DockNode> up = top->parent.lock()) top = up;
        const bool placed = top == root_ || isFloating(*top);
        if (a->panels.empty() || !placed) activeNode_.reset();
    }
}

} // namespace quarn
