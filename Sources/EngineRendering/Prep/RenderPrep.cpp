/*
 * Turns the world's mesh and line entities into the frame's flat list of render items, and finds
 * its camera, light and environment. A gather fills the list on the workers when there is enough
 * to do; entities that would touch shared state are put off and handled on the calling thread, in
 * visiting order. Lines come after the meshes. Skins are posed next, which replaces bounds and can
 * remove items, and fur is finished last because it depends on both. Skins, fur groups and pending
 * poses refer to items by index, so code that moves items has to remap them.
 */
#include "EngineRendering/Prep/RenderPrep.h"

#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineRendering/Effects/LineRenderer.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// Describes an instance as ten vectors of four floats, numbered 3 to 12 at byte offsets 0 to 144:
// four for each of the two matrices, then colour and parameters. A change to the fields of the
// record has to be matched here.
const VertexLayout& MeshInstance::layout() {
    static const VertexLayout l = [] {
        VertexLayout out{sizeof(MeshInstance), {}};
        for (int64_t i = 0; i < 10; ++i) out.attributes.push_back({3 + i, VertexFormat::float4, 16 * i});
        return out;
    }();
    return l;
}

// Answers the matrix stored in the frame just before this one, and stores the current one for the
// next. An entity that is new, reuses an index or skipped a frame gets its current matrix, so it
// shows no motion: stored in frame 7, a matrix is answered in frame 8 but not in 9. Ask once per
// entity and frame, because a second call finds this frame's entry and answers `current`.
Mat4 MotionHistory::previousMatrix(Entity entity, const Mat4& current) {
    size_t index = entity.index;
    // At least doubles the table, or goes straight to the index if that is further: 100 slots
    // become 200 for index 100 and 501 for index 500. Growing moves the slots, so it must not
    // happen while workers use them.
    if (index >= slots_.size()) slots_.resize(slots_.size() + std::max(slots_.size(), index - slots_.size() + 1));
    Slot& slot = slots_[index];
    Mat4 result = slot.generation == entity.generation && slot.frame + 1 == frame_ ? slot.matrix : current;
    slot = {entity.generation, frame_, current};
    return result;
}

namespace {

// Includes the generation, so an entity that reuses an index does not inherit the old one's level
// of detail.
uint64_t entityKey(Entity e) { return uint64_t(e.index) << 32 | e.generation; }

} // namespace

RenderPrep::RenderPrep() : jobs(&JobSystem::shared()) {}

// Goes into the joint set as well as the one for meshes. Gathering calls this from the calling
// thread only, as the sets are shared.
void RenderPrep::noteMissingMesh(const std::string& key) {
    missingKeys.insert(key);
    missingMeshKeys.insert(key);
}

void RenderPrep::noteMissingMaterial(const std::string& key) {
    missingKeys.insert(key);
    missingMaterialKeys.insert(key);
}

// The world bounds of a mesh, which must be a valid id. Without a value the entity has been
// reported and the caller has to leave it out.
std::optional<Bounds> RenderPrep::placedBounds(Entity entity, int64_t mesh, const Mat4& model) {
    Bounds bounds = meshes.values[size_t(mesh)].transformed(model);
    // A NaN box would poison culling and the transparent sort.
    if (!isFinite(bounds.center) || !isFinite(bounds.halfExtent)) {
        if (reportNonFinite) reportNonFinite(entity);
        return std::nullopt;
    }
    return bounds;
}

// The level chosen when the entity was last gathered. An entity that is gone may still have one
// until the sweep in `gather` removes it.
std::optional<int64_t> RenderPrep::lodLevel(Entity entity) const {
    auto found = lodLevels.find(entityKey(entity));
    if (found == lodLevels.end()) return std::nullopt;
    return found->second.level;
}

