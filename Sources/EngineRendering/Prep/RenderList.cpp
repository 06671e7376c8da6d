/*
 * Culls a frame's render items and groups them into instanced draws over one shared instance
 * array. Visibility is tested on the workers, then one serial pass gives each visible item a batch
 * and a place in it. Once the batch sizes are known their start positions follow, and a second
 * parallel pass copies the records to their final places. Transparent items take another route:
 * they are sorted by distance and merged only with their neighbours. Containers are reused from
 * build to build, so the results last until the next one.
 */
#include "EngineRendering/Prep/RenderList.h"

#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

RenderList::RenderList() : jobs(&JobSystem::shared()) {}

namespace {

// The mesh takes the high half and the material the low half. The material goes through 32 bits
// first, since a plain widening of −1 would set the mesh's bits as well.
uint64_t meshMaterialKey(int64_t mesh, int64_t material) {
    return uint64_t(mesh) << 32 | uint64_t(uint32_t(material));
}

// Ids are non-negative, so a key never has all bits set.
constexpr uint64_t emptyKey = ~uint64_t(0);

size_t slotOf(uint64_t key, size_t mask) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask; }

} // namespace

// Old values may stay, because a value is read only after its key has matched.
void RenderList::SlotMap::clear() {
    std::fill(keys_.begin(), keys_.end(), emptyKey);
    count_ = 0;
}

// Doubles the table, or starts it at 64 slots, and enters the old pairs again, since their slots
// depend on the mask. The entries fill at most a quarter of the new table, so the inserts here
// never grow it again.
void RenderList::SlotMap::grow() {
    std::vector<uint64_t> oldKeys = std::move(keys_);
    std::vector<int32_t> oldValues = std::move(values_);
    size_t size = oldKeys.empty() ? 64 : oldKeys.size() * 2;
    keys_.assign(size, emptyKey);
    values_.assign(size, -1);
    count_ = 0;
    for (size_t i = 0; i < oldKeys.size(); ++i)
        if (oldKeys[i] != emptyKey) findOrInsert(oldKeys[i], oldValues[i]);
}

std::pair<int32_t, bool> RenderList::SlotMap::findOrInsert(uint64_t key, int32_t value) {
    // Keeps at least half the slots empty, so the probe below ends: 64 slots hold 32 entries and
    // the next call grows the table to 128. This also gives a new map its first storage, without
    // which the mask would be wrong.
    if ((count_ + 1) * 2 > keys_.size()) grow();
    size_t mask = keys_.size() - 1;
    for (size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
        if (keys_[i] == key) return {values_[i], false};
        if (keys_[i] == emptyKey) {
            keys_[i] = key;
            values_[i] = value;
            ++count_;
            return {value, true};
        }
    }
}

