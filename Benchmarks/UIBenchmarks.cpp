// The UI draw list and renderer. A steady frame of 10,000 mixed quads
// (rounded rectangles, strokes, glyphs of kept layouts, icons) beside a plain
// loop writing the same number of vertices and indices into reserved arrays,
// with the heap allocations per frame after warm-up; the renderer's CPU cost
// per batch on the Vulkan device (lavapipe without a GPU) beside the same
// pass calls issued by hand; and the binds of a menu-like list per frame.
#include "CountingAllocator.h"
#include "Support/SideBySide.h"

#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineUI/UIRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Scene::draw makes four kinds (fills, strokes, icons and glyphs), so a frame is 4 * 2,500 =
// 10,000 quads. PlainQuadLoop repeats that factor of 4 by hand in its reserves and loop bound; a
// kind added to the scene has to be added there too, or the ratio compares unequal work.
constexpr int quadsPerKind = 2500;
constexpr int64_t width = 1920, height = 1080;

// Seconds per frame of the plain loop, which runs first so that the draw
// list reports its ratio to it.
double plainFrameSeconds = 0;
// Set by ReferencePassCalls and read by RendererCPUPerBatch, so their registration order matters.
// It stays 0 when the reference was filtered out or skipped, and the ratio counter is then left
// out.
double referencePassSeconds = 0;

// The labels are laid out once in the constructor, so draw() measures filling the list and not
// laying out text.
struct Scene {
    std::vector<TextLayout> labels;
    VectorIcon icon = *VectorIcon::named("folder");

    Scene() {
        const char* words[] = {"Inventory", "Map", "Quests", "Settings", "Save", "Load", "Quit", "Journal"};
        for (const char* w : words) labels.emplace_back(w, UIDrawList::defaultFont(), 14);
    }

    /// 2,500 quads of each kind.
    void draw(UIDrawList& list) const {
        list.beginFrame(width, height, 1);
        int glyphs = 0;
        for (int i = 0; i < quadsPerKind; ++i) {
            // A grid of 50 by 50 cells: the last one, i = 2499, is column 49 of row 49, at (1862,
            // 1029), and its 36 by 19 rectangle ends at (1898, 1048), inside the 1920 by 1080
            // frame.
            float x = float(i % 50) * 38, y = float(i / 50) * 21;
            list.fillRect(UIRect(x, y, 36, 19), UIColor(0.2f, 0.3f, 0.4f, 1), UICornerRadii(4));
            list.strokeRect(UIRect(x, y, 36, 19), UIColor(0.6f, 0.7f, 0.8f, 1), 1, UICornerRadii(4));
            list.drawIcon(icon, UIRect(x + 2, y + 2, 16, 16), UIColor::white);
        }
        // Ends on the number of glyphs, not of labels, so at least one label must have glyphs. The
        // labels repeat in order and the last is cut short to land on exactly 2,500. With one
        // glyph per letter the eight words give 45: 55 rounds make 2,475, the next three words
        // bring it to 2,493, and "Settings" gives 7 of its 8.
        for (std::size_t i = 0; glyphs < quadsPerKind; ++i) {
            const TextLayout& label = labels[i % labels.size()];
            std::size_t take = std::min<std::size_t>(label.glyphs().size(), std::size_t(quadsPerKind - glyphs));
            list.drawText(label, UIDrawList::defaultFont(), {float(i % 40) * 48, float(i / 40) * 18}, UIColor::white,
                          std::pair<std::size_t, std::size_t>{0, take});
            glyphs += int(take);
        }
    }
};

// Built on the first call and kept for later ones. DrawListSteadyFrame makes that call in its
// warm-up, so neither its clock nor its allocation count includes the construction.
const Scene& scene() {
    static Scene s;
    return s;
}