// Picks the mesh and material keys for an entity with levels of detail and stores the level for
// the next frame. An empty mesh key is a valid answer and means that nothing is drawn at this
// distance. The keys may still name assets that are not loaded; the caller checks and notes those.
std::pair<std::string, std::string> RenderPrep::lodKeys(Entity entity, const MeshLOD& lod, const MeshRenderer& r,
                                                        const Mat4& model) {
    // Used where the chosen level brings no material of its own. The low-quality one replaces it
    // only once loaded, so the entity stays visible in the meantime.
    std::string startMaterial = r.material.key;
    if (lowQuality && lod.lowQualityMaterial) {
        if (materials.contains(lod.lowQualityMaterial->key)) {
            startMaterial = lod.lowQualityMaterial->key;
        } else {
            noteMissingMaterial(lod.lowQualityMaterial->key);
        }
    }
    // Without a viewpoint there is no distance to judge by, so the base mesh is used and the
    // stored level stays as it was.
    if (!lodViewpoint) return {r.mesh.key, startMaterial};
    float distance;
    // A sphere gives the distance even before the base mesh is loaded. Without one the mesh's
    // bounds are needed, and until they exist the base key is returned, which makes the caller
    // note it as missing.
    if (lod.sphere) {
        distance = MeshLOD::distance(*lodViewpoint, *lod.sphere, model);
    } else {
        auto base = meshes.id(r.mesh.key);
        if (!base) return {r.mesh.key, startMaterial};
        distance = MeshLOD::distance(*lodViewpoint, meshes.values[size_t(*base)].transformed(model));
    }
    auto stored = lodLevels.find(entityKey(entity));
    // −1 tells the choice that there is no earlier level.
    int64_t current = stored == lodLevels.end() ? -1 : stored->second.level;
    int64_t level = lod.level(distance, current);
    // An empty mesh key and an absent material count as ready, since there is nothing to wait for.
    // Only the wanted level is recorded as missing; testing the fallback must not request assets.
    auto ready = [&](int64_t l, bool record) {
        const std::string& mesh = lod.mesh(l, r.mesh).key;
        auto material = lod.material(l);
        bool meshReady = mesh.empty() || meshes.contains(mesh);
        bool materialReady = !material || materials.contains(material->key);
        if (record && !meshReady) {
            noteMissingMesh(mesh);
        }
        if (record && !materialReady) {
            noteMissingMaterial(material->key);
        }
        return meshReady && materialReady;
    };
    // A level still streaming in keeps the current one, or falls to level 0.
    if (level >= 1 && !ready(level, true)) level = current >= 1 && ready(current, false) ? current : 0;
    // The frame number marks the entry as in use, which keeps it through the sweep in `gather`.
    lodLevels[entityKey(entity)] = {level, lodFrame};
    auto material = lod.material(level);
    return {lod.mesh(level, r.mesh).key, material ? material->key : startMaterial};
}

