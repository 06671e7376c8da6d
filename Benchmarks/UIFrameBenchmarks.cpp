// A UI frame of 1,000 widgets on a 1920 x 1080 viewport: a grid of labelled,
// clickable test widgets, each painting a rounded background and its title
// shortened to fit, beside Dear ImGui drawing the same 1,000 labelled buttons,
// all visible, from NewFrame to Render without a GPU. The steady frame (an
// update with idle input, then the draw) lays out nothing and allocates
// nothing once warm; a frame after a change that re-lays out and re-measures
// the whole tree runs one layout pass. The idle update alone and one
// directional focus move, the accessibility list of the whole tree and its
// layout audit are measured beside the steady frame.
#include "CountingAllocator.h"
#include "Support/SideBySide.h"

#include "EngineCore/Input/Input.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// These give 1,000 buttons that all fit the viewport. The width is 25 * 72 + 24 * 4 = 1896 and the
// height 40 * 22 + 39 * 4 = 1036, which leaves 24 and 44 for margins. Check both sums before
// raising a count or a size, or some buttons will fall outside and the two scenes will no longer
// draw the same amount.
constexpr int columns = 25, rows = 40;
constexpr float viewportWidth = 1920, viewportHeight = 1080;
constexpr float buttonWidth = 72, buttonHeight = 22, gap = 4;
constexpr float fontSize = 13;

// Thread processor seconds per frame, left by one benchmark for those registered after it. Each
// stays 0 when its benchmark was not run, for example under a filter, and the readers then leave
// out their ratio instead of dividing by zero.
double imguiFrameSeconds = 0;
double steadyFrameSeconds = 0;

/// Every seventh title is too long for its button.
std::string title(int i) { return i % 7 == 0 ? "Inventory item " + std::to_string(i) : "Item " + std::to_string(i); }

/// A clickable labelled widget, the way a control would be written.
class TestButton final : public Widget {
public:
    // The parameter hides the member of the same name, so the move takes from the parameter.
    explicit TestButton(std::string title) : Widget("button"), title(std::move(title)) {
        modifyStyle([](LayoutStyle& s) {
            s.width = buttonWidth;
            s.height = buttonHeight;
        });
    }
    std::string_view className() const override { return "TestButton"; }

    int clicks = 0;
    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::button; }

    // Ignores the offered width and reports the title's full width. The text layout is kept in
    // layout_ for draw to use. Without a context no new layout is made, and the width is 0 if
    // there was none before.
    Size measureContent(std::optional<float>) override {
        const float size = fontSize;
        if (UIContext* context = contextPointer()) layout_ = context->textLayout(title, size);
        return {layout_ ? layout_->width() : 0, buttonHeight};
    }
    // Shapes no text itself when it fetches the layout: it relies on measureContent having run,
    // and paints only the background if layout_ is still null. The inset of 6 at each side leaves
    // 60 of a 72 wide button for the title, and a longer one is shortened.
    void draw(UIDrawList& list, const UITheme& theme) override {
        list.fillRect(frame(), isHovered() ? theme.controlHover : theme.controlBackground,
                      UICornerRadii(theme.cornerRadius));
        if (layout_)
            drawEllipsized(title, *layout_, fontSize, contentRect().inset(EdgeInsets::symmetric(6, 0)),
                           TextAlignment::center, theme.textColor, list);
    }
    // Counts the press, not the release. Every other event returns false, so it is reported as not
    // handled.
    bool handleEvent(const UIEvent& event) override {
        if (!std::holds_alternative<UIPointerDown>(event)) return false;
        ++clicks;
        return true;
    }

private:
    std::string title;
    std::shared_ptr<const TextLayout> layout_;
};

