/*
 * Adds fur items next to the meshes they grow on and bends them with springs. While items are
 * gathered, each furred mesh gets a contiguous run of extra items and a group that remembers the
 * run by index. After skins are posed, the finishing step copies the final bounds to the run,
 * advances the entity's springs and hands out their offsets: in the instance parameters for rigid
 * meshes, in a list per skin for skinned ones. Spring state outlives the frame, keyed by entity.
 */
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshLOD.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// `base` must be the index of the item the fur grows on. A material without fur traits adds
// nothing, and neither does an empty groom key, which is not noted as missing.
void RenderPrep::appendFur(const GroomRenderer& groom, int64_t base, const std::string& meshKey, Entity entity) {
    const std::string& groomKey = groom.groom.key;
    auto material = materials.id(groomKey);
    if (!material) {
        if (!groomKey.empty()) {
            noteMissingMaterial(groomKey);
        }
        return;
    }
    const std::optional<FurTraits>& fur = materials.values[size_t(*material)].fur;
    if (!fur) return;
    // Copied: appending below may move the items.
    const RenderItem baseItem = items[size_t(base)];
    const Mat4& model = baseItem.instance.model;
    auto columnLength = [](const vec4& c) { return std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z); };
    // The largest axis scale, so that a model stretched by 1, 3 and 1 pads its fur by 3 and the
    // box is not too tight.
    const float scale = std::max({columnLength(model.c0), columnLength(model.c1), columnLength(model.c2)});
    const float distance = lodViewpoint ? MeshLOD::distance(*lodViewpoint, baseItem.bounds) : 0;
    const int64_t level = fur->level(distance);

    // Without its shell mesh the fur is not built yet: nothing is missing, it just waits.
    auto shell = meshes.id(GroomRenderer::meshKey("shell", fur->tag, meshKey));
    if (!shell) return;
    // Half as much again as the scaled fur length; the bounds grow by it and the spring limit is
    // derived from it.
    const float pad = scale * fur->length * 1.5f;

    RenderItem item;
    item.entity = entity;
    item.material = *material;
    item.instance.model = model;
    item.instance.previousModel = baseItem.instance.previousModel;
    item.instance.color = {groom.tint.x, groom.tint.y, groom.tint.z, 1};
    // The fur takes shadows only if both the base mesh and the groom do.
    const float receives = baseItem.instance.params.x > 0 && groom.receivesShadows ? 1.0f : 0.0f;
    item.skin = baseItem.skin;
    item.bounds = {baseItem.bounds.center, baseItem.bounds.halfExtent + vec3(pad)};
    item.castsShadows = false;
    item.transparent = false;
    item.alphaTested = false;
    const int64_t first = int64_t(items.size());
    // Reuses one item, so whatever is set above holds for the whole run; mesh and parameters alone
    // vary.
    auto append = [&](int64_t mesh, float fraction) {
        item.mesh = mesh;
        item.instance.params = {receives, fraction, 0, 0};
        items.push_back(item);
    };
    const bool shells = fur->style == GroomStyle::shell;
    if (shells && level < int64_t(fur->shellLevels.size())) {
        // Layers go from the outermost inwards: with 4 they get the fractions 1, 0.75, 0.5 and
        // 0.25, and the append below adds 0. Past the last level that 0 layer is all that remains.
        const int64_t n = std::max<int64_t>(fur->shellLevels[size_t(level)], 1);
        for (int64_t k = n; k >= 1; --k) append(*shell, float(k) / float(n));
    }
    append(*shell, 0);
    if (!shells && level < int64_t(fur->cardLevels.size())) {
        if (auto cards = meshes.id(GroomRenderer::meshKey("cards" + std::to_string(level), fur->tag, meshKey)))
            append(*cards, 1);
    }
    furGroups.push_back({base, first, int64_t(items.size()) - first, pad});
}

// Expects a base with a skin index of 0 or more. Each spring follows the centre of its joint's
// bounds, or the local origin for a joint without bounds. A changed joint count restarts all the
// springs.
void RenderPrep::stepJointSprings(const RenderItem& base, std::vector<FurSpring>& springs, float dt, float limit) {
    const SkinPose* pose = base.skin < int64_t(skins.size()) ? &skins[size_t(base.skin)] : nullptr;
    // The fur block has one spring slot per palette entry; joints past them trail with none.
    const size_t n = pose ? std::min(pose->joints.size(), size_t(SkinPose::maxJoints)) : 0;
    if (springs.size() != n) springs.assign(n, FurSpring());
    auto info = skinnedMeshes.find(base.mesh);
    const Mat4& model = base.instance.model;
    for (size_t j = 0; j < n; ++j) {
        vec3 local{0, 0, 0};
        if (info != skinnedMeshes.end() && j < info->second.jointBounds.size() && info->second.jointBounds[j])
            local = info->second.jointBounds[j]->center;
        const vec4 anchor = model * (pose->joints[j] * vec4(local, 1));
        springs[j].step({anchor.x, anchor.y, anchor.z}, dt, limit);
    }
}

// Has to run after skin posing, since it reads the posed bounds and joints and the groups' final
// indices.
void RenderPrep::finishFur(World&) {
    if (furGroups.empty()) {
        if (!furSpringState.empty()) furSpringState.clear();
        return;
    }
    ++furFrame;
    for (const FurGroup& group : furGroups) {
        const RenderItem& base = items[size_t(group.base)];
        // Skin posing may have moved the base bounds since the fur was appended.
        const Bounds bounds{base.bounds.center, base.bounds.halfExtent + vec3(group.pad)};
        for (int64_t i = group.first; i < group.first + group.count; ++i) items[size_t(i)].bounds = bounds;
        if (group.count == 0) continue;
        // 0.6 of the pad is 0.9 of the scaled fur length: length 0.05 at scale 2 gives a pad of
        // 0.15 and a limit of 0.09.
        const float limit = std::max(0.6f * group.pad, 0.001f);
        FurSprings& state = furSpringState[base.entity];
        // A new state gets 0, so its first step only records the anchor instead of seeing a jump
        // from nowhere.
        const float dt = state.time < 0 ? 0 : furTime - state.time;
        const Mat4& model = base.instance.model;
        // Springs advance once a frame, even if an entity had several groups.
        if (state.frame != furFrame) {
            if (base.skin < 0) {
                if (state.springs.size() != 1) state.springs.assign(1, FurSpring());
                state.springs[0].step({model.c3.x, model.c3.y, model.c3.z}, dt, limit);
            } else {
                stepJointSprings(base, state.springs, dt, limit);
            }
            state.time = furTime;
            state.frame = furFrame;
        }
        if (base.skin < 0) {
            const vec3 offset = state.springs.empty() ? vec3(0) : state.springs[0].offset;
            for (int64_t i = group.first; i < group.first + group.count; ++i) {
                vec4& params = items[size_t(i)].instance.params;
                // The first two parameters already hold shadow reception and layer fraction, so
                // the two horizontal components go in the rest.
                params.z = offset.x;
                params.w = offset.z;
            }
        } else {
            std::vector<vec4>& offsets = furSkinSprings[base.skin];
            offsets.clear();
            offsets.reserve(state.springs.size());
            for (const FurSpring& spring : state.springs)
                offsets.push_back({spring.offset.x, spring.offset.y, spring.offset.z, 0});
        }
    }
    // Sweeps out entities without fur this frame, but only once enough have piled up: with 10
    // groups, above 52 states.
    if (furSpringState.size() > 2 * furGroups.size() + 32)
        std::erase_if(furSpringState, [&](const auto& entry) { return entry.second.frame != furFrame; });
}

} // namespace quarn