// Gathers on the workers and answers true, or answers false with nothing changed when a store is
// absent or everything fits in one batch; the caller then visits the entities itself. Plain
// entities become items directly in the jobs. The rest go through `one` afterwards, and the result
// has the same order as a serial visit.
bool RenderPrep::gatherOnJobs(World& world,
                              const std::function<void(Entity, const GlobalTransform&, const MeshRenderer&)>& one) {
    const World& constWorld = world;
    const ComponentStore<GlobalTransform>* transformStore = constWorld.existingStore<GlobalTransform>();
    const ComponentStore<MeshRenderer>* rendererStore = constWorld.existingStore<MeshRenderer>();
    if (!transformStore || !rendererStore) return false;
    const auto tv = transformStore->readView();
    const auto rv = rendererStore->readView();
    // The store with fewer values drives, the transforms on a tie, as `query` visits them.
    const bool byTransform = tv.count <= rv.count;
    const DenseHandles driver = byTransform ? tv.entities : rv.entities;
    const int64_t n = int64_t(byTransform ? tv.count : rv.count);
    const int64_t batch = std::max<int64_t>(gatherBatch, 1);
    if (n <= batch) return false;
    // Both ways out below this point call `endIteration`; a new early return has to do so too.
    world.beginIteration();
    // Rounds up, so that 10 entities in batches of 4 make 3 jobs. The job number is later found
    // from the start of the range, which relies on ranges that begin at multiples of the batch.
    const int64_t jobCount = (n + batch - 1) / batch;
    jobCounts_.assign(size_t(jobCount), 0);
    // Never shrinks, so the lists keep their storage. A job clears its own list, and those past
    // the job count are not read.
    if (deferred_.size() < size_t(jobCount)) deferred_.resize(size_t(jobCount));
    // Job k writes its items from position k × batch on; only growth past
    // last frame's items fills new ones.
    items.resize(size_t(n));
    const ComponentStore<MeshLOD>* lods = constWorld.existingStore<MeshLOD>();
    const ComponentStore<MeshArray>* arrays = constWorld.existingStore<MeshArray>();
    const ComponentStore<GroomRenderer>* grooms = constWorld.existingStore<GroomRenderer>();
    // The other store's value for the driver's `k`th entity: in place when
    // both stores hold it at `k`, else looked up; null when it has none.
    auto other = [](const auto& view, int64_t k, Entity entity) {
        if (size_t(k) < view.count && view.entities.holds(size_t(k), entity)) return &view.values[k];
        auto d = view.denseIndex(entity);
        return d ? &view.values[*d] : nullptr;
    };
    jobs->parallelFor(0, n, batch, "gather", [&](int64_t from, int64_t to) {
        const size_t job = size_t(from / batch);
        std::vector<Deferred>& later = deferred_[job];
        later.clear();
        RenderItem* out = items.data() + from;
        int64_t count = 0;
        int64_t lastMesh = -1;
        int64_t lastMaterial = -1;
        for (int64_t k = from; k < to; ++k) {
            const Entity entity = driver[size_t(k)];
            const GlobalTransform* transform = byTransform ? &tv.values[k] : other(tv, k, entity);
            const MeshRenderer* r = byTransform ? other(rv, k, entity) : &rv.values[k];
            // An invisible entity leaves no item and no motion entry, so it shows no motion in the
            // frame it comes back.
            if (!transform || !r || !r->isVisible) continue;
            // `count` notes how many items the job had written before this entity, which is what
            // puts it back in its place later.
            auto defer = [&] { later.push_back({count, entity, transform, r}); };
            // Choosing a level writes to the shared level map and may note missing assets, so it
            // cannot happen on a worker.
            if (lods && lods->get(entity)) {
                defer();
                continue;
            }
            const int64_t mesh = meshes.idOrMinusOne(r->mesh.key, lastMesh);
            const int64_t material = materials.idOrMinusOne(r->material.key, lastMaterial);
            if (mesh < 0 || material < 0) {
                defer();
                continue;
            }
            const Mat4& model = transform->matrix;
            const Bounds bounds = meshes.values[size_t(mesh)].transformed(model);
            // What is left for the calling thread: reporting bad bounds, adding a pose, appending
            // several items for one entity, and growing the motion table.
            if (!isFinite(bounds.center) || !isFinite(bounds.halfExtent) ||
                (!skinnedMeshes.empty() && skinnedMeshes.contains(mesh)) || (arrays && arrays->get(entity)) ||
                (grooms && grooms->get(entity)) || !motion.hasSlot(entity)) {
                defer();
                continue;
            }
            // The slot is known to exist, so nothing is resized here, and each entity belongs to
            // one job, so no two workers write the same slot.
            const Mat4 previous = motion.previousMatrix(entity, model);
            const MaterialTraits& traits = materials.values[size_t(material)];
            // Stored less one, so tint 1 at strength 1 becomes 0, the value that array copies and
            // lines write. Tint 0.5 at strength 4 is stored as 1. The item built here must stay
            // the same as the one `gather` builds for a plain entity.
            const vec3 emission = r->emissiveTint * r->emissiveStrength;
            out[count++] = RenderItem{entity,
                                      mesh,
                                      material,
                                      -1,
                                      bounds,
                                      r->castsShadows,
                                      r->opacity < 1 || traits.blends,
                                      traits.alphaTested,
                                      MeshInstance{model, previous, {r->tint.x, r->tint.y, r->tint.z, r->opacity},
                                                   {r->receivesShadows ? 1.0f : 0.0f, emission.x - 1,
                                                    emission.y - 1, emission.z - 1}}};
        }
        jobCounts_[job] = count;
    });
    bool anyDeferred = false;
    for (int64_t k = 0; k < jobCount; ++k) anyDeferred = anyDeferred || !deferred_[size_t(k)].empty();
    if (!anyDeferred) {
        // Each job's items move down behind the ones before; none move when nothing was skipped.
        size_t at = 0;
        // With batches of 4 and counts of 4, 2 and 3, the third job's items move from 8 down to 6
        // and 9 remain. The target is never past the source, so a forward copy does not overwrite
        // items still to be moved.
        for (int64_t k = 0; k < jobCount; ++k) {
            const size_t first = size_t(k * batch);
            const size_t count = size_t(jobCounts_[size_t(k)]);
            if (at != first) std::copy(items.begin() + ptrdiff_t(first), items.begin() + ptrdiff_t(first + count),
                                       items.begin() + ptrdiff_t(at));
            at += count;
        }
        items.resize(at);
        world.endIteration();
        return true;
    }
    // The deferred entities append their items in visiting order between the jobs' items.
    jobItems_.swap(items);
    items.clear();
    for (int64_t k = 0; k < jobCount; ++k) {
        const auto first = jobItems_.begin() + ptrdiff_t(k * batch);
        int64_t copied = 0;
        for (const Deferred& d : deferred_[size_t(k)]) {
            // Copies the job's items that come before this entity. If one was put off after 2
            // items and the next after 5, items 0 and 1 go first, then the first entity, then
            // items 2 to 4.
            items.insert(items.end(), first + ptrdiff_t(copied), first + ptrdiff_t(d.before));
            copied = d.before;
            one(d.entity, *d.transform, *d.renderer);
        }
        // The job's items after its last deferred entity, or all of them if it had none.
        items.insert(items.end(), first + ptrdiff_t(copied), first + ptrdiff_t(jobCounts_[size_t(k)]));
    }
    world.endIteration();
    return true;
}

