/*
 * Checks the debug overlay and its bitmap font through what they record, with no real GPU: the
 * text lines, the vertices and the commands sent to a recording device. Most overlay tests go
 * through a fixture that starts a frame and renders with fixed window, backend and GPU name, then
 * read rectangles back out of the vertices, six to a rectangle. The last test runs a whole engine
 * to see where the overlay is drawn. The profiler is shared by the whole process, so the test that
 * switches it on puts it back.
 */
#include "Engine/BitmapFont.h"
#include "Engine/DebugOverlay.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineTests/EngineTestSupport.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::ScriptedGame;
using quarn::test::TestPlatform;

namespace {

// The characters that have a picture of their own. The font tests need them to be distinct, so a
// new one must not look like any other.
const std::u32string fontCharacters = U" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,:/-+=()%_?";

struct OverlayFixture {
    // The overlay and the pass are both built from the device, and members are built in the order
    // declared, so the device has to stay first.
    quarn::testing::RecordingRenderDevice device;
    DebugOverlay overlay{device};
    quarn::testing::RecordingRenderPass pass{device, {1280, 720}};

    OverlayFixture() { device.beginFrame({1280, 720}, std::nullopt); }

    // The time given here is what paces the text refresh, so a test that renders twice with the
    // default time sees the text of the first render.
    void render(const FrameStats& stats, double time = 0, float scale = 1,
                std::optional<PixelSize> renderSize = std::nullopt,
                std::function<std::vector<std::string>()> extra = nullptr) {
        overlay.render(pass, stats, time, {1280, 720}, renderSize, Upscaler::bilinear(), true, scale,
                       GraphicsBackend::vulkan, "Test GPU", extra);
    }
};

// The update and render times are fixed at 1 ms and 2 ms, which is where the 3.00 ms of CPU time
// in the text test comes from.
FrameStats statsOf(double frameTime) {
    FrameStats s;
    s.frameTime = frameTime;
    s.updateTime = 0.001;
    s.renderTime = 0.002;
    return s;
}

/// The rectangle of six vertices starting at `first`: x0, y0, x1, y1 and the colour.
std::array<float, 8> rectAt(const std::vector<DebugOverlay::Vertex>& v, size_t first) {
    return {v[first].x, v[first].y, v[first + 2].x, v[first + 2].y, v[first].r, v[first].g, v[first].b, v[first].a};
}

} // namespace