void PlainQuadLoop(benchmark::State& state) {
    std::vector<UIVertex> vertices;
    std::vector<uint32_t> indices;
    // Room for 40,000 vertices and 60,000 indices, taken before the clock starts. clear() keeps
    // the capacity, so the loop never reallocates.
    vertices.reserve(4 * 4 * quadsPerKind);
    indices.reserve(6 * 4 * quadsPerKind);
    double start = bench::threadProcessorSeconds();
    for (auto _ : state) {
        vertices.clear();
        indices.clear();
        for (int q = 0; q < 4 * quadsPerKind; ++q) {
            // The second % 50 sends the row back to the top after 2,500 quads, so the four sets
            // lie over each other on the grid the scene uses.
            float x = float(q % 50) * 38, y = float(q / 50 % 50) * 21;
            float hx = 18, hy = 9.5f;
            const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
            // Taken before the four corners are pushed: the indices below count from the quad's
            // first vertex.
            auto base = uint32_t(vertices.size());
            for (int c = 0; c < 4; ++c) {
                UIVertex v;
                // Corners lie one unit outside the 36 by 19 rectangle on each side: local x is -19
                // or 19 around the centre, which puts the position at x - 1 or x + 37. The uv is
                // computed from that position and so runs slightly past 0 to 1, from -1/36 to
                // 37/36 across.
                v.local = {(hx + 1) * sx[c], (hy + 1) * sy[c]};
                v.position = {x + hx + v.local[0], y + hy + v.local[1]};
                v.uv = {(v.position[0] - x) / 36, (v.position[1] - y) / 19};
                v.color = {0.2f, 0.3f, 0.4f, 1};
                v.halfSize = {hx, hy};
                v.radii = {4, 4, 4, 4};
                vertices.push_back(v);
            }
            // Two triangles that share the diagonal from corner 0 to corner 2.
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        // Nothing reads the arrays, so without these calls the compiler could drop the writes that
        // are being timed.
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    // The library may call this function several times while it settles on an iteration count;
    // each call overwrites the value, so the last and longest run is the one kept.
    plainFrameSeconds = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    state.counters["quads"] = 4 * quadsPerKind;
}
BENCHMARK(PlainQuadLoop)->Unit(benchmark::kMicrosecond);

void DrawListSteadyFrame(benchmark::State& state) {
    UIDrawList list;
    for (int i = 0; i < 3; ++i) scene().draw(list);  // warm: atlas entries and capacities
    // Read after the warm-up frames, so the growth of the list and the first use of each glyph and
    // icon are not charged to the steady frames.
    int64_t allocationsBefore = bench::allocations.load();
    double start = bench::threadProcessorSeconds();
    for (auto _ : state) {
        scene().draw(list);
        benchmark::DoNotOptimize(list.vertices().data());
    }
    double frame = (bench::threadProcessorSeconds() - start) / double(state.iterations());
    // The right side of an assignment is evaluated first, so the count is read before the counter
    // map allocates its new entry.
    state.counters["allocations/frame"] =
        double(bench::allocations.load() - allocationsBefore) / double(state.iterations());
    state.counters["quads"] = double(list.stats().items);
    state.counters["batches"] = double(list.stats().batches);
    if (plainFrameSeconds > 0) state.counters["x plain loop"] = frame / plainFrameSeconds;
}
BENCHMARK(DrawListSteadyFrame)->Unit(benchmark::kMicrosecond);

/// Counts the binds a renderer issues and passes every call on.
class CountingPass final : public RenderPass {
public:
    using RenderPass::draw;
    using RenderPass::drawIndexed;
    using RenderPass::setIndexData;
    using RenderPass::setPushConstants;
    using RenderPass::setSampler;
    using RenderPass::setTexture;
    using RenderPass::setVertexData;

    // Keeps a reference and owns nothing: the wrapped pass must outlive this object.
    explicit CountingPass(RenderPass& inner) : inner(inner) {}
    // Counts start at zero with each object, so one object per frame gives that frame's numbers.
    // The setTexture overload without an index and the indirect draws are passed on uncounted.
    int64_t pipelines = 0, textures = 0, samplers = 0, scissors = 0, draws = 0;

    void setPipeline(const std::shared_ptr<RenderPipeline>& p) override { ++pipelines, inner.setPipeline(p); }
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t o, int64_t i) override {
        inner.setVertexBuffer(b, o, i);
    }
    void setVertexData(ByteSpan bytes, int64_t index) override { inner.setVertexData(bytes, index); }
    void setIndexBuffer(const std::shared_ptr<GPUBuffer>& b, IndexType t) override { inner.setIndexBuffer(b, t); }
    void setIndexData(ByteSpan bytes, IndexType t) override { inner.setIndexData(bytes, t); }
    // Clearing the scissor with an empty optional counts as a change too.
    void setScissorRect(const std::optional<ScissorRect>& r) override { ++scissors, inner.setScissorRect(r); }
    void setUniformData(ByteSpan bytes) override { inner.setUniformData(bytes); }
    void setTexture(const std::shared_ptr<GPUTexture>& t) override { inner.setTexture(t); }
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t o, int64_t i, ShaderStage s) override {
        inner.setUniformBuffer(b, o, i, s);
    }
    void setUniformData(ByteSpan bytes, int64_t i, ShaderStage s) override { inner.setUniformData(bytes, i, s); }
    void setTexture(const std::shared_ptr<GPUTexture>& t, int64_t i, ShaderStage s) override {
        ++textures, inner.setTexture(t, i, s);
    }
    void setSampler(const std::shared_ptr<GPUSampler>& p, int64_t i, ShaderStage s) override {
        ++samplers, inner.setSampler(p, i, s);
    }
    void setPushConstants(ByteSpan bytes) override { inner.setPushConstants(bytes); }
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t o, int64_t i, ShaderStage s) override {
        inner.setStorageBuffer(b, o, i, s);
    }
    void draw(int64_t v, int64_t n, int64_t f) override { ++draws, inner.draw(v, n, f); }
    void drawIndexed(int64_t c, int64_t n, int64_t f) override { ++draws, inner.drawIndexed(c, n, f); }
    void drawIndirect(const std::shared_ptr<GPUBuffer>& b, int64_t o) override { inner.drawIndirect(b, o); }
    void drawIndexedIndirect(const std::shared_ptr<GPUBuffer>& b, int64_t o) override {
        inner.drawIndexedIndirect(b, o);
    }
    void beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& s, int64_t i) override {
        inner.beginOcclusionQuery(s, i);
    }
    void endOcclusionQuery() override { inner.endOcclusionQuery(); }