// Rebuilds the item list for this frame. The motion history has to move on first, since previous
// matrices are judged by its frame number.
void RenderPrep::gather(World& world) {
    motion.beginFrame();
    // Last gather's poses lend their storage to this gather's.
    spareSkins_.swap(skins);
    skins.clear();
    const ComponentStore<Skin>* skinStore = world.existingStore<Skin>();
    const bool hasArrays = world.existingStore<MeshArray>() != nullptr;
    const bool hasLODs = world.existingStore<MeshLOD>() != nullptr;
    auto* grooms = world.existingStore<GroomRenderer>();
    furGroups.clear();
    furSkinSprings.clear();
    ++lodFrame;
    int64_t lodSeen = 0;
    std::pair<std::string, std::string> chosen;
    // Handles one entity in full and runs on the calling thread alone, so it may write to the
    // shared maps, sets and lists. An entity can add no item, one, one per array copy, or one
    // followed by its fur.
    auto one = [&](Entity entity, const GlobalTransform& transform, const MeshRenderer& r) {
        if (!r.isVisible) return;
        // Pointers spare copying two strings per entity. `chosen` is declared outside so that the
        // keys they may point to live long enough.
        const std::string* meshKeyOf = &r.mesh.key;
        const std::string* materialKeyOf = &r.material.key;
        if (hasLODs) {
            if (const MeshLOD* lod = world.existingStore<MeshLOD>()->get(entity)) {
                ++lodSeen;
                chosen = lodKeys(entity, *lod, r, transform.matrix);
                // The chosen level draws nothing, which is not a missing mesh.
                if (chosen.first.empty()) return;
                meshKeyOf = &chosen.first;
                materialKeyOf = &chosen.second;
            }
        }
        const std::string& meshKey = *meshKeyOf;
        const std::string& materialKey = *materialKeyOf;
        // Both are looked up before leaving, so that a missing mesh and a missing material are
        // noted in the same frame.
        auto mesh = meshes.id(meshKey);
        auto material = materials.id(materialKey);
        if (!mesh) {
            noteMissingMesh(meshKey);
        }
        if (!material) {
            noteMissingMaterial(materialKey);
        }
        if (!mesh || !material) return;
        const Mat4& model = transform.matrix;
        // Comes before the motion history, so an entity left out here stores no matrix. For a
        // skinned mesh these bounds are provisional until its pose is known.
        std::optional<Bounds> placed = placedBounds(entity, *mesh, model);
        if (!placed) return;
        const Bounds& bounds = *placed;
        Mat4 previous = motion.previousMatrix(entity, model);
        const MaterialTraits& traits = materials.values[size_t(*material)];
        const bool transparent = r.opacity < 1 || traits.blends;
        const auto skinInfo = skinnedMeshes.empty() ? skinnedMeshes.end() : skinnedMeshes.find(*mesh);
        if (hasArrays) {
            // The copies replace the entity's own item, and the return below means that an array
            // gets no fur.
            if (const MeshArray* array = world.existingStore<MeshArray>()->get(entity)) {
                RenderItem item;
                item.entity = entity;
                item.mesh = *mesh;
                item.material = *material;
                item.castsShadows = r.castsShadows;
                item.transparent = transparent;
                item.alphaTested = traits.alphaTested;
                const Bounds& local = meshes.values[size_t(*mesh)];
                auto placements = array->placements();
                items.reserve(items.size() + placements.size());
                // Every copy of a skinned mesh shares the entity's one pose.
                if (skinInfo != skinnedMeshes.end() && !placements.empty()) {
                    item.skin = int64_t(skins.size());
                    skins.emplace_back();
                    // The index is that of the first copy, taken before any is pushed; the copies
                    // follow without a gap, so a start and a count are enough to find them.
                    pendingSkins_.push_back({items.size(), entity, model, skinStore ? skinStore->get(entity) : nullptr,
                                             &skinInfo->second, int64_t(placements.size())});
                }
                for (const MeshArray::Placement& p : placements) {
                    Mat4 m = MeshArray::offset(model, p.offset);
                    // The offset is applied to the previous matrix too, so a copy shows the
                    // entity's motion and not its own displacement.
                    item.instance = {m, MeshArray::offset(previous, p.offset),
                                     {r.tint.x * p.tint.x, r.tint.y * p.tint.y, r.tint.z * p.tint.z, r.opacity},
                                     {r.receivesShadows ? 1.0f : 0.0f, 0, 0, 0}};
                    item.bounds = local.transformed(m);
                    items.push_back(item);
                }
                return;
            }
        }
        int64_t skin = -1;
        if (skinInfo != skinnedMeshes.end()) {
            skin = int64_t(skins.size());
            skins.emplace_back();
            pendingSkins_.push_back({items.size(), entity, model, skinStore ? skinStore->get(entity) : nullptr,
                                     &skinInfo->second});
        }
        // Built in place: a default item on the stack costs a fill and a copy per entity.
        const vec3 emission = r.emissiveTint * r.emissiveStrength;
        items.emplace_back(entity, *mesh, *material, skin, bounds, r.castsShadows, transparent, traits.alphaTested,
                           MeshInstance{model, previous, {r.tint.x, r.tint.y, r.tint.z, r.opacity},
                                        {r.receivesShadows ? 1.0f : 0.0f, emission.x - 1, emission.y - 1,
                                         emission.z - 1}});
        if (grooms) {
            // The fur goes directly behind its base item. It is looked up by the renderer's own
            // mesh key, not the one chosen by level of detail.
            if (const GroomRenderer* groom = grooms->get(entity); groom && groom->isVisible)
                appendFur(*groom, int64_t(items.size()) - 1, r.mesh.key, entity);
        }
    };
    // One pointer: the function holds it without allocating.
    if (!gatherOnJobs(world, [&one](Entity e, const GlobalTransform& t, const MeshRenderer& r) { one(e, t, r); })) {
        items.clear();
        world.query<GlobalTransform, MeshRenderer>(one);
    }
    // Forgets entities that had no level chosen this frame, but only when the map has grown well
    // past need: with 100 seen, above 264 entries. Most frames thus avoid the walk.
    if (int64_t(lodLevels.size()) > 2 * lodSeen + 64)
        std::erase_if(lodLevels, [&](const auto& entry) { return entry.second.frame != lodFrame; });
    if (world.existingStore<LineRenderer>()) gatherLines(world);
    // Posing can remove items and move the fur groups' indices, and fur reads the posed bounds, so
    // these two calls cannot trade places.
    if (!pendingSkins_.empty()) poseSkins(world);
    finishFur(world);
}