// Without `cameraBatches` only shadow batches come out and `culled` stays 0; without `shadows`
// there are no shadow batches. An item can land in both an opaque and a shadow batch, and its
// record is then stored twice.
void RenderList::build(const std::vector<RenderItem>& items, const Frustum& view, const vec3& cameraPosition,
                       const std::optional<ShadowCasterCulling>& shadows, bool cameraBatches) {
    const size_t n = items.size();
    stats_ = {};
    stats_.items = int64_t(n);
    opaqueBox_.reset();
    opaque_.clear();
    transparent_.clear();
    shadow_.clear();
    transparentItems_.clear();
    if (!opaqueSlots_.empty()) opaqueSlots_.clear();
    if (!shadowSlots_.empty()) shadowSlots_.clear();
    // −1 means the item has no place in that kind of batch; the scatter relies on it to skip
    // culled and transparent items.
    slotOfItem_.assign(n, -1);
    shadowSlotOfItem_.assign(n, -1);
    // Written wherever the slot is; the rest is never read.
    rankOfItem_.resize(n);
    shadowRankOfItem_.resize(n);
    visibility_.assign(n, 0);

    // Workers write just their own items' bytes. The counters are left to the serial pass, where
    // no two threads can meet on them.
    jobs->parallelFor(0, int64_t(n), 4096, "cull", [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            const RenderItem& item = items[size_t(i)];
            const vec3& c = item.bounds.center;
            const vec3& h = item.bounds.halfExtent;
            uint8_t bits = 0;
            // Bit 1 is for the camera and bit 2 for the shadow, kept apart because an item outside
            // the view can still cast a shadow into it.
            if (cameraBatches && view.intersects(c, h)) bits |= 1;
            if (shadows && item.castsShadows && shadows->castsVisibleShadow(item.bounds, view)) bits |= 2;
            visibility_[size_t(i)] = bits;
        }
    });

    int32_t previousOpaque = -1;
    for (size_t i = 0; i < n; ++i) {
        const RenderItem& item = items[i];
        if (shadows && item.castsShadows) {
            if (!(visibility_[i] & 2)) {
                ++stats_.culledShadowCasters;
            } else {
                // Casters without alpha testing share one batch per mesh whatever their material:
                // mesh 4 with materials 1 and 2 gives one shadow batch, but two if both are alpha
                // tested.
                int64_t material = item.alphaTested ? item.material : -1;
                int32_t batch;
                if (item.skin >= 0) {
                    batch = int32_t(shadow_.size());
                    shadow_.push_back({item.mesh, material, 0, 0, item.skin});
                } else {
                    // The index offered is the one the new batch will get, so the push has to
                    // follow at once when the key was added.
                    auto [slot, added] = shadowSlots_.findOrInsert(meshMaterialKey(item.mesh, material), int32_t(shadow_.size()));
                    if (added) shadow_.push_back({item.mesh, material, 0, 0, -1});
                    batch = slot;
                }
                // The count before the increment is the item's rank, so the first item of a batch
                // gets 0.
                shadowRankOfItem_[i] = int32_t(shadow_[size_t(batch)].count++);
                shadowSlotOfItem_[i] = batch;
                ++stats_.shadowCasters;
            }
        }
        if (!cameraBatches) continue;
        if (!(visibility_[i] & 1)) {
            ++stats_.culled;
            continue;
        }
        if (item.transparent) {
            vec3 d = item.bounds.center - cameraPosition;
            // The squared distance sorts the same way and saves a root.
            transparentItems_.push_back({int32_t(i), dot(d, d)});
            continue;
        }
        // Neighbouring items often share a batch, so the last opaque item is compared before the
        // map is searched. For skinned items this is the one way to merge: copies of one pose join
        // only when they are adjacent.
        const RenderItem* previous = previousOpaque >= 0 ? &items[size_t(previousOpaque)] : nullptr;
        int32_t batch;
        if (item.skin >= 0) {
            if (previous && previous->skin == item.skin && previous->mesh == item.mesh &&
                previous->material == item.material) {
                batch = slotOfItem_[size_t(previousOpaque)];
            } else {
                batch = int32_t(opaque_.size());
                opaque_.push_back({item.mesh, item.material, 0, 0, item.skin});
            }
        } else if (previous && previous->skin < 0 && previous->mesh == item.mesh &&
                   previous->material == item.material) {
            batch = slotOfItem_[size_t(previousOpaque)];
        } else {
            auto [slot, added] = opaqueSlots_.findOrInsert(meshMaterialKey(item.mesh, item.material), int32_t(opaque_.size()));
            if (added) opaque_.push_back({item.mesh, item.material, 0, 0, -1});
            batch = slot;
        }
        addToOpaqueBox(item.bounds);
        rankOfItem_[i] = int32_t(opaque_[size_t(batch)].count++);
        slotOfItem_[i] = batch;
        previousOpaque = int32_t(i);
    }

    // Farthest first; NaN distances after every number; then by entity index.
    std::stable_sort(transparentItems_.begin(), transparentItems_.end(),
                     [&](const TransparentItem& a, const TransparentItem& b) {
                         bool aNaN = std::isnan(a.distance), bNaN = std::isnan(b.distance);
                         // A number sorts before a NaN. Plain comparisons would make NaN equal to
                         // everything, which breaks the strict ordering the sort needs.
                         if (aNaN != bNaN) return bNaN;
                         if (!aNaN && a.distance != b.distance) return a.distance > b.distance;
                         return items[size_t(a.item)].entity.index < items[size_t(b.item)].entity.index;
                     });

    // Batch sizes become start positions. With opaque batches of 3 and 2, four transparent items
    // and a shadow batch of 5, the opaque ones start at 0 and 3, the transparent items at 5 and
    // the shadow batch at 9.
    int64_t opaqueCount = 0;
    for (auto& batch : opaque_) {
        batch.first = opaqueCount;
        opaqueCount += batch.count;
    }
    const int64_t transparentCount = int64_t(transparentItems_.size());
    int64_t total = opaqueCount + transparentCount;
    for (auto& batch : shadow_) {
        batch.first = total;
        total += batch.count;
    }
    stats_.opaque = opaqueCount;
    stats_.transparent = transparentCount;

    // Every record is written by the scatter below, so the kept ones need no fill.
    instances_.resize(size_t(total));
    // Each item knows its batch and its place in it, so the copies, the
    // bulk of the build's memory traffic, split across the workers.
    jobs->parallelFor(0, int64_t(n), 4096, "scatter", [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            const size_t k = size_t(i);
            if (int32_t b = slotOfItem_[k]; b >= 0)
                instances_[size_t(opaque_[size_t(b)].first + rankOfItem_[k])] = items[k].instance;
            if (int32_t b = shadowSlotOfItem_[k]; b >= 0)
                instances_[size_t(shadow_[size_t(b)].first + shadowRankOfItem_[k])] = items[k].instance;
        }
    });
    // Merges only runs that are already adjacent, since joining items across others would break
    // the back-to-front order: A, A, B, A takes three draws. Skinned items always get a draw of
    // their own.
    for (int64_t j = 0; j < transparentCount; ++j) {
        const RenderItem& item = items[size_t(transparentItems_[size_t(j)].item)];
        instances_[size_t(opaqueCount + j)] = item.instance;
        if (!transparent_.empty()) {
            RenderBatch& last = transparent_.back();
            if (last.mesh == item.mesh && last.material == item.material && last.skin < 0 && item.skin < 0) {
                ++last.count;
                continue;
            }
        }
        transparent_.push_back({item.mesh, item.material, opaqueCount + j, 1, item.skin});
    }
    stats_.drawCalls = int64_t(opaque_.size() + transparent_.size() + shadow_.size());
}

void RenderList::addToOpaqueBox(const Bounds& bounds) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    vec3 lo = bounds.center - bounds.halfExtent;
    vec3 hi = bounds.center + bounds.halfExtent;
    // A NaN would drop out of the minimum and maximum and leave the box too small.
    auto finite = [](const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    if (!finite(lo) || !finite(hi)) {
        lo = vec3(-inf);
        hi = vec3(inf);
    }
    // Once infinite, the box stays so for the rest of the build, as the minimum and maximum can
    // only widen it.
    if (!opaqueBox_) opaqueBox_ = std::pair{lo, hi};
    else opaqueBox_ = std::pair{min(opaqueBox_->first, lo), max(opaqueBox_->second, hi)};
}

} // namespace quarn
