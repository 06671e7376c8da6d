/*
 * Bakes light probes on the GPU. It takes the requests for the current world, or starts a bake
 * itself when probes have none, captures the scene around each probe and lets compute passes write
 * the results into one storage buffer. Irradiance volumes go first, bounce by bounce, and
 * reflection probes last, so their images show the volumes' light. The buffer is put to use at
 * once as the pending one, while its read-back later stores the bakes and answers the requesters.
 * The probe lists, sun and world number come from findProbes, which has to run before.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Lighting/EnvironmentMath.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineRendering/Probes/ProbeCapture.h"
#include "EngineRendering/Probes/ProbeRayTracer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace quarn {

namespace {

using ProbeBakeClock = std::chrono::steady_clock;

/// What a bake's read-back needs once it arrives.
struct ProbeBakeInFlight {
    LightProbeBakeReport report;
    ProbeBufferLayout layout;
    ProbeBakeClock::time_point start;
    // Compared with the pending entry's buffer on arrival, so a bake overtaken by a later one
    // doesn't clear the later one's entry.
    std::shared_ptr<GPUBuffer> buffer;
    // Null when the renderer has neither an explicit cache nor assets; the bakes are then kept in
    // memory alone.
    std::shared_ptr<LightProbeBakeCache> cache;
    // May hold empty functions: an automatic bake adds one, as nobody asked for it.
    std::vector<std::function<void(const LightProbeBakeReport&)>> completions;
};

void handOutProbeReport(const std::vector<std::function<void(const LightProbeBakeReport&)>>& completions,
                        const LightProbeBakeReport& report) {
    for (const auto& completion : completions)
        if (completion) completion(report);
}

// Asks for three positive extents and negates the answer, so a NaN extent counts as empty too; a
// test for half.x <= 0 would let it through.
bool probeHalfIsEmpty(const vec3& half) { return !(half.x > 0 && half.y > 0 && half.z > 0); }

// Clamped to 1 to 4: a volume set to 0 still gets one bounce, one set to 9 gets four.
int64_t probeBounces(const IrradianceVolume& volume) { return std::clamp<int64_t>(volume.bounces, 1, 4); }

// Runs when the buffer's bytes arrive. It joins them into words, cuts out each probe's share with
// the layout the bake was recorded with, and gives it to the cache and the state. The completions
// run last, when the state already holds the new bakes.
void finishProbeBake(ProbeState& p, ProbeBakeInFlight& bake, const std::vector<uint8_t>& bytes) {
    LightProbeBakeReport& report = bake.report;
    p.baking = std::max<int64_t>(p.baking - 1, 0);
    std::vector<uint32_t> words(bytes.size() / 4);
    // Low byte first, whatever the byte order of the host: the bytes 01 02 00 00 give 0x0201,
    // which is 513. One to three bytes left over at the end are dropped.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
    const ProbeBufferLayout& layout = bake.layout;
    // A short read-back stores nothing at all, not even the probes that did arrive. The report
    // still goes out, with the warning.
    if (int64_t(words.size()) < layout.wordCount) {
        report.warnings.push_back("The bake couldn't be read back (" + std::to_string(words.size()) + " of " +
                                  std::to_string(layout.wordCount) + " words)");
    } else {
        // Has to run before the bake is moved into the state. A store that gives back no name adds
        // no file to the report, and the bake is kept in memory all the same.
        auto cached = [&](const auto& stored) {
            if (!bake.cache) return;
            if (auto name = bake.cache->store(stored)) report.cacheFiles.push_back(*name);
        };
        for (size_t i = 0; i < layout.reflections.size(); ++i) {
            const auto first = words.begin() + layout.imageFirstWord[i];
            ReflectionProbeBake stored(layout.reflections[i].key,
                                       std::vector<uint32_t>(first, first + ReflectionProbeImage::wordCount));
            cached(stored);
            p.storeReflection(std::move(stored));
        }
        for (size_t v = 0; v < layout.volumes.size(); ++v) {
            const ProbeCounts counts = layout.volumes[v].volume.counts();
            const int64_t cells = counts[0] * counts[1] * counts[2];
            std::vector<float> coefficients;
            coefficients.reserve(size_t(cells) * 36);
            for (int64_t k = 0; k < cells; ++k) {
                // shFirst counts groups of four words, hence the factor 4. The result must be the
                // word that renderProbeBake gave the store pass, 4 * (shFirst + 4 * k): with
                // shFirst 10 and k 2 that is word 72.
                const size_t at = size_t(4 * layout.shFirst[v] + ProbeBufferLayout::blockWords * k);
                const auto cell = ProbeBufferLayout::unpackSH(std::span<const uint32_t, 16>(words.data() + at, 16));
                coefficients.insert(coefficients.end(), cell.begin(), cell.end());
            }
            IrradianceVolumeBake stored(layout.volumes[v].key, counts, std::move(coefficients));
            cached(stored);
            p.storeVolume(std::move(stored));
        }
    }
    // Measured from the start of recording to the arrival of the words, so it includes the wait
    // for the GPU. It is rounded to a tenth: 12.345 ms is reported as 12.3.
    const double elapsed =
        std::chrono::duration<double, std::milli>(ProbeBakeClock::now() - bake.start).count();
    report.milliseconds = std::round(elapsed * 10) / 10;
    // While the entry stands, findProbes uses the bake's own buffer; without it, the next search
    // goes back to the stored bakes.
    if (p.pending && p.pending->buffer == bake.buffer) p.pending.reset();
    handOutProbeReport(bake.completions, report);
}

} // namespace

// Gives true once a bake is recorded into the frame; the report then follows with the read-back.
// False means that no bake was due or that it stopped early, in which case stop has already handed
// out the report with its warning.
bool SceneRenderer::renderProbeBake(Frame& frame) {
    assertMainThread("SceneRenderer.renderProbeBake");
    ProbeState& p = *probes_;
    std::vector<std::function<void(const LightProbeBakeReport&)>> served;
    bool any = false;
    // A request without a world fits whichever is current. Requests for other worlds stay in the
    // queue until a call finds their world current.
    for (auto request = p.requests.begin(); request != p.requests.end();) {
        if (!request->world || request->world == p.world) {
            served.push_back(std::move(request->completion));
            any = true;
            request = p.requests.erase(request);
        } else {
            ++request;
        }
    }
    // An automatic bake waits while another is in flight, and is off once the bake resources have
    // failed. Requested bakes are held back by neither.
    if (!any && p.automatic && !p.failed && p.baking == 0) {
        std::vector<std::string> missing;
        for (const auto& probe : p.reflections)
            if (!p.reflectionBakes.contains(probe.key)) missing.push_back(probe.key);
        for (const auto& volume : p.volumes)
            if (!p.volumeBakes.contains(volume.key)) missing.push_back(volume.key);
        // A key is tried automatically once, whatever comes of it. Otherwise a probe that is left
        // out below, say for a position that is not a number, would start a bake on every frame.
        if (std::any_of(missing.begin(), missing.end(), [&](const std::string& key) { return !p.autoBaked.contains(key); })) {
            p.autoBaked.insert(missing.begin(), missing.end());
            served.emplace_back();
            any = true;
        }
    }
    if (!any) return false;
    // A requested bake marks its keys too, so no automatic bake follows for the same probes.
    for (const auto& probe : p.reflections) p.autoBaked.insert(probe.key);
    for (const auto& volume : p.volumes) p.autoBaked.insert(volume.key);

    // Shared because the read-back's callback still holds it after this call has returned.
    auto bake = std::make_shared<ProbeBakeInFlight>();
    bake->start = ProbeBakeClock::now();
    bake->completions = std::move(served);
    LightProbeBakeReport& report = bake->report;
    auto stop = [&](std::string warning) {
        report.warnings.push_back(std::move(warning));
        handOutProbeReport(bake->completions, report);
        return false;
    };
    if (p.reflections.empty() && p.volumes.empty())
        return stop("Nothing to bake: the world has no enabled ReflectionProbe or IrradianceVolume");
    try {
        // Returns at once when the resources exist. A failure ends automatic bakes, but a later
        // request comes through here again and retries.
        makeBakeResources();
    } catch (const std::exception& error) {
        p.failed = true;
        return stop(std::string("Light probe baking is unavailable: ") + error.what());
    }

    // Probes whose placement is not finite can't be captured or recorded.
    std::vector<const FoundProbe<ReflectionProbe>*> reflections;
    std::vector<const FoundProbe<IrradianceVolume>*> volumes;
    for (const auto& probe : p.reflections) {
        if (!isFinite(probe.frame.position) || !isFinite(probe.settings.captureOffset) ||
            !isFinite(probe.settings.size)) {
            report.warnings.push_back("ReflectionProbe '" + probe.name +
                                      "' has a position or size that is not a number; it is left out");
            continue;
        }
        // Unlike a volume with an empty box, the probe is still captured; the warning is all that
        // comes of it.
        if (probeHalfIsEmpty(probe.settings.halfExtents()))
            report.warnings.push_back("ReflectionProbe '" + probe.name + "' has an empty box (size " +
                                      ProbeCapture::vectorText(probe.settings.size) + "); it reflects nothing");
        reflections.push_back(&probe);
    }
    for (const auto& volume : p.volumes) {
        const IrradianceVolume& v = volume.settings;
        // A volume gets one warning at most, from the first test it fails, and any failure leaves
        // it out of the bake.
        if (v.probeCount() == 0)
            report.warnings.push_back("IrradianceVolume '" + volume.name + "' has no probes (counts " +
                                      std::to_string(v.countX) + " x " + std::to_string(v.countY) + " x " +
                                      std::to_string(v.countZ) + ")");
        else if (probeHalfIsEmpty(v.halfExtents()))
            report.warnings.push_back("IrradianceVolume '" + volume.name + "' has an empty box (size " +
                                      ProbeCapture::vectorText(v.size) + ")");
        else if (!isFinite(volume.frame.position) || !isFinite(v.size))
            report.warnings.push_back("IrradianceVolume '" + volume.name +
                                      "' has a position or size that is not a number; it is left out");
        else
            volumes.push_back(&volume);
    }

    // Capture points inside geometry.
    const ProbeRayTracer tracer(prep_.items, geometries_, prep_.skinnedMeshes);
    // One table per volume and one byte per probe: 1 for a probe to capture, 0 for one inside
    // geometry. The buffer's words are built from the same tables the capture loop uses, so both
    // agree on which probes are off.
    std::vector<std::vector<uint8_t>> validity;
    for (const auto* volume : volumes) {
        const int64_t n = volume->settings.probeCount();
        std::vector<uint8_t> usable(size_t(n), 1);
        int64_t inside = 0;
        for (int64_t k = 0; k < n; ++k)
            if (tracer.isInside(volume->frame.toWorld(volume->settings.localPosition(k)))) {
                usable[size_t(k)] = 0;
                ++inside;
            }
        report.probesInsideGeometry += inside;
        if (inside == n)
            report.warnings.push_back("IrradianceVolume '" + volume->name + "': all " + std::to_string(n) +
                                      " probes are inside geometry, so it has no probes to light with");
        else if (inside > 0)
            report.warnings.push_back("IrradianceVolume '" + volume->name + "': " + std::to_string(inside) + " of " +
                                      std::to_string(n) + " probes are inside geometry (turned off)");
        // Pushed even when no probe is usable: the tables are found by the volume's index, and a
        // gap would shift those after it.
        validity.push_back(std::move(usable));
    }
    // Such a probe is still captured, while a volume's probes inside geometry are skipped.
    for (const auto* probe : reflections)
        if (tracer.isInside(probe->frame.toWorld(probe->settings.captureOffset)))
            report.warnings.push_back("ReflectionProbe '" + probe->name +
                                      "' captures from inside geometry; move it (or its captureOffset) into open space");

    report.reflectionProbes = int64_t(reflections.size());
    report.irradianceVolumes = int64_t(volumes.size());
    for (const auto* volume : volumes) {
        report.irradianceProbes += volume->settings.probeCount();
        // The highest bounce count of the volumes sets the number of passes below; volumes with
        // fewer drop out early.
        report.bounces = std::max(report.bounces, probeBounces(volume->settings));
    }

    // Filled in the order of the pointer lists, since the loops below use one index for the probe,
    // its validity table and its place in the layout.
    std::vector<ProbeBufferLayout::Reflection> reflectionLayout;
    std::vector<ProbeBufferLayout::Volume> volumeLayout;
    for (const auto* probe : reflections) reflectionLayout.push_back({probe->key, probe->settings, probe->frame});
    for (const auto* volume : volumes) volumeLayout.push_back({volume->key, volume->settings, volume->frame});
    ProbeBufferLayout layout(std::move(reflectionLayout), std::move(volumeLayout));
    std::shared_ptr<GPUBuffer> buffer;
    try {
        // Thrown into the catch below, so a layout that is too large ends like a failed
        // allocation, with a warning and no bake.
        if (!layout.fitsRecords()) throw std::runtime_error("the probe buffer's offsets do not fit 32 bits");
        // One empty optional per probe: nothing is baked yet, and the compute passes write the
        // results into the buffer later.
        const std::vector<std::optional<ReflectionProbeBake>> noImages(layout.reflections.size());
        const std::vector<std::optional<IrradianceVolumeBake>> noCoefficients(layout.volumes.size());
        buffer = device_->makeBuffer(bytesOf(layout.words(noImages, noCoefficients, validity)), BufferUsage::storage);
    } catch (const std::exception& error) {
        return stop(std::string("No memory for the probe buffer: ") + error.what());
    }

    // The light, its shadows and the constants every capture starts from.
    std::vector<vec3> corners;
    // The bounds around the corners of all boxes are what the shadows focus on, so one atlas
    // serves every capture of the bake.
    for (const auto* probe : reflections)
        for (const vec3& c : ProbeCapture::boxCorners(probe->frame, probe->settings.halfExtents())) corners.push_back(c);
    for (const auto* volume : volumes)
        for (const vec3& c : ProbeCapture::boxCorners(volume->frame, volume->settings.halfExtents()))
            corners.push_back(c);
    // A copy, as captureLight takes the list by a reference it may write through. The captures
    // must use this same list, the one the shadows were built with.
    std::vector<PunctualLight> lights = punctualLights_;
    LightSetup light = captureLight(Bounds::enclosing(corners), lights);
    if (light.shadows) {
        std::vector<ShadowTileCulling> tiles;
        for (const ShadowTile& tile : light.shadows->tiles) tiles.push_back(tile.culling);
        p.casters.build(prep_.items, tiles);
        renderShadowAtlas(&*light.shadows, frame, &p.casters);
    }
    // The identity matrices and the zero eye are replaced face by face in captureFaces; what stays
    // is the light and the environment.
    FrameUniforms base = makeUniforms(Mat4::identity, Mat4::identity, Mat4::identity, vec3{0, 0, 0}, light,
                                      p.frameEnvironment);
    base.environment = environmentLighting_->lighting();
    base.reflectionViewProj = Mat4::identity;
    base.reflectionPlane = {};
    base.reflectionParams = {};
    base.reflectionExtra = {0, 0, 0, 1};
    // Volume records follow the bake's reflection records: w tells the shaders how many.
    const vec4 withVolumes{0, float(layout.volumes.size()), 0, float(layout.reflections.size())};
    // Null without shadows; captureFaces then leaves the shadow part of the uniforms as it is in
    // base.
    const ShadowSetup* shadows = light.shadows ? &*light.shadows : nullptr;

    // The captures draw with the bake's buffer, so its one volume's axes.
    p.captureVolumeAxes = ProbeState::volumeAxes(layout);
    const int64_t passes = std::max<int64_t>(report.bounces, 1);
    // All volumes go through one bounce before the next begins. The captures read the buffer that
    // the store passes write, so each one gathers the light stored so far. A volume set to 2
    // bounces sits out passes 3 and 4.
    for (int64_t bounce = 1; bounce <= passes; ++bounce) {
        for (size_t v = 0; v < volumes.size(); ++v) {
            const auto& volume = *volumes[v];
            if (probeBounces(volume.settings) < bounce) continue;
            const vec3 half = volume.settings.halfExtents();
            const float far = ProbeCapture::irradianceFar(half, volume.settings.counts());
            FrameUniforms u = base;
            u.probes = withVolumes;
            for (size_t k = 0; k < validity[v].size(); ++k) {
                // Skipped without closing the gap: k is also the probe's place in the buffer.
                if (!validity[v][k]) continue;
                const vec3 eye = volume.frame.toWorld(volume.settings.localPosition(int64_t(k)));
                captureFaces(*p.irradianceFaces, eye, volume.frame.rotation, ProbeCapture::irradianceNear, far, u,
                             shadows, lights, buffer, frame);
                // The third number is the word where this probe's block starts; finishProbeBake
                // reads from the same place.
                const ProbeStoreConstants store{{int32_t(IrradianceProbeCapture::equirectWidth),
                                                 int32_t(IrradianceProbeCapture::equirectHeight),
                                                 int32_t(4 * (layout.shFirst[v] + 4 * int64_t(k))), 0},
                                                {1, 0, 0, 0}};
                // Each probe is stored right after its capture, because the faces and the images
                // are shared and the next capture draws over them.
                frame.computePass("probe store", [&](ComputePass& pass) {
                    // Comes first, since it sets a pipeline and bindings of its own on the pass;
                    // the ones for the store then replace them.
                    equirect(*p.irradianceFaces, p.irradianceImage, pass);
                    pass.setPipeline(p.shPipeline);
                    pass.setStorageTexture(p.shImage, 0);
                    pass.setTexture(p.irradianceImage, 1);
                    pass.setSampler(p.pointSampler, 1);
                    pass.setStorageBuffer(buffer, 0, 0);
                    pass.setPushConstants(store);
                    pass.dispatch({1, 1, 1});
                });
            }
        }
    }

    for (size_t i = 0; i < reflections.size(); ++i) {
        const auto& probe = *reflections[i];
        FrameUniforms u = base;
        // Without volumes there is no baked light to draw with, so zero constants go with the
        // empty buffer.
        u.probes = volumes.empty() ? vec4{0, 0, 0, 0} : withVolumes;
        captureFaces(*p.reflectionFaces, probe.frame.toWorld(probe.settings.captureOffset), probe.frame.rotation,
                     probe.settings.nearClip, probe.settings.farClip, u, shadows, lights,
                     volumes.empty() ? p.emptyBuffer : buffer, frame);
        // Each level from the one above, a dispatch each; the dispatches of a
        // pass run in order. They store the chain as they go, the first one
        // level 0 with its own.
        static_assert(ReflectionProbeImage::levels[0].width == 2 * ReflectionProbeImage::levels[1].width &&
                      ReflectionProbeImage::levels[0].height == 2 * ReflectionProbeImage::levels[1].height);
        frame.computePass("probe prefilter", [&](ComputePass& pass) {
            equirect(*p.reflectionFaces, p.levelImage, pass);
            pass.setPipeline(p.prefilterPipeline);
            pass.setSampler(p.pointSampler, 1);
            pass.setStorageBuffer(buffer, 0, 0);
            // p.levels begins at level 1, so level l is at l - 1 and its source at l - 2; level 0
            // lives in levelImage. For l = 3 the dispatch reads levels[1] and writes levels[2].
            for (size_t l = 1; l < ReflectionProbeImage::levels.size(); ++l) {
                const auto& source = ReflectionProbeImage::levels[l - 1];
                const auto& level = ReflectionProbeImage::levels[l];
                pass.setTexture(l == 1 ? p.levelImage : p.levels[l - 2], 1);
                pass.setStorageTexture(p.levels[l - 1], 0);
                // Where the level starts in the buffer: an image at word 100 and a level offset of
                // 50 give word 200.
                const int32_t first = int32_t(layout.imageFirstWord[i] + 2 * level.offset);
                // The later dispatches pass -1, as their source level was stored by the dispatch
                // before.
                const int32_t sourceFirst = l == 1 ? int32_t(layout.imageFirstWord[i] + 2 * source.offset) : -1;
                pass.setPushConstants(ProbePrefilterConstants{
                    PrefilterConstants{int32_t(source.width), int32_t(source.height), float(level.width),
                                       float(level.height), EnvironmentAtlas::incrementalAlpha(int(l)),
                                       int32_t(ProbeCapture::prefilterSamples)},
                    first, sourceFirst});
                // Rounded up, so a width of 20 gets 3 groups rather than 2 and the last columns
                // are covered.
                pass.dispatch({(level.width + 7) / 8, (level.height + 7) / 8, 1});
            }
        });
    }

    p.captureVolumeAxes.reset();
    p.layout = layout;
    p.buffer = buffer;
    // Keeps findProbes on this layout and buffer until the read-back arrives, as the results are
    // on the GPU alone until then.
    p.pending = ProbeState::Pending{p.world, layout, buffer};
    // Lowered again in finishProbeBake; automatic bakes wait for zero.
    ++p.baking;
    // Moved last, after the state and the pending entry have taken their copies.
    bake->layout = std::move(layout);
    bake->buffer = buffer;
    // Chosen now, so a change of assets before the read-back doesn't send the bakes to another
    // cache.
    bake->cache = probeBakeCache();
    // Weak, so that a read-back in flight doesn't keep the renderer alive.
    std::weak_ptr<SceneRenderer> renderer = weak_from_this();
    // The words come back by the end of this frame rather than a few frames later.
    frame.readBackByFrameEnd(buffer, 0, std::nullopt, [renderer, bake](std::vector<uint8_t> bytes) {
        auto self = renderer.lock();
        if (!self) {
            // The requesters still hear of it; nothing is stored.
            bake->report.warnings.push_back(
                "The bake was abandoned: the renderer was released before its read-back");
            handOutProbeReport(bake->completions, bake->report);
            return;
        }
        finishProbeBake(*self->probes_, *bake, bytes);
    });
    return true;
}

} // namespace quarn
