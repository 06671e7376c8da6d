// Tree views on the CPU draw list, each beside a reference in the same run:
// reloading a fully expanded tree of 10,000 nodes beside a plain pre-order
// walk pushing (node, depth) into a reserved vector, with the heap
// allocations of a reload of unchanged size counted ("allocations", which
// must be 0); and painting the 40 visible rows of that tree beside the same
// 40 titles in a list view, then of a tree of 100,000 nodes beside the tree
// of 10,000 (only visible rows may cost anything). Each "ratio" counter is
// ours over its reference, the median of rounds timed alternately.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"
#include "EngineUI/Lists/ListView.h"
#include "EngineUI/Lists/TreeView.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

class TreeBoard : public Widget {
public:
    TreeBoard() : Widget("board") {}
    void layoutChildren() override {}
};

/// Roots of ten children of ten children ..., every node open, until `count`.
TreeView::NodeList openForest(int64_t count) {
    TreeView::NodeList roots;
    std::vector<std::shared_ptr<TreeNode>> level;
    int64_t made = 0;
    while (made < count) {
        auto root = TreeNode::make("Node " + std::to_string(made++), true);
        roots.push_back(root);
        std::vector<std::shared_ptr<TreeNode>> frontier{root};
        while (!frontier.empty() && made < count) {
            std::vector<std::shared_ptr<TreeNode>> next;
            for (const auto& parent : frontier)
                for (int c = 0; c < 10 && made < count; ++c) {
                    auto child = TreeNode::make("Node " + std::to_string(made++), true);
                    parent->addChild(child);
                    next.push_back(child);
                }
            frontier = std::move(next);
        }
    }
    return roots;
}

/// The reference: the walk alone.
struct PlainWalk {
    std::vector<std::pair<std::shared_ptr<TreeNode>, int64_t>> out;
    std::vector<std::pair<const std::shared_ptr<TreeNode>*, int64_t>> stack;
    void run(const TreeView::NodeList& roots) {
        out.clear();
        stack.clear();
        for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({&*it, 0});
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            out.push_back({*node, depth});
            const auto& children = (*node)->children();
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({&*it, depth + 1});
        }
        benchmark::DoNotOptimize(out.data());
    }
};

constexpr float treeRowHeight = 24;
constexpr int visibleTreeRows = 40;

struct TreeScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<TreeBoard> board = std::make_shared<TreeBoard>();
    std::shared_ptr<TreeView> tree = std::make_shared<TreeView>(openForest(10000), "tree");
    std::shared_ptr<TreeView> huge = std::make_shared<TreeView>(openForest(100000), "huge");
    std::shared_ptr<ListView> list;
    UIDrawList drawList;
    PlainWalk walk;

    TreeScene() {
        context->setViewport({1600, 1200}, 1);
        context->root()->addChild(board);
        context->layoutIfNeeded();
        // The list shows the titles of the tree's first rows, at the same depth-free indent.
        std::vector<std::string> titles;
        for (const auto& n : tree->visibleNodes()) {
            titles.push_back(n->title);
            if (titles.size() == size_t(visibleTreeRows)) break;
        }
        list = std::make_shared<ListView>(titles, "list");
        const float height = treeRowHeight * visibleTreeRows + 4;
        for (auto [widget, x] : {std::pair<Widget*, float>{tree.get(), 0}, {huge.get(), 400}, {list.get(), 800}}) {
            board->addChild(widget->shared_from_this());
            widget->layout({x, 0, 300, height});
        }
        walk.out.reserve(10000);
        walk.run(tree->roots());
        tree->reloadData();
        paint(*tree);
        paint(*huge);
        paint(*list);
    }
    void paint(Widget& widget) {
        drawList.beginFrame(1600, 1200, 1);
        widget.paint(drawList, context->theme());
        benchmark::DoNotOptimize(drawList.vertices().data());
    }
};

TreeScene& treeScene() {
    static TreeScene scene;
    return scene;
}

void BM_ReloadTenThousandOpenNodes(benchmark::State& state) {
    TreeScene& scene = treeScene();
    bench::runWithoutAllocating(state, [&] { scene.tree->reloadData(); }, "allocations",
                                "a reload of unchanged size allocated");
    state.counters["rows"] = double(scene.tree->visibleNodes().size());
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 1, [&] { scene.tree->reloadData(); },
                                                       [&] { scene.walk.run(scene.tree->roots()); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_ReloadTenThousandOpenNodes)->Unit(benchmark::kMicrosecond);

void BM_PaintFortyTreeRows(benchmark::State& state) {
    TreeScene& scene = treeScene();
    for (auto _ : state) scene.paint(*scene.tree);
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 1, [&] { scene.paint(*scene.tree); },
                                                       [&] { scene.paint(*scene.list); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_PaintFortyTreeRows)->Unit(benchmark::kMicrosecond);

void BM_PaintHundredThousandNodeTree(benchmark::State& state) {
    TreeScene& scene = treeScene();
    for (auto _ : state) scene.paint(*scene.huge);
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 1, [&] { scene.paint(*scene.huge); },
                                                       [&] { scene.paint(*scene.tree); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 1.1;
}
BENCHMARK(BM_PaintHundredThousandNodeTree)->Unit(benchmark::kMicrosecond);

} // namespace