private:
    RenderPass& inner;
};

struct Device {
    // Declared before the device, so it is created first and released by this struct last.
    std::shared_ptr<OffscreenPresenter> presenter = std::make_shared<OffscreenPresenter>();
    std::unique_ptr<VulkanRenderDevice> device;
    // Returns false with the benchmark marked as skipped and `device` still null; callers return
    // at once, before they touch it.
    bool open(benchmark::State& state) {
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            state.SkipWithError(reason->c_str());
            return false;
        }
        device = std::make_unique<VulkanRenderDevice>(presenter);
        return true;
    }
};

// Fills a 16 by 16 grid of clips, 100 by 60 each, which ends at (1600, 960) inside the frame.
constexpr int manyBatches = 256;

/// Batches that change clip and texture every time.
void batchList(UIDrawList& list, const std::shared_ptr<GPUTexture>& image) {
    list.beginFrame(width, height, 1);
    for (int i = 0; i < manyBatches; ++i)
        list.withClip(UIRect(float(i % 16) * 100, float(i / 16) * 60, 100, 60), [&] {
            list.fillRect(UIRect(float(i % 16) * 100, float(i / 16) * 60, 90, 50), UIColor::white);
            // Odd cells hold a plain fill and an image, which need different textures, so a cell
            // need not be one batch. That is why the per-batch counters divide by
            // list.batches().size() and not by 256.
            if (i % 2) list.drawImage(image, UIRect(float(i % 16) * 100, float(i / 16) * 60, 20, 20));
        });
}

/// A device, the renderer and a list of many batches.
struct BatchScene {
    // Members are destroyed in reverse order, so the device outlives the renderer that was built
    // on it and the list that refers to its texture.
    Device d;
    std::unique_ptr<UIRenderer> renderer;
    UIDrawList list;
    bool open(benchmark::State& state) {
        if (!d.open(state)) return false;
        renderer = std::make_unique<UIRenderer>(*d.device);
        const std::array<uint8_t, 4> texel{255, 0, 0, 255};
        // The list is built once here and drawn again unchanged in each frame, so building it is
        // not part of the measured time.
        batchList(list, makeTexture(*d.device, texel, 1, 1, TextureFormat::rgba8Unorm, false));
        return true;
    }
    /// Seconds `body` takes inside each frame's pass, on average.
    template <class Body>
    double timeInsidePass(benchmark::State& state, Body&& body) {
        // Sums the time of `body` alone. Starting the frame, opening the pass and ending the frame
        // stay out of it, though the benchmark's own time column includes them; the ns/batch
        // counters come from this sum.
        double inside = 0;
        for (auto _ : state) {
            d.device->beginFrame({width, height});
            auto pass = d.device->beginScreenPass({0, 0, 0, 1}, 1);
            double start = bench::threadProcessorSeconds();
            body(*pass);
            inside += bench::threadProcessorSeconds() - start;
            d.device->endFrame();
        }
        state.counters["batches"] = double(list.batches().size());
        return inside / double(state.iterations());
    }
};