struct WidgetScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    UIDrawList list;
    Input input;

    WidgetScene() {
        context->setClipboard(std::make_shared<MemoryClipboard>());
        std::vector<std::shared_ptr<Widget>> lines;
        for (int r = 0; r < rows; ++r) {
            std::vector<std::shared_ptr<Widget>> buttons;
            // Numbers run along a row and then down: row 2, column 3 is 2 * 25 + 3 = 53.
            // ImGuiScene numbers its labels 0 to 999 too, so both scenes show the same titles.
            for (int c = 0; c < columns; ++c) buttons.push_back(std::make_shared<TestButton>(title(r * columns + c)));
            lines.push_back(std::make_shared<HStack>(gap, CrossAlignment::center, EdgeInsets::zero, "row", buttons));
        }
        context->root()->addChild(
            std::make_shared<VStack>(gap, CrossAlignment::start, EdgeInsets(4), "grid", lines));
        // The pointer rests over a button.
        input.mousePosition = {300, 200};
    }

    // Nothing is fed in between beginFrame and endEvents, so the pointer stays put and no key or
    // button changes. The fixed time step keeps the work independent of the real clock.
    void update() {
        input.beginFrame();
        input.endEvents();
        context->update(input, 1.0f / 60, {viewportWidth, viewportHeight}, 1);
    }

    // The draw list is a member, begun again each frame instead of being constructed anew.
    void frame() {
        update();
        list.beginFrame(int64_t(viewportWidth), int64_t(viewportHeight), 1);
        context->draw(list);
        benchmark::DoNotOptimize(list.vertices().data());
    }
};

struct ImGuiScene {
    // ImGui makes a new context current only if there was none, and the calls below act on the
    // current one. Keep one ImGuiScene alive at a time.
    ImGuiContext* context = ImGui::CreateContext();
    std::vector<std::string> labels;

    ImGuiScene() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(viewportWidth, viewportHeight);
        // A null name stops ImGui from reading or writing its settings file, so no disk work or
        // saved window state enters the timing.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Called for its side effect of building the font atlas, which no renderer backend does
        // here. The pixels are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::GetStyle().FrameRounding = 5;
        // ImGui hides what follows "##" but uses it in the widget's ID. The strings are built once
        // here, so a frame does not pay for them.
        for (int i = 0; i < rows * columns; ++i) labels.push_back(title(i) + "##" + std::to_string(i));
    }
    ~ImGuiScene() { ImGui::DestroyContext(context); }

    int frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, gap));
        int clicked = 0;
        for (int i = 0; i < rows * columns; ++i) {
            // Keeps a button on the line of the one before, except at multiples of 25, where a new
            // row starts.
            if (i % columns != 0) ImGui::SameLine();
            if (ImGui::Button(labels[std::size_t(i)].c_str(), ImVec2(buttonWidth, buttonHeight))) ++clicked;
        }
        // Pushed after Begin, so it must be popped before End to keep the window's style stack
        // balanced.
        ImGui::PopStyleVar();
        ImGui::End();
        // Ends the frame and builds the draw data, which is valid until the next NewFrame.
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
        return clicked;
    }
};

