// Tree view drags on the CPU, each beside a reference in the same run:
// finding the drop target in a tree of 10,000 rows whose rows have 1,000
// siblings, beside `std::find` of the row's node among its siblings; and a
// drag's tick with the pointer resting, beside finding the target alone at
// the same point, with the heap allocations of a tick counted
// ("allocations", which must be 0). Each "ratio" counter is ours over its
// reference, the median of rounds timed alternately.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"
#include "EngineUI/Lists/TreeView.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace quarn;

namespace {

class DragBoard : public Widget {
public:
    DragBoard() : Widget("board") {}
    void layoutChildren() override {}
};

class BenchDragTree : public TreeView {
public:
    using TreeView::TreeView;
    using TreeView::tickDrag;
    void startDragging(const NodeList& nodes) {
        Drag d;
        d.nodes = nodes;
        for (const NodePointer& n : nodes) d.ids.insert(n);
        drag_ = std::move(d);
    }
};

struct DragScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<DragBoard> board = std::make_shared<DragBoard>();
    std::shared_ptr<BenchDragTree> tree;
    TreeView::NodeList dragged;
    TreeView::NodePointer pointed;
    Widget::Point point{150, 0};

    DragScene() {
        // Ten open roots of 999 children: 10,000 rows, 1,000 siblings each.
        TreeView::NodeList roots;
        for (int r = 0; r < 10; ++r) {
            auto root = TreeNode::make("Root " + std::to_string(r), true);
            for (int c = 0; c < 999; ++c) root->addChild(TreeNode::make("Node " + std::to_string(c)));
            roots.push_back(root);
        }
        tree = std::make_shared<BenchDragTree>(roots, "tree");
        context->setViewport({1600, 1200}, 1);
        context->root()->addChild(board);
        context->layoutIfNeeded();
        board->addChild(tree);
        tree->setRowHeight(24);
        tree->layout({0, 0, 300, 24 * 40 + 4});
        tree->scrollTo(24 * 5000);
        // Row 5000 is the fifth root; its 500th child is dragged before its
        // 20th, so the move test walks the whole sibling list.
        pointed = roots[5]->children()[19];
        dragged = {roots[5]->children()[499]};
        point = {150, 2 + 24 * 20 + 2};
        context->pointerMoved(point);
        tree->startDragging(dragged);
        tree->tickDrag();
    }
    void target() { benchmark::DoNotOptimize(tree->dropTarget(point, dragged)); }
    void find() {
        const auto& siblings = pointed->parent()->children();
        benchmark::DoNotOptimize(std::find(siblings.begin(), siblings.end(), pointed));
    }
};

DragScene& dragScene() {
    static DragScene scene;
    return scene;
}

void BM_TreeDropTargetAmongThousandSiblings(benchmark::State& state) {
    DragScene& scene = dragScene();
    if (!scene.tree->dropTarget(scene.point, scene.dragged)) state.SkipWithError("no target");
    for (auto _ : state) scene.target();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 1000, [&] { scene.target(); },
                                                       [&] { scene.find(); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 5;
}
BENCHMARK(BM_TreeDropTargetAmongThousandSiblings)->Unit(benchmark::kMicrosecond);

void BM_TreeDragTickResting(benchmark::State& state) {
    DragScene& scene = dragScene();
    bench::runWithoutAllocating(state, [&] { scene.tree->tickDrag(); }, "allocations", "a resting tick allocated");
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 1000, [&] { scene.tree->tickDrag(); },
                                                       [&] { scene.target(); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_TreeDragTickResting)->Unit(benchmark::kMicrosecond);

} // namespace
