/*
 * Builds shell and card meshes for each visible pairing of groom and mesh, and packs the uniform
 * block that the fur programs read. Meshes are rebuilt only when the fur's tag changes, while the
 * block is refilled at every bind from the material, the wind and the skin's pose. The main pass
 * picks the matching program through furShader, whose skinned choice has to agree with the block's
 * size.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineAssets/Meshes/GroomGeometry.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <iterator>
#include <set>

namespace quarn {

namespace {

// Clamps to 0..top. Anything not finite becomes 0, infinity included, so a bad setting turns its
// effect off: saturated(12, 10) gives 10, saturated(NaN) gives 0.
float saturated(float x, float top = 1) {
    if (!std::isfinite(x) || x < 0) return 0;
    return x > top ? top : x;
}

// Layout of the skinned block, in vec4 units: 16 shared vectors, one spring per joint, then three
// rows per joint for the current pose and three for the previous one. With 128 joints the parts
// start at 16, 144 and 528 and end at 912. The shader reads the same layout, so neither side can
// change alone.
constexpr size_t furSprings = size_t(SkinPose::maxJoints);
constexpr size_t furJointsAt = 16 + furSprings;
constexpr size_t furPreviousJointsAt = furJointsAt + 3 * furSprings;
constexpr size_t skinnedFurVectors = furPreviousJointsAt + 3 * furSprings;
static_assert(skinnedFurVectors == 912);

} // namespace

void SceneRenderer::syncGroomMeshes(World& world) {
    assertMainThread("SceneRenderer.syncGroomMeshes");
    if (!world.existingStore<GroomRenderer>()) return;
    struct Pair {
        std::string key;
        std::string mesh;
        std::string groom;
    };
    std::vector<Pair> pairs;
    std::set<std::string> seen;
    world.query<GroomRenderer, MeshRenderer>([&](Entity, const GroomRenderer& g, const MeshRenderer& r) {
        if (!g.isVisible || !r.isVisible || g.groom.key.empty()) return;
        std::string key = g.groom.key + "|" + r.mesh.key;
        // Entities sharing a groom and a mesh share one build: groom "wolf" on mesh "body" is
        // queued once, as "wolf|body".
        if (seen.insert(key).second) pairs.push_back({std::move(key), r.mesh.key, g.groom.key});
    });
    for (const Pair& pair : pairs) {
        resolveAsset(pair.groom, AssetKind::material, true);
        auto materialID = prep_.materials.id(pair.groom);
        if (!materialID) continue;
        // Copied: registering below may move the material table.
        const std::optional<MaterialFur> fur = materials_[size_t(*materialID)].material.fur;
        if (!fur) continue;
        auto built = furMeshes_.find(pair.key);
        // An unchanged tag means the registered meshes still match the fur, so the costly
        // generation is skipped.
        if (built != furMeshes_.end() && built->second.tag == fur->tag()) continue;
        resolveAsset(pair.mesh, AssetKind::mesh, true);
        auto meshID = prep_.meshes.id(pair.mesh);
        if (!meshID) continue;
        // Held by value because the calls to add register meshes while base is still being read.
        const MeshGeometry base = geometries_[size_t(*meshID)];
        if (base.indices.empty()) continue;
        // Old meshes go only once the new fur and base geometry are at hand; until then the
        // previous build stays drawable.
        if (built != furMeshes_.end())
            for (const std::string& old : built->second.keys) unregisterMesh(old);

        FurMeshes made{fur->tag(), {}};
        // A failed mesh is reported and left out of the keys, but the tag is still recorded below,
        // so it is not tried again until the tag changes.
        auto add = [&](const std::optional<MeshGeometry>& geometry, const std::string& key) {
            if (!geometry) return;
            try {
                registerMesh(*geometry, key);
                made.keys.push_back(key);
            } catch (const std::exception& error) {
                print("SceneRenderer: fur mesh '" + loggable(key) + "' failed: " + loggable(error.what()));
            }
        };
        add(GroomGeometry::shells(base, *fur), GroomRenderer::meshKey("shell", fur->tag(), pair.mesh));
        // Shells are built for every style; the other styles add one card mesh per level, all
        // grown from the same guides.
        if (fur->groom.style != GroomStyle::shell) {
            const GroomGeometry::Guides guides = GroomGeometry::guides(base, *fur);
            const std::vector<float> levels = fur->groom.cardLevels();
            for (size_t i = 0; i < levels.size(); ++i)
                add(GroomGeometry::cards(guides.guides, *fur, levels[i], base.skin.has_value()),
                    GroomRenderer::meshKey("cards" + std::to_string(i), fur->tag(), pair.mesh));
        }
        furMeshes_.insert_or_assign(pair.key, std::move(made));
    }
}

// Writes 16 vectors for an unskinned draw (negative skin) and the full layout for a skinned one. A
// material without fur leaves the block untouched.
void SceneRenderer::furBlock(const Material& material, int64_t skin, std::vector<vec4>& block) const {
    if (!material.fur) return;
    const size_t needed = skin < 0 ? 16 : skinnedFurVectors;
    // Storage is reused between draws of the same kind, so every slot has to be written again
    // below or it would carry the previous material's value.
    if (block.size() != needed) block.assign(needed, vec4{0, 0, 0, 0});
    const MaterialUniforms u(material, false);
    static_assert(sizeof(MaterialUniforms) == 7 * sizeof(vec4));
    const vec4 head[8] = {u.baseColor, u.params, u.uvRow0, u.uvRow1, u.surface, u.emissive, u.flags, {0, 0, 0, 0}};
    std::copy(std::begin(head), std::end(head), block.begin());

    const GroomBuild& g = material.fur->groom;
    // Holds how far strands give way, not how stiff they are: a setting of 0 gives 1 and a setting
    // of 1 gives 0.2. It also scales gravity, so gravity 0.5 at full stiffness becomes 0.5 * 0.2 *
    // 1.2 = 0.12.
    const float stiffness = 1 - 0.8f * saturated(g.stiffness);
    const vec3 root = g.linearRootColor(), tip = g.linearTipColor();
    const vec2 direction = windState_.wind.horizontalDirection();
    const float strandsPerCard = float(std::clamp<int64_t>(g.strandsPerCard, 1, 32));
    block[8] = {g.clampedLength(), g.strandSpacing(), saturated(g.thickness.x), saturated(g.thickness.y)};
    block[9] = {saturated(g.clumping), saturated(g.curl), saturated(g.frizz), saturated(g.gravity) * stiffness * 1.2f};
    block[10] = {stiffness, saturated(g.lengthVariation), saturated(g.colorNoise), saturated(g.specular)};
    block[11] = {root.x, root.y, root.z, g.style == GroomStyle::shell ? 0.0f : 1.0f};
    block[12] = {tip.x, tip.y, tip.z, strandsPerCard};
    block[13] = {direction.x, direction.y, saturated(windState_.wind.strength, 10) * saturated(g.wind, 10),
                 saturated(windState_.wind.gustiness)};
    block[14] = {windState_.time, windState_.previousTime, material.metallicRoughnessTexture ? 1.0f : 0.0f,
                 g.mask.invert ? 1.0f : 0.0f};
    block[15] = {0, 0, 0, 0};
    if (skin < 0) return;

    auto springs = prep_.furSkinSprings.find(skin);
    for (size_t j = 0; j < furSprings; ++j) {
        // Joints without a spring get zeros, which also clears springs left by another skin.
        bool has = springs != prep_.furSkinSprings.end() && j < springs->second.size();
        block[16 + j] = has ? springs->second[j] : vec4{0, 0, 0, 0};
    }
    // Joints the frame has no pose for, and any past the palette, stay at rest.
    const SkinPose* pose = skin < int64_t(prep_.skins.size()) ? &prep_.skins[size_t(skin)] : nullptr;
    SkinPose::writeRows(pose ? &pose->joints : nullptr, block.data() + furJointsAt);
    SkinPose::writeRows(pose ? &pose->previousJoints : nullptr, block.data() + furPreviousJointsAt);
}

// Call only for a material with fur; otherwise the scratch block still holds the previous draw's
// data. It fills slot 2, where other materials put their own uniforms.
void SceneRenderer::bindFur(const Material& material, int64_t skin, RenderPass& pass) {
    assertMainThread("SceneRenderer.bindFur");
    furBlock(material, skin, furBlockScratch_);
    pass.setUniformData(bytesOf(furBlockScratch_), 2, ShaderStage::all);
}

std::optional<ShaderSource> SceneRenderer::furShader(bool skinned) {
    assertMainThread("SceneRenderer.furShader");
    if (auto found = furShaders_.find(skinned); found != furShaders_.end()) return found->second;
    auto loaded = loadSource(skinned ? "mesh_fur_skinned" : "mesh_fur", "mesh_fur", "fur shader unavailable: ");
    // Only a successful load is cached, so a failed one is tried again on the next request.
    if (loaded) furShaders_.emplace(skinned, *loaded);
    return loaded;
}

} // namespace quarn