// The same scissors, binds and draws issued by hand, with nothing to decide.
void ReferencePassCalls(benchmark::State& state) {
    // Hides the function scene() above; the lists compared here come from batchList.
    BatchScene scene;
    if (!scene.open(state)) return;
    const UIRenderer& renderer = *scene.renderer;
    const UIDrawList& list = scene.list;
    referencePassSeconds = scene.timeInsidePass(state, [&](RenderPass& p) {
        RenderPass* pass = &p;
        pass->setPipeline(renderer.pipeline());
        pass->setPushConstants(std::array<float, 2>{float(width), float(height)});
        pass->setVertexData(list.vertices(), 0);
        pass->setIndexData(list.indices());
        for (const UIBatch& b : list.batches()) {
            // Clips are stored as two corners while a scissor takes an origin and a size: corners
            // (100, 60) and (200, 120) become origin (100, 60) and size 100 by 60.
            pass->setScissorRect(ScissorRect{b.clip.x0, b.clip.y0, b.clip.x1 - b.clip.x0, b.clip.y1 - b.clip.y0});
            // A batch without a source still needs a texture bound, hence the white one. std::get
            // throws for any other kind of source, so this loop suits lists of plain fills and
            // GPUTexture images, which is what batchList draws.
            pass->setTexture(b.source ? std::get<std::shared_ptr<GPUTexture>>(*b.source) : renderer.whiteTexture(), 1);
            pass->setSampler(renderer.defaultSampler(), 1);
            pass->drawIndexed(b.indexCount, 1, b.firstIndex);
        }
        pass->setScissorRect(std::nullopt);
    });
    state.counters["ns/batch"] = referencePassSeconds * 1e9 / double(list.batches().size());
}
BENCHMARK(ReferencePassCalls)->Unit(benchmark::kMicrosecond);

void RendererCPUPerBatch(benchmark::State& state) {
    BatchScene scene;
    if (!scene.open(state)) return;
    double perCall = scene.timeInsidePass(state, [&](RenderPass& pass) { scene.renderer->render(scene.list, pass); });
    const UIDrawList& list = scene.list;
    state.counters["ns/batch"] = perCall * 1e9 / double(list.batches().size());
    // Both benchmarks build their list with batchList, so the batch counts match and the ratio per
    // frame is also the ratio per batch.
    if (referencePassSeconds > 0) state.counters["x hand-issued calls"] = perCall / referencePassSeconds;
}
BENCHMARK(RendererCPUPerBatch)->Unit(benchmark::kMicrosecond);

// A menu: a header, then 20 rows in a scrolled clip (background, icon,
// label), then a footer button; binds happen only on change.
void MenuBindsPerFrame(benchmark::State& state) {
    Device d;
    if (!d.open(state)) return;
    UIRenderer renderer(*d.device);
    UIDrawList list;
    auto icon = *VectorIcon::named("file");
    auto drawMenu = [&] {
        list.beginFrame(width, height, 1);
        list.fillRect(UIRect(100, 100, 400, 600), UIColor(0.1f, 0.1f, 0.12f, 1), UICornerRadii(8));
        list.drawText("Load game", {116, 110}, 20, UIColor::white);
        list.withClip(UIRect(100, 140, 400, 500), [&] {
            for (int row = 0; row < 20; ++row) {
                // Rows are 26 apart from the clip's top at 140. The last starts at 634 and would
                // end at 658, but the clip ends at 640, so it is cut as in a scrolled list.
                float y = 140 + float(row) * 26;
                list.fillRect(UIRect(104, y, 392, 24), UIColor(0.2f, 0.2f, 0.25f, 1), UICornerRadii(3));
                list.drawIcon(icon, UIRect(110, y + 4, 16, 16), UIColor::white);
                // The text is formatted and passed as a string on each frame, unlike the kept
                // layouts of Scene, so this cost is part of the reported time.
                list.drawText("Save slot " + std::to_string(row + 1), {132, y + 4}, 13, UIColor::white);
            }
        });
        list.fillRect(UIRect(380, 660, 100, 28), UIColor(0.2f, 0.4f, 0.9f, 1), UICornerRadii(5));
        list.drawText("Back", {410, 666}, 13, UIColor::white);
    };
    int64_t textures = 0, samplers = 0, scissors = 0, draws = 0, frames = 0;
    for (auto _ : state) {
        drawMenu();
        d.device->beginFrame({width, height});
        auto pass = d.device->beginScreenPass({0, 0, 0, 1}, 1);
        // A new counter for each frame, made after the pass it wraps and destroyed before it; its
        // numbers are added to the totals below.
        CountingPass counting(*pass);
        renderer.render(list, counting);
        d.device->endFrame();
        textures += counting.textures;
        samplers += counting.samplers;
        scissors += counting.scissors;
        draws += counting.draws;
        ++frames;
    }
    state.counters["texture binds/frame"] = double(textures) / double(frames);
    state.counters["sampler binds/frame"] = double(samplers) / double(frames);
    state.counters["scissors/frame"] = double(scissors) / double(frames);
    state.counters["draws/frame"] = double(draws) / double(frames);
    state.counters["quads"] = double(list.stats().items);
}
BENCHMARK(MenuBindsPerFrame)->Unit(benchmark::kMicrosecond);

} // namespace
