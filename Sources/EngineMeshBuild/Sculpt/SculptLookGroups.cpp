/*
 * Sorts the children of a sculpt into numbered groups that share one look. Each child's look
 * fields are written into a text key, and equal keys get the same number in order of first
 * appearance; children without a look of their own share the sculpt's key. The test for set
 * fields, the key and the copy each list the same fields, so a new look field has to be added to
 * all three.
 */
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"

#include "EngineCore/Text/FloatText.h"

#include <map>

namespace quarn::meshbuild {

namespace {

// Exact, with NaN never equal to the default.
bool lookGroupSameFloat(float value, float fallback) { return value == fallback; }
bool lookGroupSameVec(vec3 value, vec3 fallback) {
    return value.x == fallback.x && value.y == fallback.y && value.z == fallback.z;
}

// The closing mark keeps neighbours apart: 1 then 12 reads "1;12;" and not like 11 then 2.
void lookKeyFloat(std::string& key, float value) { key += shortestFloatText(value) + ";"; }
void lookKeyText(std::string& key, const std::string& text) {
    key += std::to_string(text.size()) + ":" + text + ";";
}
// "-" is no float's text and no length's, so an absent value stands apart.
void lookKeyAbsent(std::string& key) { key += "-;"; }

} // namespace

bool setsLookFields(const MeshBuildPart& part) {
    // Defaults come from a fresh part, so they follow the type. A plain field written out with its
    // default value counts as not set.
    const MeshBuildPart fresh;
    return !lookGroupSameVec(part.color, fresh.color) || !lookGroupSameFloat(part.opacity, fresh.opacity) ||
           part.texture != fresh.texture || !lookGroupSameFloat(part.textureScale.x, fresh.textureScale.x) ||
           !lookGroupSameFloat(part.textureScale.y, fresh.textureScale.y) || part.worldUV != fresh.worldUV ||
           !lookGroupSameFloat(part.metallic, fresh.metallic) || !lookGroupSameFloat(part.roughness, fresh.roughness) ||
           !lookGroupSameVec(part.glow, fresh.glow) || !lookGroupSameFloat(part.glowStrength, fresh.glowStrength) ||
           part.material != fresh.material || part.look || part.lookScale || part.wear || part.grain;
}

std::string lookFieldsKey(const MeshBuildPart& part) {
    std::string key;
    for (float v : {part.color.x, part.color.y, part.color.z, part.opacity}) lookKeyFloat(key, v);
    lookKeyText(key, part.texture);
    lookKeyFloat(key, part.textureScale.x);
    lookKeyFloat(key, part.textureScale.y);
    key += part.worldUV ? "true;" : "false;";
    for (float v : {part.metallic, part.roughness, part.glow.x, part.glow.y, part.glow.z, part.glowStrength})
        lookKeyFloat(key, v);
    lookKeyText(key, part.material);
    // An absent look gives "-;" and an empty one "0:;", so the two stay different keys.
    if (part.look) lookKeyText(key, *part.look);
    else lookKeyAbsent(key);
    if (part.lookScale) lookKeyFloat(key, *part.lookScale);
    else lookKeyAbsent(key);
    if (part.wear) lookKeyFloat(key, *part.wear);
    else lookKeyAbsent(key);
    if (part.grain) lookKeyText(key, std::string(EnumText<MeshBuildAxis>::name(*part.grain)));
    else lookKeyAbsent(key);
    return key;
}

MeshBuildPart withLookFields(const MeshBuildPart& part, const MeshBuildPart& other) {
    // Works on its own copy, so both arguments may be the same part. Name, shape and placement
    // stay those of the first.
    MeshBuildPart out = part;
    out.color = other.color;
    out.opacity = other.opacity;
    out.texture = other.texture;
    out.textureScale = other.textureScale;
    out.worldUV = other.worldUV;
    out.metallic = other.metallic;
    out.roughness = other.roughness;
    out.glow = other.glow;
    out.glowStrength = other.glowStrength;
    out.material = other.material;
    out.look = other.look;
    out.lookScale = other.lookScale;
    out.wear = other.wear;
    out.grain = other.grain;
    return out;
}

MeshBuildSculptLookGroups sculptLookGroups(const MeshBuildPart& part) {
    MeshBuildSculptLookGroups groups;
    const std::string defaultKey = lookFieldsKey(part);
    std::map<std::string, int64_t> byKey;
    // A red sculpt with a plain box, a blue ball, a plain cut and a cone set to the same red gives
    // child groups 0, 1, -1, 0, members {0, 3} and {1}, and sources none and 1.
    for (std::size_t i = 0; i < part.sculptChildren.size(); ++i) {
        const MeshBuildPart& child = part.sculptChildren[i].part;
        if (child.shape == MeshBuildShape::group || child.shape == MeshBuildShape::plane ||
            child.shape == MeshBuildShape::sculpt) {
            // Skipped children still get an entry, which keeps the list aligned with the children
            // by index.
            groups.childGroups.push_back(-1);
            continue;
        }
        const bool sets = setsLookFields(child);
        const bool adds = child.blend.value_or(MeshBuildBlend::add) == MeshBuildBlend::add;
        if (!adds && !sets) {  // a plain cut takes the look of what it cuts into
            groups.childGroups.push_back(-1);
            continue;
        }
        std::string key = sets ? lookFieldsKey(child) : defaultKey;
        const auto found = byKey.find(key);
        if (found != byKey.end()) {
            groups.childGroups.push_back(found->second);
            groups.members[std::size_t(found->second)].push_back(int64_t(i));
            continue;
        }
        const int64_t number = int64_t(groups.members.size());
        // A child that sets fields but ends up with the sculpt's exact look needs no source. The
        // comparison has to come before the key is moved into the map.
        groups.lookSources.push_back(sets && key != defaultKey ? std::optional<int64_t>(int64_t(i)) : std::nullopt);
        byKey.emplace(std::move(key), number);
        groups.members.push_back({int64_t(i)});
        groups.childGroups.push_back(number);
    }
    return groups;
}

} // namespace quarn::meshbuild
