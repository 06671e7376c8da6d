// 100,000 debug segments (half depth-tested, half on top) drawn at 1280x720
// on the Vulkan device (lavapipe without a GPU), beside one instanced draw of
// the same instances and vertex count with a trivial vertex program, in the
// same run. Each iteration is one frame; its time is the GPU time of the
// scene pass. The draws of one frame are counted on the recording device.
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineRendering/Effects/DebugDrawRenderer.h"
#include "Support/RecordingRenderDevice.h"

#include "BriefRun.h"
#include "GPUFrameTiming.h"
#include "SeededGenerator.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

using namespace quarn;

namespace {

constexpr PixelSize frameSize{1280, 720};

// Both counts are even, so the alternating styles split them exactly: 50,000 segments each in a
// full run, 1,000 each in a brief one.
int64_t segmentCount() { return bench::briefRun() ? 2000 : 100000; }

// Holds what both benchmarks share. `device` is declared before `renderer` because members are
// initialised in declaration order and the renderer is built from it.
struct Bench {
    std::shared_ptr<VulkanRenderDevice> device = std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
    DebugDrawRenderer renderer{device};
    DebugDraw list;
    DebugView view;
    std::shared_ptr<RenderPipeline> trivial;
    std::vector<DebugSegment> all;
    std::map<std::string, double> seconds;
    int64_t draws = 0;

    Bench() {
        renderer.print = nullptr;
        const Mat4 projection = Mat4::perspective(1.0f, float(frameSize.width) / float(frameSize.height), 0.1f, 200);
        const Mat4 eye(vec3{0, 5, 30}, Quat::identity, vec3(1));
        view = DebugView(eye.inverse(), projection, frameSize, false);
        bench::SeededGenerator random;
        // Maps a random value from 0..1 to -range..range: with range 20, 0.75 gives (1.5 - 1) * 20
        // = 10.
        auto coordinate = [&](float range) { return (random.next() * 2 - 1) * range; };
        for (int64_t i = 0; i < segmentCount(); ++i) {
            // Heights are centred on the eye's 5, and depths stay within 20 of the origin, so
            // start points lie 10 to 50 in front of an eye at z = 30, well inside the 0.1 to 200
            // clip range.
            const vec3 from{coordinate(20), coordinate(10) + 5, coordinate(20)};
            const vec3 to = from + vec3{coordinate(1), coordinate(1), coordinate(1)};
            list.line(from, to, {random.next(), random.next(), random.next(), 1},
                      i % 2 ? DebugDraw::Style::onTop() : DebugDraw::Style::default_());
        }
        // Joins the per-depth lists into one array, so the reference can cover every segment with
        // a single instanced draw.
        for (DebugDepth depth : allDebugDepths)
            all.insert(all.end(), list.segments(depth).begin(), list.segments(depth).end());

        ShaderSource source = ShaderSource::load("debug_line", ResourceBundle::engineResources());
        std::ifstream in(std::string(QUARN_DEBUG_BENCHMARK_SHADERS) + "/Shaders/trivial_segments.vert.spv",
                         std::ios::binary);
        // Replaces the vertex stage alone; the rest of the source stays that of debug_line, so
        // both draws share its fragment work.
        source.spirvVertex = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        PipelineDescriptor d(source, VertexLayout::none(), DebugSegment::layout());
        d.cullMode = CullMode::none;
        d.depthTest = false;
        d.depthWrite = false;
        d.blendMode = BlendMode::alpha;
        trivial = device->makePipeline(d);

        // Counts draws once, on a separate renderer and device, so the counting never enters a
        // timed frame.
        auto recording = std::make_shared<testing::RecordingRenderDevice>();
        DebugDrawRenderer counted(recording);
        recording->beginFrame(frameSize);
        auto pass = recording->beginScreenPass({0, 0, 0, 1}, 1);
        counted.draw(list, *pass, view);
        // The prefix match must start at position 0 and include the space, so a longer command
        // name that begins with "draw" adds nothing.
        for (const std::string& command : recording->commands) draws += command.rfind("draw ", 0) == 0;
        recording->endPass();
        recording->endFrame();
    }
    ~Bench() { device->shutdown(); }

    /// One frame of the segments or the reference; answers the scene pass's GPU seconds.
    double frame(bool debug) {
        device->beginFrame(frameSize);
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
        if (debug) {
            renderer.draw(list, *pass, view);
        } else {
            pass->setPipeline(trivial);
            pass->setPushConstants(bytesOfValue(DebugDrawRenderer::LineConstants::make(view)));
            pass->setVertexData(bytesOf(all), 1);
            // Six vertices per instance: 600,000 for 100,000 segments.
            pass->draw(6, int64_t(all.size()), 0);
        }
        device->endPass();
        device->endFrame();
        // The GPU must have finished the frame before its pass times are read.
        device->waitIdle();
        double total = 0;
        for (const GPUPassTime& p : device->gpuPassTimes())
            if (p.name == "scene") total += p.seconds;
        return total;
    }
};

// Built on the first call and then reused, so `seconds` carries over from one benchmark to the
// next.
Bench& bench() {
    static Bench b;
    return b;
}

void run(benchmark::State& state, const std::string& name, bool debug) {
    // Has to come before bench(), whose first call creates the Vulkan device.
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    Bench& b = bench();
    bench::timeGPUFrames(state, [&] { return b.frame(debug); }, b.seconds, name, "trivial");
    if (debug) {
        state.counters["draws_per_frame"] = double(b.draws);
        state.counters["aim_ratio"] = 2;
        state.counters["pipelines"] = double(b.renderer.pipelineCount());
    }
    state.counters["segments"] = double(segmentCount());
}

} // namespace

// Registered first, and benchmarks run in registration order by default, so the reference is timed
// before the debug segments that are compared with it.
BENCHMARK_CAPTURE(run, trivial, std::string("trivial"), false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, debugSegments, std::string("debug"), true)->UseManualTime()->Unit(benchmark::kMillisecond);