void ImGuiButtonsFrame(benchmark::State& state) {
    ImGuiScene scene;
    // Warm-up, so that first-use work such as creating the window and growing buffers stays out of
    // the timing.
    for (int i = 0; i < 3; ++i) scene.frame();
    double start = bench::threadProcessorSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(scene.frame());
    imguiFrameSeconds = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    // Read while the scene lives, since its destructor frees the context and the draw data with
    // it.
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(ImGuiButtonsFrame)->Unit(benchmark::kMicrosecond);

void WidgetSteadyFrame(benchmark::State& state) {
    WidgetScene scene;
    for (int i = 0; i < 3; ++i) scene.frame();
    // These counts keep running through the warm-up, so they are noted here and subtracted after
    // the loop.
    const int64_t passes = scene.context->stats().layoutPasses;
    const int64_t allocationsBefore = bench::allocations.load();
    double start = bench::threadProcessorSeconds();
    for (auto _ : state) scene.frame();
    const double frame = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    const double n = double(state.iterations());
    state.counters["allocations/frame"] = double(bench::allocations.load() - allocationsBefore) / n;
    state.counters["layouts/frame"] = double(scene.context->stats().layoutPasses - passes) / n;
    state.counters["items"] = double(scene.context->stats().paintedItems);
    if (imguiFrameSeconds > 0) state.counters["x imgui"] = frame / imguiFrameSeconds;
    // The benchmarks below divide by this, so it must stay registered ahead of them.
    steadyFrameSeconds = frame;
}
BENCHMARK(WidgetSteadyFrame)->Unit(benchmark::kMicrosecond);

/// A theme change: every widget measures and lays out again.
void WidgetRelayoutFrame(benchmark::State& state) {
    WidgetScene scene;
    for (int i = 0; i < 3; ++i) scene.frame();
    const int64_t passes = scene.context->stats().layoutPasses;
    double start = bench::threadProcessorSeconds();
    for (auto _ : state) {
        // Inside the loop, because one invalidation serves one frame: outside it, only the first
        // iteration would lay out again. Its own cost is therefore part of the time.
        scene.context->invalidateAll();
        scene.frame();
    }
    const double frame = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    state.counters["layouts/frame"] =
        double(scene.context->stats().layoutPasses - passes) / double(state.iterations());
    if (imguiFrameSeconds > 0) state.counters["x imgui"] = frame / imguiFrameSeconds;
}
BENCHMARK(WidgetRelayoutFrame)->Unit(benchmark::kMicrosecond);

// Warms up with whole frames but times update alone, leaving the draw out.
void IdleUpdate(benchmark::State& state) {
    WidgetScene scene;
    for (int i = 0; i < 3; ++i) scene.frame();
    const int64_t allocationsBefore = bench::allocations.load();
    double start = bench::threadProcessorSeconds();
    for (auto _ : state) scene.update();
    const double seconds = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    state.counters["allocations/update"] =
        double(bench::allocations.load() - allocationsBefore) / double(state.iterations());
    if (steadyFrameSeconds > 0) state.counters["x steady frame"] = seconds / steadyFrameSeconds;
}
BENCHMARK(IdleUpdate)->Unit(benchmark::kMicrosecond);

/// One step right along a row of the grid, wrapping at its end.
void NavigationMove(benchmark::State& state) {
    WidgetScene scene;
    // A row has 25 buttons and the loop takes far more steps than that. Without wrapping, focus
    // would reach the row's end and later iterations would time a move with nowhere to go.
    scene.context->navigationWraps = true;
    for (int i = 0; i < 3; ++i) scene.frame();
    // The scene sets no focus, so this untimed move keeps the starting case out of the loop.
    scene.context->moveFocus(UINavDirection::right);
    double start = bench::threadProcessorSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(scene.context->moveFocus(UINavDirection::right));
    const double seconds = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    if (steadyFrameSeconds > 0) state.counters["x steady frame"] = seconds / steadyFrameSeconds;
}
BENCHMARK(NavigationMove)->Unit(benchmark::kMicrosecond);

void AccessibilityElements(benchmark::State& state) {
    WidgetScene scene;
    for (int i = 0; i < 3; ++i) scene.frame();
    std::size_t count = 0;
    double start = bench::threadProcessorSeconds();
    // The returned list is made and destroyed in each iteration, so the time covers both. Only its
    // size outlives the loop, as the last call gave it.
    for (auto _ : state) {
        auto elements = scene.context->accessibilityElements();
        count = elements.size();
        benchmark::DoNotOptimize(elements.data());
    }
    const double seconds = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    state.counters["elements"] = double(count);
    if (steadyFrameSeconds > 0) state.counters["x steady frame"] = seconds / steadyFrameSeconds;
}
BENCHMARK(AccessibilityElements)->Unit(benchmark::kMicrosecond);

// Timed like the accessibility list, with the result's destruction included. The tree does not
// change between calls, so the count of the last one stands for the run.
void LayoutAudit(benchmark::State& state) {
    WidgetScene scene;
    for (int i = 0; i < 3; ++i) scene.frame();
    std::size_t count = 0;
    double start = bench::threadProcessorSeconds();
    for (auto _ : state) {
        auto issues = scene.context->layoutAudit();
        count = issues.size();
        benchmark::DoNotOptimize(issues.data());
    }
    const double seconds = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    state.counters["issues"] = double(count);
    if (steadyFrameSeconds > 0) state.counters["x steady frame"] = seconds / steadyFrameSeconds;
}
BENCHMARK(LayoutAudit)->Unit(benchmark::kMicrosecond);

} // namespace
