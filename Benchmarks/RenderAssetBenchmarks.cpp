// The renderer's asset resolution on the recording device over a real
// asset database: a steady frame of 1,000 resolved keys beside a plain loop
// doing the lookup and revision query per key, and a stream of 4 MiB
// textures beside making the same textures directly, with the bytes each
// frame uploaded.
#include "BriefRun.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RenderAssetImporter.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

using namespace quarn;

namespace {

// A project of mesh files, each used by one entity, brought to the state after a first frame. The
// constructor's order matters: files are written before the database refresh that finds them,
// transforms are propagated before the gather, and the assets are set and the world gathered
// before the sync.
struct SteadyScene {
    test::RenderAssetProject project;
    std::vector<std::string> keys;
    std::shared_ptr<testing::RecordingRenderDevice> device = std::make_shared<testing::RecordingRenderDevice>();
    std::shared_ptr<SceneRenderer> renderer = std::make_shared<SceneRenderer>(device, RenderQuality::high);
    World world;

    explicit SteadyScene(int64_t count) {
        for (int64_t i = 0; i < count; ++i)
            test::writeText(project.project.root / "Assets" / ("m" + std::to_string(i) + ".rasset"), "mesh 1");
        project.db->refresh();
        for (int64_t i = 0; i < count; ++i) {
            // The key is the text form of the asset's reference. The same string names the mesh in
            // the handle and is kept in keys, so the plain loop can look up exactly what the
            // renderer resolves.
            keys.push_back(AssetReference(*project.db->idForPath("m" + std::to_string(i) + ".rasset")).description());
            world.spawn(Transform(), MeshRenderer(MeshHandle(keys.back()), MaterialHandle::default_));
        }
        world.propagateTransforms(JobSystem::shared());
        renderer->messageSink = nullptr;
        renderer->setAssets(project.db);
        renderer->gather(world);
        renderer->syncAssets();
    }
};

// syncAssets and resolveMissingAssets of a frame in which nothing changed.
void BM_SteadyAssetSync1000Keys(benchmark::State& state) {
    SteadyScene scene(1000);
    // An error set before the loop makes the loop run zero times, so no time is reported for a
    // scene with too few keys.
    if (scene.renderer->assetKeys().size() < 1000) state.SkipWithError("keys did not resolve");
    for (auto _ : state) {
        scene.renderer->syncAssets();
        benchmark::DoNotOptimize(scene.renderer->resolveMissingAssets());
    }
    state.counters["keys"] = double(scene.renderer->assetKeys().size());
}
BENCHMARK(BM_SteadyAssetSync1000Keys)->Unit(benchmark::kMicrosecond);

// The reference: one dictionary lookup and one revision query per key.
void BM_SteadyAssetSync1000KeysPlainLoop(benchmark::State& state) {
    // The same scene is built as for the renderer's benchmark, so both sides query a database of
    // the same 1,000 files.
    SteadyScene scene(1000);
    std::unordered_map<std::string, int64_t> stamps;
    std::vector<AssetID> ids;
    for (const std::string& key : scene.keys) {
        // Parsing happens once here, outside the timing. ids and scene.keys stay parallel: index i
        // means the same asset in both.
        ids.push_back(AssetReference::parse(key)->asset);
        stamps[key] = scene.project.db->revision(ids.back());
    }
    for (auto _ : state) {
        int64_t changed = 0;
        // Every key was stored above, so the lookup finds an entry each time. The comparison adds
        // 0 or 1, and the sum stays 0 as long as no revision moves.
        for (size_t i = 0; i < ids.size(); ++i) changed += stamps.find(scene.keys[i])->second != scene.project.db->revision(ids[i]);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_SteadyAssetSync1000KeysPlainLoop)->Unit(benchmark::kMicrosecond);

// Writes the texture files and keeps their reference keys in file order. The index is part of each
// file's text, so no two files have the same content.
struct TextureStream {
    test::RenderAssetProject project;
    std::vector<std::string> keys;

    explicit TextureStream(int64_t count) {
        // 1024 x 1024 without mipmaps: exactly 4 MiB each.
        for (int64_t i = 0; i < count; ++i)
            test::writeText(project.project.root / "Assets" / ("t" + std::to_string(i) + ".rasset"),
                            "texture 1024 1024 " + std::to_string(i) + " 0 0");
        project.db->refresh();
        for (int64_t i = 0; i < count; ++i) {
            AssetID id = *project.db->idForPath("t" + std::to_string(i) + ".rasset");
            keys.push_back(AssetReference(id).description());
        }
    }
};

// Works on a copy, so the asset handed out by the database keeps its own setting. Both stream
// benchmarks upload through this, which holds each texture to its base level; a full mipmap chain
// would add about a third to the bytes.
TextureAsset flat(const TextureAsset& texture) {
    TextureAsset out = texture;
    out.generatesMipmaps = false;
    return out;
}

// Every frame asks for every texture not yet uploaded; the budget spreads
// them over frames.
void BM_TextureStreamWithinBudget(benchmark::State& state) {
    // With 24 textures of 4 MiB a stream is 96 MiB, which at 32 MiB a frame needs at least three
    // frames.
    TextureStream stream(quarn::bench::briefOr(24));
    auto device = std::make_shared<testing::RecordingRenderDevice>();
    int64_t frames = 0, maxBytes = 0, uploads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new renderer for each iteration starts with no textures resolved, so every iteration
        // streams the full set. Its setup is kept out of the timing, while the device is shared by
        // all iterations.
        auto renderer = std::make_shared<SceneRenderer>(device, RenderQuality::high);
        renderer->messageSink = nullptr;
        renderer->setAssets(stream.project.db);
        renderer->setTextureUploader([](const TextureAsset& texture, RenderDevice& on) {
            return SceneRenderer::uploadTexture(flat(texture), on);
        });
        state.ResumeTiming();
        size_t done = 0;
        std::vector<bool> uploaded(stream.keys.size());
        // One pass is one frame: a sync, then a request for each texture still outstanding. The
        // loop ends only when every key has given a texture, so each of them must be able to
        // resolve.
        while (done < stream.keys.size()) {
            renderer->syncAssets();
            for (size_t i = 0; i < stream.keys.size(); ++i)
                if (!uploaded[i] && renderer->texture(TextureHandle(stream.keys[i]))) {
                    uploaded[i] = true;
                    ++done;
                    ++uploads;
                }
            // Read after the frame's requests and before the next sync, keeping the largest value
            // over all frames of all iterations.
            maxBytes = std::max(maxBytes, renderer->assetUploadedBytes());
            ++frames;
        }
    }
    state.counters["frames_per_stream"] = double(frames) / double(state.iterations());
    state.counters["max_MiB_per_frame"] = double(maxBytes) / double(1 << 20);
    state.counters["budget_MiB"] = 32;
    // The rate is uploads per second and the invert flag turns it over: 24 uploads in 0.12 s
    // report 0.005 s each. Real time is used, as registered below.
    state.counters["seconds_per_texture"] =
        benchmark::Counter(double(uploads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TextureStreamWithinBudget)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same textures made directly on the device, no budget.
void BM_TextureStreamDirect(benchmark::State& state) {
    TextureStream stream(quarn::bench::briefOr(24));
    auto device = std::make_shared<testing::RecordingRenderDevice>();
    int64_t uploads = 0;
    for (auto _ : state) {
        for (const std::string& key : stream.keys) {
            // The key is parsed and the asset fetched from the database inside the timing, so this
            // side pays for more than the upload itself.
            auto texture = stream.project.db->texture(*AssetReference::parse(key));
            benchmark::DoNotOptimize(SceneRenderer::uploadTexture(flat(*texture), *device));
            ++uploads;
        }
    }
    // Counted per texture and not per iteration, in the same form as the budgeted stream, so the
    // two figures can be compared directly.
    state.counters["seconds_per_texture"] =
        benchmark::Counter(double(uploads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TextureStreamDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