// Adds one item per visible line, on the calling thread and after all the mesh items. The missing
// material is noted even while the line's mesh is not built, so that it can load in the meantime.
void RenderPrep::gatherLines(World& world) {
    world.query<GlobalTransform, LineRenderer>([&](Entity entity, const GlobalTransform& transform,
                                                   const LineRenderer& line) {
        if (!line.isVisible) return;
        // A line whose mesh is not built yet is not a missing asset.
        auto mesh = meshes.id(LineRenderer::meshKey(entity));
        auto material = materials.id(line.material.key);
        if (!material) {
            noteMissingMaterial(line.material.key);
        }
        if (!mesh || !material) return;
        const Mat4& model = transform.matrix;
        std::optional<Bounds> placed = placedBounds(entity, *mesh, model);
        if (!placed) return;
        const Bounds& bounds = *placed;
        const MaterialTraits& traits = materials.values[size_t(*material)];
        RenderItem item;
        item.entity = entity;
        item.mesh = *mesh;
        item.material = *material;
        item.instance = {model, motion.previousMatrix(entity, model),
                         {line.tint.x, line.tint.y, line.tint.z, line.opacity},
                         {line.receivesShadows ? 1.0f : 0.0f, 0, 0, 0}};
        item.bounds = bounds;
        item.castsShadows = line.castsShadows;
        item.transparent = line.opacity < 1 || traits.blends;
        item.alphaTested = traits.alphaTested;
        items.push_back(item);
    });
}

