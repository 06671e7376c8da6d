// World-anchored UI: a layer of 1,000 anchors updated beside a plain loop
// projecting the same points with the same matrix, with the allocations of a
// steady frame counted; and a 320 x 200 panel at 2 pixels per point drawn on
// the Vulkan device beside a bare clear of the same target. Each "ratio" is
// ours over the reference, the median of rounds timed alternately.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"
#include "Engine/GameUI/WorldSpace.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Input/Input.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

constexpr int anchorCount = 1000;

ViewportProjection benchProjection() {
    return ViewportProjection(Mat4::lookAt({0, 8, 12}, {0, 0, 0}, {0, 1, 0}),
                              Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 500.0f), false, {1280, 720}, 1);
}

// Name plates over a field of points in front of the camera, laid out once.
struct Plates {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::game());
    std::shared_ptr<WorldSpaceLayer> layer = std::make_shared<WorldSpaceLayer>();
    std::vector<vec3> points;
    ViewportProjection projection = benchProjection();

    Plates() {
        context->root()->addChild(layer);
        for (int i = 0; i < anchorCount; ++i) {
            vec3 p(float(i % 40) - 20, 0.5f, -float(i / 40) * 2);
            points.push_back(p);
            auto plate = std::make_shared<Widget>("plate");
            plate->modifyStyle([](LayoutStyle& s) {
                s.width = 80;
                s.height = 16;
            });
            auto anchor = layer->add(plate, p, {0.5f, 1});
            anchor->setFadeDistance(WorldUIRange{30, 60});
        }
        context->setViewport({1280, 720}, 1);
        context->layoutIfNeeded();
        layer->update(projection, 1.0f / 60);
    }
};

Plates& plates() {
    static Plates p;
    return p;
}

void updateLayer() { plates().layer->update(plates().projection, 1.0f / 60); }

void projectPoints() {
    float sum = 0;
    for (const vec3& p : plates().points)
        if (auto screen = plates().projection.project(p)) sum += (*screen)[0] + (*screen)[1];
    benchmark::DoNotOptimize(sum);
}

void BM_WorldSpaceLayerUpdate(benchmark::State& state) {
    // The layer and its first frame are made before counting.
    updateLayer();
    bench::runWithoutAllocating(state, updateLayer, "allocations_per_frame", "a steady frame allocated");
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 20, updateLayer, projectPoints).medianRatio();
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_WorldSpaceLayerUpdate)->Unit(benchmark::kMicrosecond);

void BM_WorldSpaceLayerUpdate_ProjectPointsAlone(benchmark::State& state) {
    for (auto _ : state) projectPoints();
}
BENCHMARK(BM_WorldSpaceLayerUpdate_ProjectPointsAlone)->Unit(benchmark::kMicrosecond);

// MARK: Panels

struct PanelScene {
    std::shared_ptr<OffscreenPresenter> presenter = std::make_shared<OffscreenPresenter>();
    std::shared_ptr<VulkanRenderDevice> device;
    std::unique_ptr<WorldUIPanel> panel;
    Input input;

    bool open(benchmark::State& state) {
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            state.SkipWithError(reason->c_str());
            return false;
        }
        device = std::make_shared<VulkanRenderDevice>(presenter);
        panel = WorldUIPanel::make(device, {320, 200}, 2, UITheme::game(), "panel");
        // A sign's worth of boxes.
        for (int i = 0; i < 12; ++i) {
            auto box = std::make_shared<Widget>("box");
            box->setStyle(LayoutStyle{.width = 90, .height = 40,
                                      .position = AbsolutePosition{{float(i % 3) * 100 + 10, float(i / 3) * 48 + 8,
                                                                    std::nullopt, std::nullopt}}});
            box->setBackground(UIColor::hex(0x336699));
            box->setCornerRadius(6);
            panel->ui()->root()->addChild(box);
        }
        input.beginFrame();
        input.endEvents();
        panel->update(input, 1.0f / 60, std::nullopt);
        return true;
    }

    void drawPanel() {
        device->beginFrame({64, 64});
        Frame frame(device, std::make_shared<CountingRenderPass>());
        panel->render(frame);
        device->endFrame();
    }
    void clearOnly() {
        device->beginFrame({64, 64});
        Frame frame(device, std::make_shared<CountingRenderPass>());
        frame.renderPass(panel->target(), panel->clearColor(), 1, [](RenderPass&) {});
        device->endFrame();
    }
};

void BM_WorldUIPanelRender(benchmark::State& state) {
    PanelScene scene;
    if (!scene.open(state)) return;
    for (auto _ : state) scene.drawPanel();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(9), 5, [&] { scene.drawPanel(); },
                                                       [&] { scene.clearOnly(); })
                                  .medianRatio();
    scene.device->shutdown();
}
BENCHMARK(BM_WorldUIPanelRender)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace
