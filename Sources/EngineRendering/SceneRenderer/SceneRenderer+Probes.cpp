/*
 * Finds the light probes of a world and prepares the buffer they are drawn from. findProbes
 * collects the enabled probes, matches them with bakes from memory or the cache, and packs these
 * into a layout and a storage buffer; it returns early when nothing it depends on has changed.
 * bakeProbes just queues a request, which renderProbeBake takes up later and answers through its
 * completion. drawProbeSpheres shows the probes of the current layout for debugging. They work on
 * one shared ProbeState, and these three assert the main thread.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace quarn {

namespace {

// Used both to record a probe and to compare it later, so the two matrices come from the same
// source: the GlobalTransform if there is one, otherwise the world's own calculation.
Mat4 probeMatrixOf(World& world, Entity entity) {
    const GlobalTransform* global = world.find<GlobalTransform>(entity);
    return global ? global->matrix : world.worldMatrix(entity);
}

template <class Settings>
FoundProbe<Settings> foundProbeOf(World& world, Entity entity, const Settings& settings, const Mat4& matrix) {
    // The bake key is made from the settings and this frame, and ties a probe to its bake in
    // memory and in the cache. An entity without a name and with index 7 is listed as "entity 7".
    const LightProbeFrame frame(matrix);
    const Name* name = world.find<Name>(entity);
    return {entity, name ? name->value : "entity " + std::to_string(entity.index), settings, frame,
            settings.bakeKey(frame)};
}

template <class Settings>
bool probeIsAsSeen(World& world, Entity entity, const Settings& settings, const ProbeState::Seen<Settings>& seen) {
    // The matrix comes last, so it is fetched just for a probe whose entity and settings already
    // match.
    return seen.entity == entity && seen.settings == settings && seen.matrix == probeMatrixOf(world, entity);
}

// Any change to a name shows in its store's counts.
std::array<uint64_t, 3> probeNameStamp(const World& world) {
    const auto* names = world.existingStore<Name>();
    if (!names) return {};
    return {names->identity(), names->writeCount(), names->shapeCount()};
}

// Any write to a probe's settings or to what places it shows in these
// stores' counts (a store made or replaced shows in its identity).
std::array<uint64_t, 9> probeStoreStamp(const World& world) {
    // Four stores with two numbers each fill places 0 to 7, and the hierarchy's version takes the
    // ninth. Noting a fifth store would need eleven places.
    std::array<uint64_t, 9> stamp{};
    size_t at = 0;
    auto note = [&](const AnyComponentStore* store) {
        stamp[at++] = store ? store->identity() : 0;
        stamp[at++] = store ? store->writeCount() : 0;
    };
    note(world.existingStore<ReflectionProbe>());
    note(world.existingStore<IrradianceVolume>());
    note(world.existingStore<GlobalTransform>());
    note(world.existingStore<Transform>());
    stamp[at] = world.hierarchyVersion();
    return stamp;
}

// Made from the full sizes, and used to put smaller boxes first among probes of equal priority.
float probeBoxVolume(const ReflectionProbe& probe) { return probe.size.x * probe.size.y * probe.size.z; }

// Only finite records reach the shaders.
bool probeRecordIsFinite(const ReflectionProbe& p, const LightProbeFrame& frame) {
    return isFinite(frame.position) && isFinite(p.size) && isFinite(p.projectionSize) && isFinite(p.captureOffset) &&
           std::isfinite(p.blendDistance) && std::isfinite(p.intensity);
}
bool probeRecordIsFinite(const IrradianceVolume& v, const LightProbeFrame& frame) {
    return isFinite(frame.position) && isFinite(v.size) && std::isfinite(v.blendDistance) &&
           std::isfinite(v.normalBias) && std::isfinite(v.viewBias) && std::isfinite(v.intensity);
}

} // namespace

// An explicit cache comes before the one made for the assets. With neither the result is null,
// which callers take to mean that nothing is loaded or stored.
std::shared_ptr<LightProbeBakeCache> SceneRenderer::probeBakeCache() {
    ProbeState& p = *probes_;
    if (p.explicitCache) return p.explicitCache;
    if (!assets_) return nullptr;
    // The owner is held weakly, so a database that has gone gives null here and the cache is made
    // anew, even if the new database has the old one's address.
    if (!p.cache || p.cacheOwner.lock() != assets_) {
        p.cache = LightProbeBakeCache::forAssets(*assets_);
        p.cacheOwner = assets_;
    }
    return p.cache;
}

// Starts nothing itself. A null world asks for whichever is current when renderProbeBake next
// runs. The world is kept as a number and not as a pointer, so it may be gone before then.
void SceneRenderer::bakeProbes(const World* world, std::function<void(const LightProbeBakeReport&)> completion) {
    assertMainThread("SceneRenderer.bakeProbes");
    std::optional<uint64_t> number;
    if (world) number = world->instanceNumber();
    probes_->requests.push_back({number, std::move(completion)});
}

// Has to run before renderProbeBake, which reads the world number, the probe lists, the sun and
// the clear colour set here. The way through is: compare with the last search, collect and sort,
// load missing bakes, choose a bake for each probe, then reuse or make a buffer. Layout and buffer
// are set together or cleared together.
void SceneRenderer::findProbes(World& world) {
    assertMainThread("SceneRenderer.findProbes");
    ProbeState& p = *probes_;
    p.world = world.instanceNumber();
    // The sun and the clear colour are read on each call, ahead of the early returns, because the
    // stamps below cover neither lights nor cameras.
    auto light = RenderPrep::findLight(world);
    p.sun = light ? std::optional<DirectionalLight>(light->light) : std::nullopt;
    auto found = RenderPrep::findCamera(world, camera);
    p.clearColor = found ? found->camera.clearColor : vec4{0, 0, 0, 1};

    // A world whose probes and bakes are as the last search saw them keeps
    // its result: the keys, the signature and the buffer would come out the same.
    if (p.seenSettled && p.seenWorld == p.world && p.seenBakesVersion == p.bakesVersion &&
        p.seenNames == probeNameStamp(world) &&
        !(p.pending && p.pending->world == p.world)) {
        // Equal counts end the search at once. Different ones may come from some other entity that
        // moved, so the probes themselves are compared before the full search is paid for.
        if (p.seenStores == probeStoreStamp(world)) return;
        bool same = true;
        size_t r = 0, v = 0;
        world.query<ReflectionProbe>([&](Entity entity, const ReflectionProbe& probe) {
            // After the first difference the remaining probes are passed over. Disabled ones
            // aren't counted, so turning a probe off shows as a mismatch or as a count that is too
            // small.
            if (!probe.isEnabled || !same) return;
            same = r < p.seenReflections.size() && probeIsAsSeen(world, entity, probe, p.seenReflections[r]);
            ++r;
        });
        world.query<IrradianceVolume>([&](Entity entity, const IrradianceVolume& volume) {
            if (!volume.isEnabled || !same) return;
            same = v < p.seenVolumes.size() && probeIsAsSeen(world, entity, volume, p.seenVolumes[v]);
            ++v;
        });
        // The counts are needed as well: if the last probe was removed, all the others still
        // match.
        if (same && r == p.seenReflections.size() && v == p.seenVolumes.size()) {
            // The new stamp lets the next call take the quick way out again.
            p.seenStores = probeStoreStamp(world);
            return;
        }
    }
    // Stays false when the search ends on a pending bake or on a buffer that couldn't be made, so
    // the next call searches in full.
    p.seenSettled = false;
    p.reflections.clear();
    p.volumes.clear();
    p.seenReflections.clear();
    p.seenVolumes.clear();
    world.query<ReflectionProbe>([&](Entity entity, const ReflectionProbe& probe) {
        if (!probe.isEnabled) return;
        const Mat4 matrix = probeMatrixOf(world, entity);
        p.reflections.push_back(foundProbeOf(world, entity, probe, matrix));
        // Kept in the query's order, while the list of found probes is sorted further down; the
        // comparison above walks the same query.
        p.seenReflections.push_back({entity, probe, matrix});
    });
    world.query<IrradianceVolume>([&](Entity entity, const IrradianceVolume& volume) {
        if (!volume.isEnabled) return;
        const Mat4 matrix = probeMatrixOf(world, entity);
        p.volumes.push_back(foundProbeOf(world, entity, volume, matrix));
        p.seenVolumes.push_back({entity, volume, matrix});
    });
    // Notes everything the early return compares. It belongs at the end of a search, because
    // matching and loading still change the state before that.
    auto settle = [&] {
        p.seenSettled = true;
        p.seenWorld = p.world;
        p.seenBakesVersion = p.bakesVersion;
        p.seenNames = probeNameStamp(world);
        p.seenStores = probeStoreStamp(world);
    };
    auto clear = [&] {
        p.layout.reset();
        p.buffer.reset();
    };
    if (p.reflections.empty() && p.volumes.empty()) {
        settle();
        return clear();
    }

    // Higher priority first, then the smaller box, then the lower entity index, which keeps the
    // order the same from search to search. At equal priority a box of 2 x 2 x 2, volume 8, comes
    // before one of 4 x 4 x 4, volume 64.
    std::stable_sort(p.reflections.begin(), p.reflections.end(), [](const auto& a, const auto& b) {
        if (a.settings.priority != b.settings.priority) return a.settings.priority > b.settings.priority;
        const float va = probeBoxVolume(a.settings), vb = probeBoxVolume(b.settings);
        if (va != vb) return va < vb;
        return a.entity.index < b.entity.index;
    });
    std::stable_sort(p.volumes.begin(), p.volumes.end(),
                     [](const auto& a, const auto& b) { return a.entity.index < b.entity.index; });

    // The bake's results are on the GPU alone until the read-back, so its own buffer is used, with
    // the layout it was recorded with. A probe moved in the meantime is drawn at its old place
    // until then.
    if (p.pending && p.pending->world == p.world) {
        p.layout = p.pending->layout;
        p.buffer = p.pending->buffer;
        return;
    }

    // One look-up per key until the bakes are discarded; a miss is not retried.
    std::shared_ptr<LightProbeBakeCache> cache;
    // The cache is fetched at the first key that needs it and at most once a search; a null cache
    // is remembered too.
    bool cacheAsked = false;
    auto lookUp = [&](const std::string& key, auto& bakes, auto load) {
        if (bakes.contains(key) || p.looked.contains(key)) return;
        p.looked.insert(key);
        if (!cacheAsked) {
            cache = probeBakeCache();
            cacheAsked = true;
        }
        if (!cache) return;
        if (auto bake = load(*cache, key)) {
            auto entry = bakes.try_emplace(key);
            entry.first->second.bake = std::move(*bake);
            // A fresh number for each loaded bake; it becomes part of the buffer's signature
            // below.
            entry.first->second.generation = p.nextGeneration++;
        }
    };
    for (const auto& probe : p.reflections)
        lookUp(probe.key, p.reflectionBakes,
               [](const LightProbeBakeCache& c, const std::string& key) { return c.loadReflection(key); });
    for (const auto& volume : p.volumes)
        lookUp(volume.key, p.volumeBakes,
               [](const LightProbeBakeCache& c, const std::string& key) { return c.loadVolume(key); });

    // A probe without a bake for its key keeps the one it used last.
    auto match = [&](const auto& probe, auto& bakes) -> decltype(&bakes.begin()->second) {
        const std::string entityKey = p.lastKey(probe.entity);
        auto bake = bakes.find(probe.key);
        if (bake == bakes.end()) {
            // The bake may be gone even when a last key is known, hence the second test for the
            // end.
            auto last = p.lastKeys.find(entityKey);
            if (last != p.lastKeys.end()) bake = bakes.find(last->second);
        }
        if (bake == bakes.end()) return nullptr;
        // Notes the key in use, which can be older than the probe's own. A probe moved from key A
        // to key B goes on showing A until B has a bake, and then B is noted.
        p.lastKeys.insert_or_assign(entityKey, bake->first);
        return &bake->second;
    };
    std::vector<ProbeBufferLayout::Reflection> reflectionLayout;
    std::vector<ProbeBufferLayout::Volume> volumeLayout;
    // These point into the maps of bakes. Loading is finished by now, and nothing below adds to
    // the maps or removes from them.
    std::vector<const ProbeState::Stored<ReflectionProbeBake>*> reflectionBakes;
    std::vector<const ProbeState::Stored<IrradianceVolumeBake>*> volumeBakes;
    for (const auto& probe : p.reflections)
        if (auto bake = match(probe, p.reflectionBakes); bake && probeRecordIsFinite(probe.settings, probe.frame)) {
            // The bake's key with the probe's present settings and frame: an older image is kept
            // but follows the probe to its new place.
            reflectionLayout.push_back({bake->bake.key, probe.settings, probe.frame});
            reflectionBakes.push_back(bake);
        }
    for (const auto& volume : p.volumes) {
        // The same fallback as in match, with the test of the counts added after it.
        const std::string entityKey = p.lastKey(volume.entity);
        auto bake = p.volumeBakes.find(volume.key);
        if (bake == p.volumeBakes.end())
            if (auto last = p.lastKeys.find(entityKey); last != p.lastKeys.end())
                bake = p.volumeBakes.find(last->second);
        if (bake == p.volumeBakes.end()) continue;
        p.lastKeys.insert_or_assign(entityKey, bake->first);
        // Coefficients of other counts no longer fit the grid.
        const ProbeCounts counts = volume.settings.counts();
        // A volume baked as 4 x 4 x 4 and then set to 5 x 4 x 4 is left out until it is baked
        // again, since its cells would be read from the wrong places.
        if (bake->second.bake.counts != counts || counts[0] * counts[1] * counts[2] < 1 ||
            !probeRecordIsFinite(volume.settings, volume.frame))
            continue;
        volumeLayout.push_back({bake->second.bake.key, volume.settings, volume.frame});
        volumeBakes.push_back(&bake->second);
    }
    // Probes exist but none has a usable bake. Settling here spares a full search on each call
    // while nothing changes.
    if (reflectionLayout.empty() && volumeLayout.empty()) {
        settle();
        return clear();
    }

    ProbeBufferLayout layout(std::move(reflectionLayout), std::move(volumeLayout));
    // The records alone sign the buffer, with the generations of its bakes,
    // so a re-bake under unchanged keys is never drawn from the old buffer.
    layout.writeRecords(p.records);
    std::string signature;
    for (const auto& r : layout.reflections) signature += r.key + ",";
    for (const auto& v : layout.volumes) signature += v.key + ",";
    std::vector<float> numbers(p.records.size());
    // The bits are kept and not converted, as the hash takes floats: the word 0x3F800000 becomes
    // 1.0, not 1065353216.
    std::transform(p.records.begin(), p.records.end(), numbers.begin(),
                   [](uint32_t word) { return std::bit_cast<float>(word); });
    signature += "|" + LightProbeBakeCache::hash(numbers) + "|";
    for (const auto* bake : reflectionBakes) signature += std::to_string(bake->generation) + ",";
    for (const auto* bake : volumeBakes) signature += std::to_string(bake->generation) + ",";

    // Asked before the layout is moved away; the answer is acted on inside the try, where a
    // refusal is handled like a failed allocation.
    const bool fits = layout.fitsRecords();
    p.layout = std::move(layout);
    // Going back to an earlier arrangement, such as turning a probe off and on, finds its buffer
    // here without packing or uploading anything.
    if (auto made = std::find_if(p.buffers.begin(), p.buffers.end(),
                                 [&](const ProbeState::MadeBuffer& b) { return b.signature == signature; });
        made != p.buffers.end()) {
        p.buffer = made->buffer;
        return settle();
    }
    try {
        if (!fits) throw std::runtime_error("the probe buffer's offsets do not fit 32 bits");
        std::vector<std::optional<ReflectionProbeBake>> images;
        std::vector<std::optional<IrradianceVolumeBake>> coefficients;
        images.reserve(reflectionBakes.size());
        coefficients.reserve(volumeBakes.size());
        // The bakes are copied, so those in the maps remain for later searches.
        for (const auto* bake : reflectionBakes) images.emplace_back(bake->bake);
        for (const auto* bake : volumeBakes) coefficients.emplace_back(bake->bake);
        const std::vector<uint32_t> words = p.layout->words(images, coefficients, {});
        p.buffer = device_->makeBuffer(bytesOf(words), BufferUsage::storage);
    } catch (const std::exception& error) {
        print(std::string("SceneRenderer: light probe buffer unavailable: ") + error.what());
        // Not settled, so the next call tries again; until one succeeds there is no layout and no
        // probe light.
        return clear();
    }
    ++p.buffersMade;
    // New buffers are added at the end, so the front one was made first, even if it was used
    // lately. The pointers are shared, so a buffer still held elsewhere outlives its removal.
    if (p.buffers.size() >= ProbeState::maxBuffers) p.buffers.erase(p.buffers.begin());
    p.buffers.push_back({std::move(signature), p.buffer});
    settle();
}

// Keeps one pipeline for each depth direction. A failure also turns the debug view off, so the
// message isn't printed again on every frame.
std::shared_ptr<RenderPipeline> SceneRenderer::probeSpherePipeline(bool reversedZ) {
    ProbeState& p = *probes_;
    if (auto found = p.spherePipelines.find(reversedZ); found != p.spherePipelines.end()) return found->second;
    try {
        PipelineDescriptor d(ShaderSource::load("mesh", "probe_debug", bundle_), MeshVertex::layout(),
                             MeshInstance::layout());
        // With reversed depth nearer surfaces have greater values, so the test turns round.
        d.depthCompare = reversedZ ? CompareFunction::greater : CompareFunction::less;
        d.writesMotionVectors = true;
        auto made = device_->makePipeline(d);
        p.spherePipelines.emplace(reversedZ, made);
        return made;
    } catch (const std::exception& error) {
        print(std::string("SceneRenderer: light probe debug pipeline unavailable: ") + error.what());
        p.debug.showsProbes = false;
        return nullptr;
    }
}

// Draws all spheres in one instanced call and gives false whenever nothing was drawn. It needs the
// layout that findProbes left behind.
bool SceneRenderer::drawProbeSpheres(RenderPass& pass, bool reversedZ, bool encoded) {
    assertMainThread("SceneRenderer.drawProbeSpheres");
    ProbeState& p = *probes_;
    if (!p.debug.showsProbes || encoded || !p.layout) return false;
    const GPUMesh* sphere = mesh(MeshHandle::sphere);
    if (!sphere || !sphere->vertexBuffer || sphere->indexCount == 0) return false;
    const ProbeBufferLayout& layout = *p.layout;
    // A member that is refilled on each call, so its memory is reused.
    std::vector<MeshInstance>& spheres = probeSpheres_;
    spheres.clear();
    auto add = [&](const vec3& at, float scale, const vec4& color) {
        MeshInstance instance;
        instance.model = Mat4(at, Quat::identity, vec3{scale, scale, scale});
        // Equal matrices, so the spheres write no motion of their own although the pipeline writes
        // motion vectors.
        instance.previousModel = instance.model;
        instance.color = color;
        spheres.push_back(instance);
    };
    for (size_t i = 0; i < layout.reflections.size(); ++i) {
        const auto& r = layout.reflections[i];
        // The colour carries data for the shader: x is 0 for a reflection probe and 1 for a
        // volume's probe, and y tells where to read, here the record's row, 8 per record.
        add(r.frame.position + r.frame.rotation * r.probe.captureOffset, 0.6f, vec4{0, 8.0f * float(i), 0, 1});
    }
    // Volume records follow the reflection records. With 2 reflection probes, volume 1 has its
    // record at 16 + 8 = row 24.
    const float recordRow = 8.0f * float(layout.reflections.size());
    for (size_t j = 0; j < layout.volumes.size(); ++j) {
        const auto& v = layout.volumes[j];
        const ProbeCounts counts = v.volume.counts();
        const int64_t n = counts[0] * counts[1] * counts[2];
        if (n <= 0) continue;
        // The smallest spacing between probes on any axis sets the sphere size, so neighbours
        // don't overlap.
        float smallest = INFINITY;
        for (int axis = 0; axis < 3; ++axis)
            smallest = std::min(smallest, std::max(v.volume.size[axis], 0.0f) /
                                              float(std::max<int64_t>(counts[size_t(axis)], 1)));
        const float r = 0.15f * smallest;
        // The diameter, held between 0.08 and 0.5. A spacing of 1 gives r = 0.15 and a diameter of
        // 0.3, a spacing of 0.2 gives r = 0.03 and so 0.08, and a spacing of 4 gives 0.5.
        const float d = r <= 0.04f ? 0.08f : 2 * std::min(r, 0.25f);
        // The limit cuts off volume probes. Reflection probes are added first and without a limit,
        // but they count towards it.
        for (int64_t k = 0; k < n && int64_t(spheres.size()) < ProbeState::maxSpheres; ++k)
            add(v.frame.position + v.frame.rotation * v.volume.localPosition(k), d,
                vec4{1, float(layout.shFirst[j] + 4 * k), recordRow + 8.0f * float(j), 1});
    }
    if (spheres.empty()) return false;
    auto pipeline = probeSpherePipeline(reversedZ);
    // The failure has already turned the view off, so later calls return at the top.
    if (!pipeline) return false;
    pass.setPipeline(pipeline);
    pass.setVertexBuffer(sphere->vertexBuffer, 0, 0);
    pass.setIndexBuffer(sphere->indexBuffer, IndexType::uint32);
    pass.setVertexData(spheres, 1);
    pass.drawIndexed(sphere->indexCount, int64_t(spheres.size()));
    return true;
}

std::optional<ShaderSource> SceneRenderer::probeShader(const std::string& vertex, bool painted, bool alphaTested) {
    return variantShader(probes_->fragmentShaders, "probes", "light probe shader", vertex, painted, alphaTested);
}

} // namespace quarn