// Computes the joint matrices of the poses gathered this frame, then gives the items the bounds of
// the posed mesh. Pending entries hold pointers into the component stores, so they are used and
// cleared within the same gather.
void RenderPrep::poseSkins(World& world) {
    // Needs no check for null: a pose is pending only for an entity that was gathered with a
    // transform.
    const ComponentStore<GlobalTransform>* transforms = world.existingStore<GlobalTransform>();
    const auto view = transforms->readView();
    // Workers read the transform store only, through a view taken before they start.
    auto jointWorld = [&view](Entity joint) -> std::optional<Mat4> {
        auto d = view.denseIndex(joint);
        if (!d) return std::nullopt;
        return view.values[*d].matrix;
    };
    // An entity is gathered once, so each job owns its history slot once the slots exist.
    for (const PendingSkin& pending : pendingSkins_) skinHistory.reserve(pending.entity);
    const int64_t frame = motion.frame();
    posedBounds_.resize(pendingSkins_.size());
    // Each pose is written in place into its own entry, in storage taken
    // from the entry of the same place last gather, so steady frames
    // allocate nothing.
    jobs->parallelFor(0, int64_t(pendingSkins_.size()), 4, "skin poses", [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            const PendingSkin& pending = pendingSkins_[size_t(i)];
            const size_t k = size_t(items[pending.item].skin);
            SkinPose& pose = skins[k];
            if (k < spareSkins_.size()) {
                pose.joints.swap(spareSkins_[k].joints);
                pose.previousJoints.swap(spareSkins_[k].previousJoints);
            }
            // The palette comes first, as both the bounds and the history read the joints it
            // writes.
            SkinPose::palette(pending.skin, pending.model, pending.info->jointCount, jointWorld, pose.joints);
            posedBounds_[size_t(i)] = SkinPose::bounds(pending.info->jointBounds, pose.joints);
            skinHistory.previousJoints(pending.entity, pose.joints, frame, pose.previousJoints);
        }
    });
    dropped_.clear();
    for (size_t i = 0; i < pendingSkins_.size(); ++i) {
        const PendingSkin& pending = pendingSkins_[i];
        // Without posed bounds the items keep those of the mesh from the gather.
        if (!posedBounds_[i]) continue;
        bool finite = true;
        // The pose's box is shared and each copy places it with its own matrix. If a single copy
        // ends up not finite, the entity is reported once and all its copies are dropped.
        for (int64_t copy = 0; copy < pending.count; ++copy) {
            RenderItem& item = items[pending.item + size_t(copy)];
            item.bounds = posedBounds_[i]->transformed(item.instance.model);
            // A joint placed past the float range poses a box no cull or sort can use.
            finite = finite && isFinite(item.bounds.center) && isFinite(item.bounds.halfExtent);
        }
        if (!finite) {
            if (reportNonFinite) reportNonFinite(pending.entity);
            for (int64_t copy = 0; copy < pending.count; ++copy) dropped_.push_back(pending.item + size_t(copy));
        }
    }
    pendingSkins_.clear();
    if (!dropped_.empty()) leaveOutDropped();
}

