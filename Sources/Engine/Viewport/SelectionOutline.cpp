#include "Engine/Viewport/SelectionOutline.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

namespace quarn {

namespace {

/// What the batching decided for one kept item.
struct OutlineSlot {
    enum Kind : uint8_t { occluderGroup, selectedGroup, skinnedOccluder, skinnedSelected };
    uint32_t item = 0;
    /// Index into the unskinned groups or the skinned list of its kind.
    uint32_t index = 0;
    Kind kind = occluderGroup;
};

struct OutlineGroup {
    int64_t mesh = 0;
    bool flag = false;
    int64_t count = 0;
    int64_t cursor = 0;
};

struct OutlineSkinned {
    uint32_t item = 0;
    bool flag = false;
};

/// Groups keyed by (mesh, flag) in first-seen order. Mesh ids are a
/// registry's dense ids, so a table by id finds the group; an id too large
/// for one goes through a map.
class OutlineGroups {
public:
    [[gnu::always_inline]] uint32_t join(int64_t mesh, bool flag) {
        uint32_t* slot = nullptr;
        if (mesh >= 0 && mesh < denseMeshes) {
            std::vector<uint32_t>& table = byMesh_[flag ? 1 : 0];
            if (size_t(mesh) >= table.size()) table.resize(size_t(mesh) + 1, 0);
            slot = &table[size_t(mesh)];
        } else {
            slot = &byKey_[uint64_t(mesh) << 1 | uint64_t(flag)];
        }
        // 0 is no group; groups are numbered from 1 in the tables.
        if (*slot == 0) {
            groups.push_back({mesh, flag, 0, 0});
            *slot = uint32_t(groups.size());
        }
        ++groups[*slot - 1].count;
        return *slot - 1;
    }
    std::vector<OutlineGroup> groups;

private:
    static constexpr int64_t denseMeshes = 1 << 20;
    std::vector<uint32_t> byMesh_[2];
    std::unordered_map<uint64_t, uint32_t> byKey_;
};

/// The outlined state of an entity: −1 not outlined, else 1 for the primary
/// group and 0 for the others. Entities are slot indices, so a table by
/// index answers at once; when the outlined indices reach far beyond what
/// the items can hold, the map answers instead.
class OutlinedLookup {
public:
    OutlinedLookup(const std::unordered_map<Entity, bool>& outlined, size_t items) : outlined_(outlined) {
        uint64_t highest = 0;
        for (const auto& [entity, primary] : outlined) highest = std::max<uint64_t>(highest, entity.index);
        if (outlined.empty() || highest > 4 * uint64_t(items) + 4096) return;
        table_.assign(size_t(highest) + 1, 0);
        // Generation in the high half, bit 1 outlined, bit 0 primary.
        for (const auto& [entity, primary] : outlined)
            table_[entity.index] = uint64_t(entity.generation) << 32 | 2 | uint64_t(primary);
        dense_ = true;
    }
    int state(Entity entity) const {
        if (dense_) {
            if (entity.index >= table_.size()) return -1;
            const uint64_t entry = table_[entity.index];
            if (!(entry & 2) || uint32_t(entry >> 32) != entity.generation) return -1;
            return int(entry & 1);
        }
        auto found = outlined_.find(entity);
        return found == outlined_.end() ? -1 : int(found->second);
    }

private:
    const std::unordered_map<Entity, bool>& outlined_;
    std::vector<uint64_t> table_;
    bool dense_ = false;
};

/// The caller's double-sided answer, asked once per material id: ids are a
/// registry's dense ids, so they index a table (a huge id asks each time).
class OutlineSidedness {
public:
    bool of(int64_t material, const std::function<bool(int64_t)>& doubleSided) {
        if (!doubleSided) return false;
        if (material < 0 || material >= denseMaterials) return doubleSided(material);
        if (size_t(material) >= known_.size()) known_.resize(size_t(material) + 1, unknown);
        int8_t& known = known_[size_t(material)];
        if (known == unknown) known = doubleSided(material) ? 1 : 0;
        return known == 1;
    }

private:
    static constexpr int64_t denseMaterials = 1 << 20;
    static constexpr int8_t unknown = -1;
    std::vector<int8_t> known_;
};

using OutlineLanes = float __attribute__((vector_size(16)));
using OutlineLaneMask = int32_t __attribute__((vector_size(16)));

/// `Frustum::intersects` four planes at a time: every lane computes the
/// same sums in the same order as the scalar test, so the answers are the
/// same; two planes that never reject fill the second half.
class OutlineFrustum {
public:
    explicit OutlineFrustum(const Frustum& frustum) {
        const std::array<vec4, 6> planes = frustum.planes();
        for (size_t i = 0; i < 8; ++i) {
            const vec4 p = i < 6 ? planes[i] : vec4(0, 0, 0, 1);
            Half& half = halves_[i / 4];
            const int lane = int(i % 4);
            half.x[lane] = p.x, half.y[lane] = p.y, half.z[lane] = p.z, half.w[lane] = p.w;
            half.ax[lane] = std::fabs(p.x), half.ay[lane] = std::fabs(p.y), half.az[lane] = std::fabs(p.z);
        }
    }
    bool intersects(const vec3& c, const vec3& h) const {
        OutlineLaneMask outside{0, 0, 0, 0};
        for (const Half& half : halves_) {
            const OutlineLanes distance = half.x * c.x + half.y * c.y + half.z * c.z + half.w;
            const OutlineLanes radius = half.ax * h.x + half.ay * h.y + half.az * h.z;
            outside |= distance < -radius;
        }
        return (outside[0] | outside[1] | outside[2] | outside[3]) == 0;
    }

private:
    struct Half {
        OutlineLanes x, y, z, w, ax, ay, az;
    };
    Half halves_[2];
};

} // namespace

std::unordered_map<Entity, bool> SelectionOutline::outlinedEntities(const std::vector<Entity>& selection,
                                                                    std::optional<Entity> primary,
                                                                    bool includesDescendants, const World& world) {
    std::unordered_map<Entity, bool> outlined;
    const std::unordered_set<Entity> selected(selection.begin(), selection.end());
    std::vector<Entity> stack;
    for (Entity root : selection) {
        if (!world.isAlive(root)) continue;
        const bool primaryRoot = primary && *primary == root;
        bool& value = outlined.try_emplace(root, false).first->second;
        value = value || primaryRoot;
        if (!includesDescendants) continue;
        // An explicit stack: a hierarchy's depth comes from its scene file.
        const std::vector<Entity>& children = world.children(root);
        stack.assign(children.begin(), children.end());
        while (!stack.empty()) {
            const Entity entity = stack.back();
            stack.pop_back();
            // A selected descendant is a root of its own, visited from there.
            if (selected.contains(entity)) continue;
            bool& descendant = outlined.try_emplace(entity, false).first->second;
            descendant = descendant || primaryRoot;
            const std::vector<Entity>& below = world.children(entity);
            stack.insert(stack.end(), below.begin(), below.end());
        }
    }
    return outlined;
}

SelectionOutline::Draws SelectionOutline::draws(const std::vector<RenderItem>& items,
                                                const std::unordered_map<Entity, bool>& outlined,
                                                const Frustum& frustum, bool occlusion,
                                                const std::function<bool(int64_t)>& doubleSided) {
    Draws result;
    const OutlinedLookup lookup(outlined, items.size());
    const OutlineFrustum view(frustum);
    OutlineSidedness sidedness;
    OutlineGroups occluderGroups, selectedGroups;
    std::vector<OutlineSkinned> skinnedOccluders, skinnedSelected;
    // Sized up front: one slot per item at most, no growth checks in the walk.
    std::vector<OutlineSlot> kept(items.size());
    size_t keptCount = 0;

    // First the decisions and the sizes of the groups; then, once each
    // batch's place is known, every instance is copied to it in item order.
    for (size_t i = 0; i < items.size(); ++i) {
        const RenderItem& item = items[i];
        const int state = lookup.state(item.entity);
        if (state < 0 && (!occlusion || item.transparent)) continue;
        if (!view.intersects(item.bounds.center, item.bounds.halfExtent)) continue;
        if (state >= 0) {
            const bool primary = state == 1;
            result.selectedBounds.push_back(item.bounds);
            if (item.skin < 0) {
                kept[keptCount++] = OutlineSlot{uint32_t(i), selectedGroups.join(item.mesh, primary), OutlineSlot::selectedGroup};
            } else {
                kept[keptCount++] = OutlineSlot{uint32_t(i), uint32_t(skinnedSelected.size()), OutlineSlot::skinnedSelected};
                skinnedSelected.push_back({uint32_t(i), primary});
            }
        } else {
            // Alpha-tested items occlude with their whole surface: the mask
            // samples no textures.
            const bool twoSided = sidedness.of(item.material, doubleSided);
            if (item.skin < 0) {
                kept[keptCount++] = OutlineSlot{uint32_t(i), occluderGroups.join(item.mesh, twoSided), OutlineSlot::occluderGroup};
            } else {
                kept[keptCount++] = OutlineSlot{uint32_t(i), uint32_t(skinnedOccluders.size()), OutlineSlot::skinnedOccluder};
                skinnedOccluders.push_back({uint32_t(i), twoSided});
            }
        }
    }

    // Where each group's run and each skinned item's instance start.
    std::vector<int64_t> skinnedOccluderAt(skinnedOccluders.size()), skinnedSelectedAt(skinnedSelected.size());
    int64_t emitted = 0;
    for (OutlineGroup& group : occluderGroups.groups) {
        result.occluders.push_back({group.mesh, emitted, group.count, group.flag, false, -1});
        group.cursor = emitted;
        emitted += group.count;
    }
    for (size_t k = 0; k < skinnedOccluders.size(); ++k) {
        const RenderItem& item = items[skinnedOccluders[k].item];
        result.occluders.push_back({item.mesh, emitted, 1, skinnedOccluders[k].flag, false, item.skin});
        skinnedOccluderAt[k] = emitted++;
    }
    for (bool sweep : {false, true}) {
        for (OutlineGroup& group : selectedGroups.groups) {
            if (group.flag != sweep) continue;
            result.selected.push_back({group.mesh, emitted, group.count, true, sweep, -1});
            group.cursor = emitted;
            emitted += group.count;
        }
        for (size_t k = 0; k < skinnedSelected.size(); ++k) {
            if (skinnedSelected[k].flag != sweep) continue;
            const RenderItem& item = items[skinnedSelected[k].item];
            result.selected.push_back({item.mesh, emitted, 1, true, sweep, item.skin});
            skinnedSelectedAt[k] = emitted++;
        }
    }

    // Filled with a copy rather than constructed one by one, which is the
    // cheaper way to size it.
    result.instances.assign(size_t(emitted), MeshInstance::zero());
    MeshInstance* out = result.instances.data();
    for (size_t k = 0; k < keptCount; ++k) {
        const OutlineSlot& slot = kept[k];
        int64_t at = 0;
        switch (slot.kind) {
        case OutlineSlot::occluderGroup: at = occluderGroups.groups[slot.index].cursor++; break;
        case OutlineSlot::selectedGroup: at = selectedGroups.groups[slot.index].cursor++; break;
        case OutlineSlot::skinnedOccluder: at = skinnedOccluderAt[slot.index]; break;
        case OutlineSlot::skinnedSelected: at = skinnedSelectedAt[slot.index]; break;
        }
        out[at] = items[slot.item].instance;
    }
    return result;
}

std::optional<ScissorRect> SelectionOutline::scissor(std::span<const Bounds> bounds, const Mat4& viewProjection,
                                                     int64_t width, int64_t height, int64_t radius) {
    if (bounds.empty()) return std::nullopt;
    const ScissorRect whole{0, 0, width, height};
    constexpr float inf = std::numeric_limits<float>::infinity();
    float minX = inf, minY = inf, maxX = -inf, maxY = -inf;
    bool anyFinite = false;
    for (const Bounds& box : bounds)
        for (int corner = 0; corner < 8; ++corner) {
            const vec3 sign{corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f};
            const vec3 p = box.center + box.halfExtent * sign;
            const vec4 clip = viewProjection * vec4(p, 1);
            // At or behind the eye plane, or not a number: the projection says nothing.
            if (!(clip.w > 0.00001f)) return whole;
            const float px = (clip.x / clip.w + 1) * 0.5f * float(width);
            const float py = (1 - clip.y / clip.w) * 0.5f * float(height);
            anyFinite = anyFinite || (std::isfinite(px) && std::isfinite(py));
            if (!std::isnan(px)) {
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
            }
            if (!std::isnan(py)) {
                minY = std::min(minY, py);
                maxY = std::max(maxY, py);
            }
        }
    // No finite position to round: the rectangle could be anywhere.
    if (!anyFinite) return whole;
    const float pad = float(radius) + 1;
    // Clamped as floats first, so only whole numbers inside the target are converted.
    auto edge = [](float value, int64_t limit) {
        const float clamped = std::clamp(value, 0.0f, float(limit));
        return floorToInt64(clamped).value_or(0);
    };
    const int64_t x0 = edge(std::floor(minX - pad), width), y0 = edge(std::floor(minY - pad), height);
    const int64_t x1 = edge(std::ceil(maxX + pad), width), y1 = edge(std::ceil(maxY + pad), height);
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    return ScissorRect{x0, y0, x1 - x0, y1 - y0};
}

float SelectionOutline::heldOpacity(float hiddenOpacity) {
    // Written so that NaN gives 0.
    return hiddenOpacity > 0 ? std::min(hiddenOpacity, 1.0f) : 0.0f;
}

std::optional<float> SelectionOutline::widthInPixels(float width, float pixelScale) {
    const float product = width * pixelScale;
    if (!std::isfinite(product)) return std::nullopt;
    return std::clamp(product, 0.0f, float(maxRadius - 1));
}

std::optional<vec4> SelectionOutline::coverage(std::span<const MaskTexel> mask, int64_t width, int64_t x, int64_t y,
                                               const SelectionOutlineStyle& style, float pixelScale) {
    if (width < 1) engineFatal("SelectionOutline.coverage: a mask width of " + std::to_string(width));
    const int64_t height = int64_t(mask.size()) / width;
    if (x < 0 || y < 0 || x >= width || y >= height)
        engineFatal("SelectionOutline.coverage: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                    ") outside the " + std::to_string(width) + " x " + std::to_string(height) + " mask");
    auto at = [&](int64_t tx, int64_t ty) { return mask[size_t(ty * width + tx)]; };
    // Never over the selection itself.
    if (at(x, y).contains(MaskTexel::selected)) return std::nullopt;
    const std::optional<float> widthPx = widthInPixels(style.width, pixelScale);
    if (!widthPx) return std::nullopt;
    const float r = *widthPx + 1;
    const int64_t n = int64_t(std::ceil(r));

    float dAny = 1e9f, dVisible = 1e9f, dPrimary = 1e9f;
    for (int64_t dy = -n; dy <= n; ++dy) {
        const int64_t ty = y + dy;
        if (ty < 0 || ty >= height) continue;
        for (int64_t dx = -n; dx <= n; ++dx) {
            const int64_t tx = x + dx;
            if (tx < 0 || tx >= width) continue;
            const MaskTexel texel = at(tx, ty);
            if (!texel.contains(MaskTexel::selected)) continue;
            const float d = std::sqrt(float(dx * dx + dy * dy));
            dAny = std::min(dAny, d);
            if (texel.contains(MaskTexel::visible)) dVisible = std::min(dVisible, d);
            if (texel.contains(MaskTexel::primary)) dPrimary = std::min(dPrimary, d);
        }
    }
    const float aVisible = std::clamp(r - dVisible, 0.0f, 1.0f);
    const float aHidden = std::clamp(r - dAny, 0.0f, 1.0f) * heldOpacity(style.hiddenOpacity);
    const float a = std::max(aVisible, aHidden);
    if (!(a > 0)) return std::nullopt;
    const vec4& color = dPrimary <= dAny ? style.primaryColor : style.secondaryColor;
    return vec4(color.x, color.y, color.z, color.w * a);
}

} // namespace quarn
