/*
 * Culls every render item against every shadow tile, then groups the survivors into instanced
 * batches tile by tile. The parallel step fills one flag per tile and item; the serial step after
 * it reads those flags, counts each batch's instances, assigns offsets and copies the instances
 * into place. Scratch lists are members, so their storage is reused between builds.
 */
#include "EngineRendering/Shadows/ShadowCasterBatches.h"

#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cmath>

namespace quarn {

ShadowCasterBatches::ShadowCasterBatches() : jobs(&JobSystem::shared()) {}

void ShadowCasterBatches::build(const std::vector<RenderItem>& items, const std::vector<ShadowTileCulling>& tiles) {
    instances.clear();
    batches.clear();
    tileBatches.clear();
    tileBounds.clear();
    drawn = 0;
    culled = 0;
    const size_t count = items.size();
    // One row of flags per tile, so item i of tile t is at t * count + i. Items that cast no
    // shadow keep the zero written here.
    drawsItem_.assign(count * tiles.size(), 0);
    if (tiles.empty()) return;

    jobs->parallelFor(0, int64_t(count), 512, "cull shadow casters", [&](int64_t from, int64_t to) {
        // Tile by tile over the batch, so each tile's flags are written in a row.
        for (size_t t = 0; t < tiles.size(); ++t) {
            const ShadowTileCulling& tile = tiles[t];
            // Each job writes only its own item range within a row, so the jobs need no lock.
            uint8_t* flags = drawsItem_.data() + t * count;
            for (int64_t i = from; i < to; ++i) {
                const RenderItem& item = items[size_t(i)];
                if (item.castsShadows) flags[i] = tile.draws(item.bounds) ? 1 : 0;
            }
        }
    });

    for (size_t t = 0; t < tiles.size(); ++t) {
        // Slots hold batch indices of one tile; keeping them would merge instances into an earlier
        // tile's batches.
        if (!slots_.empty()) slots_.clear();
        members_.clear();
        const size_t b0 = batches.size();
        for (size_t i = 0; i < count; ++i) {
            const RenderItem& item = items[i];
            if (!item.castsShadows) continue;
            if (!drawsItem_[t * count + i]) {
                // Counted per tile: a caster rejected by three tiles adds three.
                ++culled;
                continue;
            }
            int64_t material = item.alphaTested ? item.material : -1;
            int32_t batch;
            // A skinned caster gets a batch to itself, since the batch carries its skin.
            if (item.skin >= 0) {
                batch = int32_t(batches.size());
                batches.push_back({item.mesh, material, 0, 0, item.skin});
            } else {
                // Narrowing the material to 32 bits first stops the sign of -1 from spilling over
                // the mesh bits: mesh 5 without alpha test gives 0x00000005FFFFFFFF.
                uint64_t key = uint64_t(item.mesh) << 32 | uint32_t(int32_t(material));
                auto [slot, added] = slots_.findOrInsert(key, int32_t(batches.size()));
                if (added) batches.push_back({item.mesh, material, 0, 0, -1});
                batch = slot;
            }
            ++batches[size_t(batch)].count;
            members_.push_back({batch, int32_t(i)});
        }
        int64_t offset = int64_t(instances.size());
        next_.resize(batches.size());
        // Counts become start offsets: counts 2, 1 and 3 from offset 10 start at 10, 12 and 13,
        // and end at 16. next_ then serves as each batch's write cursor.
        for (size_t b = b0; b < batches.size(); ++b) {
            batches[b].first = offset;
            next_[b] = offset;
            offset += batches[b].count;
        }
        instances.resize(size_t(offset));
        for (const Member& member : members_)
            instances[size_t(next_[size_t(member.batch)]++)] = items[size_t(member.item)].instance;
        drawn += int64_t(members_.size());
        // Pushed for a tile without casters too, so the index matches the tile's.
        tileBatches.push_back({int64_t(b0), int64_t(batches.size())});
        tileBounds.push_back(boundsOf(items));
    }
}

Bounds ShadowCasterBatches::boundsOf(const std::vector<RenderItem>& items) const {
    if (members_.empty()) return {};
    vec3 lo{INFINITY, INFINITY, INFINITY};
    vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    // Tracked apart from the box because std::min and std::max here drop a NaN operand, which
    // would leave a box that looks valid but is too small.
    bool finite = true;
    for (const Member& member : members_) {
        const Bounds& b = items[size_t(member.item)].bounds;
        vec3 a = b.center - b.halfExtent;
        vec3 z = b.center + b.halfExtent;
        finite = finite && std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z) && std::isfinite(z.x) &&
                 std::isfinite(z.y) && std::isfinite(z.z);
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
        hi = {std::max(hi.x, z.x), std::max(hi.y, z.y), std::max(hi.z, z.z)};
    }
    if (!finite) return {{0, 0, 0}, {INFINITY, INFINITY, INFINITY}};
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

} // namespace quarn