// Removes the items listed in `dropped_` and closes the gaps, keeping the order, then corrects the
// fur groups. Skins stay in place, so the skin indices in the items remain valid.
void RenderPrep::leaveOutDropped() {
    const size_t n = items.size();
    droppedItem_.assign(n, 0);
    for (size_t i : dropped_) droppedItem_[i] = 1;
    // A dropped item's fur goes with it.
    for (const FurGroup& group : furGroups)
        if (droppedItem_[size_t(group.base)])
            for (int64_t i = group.first; i < group.first + group.count; ++i) droppedItem_[size_t(i)] = 1;
    // Must come before the remapping below, which would give the group of a dropped base the index
    // of some other item.
    std::erase_if(furGroups, [&](const FurGroup& group) { return droppedItem_[size_t(group.base)] != 0; });
    // Holds how many items are kept before each index, which is also the new index of a kept item.
    // If item 1 of 5 is dropped the entries are 0, 1, 1, 2, 3 and 4, so a base at 3 moves to 2.
    // The extra last entry serves a group that starts at the very end.
    keptBefore_.resize(n + 1);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        keptBefore_[i] = int64_t(kept);
        if (droppedItem_[i]) continue;
        if (kept != i) items[kept] = items[i];
        ++kept;
    }
    keptBefore_[n] = int64_t(kept);
    items.resize(kept);
    // The counts need no change, because fur is dropped as a whole group or not at all.
    for (FurGroup& group : furGroups) {
        group.base = keptBefore_[size_t(group.base)];
        group.first = keptBefore_[size_t(group.first)];
    }
}

namespace {

// Takes the stored world matrix if the entity has one, and otherwise asks the world for it.
Mat4 worldOf(World& world, Entity entity) {
    if (auto transform = world.get<GlobalTransform>(entity)) return transform->matrix;
    return world.worldMatrix(entity);
}

} // namespace

// A preferred entity with a camera wins even if that camera is not active. If it has none, the
// search goes on as if nothing had been preferred.
std::optional<RenderPrep::FoundCamera> RenderPrep::findCamera(World& world, std::optional<Entity> preferred) {
    if (preferred) {
        if (auto camera = world.get<Camera>(*preferred)) return FoundCamera{*preferred, *camera, worldOf(world, *preferred)};
    }
    std::optional<std::pair<Entity, Camera>> best;
    world.query<Camera>([&](Entity entity, const Camera& camera) {
        // The lowest entity index wins, so the choice does not depend on the order of the visit.
        if (camera.isActive && (!best || entity.index < best->first.index)) best = {entity, camera};
    });
    if (!best) return std::nullopt;
    return FoundCamera{best->first, best->second, worldOf(world, best->first)};
}

// Takes the directional light with the lowest entity index; without one there is no value and the
// caller has to cope.
std::optional<RenderPrep::FoundLight> RenderPrep::findLight(World& world) {
    std::optional<std::pair<Entity, DirectionalLight>> best;
    world.query<DirectionalLight>([&](Entity entity, const DirectionalLight& light) {
        if (!best || entity.index < best->first.index) best = {entity, light};
    });
    if (!best) return std::nullopt;
    return FoundLight{best->second, worldOf(world, best->first)};
}

// As with lights the lowest index wins, but a world without an environment gets a default one, so
// callers need not check.
SceneEnvironment RenderPrep::findEnvironment(World& world) {
    std::optional<std::pair<Entity, SceneEnvironment>> best;
    world.query<SceneEnvironment>([&](Entity entity, const SceneEnvironment& environment) {
        if (!best || entity.index < best->first.index) best = {entity, environment};
    });
    return best ? best->second : SceneEnvironment{};
}

} // namespace quarn