TEST(BitmapFont, EveryCharacterIsSevenRowsOfFivePixels) {
    for (char32_t c : fontCharacters) {
        std::string_view picture = BitmapFont::source(c);
        // Seven rows of 5 pixels and the 6 bars between them make 41 characters.
        ASSERT_EQ(picture.size(), 7u * 5u + 6u) << uint32_t(c);
        std::string rebuilt;
        const auto& rows = BitmapFont::runs(c);
        ASSERT_EQ(rows.size(), 7u);
        for (size_t r = 0; r < rows.size(); ++r) {
            std::string row(5, '.');
            // Paints the runs back onto empty rows. Matching the picture afterwards shows that no
            // pixel was lost, added or moved when it was cut into runs.
            for (const auto& run : rows[r])
                for (int k = 0; k < run.length; ++k) row[size_t(run.start + k)] = '#';
            rebuilt += (r ? "|" : "") + row;
        }
        EXPECT_EQ(rebuilt, picture) << uint32_t(c);
    }
    // The pictures differ from each other, so every character reads as itself.
    std::set<std::string_view> distinct;
    for (char32_t c : fontCharacters) distinct.insert(BitmapFont::source(c));
    EXPECT_EQ(distinct.size(), fontCharacters.size());
    EXPECT_EQ(BitmapFont::source(U'0'), ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.");
    EXPECT_EQ(BitmapFont::source(U'%'), "##...|##..#|...#.|..#..|.#...|#..##|...##");
    // Addresses are compared, not contents: a lower-case letter shares the capital's entry, and a
    // character without a picture shares the question mark's.
    EXPECT_EQ(&BitmapFont::runs(U'a'), &BitmapFont::runs(U'A'));
    EXPECT_EQ(&BitmapFont::runs(U'é'), &BitmapFont::runs(U'?'));
    EXPECT_EQ(&BitmapFont::runs(U'~'), &BitmapFont::runs(U'?'));
    EXPECT_EQ(BitmapFont::runs(U'A')[3], (std::vector<BitmapFont::Run>{{0, 5}}));
    // Row 4 of the zero is "##..#": two pixels from column 0, then one at column 4.
    EXPECT_EQ(BitmapFont::runs(U'0')[4], (std::vector<BitmapFont::Run>{{0, 2}, {4, 1}}));
}

TEST(DebugOverlay, TextLines) {
    OverlayFixture f;
    // The zero frame counts in the average but not in the minimum: (10 + 20 + 0) / 3 gives 10 ms
    // and 100 FPS, while the minimum stays 10.
    for (double t : {0.010, 0.020, 0.0}) f.overlay.record(statsOf(t));
    FrameStats s = statsOf(0.02);
    s.gpuPassTimes = {{"shadow", 0.0015}, {"main", 0.002}};
    s.drawCalls = 12;
    s.triangles = 3400;
    s.descriptorPools = 2;
    f.overlay.refreshText(s, {1280, 720}, std::nullopt, Upscaler::bilinear(), false, GraphicsBackend::vulkan, "lavapipe");
    EXPECT_EQ(f.overlay.lines(), (std::vector<std::string>{
                                     "100 FPS  10.00 MS",
                                     "MIN 10.0  MAX 20.0 MS",
                                     "CPU 3.00 MS  GPU N/A",
                                     "SHADOW 1.50  MAIN 2.00",
                                     "DRAWS 12  TRIS 3400  POOLS 2",
                                     "vulkan lavapipe  VSYNC OFF",
                                     "ENGINE " + std::string(EngineVersion::current),
                                     "NATIVE 1280X720",
                                 }));
    // The sums start again; an empty history reads 0.
    OverlayFixture g;
    s.gpuTime = 0.0042;
    s.gpuPassTimes.clear();
    g.overlay.refreshText(s, {1280, 720}, std::nullopt, Upscaler::bilinear(), true, GraphicsBackend::vulkan, "x");
    EXPECT_EQ(g.overlay.lines()[0], "0 FPS  0.00 MS");
    EXPECT_EQ(g.overlay.lines()[1], "MIN 0.0  MAX 0.0 MS");
    EXPECT_EQ(g.overlay.lines()[2], "CPU 0.00 MS  GPU 4.20 MS");
    EXPECT_EQ(g.overlay.lines()[3], "DRAWS 12  TRIS 3400  POOLS 2");
}

TEST(DebugOverlay, ResolutionLines) {
    struct Case {
        PixelSize window;
        std::optional<PixelSize> render;
        std::vector<std::string> lines;
    };
    std::string up = "UPSCALER " + Upscaler::fsr1().description();
    const Case cases[] = {
        {{1280, 720}, std::nullopt, {"NATIVE 1280X720"}},
        {{1280, 720}, PixelSize{640, 360}, {"RENDER 640X360 TO 1280X720 (2.00X)", up}},
        {{1600, 720}, PixelSize{640, 360}, {"RENDER 640X360 TO 1280X720 (2.00X)", up, "WINDOW 1600X720 (LETTERBOXED)"}},
        {{640, 360}, PixelSize{1280, 720}, {"RENDER 1280X720 TO 640X360 (0.50X)", up + " (DOWNSCALING)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebugOverlay::resolutionLines(c.window, c.render, Upscaler::fsr1()), c.lines) << c.window.width;
}

TEST(DebugOverlay, LayoutGraphAndOneDraw) {
    OverlayFixture f;
    f.overlay.record(statsOf(1.0 / 60.0));
    f.overlay.record(statsOf(0.1));
    // Drops what starting the frame recorded, so the list below holds the overlay's own commands.
    f.device.commands.clear();
    f.render(statsOf(0.03));
    const auto& v = f.overlay.vertices();
    ASSERT_EQ(v.size() % 6, 0u);
    EXPECT_EQ(f.device.commands, (std::vector<std::string>{
                                     "setPipeline", "setPushConstants 8",
                                     "setVertexData " + std::to_string(v.size() * 24) + " 0 at 0",
                                     "draw " + std::to_string(v.size()) + " 1 0"}));
    // Panel at (10, 10): the longest line sets the width, p = 2, margin 8, line height 22.
    size_t longest = 0;
    for (auto& line : f.overlay.lines()) longest = std::max(longest, line.size());
    // A character takes 6 font pixels, 5 and a gap, with no gap after the last, each 2 units wide.
    // Twenty characters give 2 * 119 = 238, so the graph's 240 would set the width instead.
    float width = std::max(2.0f * (6 * float(longest) - 1), 240.0f);
    float lines = float(f.overlay.lines().size());
    EXPECT_EQ(rectAt(v, 0), (std::array<float, 8>{10, 10, 10 + 16 + width, 10 + 24 + lines * 22 - 8 + 48, 0, 0, 0,
                                                  0.65f}));
    // The first glyph run: "1" of the first line, middling colour for 0.03 s.
    auto firstRun = rectAt(v, 6);
    EXPECT_EQ(firstRun[4], 0.95f);
    EXPECT_EQ(firstRun[5], 0.8f);
    // The graph's two bars are the last rectangles before its reference line.
    float graphTop = 18 + lines * 22 - 8 + 8, graphBottom = graphTop + 48;
    size_t n = v.size() / 6;
    // Counted from the end, because the number of glyph rectangles before the graph depends on the
    // text. The newest frame has the rightmost bar.
    auto slow = rectAt(v, (n - 2) * 6), fast = rectAt(v, (n - 3) * 6), line = rectAt(v, (n - 1) * 6);
    // The graph has 120 places 2 units apart, and two frames fill the last two. A 60th of a second
    // is 24 units high, half the graph; at that scale 0.1 s would be 144, so the slow bar is cut
    // off at 48.
    EXPECT_EQ(fast, (std::array<float, 8>{18 + 2 * 118, graphBottom - 24, 18 + 2 * 118 + 1.5f, graphBottom, 0.3f,
                                          0.9f, 0.4f, 1}));
    EXPECT_EQ(slow, (std::array<float, 8>{18 + 2 * 119, graphTop, 18 + 2 * 119 + 1.5f, graphBottom, 0.95f, 0.3f,
                                          0.25f, 1}));
    EXPECT_EQ(line, (std::array<float, 8>{18, graphBottom - 24, 18 + 240, graphBottom - 23, 1, 1, 1, 0.35f}));
}

TEST(DebugOverlay, TextRefreshesAtMostEveryQuarterSecond) {
    OverlayFixture f;
    int calls = 0;
    auto extra = [&] {
        ++calls;
        return std::vector<std::string>{"LEVEL 3"};
    };
    f.render(statsOf(0.01), 5.0, 1, std::nullopt, extra);  // the first render refreshes at once
    EXPECT_EQ(f.overlay.lines().back(), "LEVEL 3");
    auto before = f.overlay.lines();
    FrameStats changed = statsOf(0.01);
    changed.drawCalls = 99;
    f.render(changed, 5.2, 1, std::nullopt, extra);
    EXPECT_EQ(f.overlay.lines(), before);
    // Exactly a quarter second after the first refresh, which already counts. Both 5.0 and 5.25
    // are exact in binary, so the limit isn't blurred by rounding.
    f.render(changed, 5.25, 1, std::nullopt, extra);
    EXPECT_NE(f.overlay.lines(), before);
    // The extra lines are asked for on a refresh, not on every render: three renders, two calls.
    EXPECT_EQ(calls, 2);
}

TEST(DebugOverlay, ScaleBelowOneDrawsAtOne) {
    OverlayFixture a, b;
    a.render(statsOf(0.01), 0, 0.5f);
    b.render(statsOf(0.01), 0, 1.0f);
    EXPECT_EQ(a.overlay.vertices(), b.overlay.vertices());
    OverlayFixture c;
    c.render(statsOf(0.01), 0, 2.0f);
    EXPECT_EQ(rectAt(c.overlay.vertices(), 0)[0], 20.0f);
}

TEST(DebugOverlay, PaletteAndProfilerTitle) {
    EXPECT_EQ(DebugOverlay::color(""), (DebugOverlay::Color{0.4f, 0.8f, 0.8f, 1}));
    // FNV-1a of "a" is 0xe40c292c, index 4.
    EXPECT_EQ(DebugOverlay::color("a"), (DebugOverlay::Color{0.9f, 0.8f, 0.3f, 1}));
    quarn::testing::RecordingRenderDevice device;
    DebugOverlay overlay(device);
    EXPECT_EQ(overlay.profilerTitle(0.01234), "CPU PROFILER  12.3 MS  (F3 OFF, F4 SAVE TRACE)");
    overlay.profilerKey = Key::f5;
    // Without an export key its part of the hint disappears; once the profiler key is gone as
    // well, so do the parentheses.
    overlay.profilerExportKey.reset();
    EXPECT_EQ(overlay.profilerTitle(0.01), "CPU PROFILER  10.0 MS  (F5 OFF)");
    overlay.profilerKey.reset();
    EXPECT_EQ(overlay.profilerTitle(0.01), "CPU PROFILER  10.0 MS");
}

TEST(DebugOverlay, ProfilerTimelineAddsItsPanelWhileTheProfilerRuns) {
    bool wasEnabled = Profiler::isEnabled();
    Profiler::setEnabled(true);
    for (int frame = 0; frame < 3; ++frame) {
        Profiler::scope("update", [] {});
        Profiler::scope("render", [] { Profiler::scope("draw", [] {}); });
        Profiler::endFrame({GPUPassTime("scene", 0.004)});
    }
    OverlayFixture on;
    on.render(statsOf(0.01));
    // Switched off before the second overlay renders, so its vertices are the statistics alone.
    // Their count is then the index at which the timeline starts in the first overlay.
    Profiler::setEnabled(false);
    OverlayFixture off;
    off.render(statsOf(0.01));
    // Restored before the first assertion, since a failed ASSERT returns from the test and would
    // leave the profiler changed for the tests after it.
    Profiler::setEnabled(wasEnabled);
    const auto& v = on.overlay.vertices();
    ASSERT_GT(v.size(), off.overlay.vertices().size());
    // The timeline panel follows the statistics: 10 units from the window's bottom, no other threads.
    auto panel = rectAt(v, off.overlay.vertices().size());
    // 126 + 54 = 180 units, so the panel runs from 720 - 10 - 180 = 530 down to 710.
    float height = 126 + 9 * 6;
    EXPECT_EQ(panel, (std::array<float, 8>{10, 720 - 10 - height, 506, 710, 0, 0, 0, 0.65f}));
    // The timeline goes into the same vertices as the statistics, so there is still a single draw.
    EXPECT_EQ(on.device.commands.back(), "draw " + std::to_string(v.size()) + " 1 0");
}

TEST(DebugOverlay, EngineDrawsItIntoTheWindowPassWhenShown) {
    TestPlatform platform;
    auto engine = platform.make();
    engine->start(std::make_shared<ScriptedGame>());
    ASSERT_TRUE(engine->overlay());
    engine->tick();
    // Frames are recorded even while the overlay is hidden, so its graph already has a history
    // when it is shown.
    EXPECT_EQ(engine->overlay()->historyIndex(), 1);  // recorded while hidden
    engine->setShowDebugOverlay(true);
    platform.device->commands.clear();
    engine->tick();
    auto& c = platform.device->commands;
    auto window = std::find(c.begin(), c.end(), "beginWindowPass 640x360");
    // The next check reads the command after this one, so the search must have found it first.
    ASSERT_NE(window, c.end());
    EXPECT_EQ(*(window + 1), "setPipeline");
    EXPECT_EQ(c.back(), "endFrame");
    CapturedStream quiet(stderr);
    engine->finish();
}
