#pragma once
// A tree view with its inner operations open to the tests, and a recorder of
// its callbacks in the order they ran.
#include "../Controls/ControlRig.h"

#include "EngineUI/Fields/TextField.h"
#include "EngineUI/Lists/TreeView.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

using NodePtr = std::shared_ptr<TreeNode>;

inline NodePtr node(std::string title, std::vector<NodePtr> children = {}, bool expanded = false) {
    return TreeNode::make(std::move(title), expanded, std::move(children));
}

class OpenTree : public TreeView {
public:
    OpenTree(NodeList roots, std::string name = "tree") : TreeView(std::move(roots), std::move(name)) {}
    using TreeView::anchor;
    using TreeView::disclosureHitRect;
    using TreeView::disclosureRect;
    using TreeView::drawRow;
    using TreeView::iconRect;
    using TreeView::isRowSelected;
    using TreeView::rowTooltip;
    using TreeView::selectAllVisible;
    using TreeView::selectRange;
    using TreeView::textRect;
    using TreeView::toggleSelection;

    /// What the rename would set up: the field shown over the node's title.
    void renameWithoutInput(const NodePtr& target) {
        if (!renameField_) {
            renameField_ = std::make_shared<TextField>("", "", "rename");
            addChild(renameField_);
        }
        renameField_->setText(target->title);
        renameField_->setHidden(false);
        renamingNode_ = target;
        layoutRenameField();
    }
    const std::shared_ptr<TextField>& renameField() const { return renameField_; }
    /// A drag of these nodes, as the pointer handling would hold it.
    void pretendDragging(const NodeList& nodes) {
        Drag d;
        d.nodes = nodes;
        for (const NodePtr& n : nodes) d.ids.insert(n);
        drag_ = std::move(d);
    }
};

/// "select <title|none>" and "change [a, b]" lines in call order.
struct TreeCalls {
    std::vector<std::string> log;
    void watch(TreeView& tree) {
        tree.setOnSelect([this](const NodePtr& n) { log.push_back("select " + (n ? n->title : std::string("none"))); });
        tree.setOnSelectionChange([this](const TreeView::NodeList& nodes) {
            std::string line = "change [";
            for (size_t i = 0; i < nodes.size(); ++i) line += (i ? ", " : "") + nodes[i]->title;
            log.push_back(line + "]");
        });
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

inline std::vector<std::string> titlesOf(const TreeView::NodeList& nodes) {
    std::vector<std::string> out;
    for (const NodePtr& n : nodes) out.push_back(n ? n->title : "null");
    return out;
}

/// A (open): A1, A2 (closed): A2x; B (open): B1, B2; C.
/// Rows: A, A1, A2, B, B1, B2, C; rows of 24 from y 12, content from x 12.
struct SevenRowForest {
    NodePtr a1 = node("A1"), a2x = node("A2x"), a2 = node("A2", {a2x});
    NodePtr a = node("A", {a1, a2}, true);
    NodePtr b1 = node("B1"), b2 = node("B2"), b = node("B", {b1, b2}, true);
    NodePtr c = node("C");
    TreeView::NodeList roots() const { return {a, b, c}; }
};

} // namespace quarn::test
