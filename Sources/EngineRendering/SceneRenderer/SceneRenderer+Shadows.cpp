/*
 * Fills the shadow atlas and the camera's depth prepass, both through drawShadows, which picks a
 * depth pipeline per batch. renderShadowAtlas compares each tile with what was last drawn and then
 * keeps it, draws it whole, or copies the depth of its resting casters from a second map and draws
 * the rest on top. That needs a fixed order: refill the static map, copy into the atlas, then
 * draw. The footprints recorded at the end tell the next frame which rectangles to clear or copy
 * over. Pipelines are built on first use.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarn {

// ---- Lights ---------------------------------------------------------

void SceneRenderer::bindLights(const LightClusters::GPUData* data, RenderPass& pass, ShaderStage stage) {
    assertMainThread("SceneRenderer.bindLights");
    // Without light data the same five slots still get the empty buffer, so a shader that declares
    // them has something bound.
    if (!data) {
        for (int64_t slot = 3; slot <= 7; ++slot) pass.setUniformBuffer(emptyLightBuffer_, 0, slot, stage);
        return;
    }
    pass.setUniformData(data->positions, 3, stage);
    pass.setUniformData(data->colors, 4, stage);
    pass.setUniformData(data->directions, 5, stage);
    pass.setUniformData(data->cells, 6, stage);
    pass.setUniformData(data->indices, 7, stage);
}

// ---- Depth pipelines ------------------------------------------------

std::shared_ptr<RenderPipeline> SceneRenderer::makeDepthPipeline(const std::optional<ShaderSource>& source,
                                                                 bool skinned, bool fragment, DepthVariant variant,
                                                                 const char* failure) {
    // A source that failed to load arrives here empty and comes out as a null pipeline, so callers
    // have one result to test for both kinds of failure.
    if (!source) return nullptr;
    PipelineDescriptor d(*source, skinned ? SkinnedMeshVertex::layout() : MeshVertex::layout(),
                         MeshInstance::layout());
    d.target = PipelineTarget::depthOnly();
    // Without culling both faces write depth, so thin one-sided geometry still casts a shadow from
    // behind.
    d.cullMode = CullMode::none;
    d.depthOnlyFragment = fragment;
    // The prepass keeps the nearest surface, which has the greater depth under reversed Z and the
    // smaller one otherwise. Shadow maps get a bias instead, which moves stored depth off the
    // surface so that it does not shadow itself.
    if (variant.prepass) d.depthCompare = variant.reversedZ ? CompareFunction::greater : CompareFunction::less;
    else d.depthBias = DepthBias{1.5f, 2.5f};
    try {
        return device_->makePipeline(d);
    } catch (const std::exception& error) {
        print(std::string("SceneRenderer: ") + failure + error.what());
        return nullptr;
    }
}

std::shared_ptr<RenderPipeline> SceneRenderer::maskedShadowPipeline() {
    // A failed build leaves the member null, so the next call tries again.
    if (shadowMaskPipeline_) return shadowMaskPipeline_;
    const char* failure = "alpha-tested shadow pipeline creation failed: ";
    shadowMaskPipeline_ = makeDepthPipeline(loadSource("mesh_shadow_mask", "mesh_shadow_mask", failure), false, true,
                                            DepthVariant::shadow(), failure);
    return shadowMaskPipeline_;
}

std::shared_ptr<RenderPipeline> SceneRenderer::skinnedShadowPipeline(bool alphaTested) {
    if (auto found = skinnedShadowPipelines_.find(alphaTested); found != skinnedShadowPipelines_.end())
        return found->second;
    const char* failure = "skinned shadow pipeline creation failed: ";
    auto source = alphaTested ? loadSource("mesh_shadow_mask_skinned", "mesh_shadow_mask", failure)
                              : loadSource("mesh_shadow_skinned", "mesh_shadow_skinned", failure);
    auto made = makeDepthPipeline(source, true, alphaTested, DepthVariant::shadow(), failure);
    // Only a success is stored, unlike in graphDepthPipeline, so a failed variant is built again
    // the next time a batch asks for it.
    if (made) skinnedShadowPipelines_.emplace(alphaTested, made);
    return made;
}

std::shared_ptr<RenderPipeline> SceneRenderer::graphDepthPipeline(const GraphDepthKey& key) {
    if (auto found = graphDepthPipelines_.find(key); found != graphDepthPipelines_.end()) return found->second;
    auto program = graphPrograms_.find(key.graph);
    // A graph without both of these depth fragments gets no pipeline, and drawShadows then skips
    // its batches. This miss is not cached, so a program registered later under the key is still
    // found.
    if (program == graphPrograms_.end() || !program->second.metalDepthFragment || !program->second.spirvDepthFragment)
        return nullptr;
    const char* failure = "material graph depth pipeline creation failed: ";
    auto source = loadSource(key.skinned ? "mesh_shadow_graph_skinned" : "mesh_shadow_graph", "mesh_graph_depth",
                             failure);
    std::shared_ptr<RenderPipeline> made;
    if (source) {
        // The loaded source supplies the vertex side, and its fragments are replaced by the
        // program's own. The colour-0 Metal fragment is cleared because it belongs to the source
        // that was loaded, not to this program.
        source->metalFragmentSource = program->second.metalDepthFragment;
        source->spirvFragment = program->second.spirvDepthFragment;
        source->wgslFragment = program->second.wgslDepthFragment;
        source->metalFragmentColor0Source.reset();
        made = makeDepthPipeline(source, key.skinned, true, key.variant, failure);
    }
    // A failure is kept too: the key names the program's code, which cannot
    // change, and every batch of every frame would try and log it again.
    graphDepthPipelines_.emplace(key, made);
    return made;
}

std::shared_ptr<RenderPipeline> SceneRenderer::prepassPipeline(const PrepassKey& key) {
    // The key holds reversed Z, alpha test and skinning, in that order where callers write it as a
    // braced list. Each combination is a pipeline of its own, since the depth comparison is built
    // in.
    if (auto found = prepassPipelines_.find(key); found != prepassPipelines_.end()) return found->second;
    const char* failure = "depth prepass pipeline creation failed: ";
    std::optional<ShaderSource> source;
    if (!key.skinned) source = loadSource(key.alphaTested ? "mesh_shadow_mask" : "mesh_shadow",
                                          key.alphaTested ? "mesh_shadow_mask" : "mesh_shadow", failure);
    else if (!key.alphaTested) source = loadSource("mesh_shadow_skinned", "mesh_shadow_skinned", failure);
    else source = loadSource("mesh_shadow_mask_skinned", "mesh_shadow_mask", failure);
    auto made = makeDepthPipeline(source, key.skinned, key.alphaTested, DepthVariant::cameraPrepass(key.reversedZ),
                                  failure);
    if (made) prepassPipelines_.emplace(key, made);
    return made;
}

// ---- Depth batches --------------------------------------------------

void SceneRenderer::drawShadows(RenderPass& pass, std::span<const RenderBatch> batches,
                                const std::optional<TransientBuffer>& instances, DepthVariant variant,
                                const vec3& eye) {
    std::shared_ptr<RenderPipeline> base =
        variant.prepass ? prepassPipeline({variant.reversedZ, false, false}) : shadowPipeline_;
    // Batches refer to instances by index, so without an uploaded buffer there is nothing to draw.
    if (!base || batches.empty() || !instances) return;
    // Holds what decides the pipeline. Two batches with equal states can share the one already
    // bound, even if their materials differ.
    struct State {
        bool masked = false;
        bool skinned = false;
        std::optional<std::string> graph;
        bool wind = false;
        bool operator==(const State&) const = default;
    };
    const State baseState;
    // Starts equal to baseState, which means the caller must already have bound the base pipeline.
    // If it has not, the first plain batches draw with whatever was bound before.
    State current;
    for (const RenderBatch& batch : batches) {
        const Material* material = batch.material >= 0 ? &materials_[size_t(batch.material)].material : nullptr;
        State wanted;
        wanted.masked = material && material->masksDepth();
        // The graph matters only when it can cut holes in the depth. A graph material that does
        // not mask takes the same route as any other solid one.
        if (wanted.masked && material->graph) wanted.graph = material->graph->key;
        wanted.skinned = batch.skin >= 0;
        // Skinning rules out wind, so a skinned batch with a swaying material goes on to the graph
        // or skinned pipelines below.
        wanted.wind = material && material->sways() && !wanted.skinned;
        if (!(wanted == current)) {
            std::shared_ptr<RenderPipeline> chosen;
            // The order is a priority: wind first, then graph, then the fixed pipelines of the
            // pass. A masked graph material that sways without a skin therefore uses the wind
            // pipeline.
            if (wanted.wind) chosen = windDepthPipeline(variant, wanted.masked);
            else if (wanted.graph) chosen = graphDepthPipeline({variant, wanted.skinned, *wanted.graph});
            else if (!variant.prepass) {
                if (wanted.skinned) chosen = skinnedShadowPipeline(wanted.masked);
                else chosen = wanted.masked ? maskedShadowPipeline() : shadowPipeline_;
            } else {
                chosen = prepassPipeline({variant.reversedZ, wanted.masked, wanted.skinned});
            }
            // The batch is left out and `current` stays as it is, because the earlier pipeline is
            // still the bound one.
            if (!chosen) continue;
            pass.setPipeline(chosen);
            current = wanted;
        }
        if (material) {
            bindMaterial(batch.material, pass, batch.skin, nullptr);
            // Pushed for each batch and not only on a pipeline change, because two materials can
            // share a graph and differ in alphaCutoff.
            if (current.graph)
                pass.setPushConstants(GraphDepthPush{{graphTime_, 1, material->alphaCutoff, 0}, {eye.x, eye.y, eye.z, 0}});
        } else if (batch.skin >= 0) {
            bindSkin(batch.skin, std::nullopt, pass);
        }
        const GPUMesh& mesh = meshes_[size_t(batch.mesh)];
        pass.setVertexBuffer(mesh.vertexBuffer, 0, 0);
        pass.setIndexBuffer(mesh.indexBuffer, IndexType::uint32);
        // The batch's first instance is reached by moving the binding: with first = 10 the buffer
        // is bound ten MeshInstance sizes past its offset. `first` must therefore count from the
        // start of the array that was uploaded.
        pass.setVertexBuffer(instances->buffer, instances->offset + batch.first * int64_t(sizeof(MeshInstance)), 1);
        if (mesh.paintBuffer) pass.setVertexBuffer(mesh.paintBuffer, 0, 2);
        pass.drawIndexed(mesh.indexCount, batch.count, 0);
    }
    // Puts the base pipeline back so that the next call on this pass, such as the next tile, can
    // again assume it.
    if (!(current == baseState)) pass.setPipeline(base);
}

// ---- Atlas ----------------------------------------------------------

bool SceneRenderer::plainCaster(const RenderBatch& batch) const {
    // The depth of such a caster follows from its vertex buffer and model matrix alone, which is
    // what lets it be compared between frames. The upper bound matters because callers index
    // meshes_ with the id straight after.
    return batch.material < 0 && batch.skin < 0 && batch.mesh >= 0 && batch.mesh < int64_t(meshes_.size());
}

size_t SceneRenderer::CasterKeyHash::operator()(const CasterKey& key) const {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key.mesh)) * 0x9E3779B97F4A7C15ull;
    // Reads the matrix as sixteen floats in a row, so the four columns must lie next to each other
    // without padding.
    const float* values = &key.model.c0.x;
    for (int i = 0; i < 16; ++i) {
        // Both zeros compare equal, so they hash alike.
        const float v = values[i] == 0 ? 0.0f : values[i];
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof(bits));
        h = (h ^ bits) * 0x100000001B3ull;
    }
    // Folds the high bits into the low ones, which a table may use alone to choose a bucket.
    return size_t(h ^ (h >> 29));
}

SceneRenderer::AtlasKey SceneRenderer::atlasKey(const ShadowSetup& setup, const ShadowCasterBatches& casters) const {
    // Describes everything the atlas depth depends on. A tile with even one caster that is not
    // plain gets no entry, and renderShadowAtlas takes a missing entry as changed, so such a tile
    // is drawn again each time.
    AtlasKey key;
    key.width = setup.layout.width;
    key.height = setup.layout.height;
    for (const ShadowTile& tile : setup.tiles) key.rects.push_back(tile.rect);
    key.tiles.resize(setup.tiles.size());
    for (size_t i = 0; i < setup.tiles.size(); ++i) {
        ShadowCasterBatches::Range range =
            i < casters.tileBatches.size() ? casters.tileBatches[i] : ShadowCasterBatches::Range{};
        TileKey tile;
        tile.clip = setup.tiles[i].clip;
        bool plain = true;
        // Batch starts are stored relative to the tile's first one. Starts of 120 and 125 become 0
        // and 5, and if an earlier tile gains ten instances they shift to 130 and 135 but still
        // give 0 and 5, so this tile's key does not change.
        const int64_t base = range.empty() ? 0 : casters.batches[size_t(range.lower)].first;
        for (int64_t b = range.lower; b < range.upper && plain; ++b) {
            RenderBatch batch = casters.batches[size_t(b)];
            if (!plainCaster(batch)) {
                plain = false;
                break;
            }
            // The buffer is recorded beside the mesh id because registering a mesh again, or
            // removing it, puts another buffer behind the same id.
            tile.meshes.push_back(meshes_[size_t(batch.mesh)].vertexBuffer.get());
            for (int64_t k = batch.first; k < batch.first + batch.count; ++k)
                tile.models.push_back(casters.instances[size_t(k)].model);
            batch.first -= base;
            tile.batches.push_back(batch);
        }
        if (plain) key.tiles[i] = std::move(tile);
    }
    return key;
}

void SceneRenderer::renderShadowAtlas(const ShadowSetup* setup, Frame& frame, const ShadowCasterBatches* casters) {
    assertMainThread("SceneRenderer.renderShadowAtlas");
    // Null casters stand for the frame's own list. A null setup skips to the end, where the atlas
    // is only cleared if that has not happened yet.
    const ShadowCasterBatches& batches = casters ? *casters : shadowCasters_;
    stats_.shadowAtlasKept = false;
    stats_.shadowTilesDrawn = 0;
    stats_.shadowTilesCopied = 0;
    if (setup) {
        const ShadowAtlasLayout& layout = setup->layout;
        bool usable = true;
        if (shadowMap_->width() != layout.width || shadowMap_->height() != layout.height) {
            try {
                shadowMap_ = device_->makeTexture(
                    TextureDescriptor{layout.width, layout.height, TextureFormat::depth32Float, false});
                // A new texture has no defined contents, so it needs a full clear, and the record
                // of drawn tiles no longer applies. If creation throws, these lines are skipped
                // and the old texture stays in place.
                shadowMapCleared_ = false;
                atlasDrawn_.reset();
            } catch (const std::exception& error) {
                print("SceneRenderer: shadow atlas of " + std::to_string(layout.width) + "x" +
                      std::to_string(layout.height) + " unavailable: " + error.what());
                usable = false;
                // The frame's constants were made for the new layout: light it unshadowed.
                if (uniforms_) {
                    uniforms_->lightColor.w = 0;
                    uniforms_->shadows.info = {0, 0, 0, 0};
                }
                shadowsActive_ = false;
            }
        }
        if (usable) {
            // Read now because shadowMapCleared_ is set before the final pass, which needs the
            // earlier value to choose between clearing a few rectangles and clearing the whole
            // atlas.
            bool known = shadowMapCleared_;
            // Static plain casters of a tile under the same light and layout:
            // last frame's depth is this frame's, so only the other tiles draw.
            AtlasKey key = atlasKey(*setup, batches);
            const bool sameLayout = known && atlasDrawn_ && atlasDrawn_->width == key.width &&
                                    atlasDrawn_->height == key.height && atlasDrawn_->rects == key.rects &&
                                    atlasStale_.size() == key.rects.size();
            const size_t tileCount = setup->tiles.size();
            StaticDepth& statics = staticDepth_;
            // The static map shares the atlas layout, so a changed layout makes its held depth and
            // the histories useless. Dropping `cleared` makes the next refill clear the whole map.
            if (!sameLayout || statics.held.size() != tileCount) {
                statics.held.assign(tileCount, std::nullopt);
                statics.stale.assign(tileCount, PixelRect{0, 0, 0, 0});
                statics.previous.assign(tileCount, CasterRuns{});
                statics.previousClip.assign(tileCount, std::nullopt);
                statics.calm.assign(tileCount, 0);
                statics.cleared = false;
            }
            // Without a matching layout every tile is drawn. Otherwise a tile is kept only if it
            // has a key and that key equals the one last drawn.
            std::vector<bool> redraw(tileCount, true);
            if (sameLayout)
                for (size_t i = 0; i < tileCount; ++i)
                    redraw[i] = !key.tiles[i] || !(atlasDrawn_->tiles[i] == key.tiles[i]);
            // With nothing changed, no pass is opened and no history moves on. The frame counts
            // below therefore count frames in which a tile was drawn, not frames that passed.
            if (std::count(redraw.begin(), redraw.end(), true) == 0) {
                stats_.shadowAtlasKept = true;
                return;
            }
            // Two casters with the same mesh and matrix share a key, which is why the sets below
            // store counts and not just presence.
            auto casterKey = [&](const RenderBatch& batch, int64_t k) {
                return CasterKey{meshes_[size_t(batch.mesh)].vertexBuffer.get(), batches.instances[size_t(k)].model};
            };
            auto tileRange = [&](size_t i) {
                return i < batches.tileBatches.size() ? batches.tileBatches[i] : ShadowCasterBatches::Range{};
            };
            // A tile drawn again whose plain casters partly stood still: the
            // still ones come from the static map and the rest are drawn over
            // them. The map takes only casters that stood still under the same
            // clip for `stillFramesBeforeHolding` frames the tile was drawn,
            // and is drawn again at most once in as many frames: until then,
            // and on the frame one of its casters moves or goes, the tile
            // draws all of its casters, so a still set that keeps changing
            // costs no more than drawing everything.
            enum class Plan { keep, draw, copy };
            std::vector<Plan> plan(tileCount, Plan::draw);
            std::vector<bool> refill(tileCount, false);
            std::vector<CasterRuns> current(tileCount);
            std::vector<CasterSet> use(tileCount);
            for (size_t i = 0; i < tileCount; ++i) {
                if (!redraw[i]) {
                    plan[i] = Plan::keep;
                    continue;
                }
                const auto range = tileRange(i);
                for (int64_t b = range.lower; b < range.upper; ++b) {
                    const RenderBatch& batch = batches.batches[size_t(b)];
                    if (!plainCaster(batch)) continue;
                    for (int64_t k = batch.first; k < batch.first + batch.count; ++k)
                        current[i][casterKey(batch, k)].count += 1;
                }
                const Mat4& clip = setup->tiles[i].clip;
                // A moved light changes the depth of every caster in the tile, so a different clip
                // matrix starts all runs again at 1.
                const bool sameClip = statics.previousClip[i] && *statics.previousClip[i] == clip;
                for (auto& [caster, run] : current[i]) {
                    auto found = sameClip ? statics.previous[i].find(caster) : statics.previous[i].end();
                    // A run goes on only while the count stays equal. A caster present twice last
                    // time and three times now starts again at 1.
                    run.frames = found != statics.previous[i].end() && found->second.count == run.count
                                     ? found->second.frames + 1
                                     : 1;
                }
                // Counts draws of this tile since its held set was last refilled or dropped, and
                // so spaces out the refills.
                statics.calm[i] += 1;
                if (!sameLayout || current[i].empty()) continue;
                // True if each held caster is still there at least as often as it was held. Extra
                // copies are allowed and are drawn with the rest.
                auto holds = [&](const CasterSet& set) {
                    for (const auto& [caster, n] : set) {
                        auto found = current[i].find(caster);
                        if (found == current[i].end() || found->second.count < n) return false;
                    }
                    return true;
                };
                CasterSet still;
                for (const auto& [caster, run] : current[i])
                    if (run.frames >= stillFramesBeforeHolding) still[caster] = run.count;
                const bool settled = statics.calm[i] >= stillFramesBeforeHolding;
                auto& held = statics.held[i];
                if (held && held->first == clip && !held->second.empty() && holds(held->second)) {
                    int64_t heldCount = 0, stillCount = 0;
                    for (const auto& entry : held->second) heldCount += entry.second;
                    for (const auto& entry : still) stillCount += entry.second;
                    // Many casters came to rest beside the held ones: hold them too.
                    if (settled && stillCount - heldCount > std::max<int64_t>(16, heldCount / 8)) {
                        use[i] = std::move(still);
                        refill[i] = true;
                    } else {
                        use[i] = held->second;
                    }
                    plan[i] = Plan::copy;
                } else {
                    if (held) {
                        // A held caster moved or went: draw the tile whole
                        // until a new still set has settled.
                        held.reset();
                        // Starting the count again delays the next held set, so a caster that
                        // stops and starts does not cause a refill each time.
                        statics.calm[i] = 0;
                    } else if (settled && !still.empty()) {
                        use[i] = std::move(still);
                        refill[i] = true;
                        plan[i] = Plan::copy;
                    }
                }
                if (refill[i]) statics.calm[i] = 0;
            }
            // The copied tiles' casters, split into the held ones and the
            // rest, with instances of their own.
            std::vector<MeshInstance> splitInstances;
            std::vector<std::vector<RenderBatch>> heldBatches(tileCount), restBatches(tileCount);
            for (size_t i = 0; i < tileCount; ++i) {
                if (plan[i] != Plan::copy) continue;
                // A copy that is used up while splitting. With two held copies of a caster and
                // three present, the first two are taken as held and the third goes to the rest.
                CasterSet budget = use[i];
                const auto range = tileRange(i);
                for (int64_t b = range.lower; b < range.upper; ++b) {
                    const RenderBatch& batch = batches.batches[size_t(b)];
                    const bool plain = plainCaster(batch);
                    // Tells which kind of run is being extended, and is empty at first so that the
                    // first instance opens a batch. In a refill, held, held, rest, held gives a
                    // held part at 0 with count 2, a rest part at 2 and a held part at 3.
                    std::optional<bool> open;
                    for (int64_t k = batch.first; k < batch.first + batch.count; ++k) {
                        bool isHeld = false;
                        if (plain) {
                            auto found = budget.find(casterKey(batch, k));
                            if (found != budget.end() && found->second > 0) {
                                found->second -= 1;
                                isHeld = true;
                            }
                        }
                        // Held casters already in the map need no instances.
                        if (isHeld && !refill[i]) continue;
                        auto& into = isHeld ? heldBatches[i] : restBatches[i];
                        if (open != isHeld) {
                            RenderBatch part = batch;
                            part.first = int64_t(splitInstances.size());
                            part.count = 0;
                            into.push_back(part);
                            open = isHeld;
                        }
                        into.back().count += 1;
                        splitInstances.push_back(batches.instances[size_t(k)]);
                    }
                }
            }
            // Two buffers, because whole tiles use batch starts from the full instance array and
            // copied tiles use starts from splitInstances. Each is uploaded only if it is needed.
            std::optional<TransientBuffer> instances, split;
            if (std::count(plan.begin(), plan.end(), Plan::draw) > 0 && !batches.instances.empty())
                instances = frame.upload(batches.instances);
            if (!splitInstances.empty()) split = frame.upload(splitInstances);
            auto drawTile = [&](RenderPass& pass, size_t i, std::span<const RenderBatch> some,
                                const std::optional<TransientBuffer>& from) {
                const ShadowTile& tile = setup->tiles[i];
                // The clip matrix places casters within the whole atlas, so the scissor is what
                // stops one that crosses the tile's edge from writing into a neighbour. Callers
                // must have bound shadowPipeline_ first.
                pass.setScissorRect(ScissorRect{tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height});
                pass.setUniforms(ShadowPassUniforms{tile.clip, tile.clip});
                drawShadows(pass, some, from, DepthVariant::shadow(), shadowEye_);
            };
            if (std::find(refill.begin(), refill.end(), true) != refill.end()) {
                if (!statics.map || statics.map->width() != layout.width || statics.map->height() != layout.height) {
                    try {
                        statics.map = device_->makeTexture(
                            TextureDescriptor{layout.width, layout.height, TextureFormat::depth32Float, false});
                    } catch (const std::exception& error) {
                        print("SceneRenderer: still shadow casters' depth unavailable: " + std::string(error.what()));
                        statics.map.reset();
                    }
                    // A new or missing map has no depth to preserve, so the next pass on it must
                    // clear everything.
                    statics.cleared = false;
                }
                if (!statics.map) {
                    // Without the map every tile draws all of its casters.
                    for (size_t i = 0; i < tileCount; ++i)
                        if (plan[i] == Plan::copy) plan[i] = Plan::draw;
                    std::fill(refill.begin(), refill.end(), false);
                    statics.held.assign(tileCount, std::nullopt);
                    // The full array may not have been uploaded yet, as it was skipped if no tile
                    // was planned to draw whole. The tiles just switched to Plan::draw need it.
                    if (!instances && !batches.instances.empty()) instances = frame.upload(batches.instances);
                } else {
                    auto body = [&](RenderPass& pass) {
                        if (!split) return;
                        pass.setPipeline(shadowPipeline_);
                        for (size_t i = 0; i < tileCount; ++i)
                            if (refill[i] && !heldBatches[i].empty()) drawTile(pass, i, heldBatches[i], split);
                    };
                    std::vector<PixelRect> clearing;
                    for (size_t i = 0; i < tileCount; ++i)
                        if (refill[i]) clearing.push_back(statics.stale[i]);
                    // Once the map has been cleared, only the old rectangles of the refilled tiles
                    // are reset, and the held depth of other tiles survives.
                    if (statics.cleared) frame.depthPass(statics.map, 1.0f, clearing, body);
                    else frame.depthPass(statics.map, 1.0f, body);
                    statics.cleared = true;
                    for (size_t i = 0; i < tileCount; ++i) {
                        if (!refill[i]) continue;
                        // Recorded with the clip it was drawn under, since the held depth can be
                        // reused only while that matrix stays the same. The footprint covers all
                        // of the tile's casters, so it also encloses the held ones.
                        statics.held[i] = std::make_pair(setup->tiles[i].clip, use[i]);
                        statics.stale[i] = casterFootprint(setup->tiles[i], layout, batches, i);
                    }
                }
            }
            // A refilled tile counts here for its draw into the static map and again below as
            // copied.
            stats_.shadowTilesDrawn = int64_t(std::count(plan.begin(), plan.end(), Plan::draw) +
                                              std::count(refill.begin(), refill.end(), true));
            stats_.shadowTilesCopied = int64_t(std::count(plan.begin(), plan.end(), Plan::copy));
            // A copied tile's atlas depth lies inside its stale rectangle, the
            // map's inside the footprint it was drawn with: copying both
            // leaves exactly the held casters' depth.
            for (size_t i = 0; i < tileCount; ++i) {
                if (plan[i] != Plan::copy) continue;
                PixelRect both = statics.stale[i];
                const PixelRect& before = atlasStale_[i];
                // An empty rectangle is left out of the union, as its zero corner would stretch
                // the result to the atlas origin. Otherwise {10, 10, 20, 20} and {25, 5, 10, 10}
                // give {10, 5, 25, 25}.
                if (before.width > 0 && before.height > 0) {
                    if (both.width <= 0 || both.height <= 0) both = before;
                    else {
                        const int64_t x0 = std::min(both.x, before.x), y0 = std::min(both.y, before.y);
                        const int64_t x1 = std::max(both.x + both.width, before.x + before.width);
                        const int64_t y1 = std::max(both.y + both.height, before.y + before.height);
                        both = {x0, y0, x1 - x0, y1 - y0};
                    }
                }
                if (both.width > 0 && both.height > 0)
                    frame.copyDepth(statics.map, both, shadowMap_, both.x, both.y);
            }
            atlasDrawn_ = std::move(key);
            shadowMapCleared_ = true;
            // Kept tiles match neither branch, so their depth is left alone.
            auto body = [&](RenderPass& pass) {
                if (!instances && !split) return;
                pass.setPipeline(shadowPipeline_);
                for (size_t i = 0; i < tileCount; ++i) {
                    const auto range = tileRange(i);
                    if (plan[i] == Plan::draw && instances && !range.empty())
                        drawTile(pass, i,
                                 std::span<const RenderBatch>(batches.batches)
                                     .subspan(size_t(range.lower), size_t(range.upper - range.lower)),
                                 instances);
                    else if (plan[i] == Plan::copy && !restBatches[i].empty())
                        drawTile(pass, i, restBatches[i], split);
                }
            };
            // Depth below 1 lies only where last frame's casters were drawn,
            // so only those places of the tiles drawn again need clearing;
            // a new layout clears them all. A copied tile holds its held
            // casters' depth already.
            std::vector<PixelRect> clearing;
            // Runs over the old list of footprints, which can differ in length from the new tile
            // count when the layout has changed.
            for (size_t i = 0; i < atlasStale_.size(); ++i)
                if (!sameLayout || (i < tileCount && plan[i] == Plan::draw)) clearing.push_back(atlasStale_[i]);
            if (known) frame.depthPass(shadowMap_, 1.0f, clearing, body);
            else frame.depthPass(shadowMap_, 1.0f, body);
            atlasStale_.resize(tileCount);
            for (size_t i = 0; i < tileCount; ++i) {
                // A kept tile was not drawn, so its run history, clip and footprint still describe
                // what the atlas holds.
                if (plan[i] == Plan::keep) continue;
                statics.previous[i] = std::move(current[i]);
                statics.previousClip[i] = setup->tiles[i].clip;
                const bool drew = (instances || split) && !tileRange(i).empty();
                // A tile that drew nothing gets an empty rectangle, so there is nothing to clear
                // in it next time.
                atlasStale_[i] = drew ? casterFootprint(setup->tiles[i], layout, batches, i) : PixelRect{0, 0, 0, 0};
            }
            return;
        }
    }
    // Reached without a setup or without a usable atlas. Forgetting the drawn key makes the next
    // frame with shadows draw every tile.
    atlasDrawn_.reset();
    if (!shadowMapCleared_) {
        shadowMapCleared_ = true;
        atlasStale_.clear();
        // An empty pass still clears, so the map holds depth 1, with no caster in it, even if no
        // shadows have been drawn yet.
        frame.depthPass(shadowMap_, 1.0f, [](RenderPass&) {});
    }
}

// Finds the atlas rectangle that a tile's casters can touch by projecting the eight corners of
// their bounds. It may be too large but must not be too small, because depth left outside it would
// not be cleared later.
PixelRect SceneRenderer::casterFootprint(const ShadowTile& tile, const ShadowAtlasLayout& layout,
                                         const ShadowCasterBatches& casters, size_t index) {
    const ShadowRect& r = tile.rect;
    PixelRect whole{r.x, r.y, r.width, r.height};
    if (index >= casters.tileBounds.size()) return whole;
    const Bounds& b = casters.tileBounds[index];
    float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the index choose the signs: corner 5 is binary 101, so +x, -y, +z.
        vec3 p{b.center.x + (corner & 1 ? b.halfExtent.x : -b.halfExtent.x),
               b.center.y + (corner & 2 ? b.halfExtent.y : -b.halfExtent.y),
               b.center.z + (corner & 4 ? b.halfExtent.z : -b.halfExtent.z)};
        vec4 clip = tile.clip * vec4{p.x, p.y, p.z, 1};
        // A corner behind a spot or point light, or bounds not finite: the whole tile.
        if (!(clip.w > 1e-6f) || !std::isfinite(clip.x) || !std::isfinite(clip.y)) return whole;
        // Maps -1..1 to texels of the whole atlas, with y flipped. At a width and height of 1024,
        // a projected x of 0.5 gives 768 and a y of 0.5 gives 256.
        float x = (clip.x / clip.w + 1) * 0.5f * float(layout.width);
        float y = (1 - clip.y / clip.w) * 0.5f * float(layout.height);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // Two texels of margin for rasterisation and rounding, then cut to the tile.
    auto clampTo = [](float v, int64_t lo, int64_t hi) {
        // Compares as float before converting, because casting a float outside the int64_t range
        // is undefined.
        return v <= float(lo) ? lo : (v >= float(hi) ? hi : int64_t(v));
    };
    // In a tile from 0 to 512, x0 = 100.4 and x1 = 130.2 give left 98 and right 133. Casters
    // wholly outside the tile clamp to one edge, which leaves a size of zero and counts as empty.
    int64_t left = clampTo(std::floor(x0) - 2, r.x, r.x + r.width);
    int64_t right = clampTo(std::ceil(x1) + 2, r.x, r.x + r.width);
    int64_t top = clampTo(std::floor(y0) - 2, r.y, r.y + r.height);
    int64_t bottom = clampTo(std::ceil(y1) + 2, r.y, r.y + r.height);
    return {left, top, right - left, bottom - top};
}

// ---- Depth prepass --------------------------------------------------

std::vector<RenderBatch> SceneRenderer::depthBatches(const RenderList& list) const {
    std::vector<RenderBatch> out;
    out.reserve(list.opaque().size());
    for (RenderBatch batch : list.opaque()) {
        // The material id indexes the array unchecked, so each opaque batch must carry a valid
        // one.
        const Material& material = materials_[size_t(batch.material)].material;
        if (material.fur) continue;
        // Solid, still materials do not affect depth, so dropping the id lets drawShadows use the
        // base pipeline and skip binding them. The loop holds a copy, so the list keeps its
        // materials.
        if (!material.masksDepth() && !material.sways()) batch.material = -1;
        out.push_back(batch);
    }
    return out;
}

void SceneRenderer::renderDepthPrepass(const std::shared_ptr<GPUTexture>& target, const RenderList& list,
                                       const std::optional<TransientBuffer>& instances, const Mat4& viewProjection,
                                       const vec3& eye, bool reversedZ, Frame& frame) {
    assertMainThread("SceneRenderer.renderDepthPrepass");
    std::vector<RenderBatch> batches = depthBatches(list);
    // The pass is opened even when nothing will be drawn, so the target always ends up cleared to
    // the far value, which is 0 under reversed Z.
    frame.depthPass(target, reversedZ ? 0.0f : 1.0f, [&](RenderPass& pass) {
        if (!instances || batches.empty()) return;
        auto base = prepassPipeline({reversedZ, false, false});
        if (!base) return;
        // drawShadows takes this pipeline as already bound and changes it only for batches that
        // need another.
        pass.setPipeline(base);
        pass.setUniforms(ShadowPassUniforms{viewProjection, viewProjection});
        drawShadows(pass, batches, instances, DepthVariant::cameraPrepass(reversedZ), eye);
    });
}

std::shared_ptr<GPUTexture> SceneRenderer::depthTexture(std::shared_ptr<GPUTexture>& texture, int64_t width,
                                                        int64_t height) {
    // The caller's reference is the cache, and a texture is made only when the size differs.
    if (texture && texture->width() == width && texture->height() == height) return texture;
    try {
        texture = device_->makeTexture(
            TextureDescriptor{std::max<int64_t>(width, 1), std::max<int64_t>(height, 1), TextureFormat::depth32Float,
                              false});
        return texture;
    } catch (const std::exception& error) {
        print("SceneRenderer: particle depth texture of " + std::to_string(width) + "x" + std::to_string(height) +
              " unavailable: " + error.what());
        // Drops the old texture too, so the caller is not left holding one of the wrong size.
        texture.reset();
        return nullptr;
    }
}

} // namespace quarn
