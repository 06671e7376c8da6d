/*
 * Splits the mesh of each outermost sculpt into one piece per look and, when blending is on, adds
 * layers over the neighbouring triangles that a look's weight reaches. Pieces and layers are
 * appended as new parts behind the declared ones, so existing indices stay valid, and their
 * finished meshes are stored by part index. The geometry lookup then serves these stored meshes
 * and builds every other part on demand.
 */
#include "EngineMeshBuild/Bakes/MeshBuildSculptPieces.h"

#include "EngineCore/Math/Quat.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Profiles/SculptMesh.h"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace quarn {

namespace {

// Groups past this one have no weight lane in the paint.
constexpr int64_t lastWeightedPieceGroup = 7;

// Groups 0 to 3 lie in the paint's color and 4 to 7 in its surface, so group 5 reads surface[1].
// The caller has to keep the group within 0 to 7.
float pieceWeightLane(const VertexPaint& paint, int64_t group) {
    return group < 4 ? paint.color[int(group)] : paint.surface[int(group - 4)];
}

void pieceKeyText(std::string& key, std::string_view text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
    key += '|';
}
void pieceKeyFloat(std::string& key, float value) { key += shortestFloatText(value) + "|"; }
// "-" is no length and no float text, so an absent value stands apart.
void pieceKeyAbsent(std::string& key) { key += "-|"; }

// The sculpt's own deformation and mirror sign, applied to each of its meshes.
MeshGeometry finishedSculptMesh(const MeshBuildPart& sculpt, MeshGeometry mesh) {
    // Deformation runs before the mirror sign, so it works on the unmirrored shape. The sculpt's
    // settings are used for a piece too, because the piece itself has them cleared.
    if (sculpt.deform && !sculpt.deform->empty()) {
        std::vector<std::string> dropped;
        mesh = meshbuild::deformed(sculpt, std::move(mesh), dropped);
    }
    const vec3 r = sculpt.reflection;
    if (!(r.x == 1 && r.y == 1 && r.z == 1)) meshbuild::scale(mesh, r);
    return mesh;
}

struct PieceNames {
    std::unordered_set<std::string> taken;

    // Returns the base if it is free, else the first free number from 2 up: "Pot/Lid", "Pot/Lid
    // 2", "Pot/Lid 3". The set must already hold the names of the whole build, or a piece could
    // take a declared part's name and catch its children.
    std::string claim(const std::string& base, const std::string& separator) {
        std::string name = base;
        for (int64_t n = 2; taken.contains(name); ++n) name = base + separator + std::to_string(n);
        taken.insert(name);
        return name;
    }
};

// The triangles of other classes that group g's weight reaches, each source
// vertex copied once.
MeshGeometry blendLayerGeometry(const meshbuild::MeshBuildSculptMesh& mesh, int64_t g,
                                const MeshBuildSculptBlendGroups& groups) {
    const MeshGeometry& source = mesh.geometry;
    MeshGeometry out;
    if (!source.paint) return out;
    const std::vector<VertexPaint>& paint = *source.paint;
    // Corners need both a vertex and its paint; triangles that use a vertex beyond the shorter
    // list are skipped below.
    const std::size_t usable = std::min(source.vertices.size(), paint.size());
    // The largest value marks a vertex that hasn't been copied yet.
    std::vector<uint32_t> remap(source.vertices.size(), std::numeric_limits<uint32_t>::max());
    const std::size_t triangles = std::min(mesh.triangleGroups.size(), source.indices.size() / 3);
    const int64_t groupCount = int64_t(groups.classes.size());
    for (std::size_t t = 0; t < triangles; ++t) {
        const int64_t h = mesh.triangleGroups[t];
        if (h >= groupCount || !groups.pieces[std::size_t(h)] || !groups.blends[std::size_t(h)]) continue;
        // Groups of one class have the same texture key, so there is no other texture to lay over
        // them.
        if (groups.classes[std::size_t(h)] == groups.classes[std::size_t(g)]) continue;
        const uint32_t* corners = &source.indices[t * 3];
        if (corners[0] >= usable || corners[1] >= usable || corners[2] >= usable) continue;
        bool reached = false;
        // One corner with weight is enough to take the whole triangle, since the weight can fade
        // out across it.
        for (int k = 0; k < 3; ++k) reached = reached || pieceWeightLane(paint[corners[k]], g) > 0;
        if (!reached) continue;
        for (int k = 0; k < 3; ++k) {
            // A reference into the table, so the new index is remembered and the next triangle
            // sharing this corner reuses the copy.
            uint32_t& mapped = remap[corners[k]];
            if (mapped == std::numeric_limits<uint32_t>::max()) {
                mapped = uint32_t(out.vertices.size());
                out.append(source.vertices[corners[k]], source, corners[k]);
            }
            out.indices.push_back(mapped);
        }
    }
    return out;
}

} // namespace

namespace meshbuild {

MeshBuildPart sculptLookPart(const MeshBuildPart& sculpt, const MeshBuildSculptLookGroups& groups, int64_t group) {
    const std::size_t g = std::size_t(group);
    // The sign test comes first because a negative group turns into a huge unsigned number.
    const std::optional<int64_t> sourceIndex =
        group >= 0 && g < groups.lookSources.size() ? groups.lookSources[g] : std::nullopt;
    const auto childAt = [&](int64_t i) -> const MeshBuildSculptChild* {
        return i >= 0 && std::size_t(i) < sculpt.sculptChildren.size() ? &sculpt.sculptChildren[std::size_t(i)]
                                                                          : nullptr;
    };
    const MeshBuildSculptChild* source = sourceIndex ? childAt(*sourceIndex) : nullptr;
    MeshBuildPart result = withLookFields(sculpt, source ? source->part : sculpt);

    // The grain is fixed in the sculpt's space, from the child showing it.
    const MeshBuildSculptChild* grainChild = source;
    // A group with the sculpt's look takes its grain from its first child, unless the sculpt names
    // a grain itself.
    if (!sourceIndex && !sculpt.grain && group >= 0 && g < groups.members.size() && !groups.members[g].empty())
        grainChild = childAt(groups.members[g].front());
    if (!grainChild) return result;
    vec3 axis{0, 0, 0};
    axis[lookGrainAxis(grainChild->part)] = 1;
    // The sign is dropped because grain has no direction. A child with grain along x, turned 90
    // degrees about z, ends up with y.
    const vec3 turned = abs(grainChild->rotation * axis);
    MeshBuildAxis grain = MeshBuildAxis::x;
    // The largest component wins. On a tie x goes before y and z, and y before z.
    if (turned.y > turned.x && turned.y >= turned.z) grain = MeshBuildAxis::y;
    else if (turned.z > turned.x && turned.z > turned.y) grain = MeshBuildAxis::z;
    result.grain = grain;
    return result;
}

// Holds what decides the textures. Color, opacity, roughness, metallic and glow are left out, so
// parts that differ only in these share a class.
std::string lookTextureKey(const MeshBuildPart& part) {
    std::string key;
    pieceKeyText(key, part.texture);
    pieceKeyFloat(key, part.textureScale.x);
    pieceKeyFloat(key, part.textureScale.y);
    key += part.worldUV ? "true|" : "false|";
    pieceKeyText(key, part.material);
    const std::optional<MeshBuildLook> look = resolvedLook(part);
    const std::optional<MeshBuildLeafLook> leaf = resolvedLeafLook(part);
    // Without a look or leaf look, the look scale, wear and grain don't enter the key, so they
    // can't separate two parts.
    if (!look && !leaf) return key;
    if (look) pieceKeyText(key, EnumText<MeshBuildLook>::name(*look));
    else pieceKeyAbsent(key);
    if (leaf) pieceKeyText(key, EnumText<MeshBuildLeafLook>::name(*leaf));
    else pieceKeyAbsent(key);
    pieceKeyFloat(key, effectiveLookScale(part));
    // Wear goes in as its level, so two values on the same level count as equal.
    key += std::to_string(MeshBuildLookTextures::wearLevelFor(part.wear)) + "|";
    key += std::to_string(lookGrainAxis(part));
    return key;
}

bool blendsLook(const MeshBuildPart& part) {
    float opacity = part.opacity;
    // Glass at the default opacity of 1 is treated as see-through, which makes the test below
    // fail. A part with its own material text doesn't blend either.
    if (opacity == 1 && resolvedLook(part) == MeshBuildLook::glass) opacity = 0.25f;
    return utf8::trimmingSpacesAndTabs(part.material).empty() && opacity >= 1;
}

MeshBuildSculptPieces splittingLooks(const MeshBuildSculpting& sculpting, bool blending) {
    MeshBuildSculptPieces result;
    result.build = sculpting.build;
    result.sculpted = sculpting.sculpted;
    PieceNames names;
    for (const MeshBuildPart& part : sculpting.build.parts) names.taken.insert(part.name);

    const std::size_t declared = sculpting.build.parts.size();
    for (std::size_t r = 0; r < declared; ++r) {
        const int64_t R = int64_t(r);
        if (sculpting.build.parts[r].shape != MeshBuildShape::sculpt || sculpting.sculpted.contains(R)) continue;
        const MeshBuildPart sculpt = sculpting.build.parts[r];

        std::vector<std::string> warnings = fieldWarnings(sculpt);
        std::shared_ptr<const MeshBuildSculptMesh> mesh = sculptMesh(sculpt, warnings);
        // Stored even when no mesh results, so that the lookup still reports why the sculpt is
        // empty.
        result.sculptWarnings[R] = std::move(warnings);
        if (!mesh) continue;
        if (!blending && mesh->geometry.paint) {
            // The cache's mesh is shared: drop the paint from a copy of our own.
            auto plain = std::make_shared<MeshBuildSculptMesh>(*mesh);
            plain->geometry.paint.reset();
            mesh = std::move(plain);
        }

        const MeshBuildSculptLookGroups groups = sculptLookGroups(sculpt);
        const int64_t groupCount = int64_t(groups.members.size());
        std::vector<int64_t> present;
        // The tables below have one entry per look group, so numbers beyond them are dropped.
        for (int64_t g : mesh->presentGroups())
            if (g < groupCount) present.push_back(g);

        // With at most one look there is nothing to split: the whole mesh stays on the sculpt's
        // own index, without paint. If the one look comes from a child, the sculpt part takes it
        // over.
        if (present.size() < 2) {
            MeshGeometry whole = mesh->geometry;
            whole.paint.reset();
            result.meshes[R] = finishedSculptMesh(sculpt, std::move(whole));
            if (present.size() == 1 && groups.lookSources[std::size_t(present[0])])
                result.build.parts[r] = sculptLookPart(sculpt, groups, present[0]);
            continue;
        }

        MeshBuildSculptBlendGroups blend;
        std::vector<MeshBuildPart> lookParts;
        std::vector<std::string> keys;
        // Runs over all groups, not just the present ones, so the tables can be indexed by group
        // number.
        for (int64_t g = 0; g < groupCount; ++g) {
            lookParts.push_back(sculptLookPart(sculpt, groups, g));
            const std::string key = lookTextureKey(lookParts.back());
            const auto seen = std::find(keys.begin(), keys.end(), key);
            // The class is the index of the first equal key; keys A, B, A give 0, 1, 0. The
            // iterator is used up before the push, which could invalidate it.
            blend.classes.push_back(int64_t(seen - keys.begin()));
            if (seen == keys.end()) keys.push_back(key);
            blend.blends.push_back(blendsLook(lookParts.back()));
        }
        blend.pieces.assign(std::size_t(groupCount), std::nullopt);
        blend.layers.assign(std::size_t(groupCount), std::nullopt);
        // The split sculpt stays as the pivot of its pieces and gets no mesh of its own.
        result.build.parts[r].sculptChildren.clear();

        for (int64_t g : present) {
            const std::vector<int64_t>& members = groups.members[std::size_t(g)];
            std::vector<std::string> ownerNames;
            for (int64_t m : members) ownerNames.push_back(sculpt.sculptChildren[std::size_t(m)].part.name);
            const std::string suffix = ownerNames.empty() ? std::to_string(g + 1) : ownerNames.front();
            MeshBuildPart piece = lookParts[std::size_t(g)];
            piece.name = names.claim(sculpt.name + "/" + suffix, " ");
            // Shape and placement are neutral: the mesh comes from the stored table, and the piece
            // moves with the sculpt through its parent name.
            piece.shape = MeshBuildShape::group;
            piece.parent = sculpt.name;
            piece.position = {0, 0, 0};
            piece.rotation = {0, 0, 0};
            piece.size = {1, 1, 1};
            // Reflection and deformation are already worked into the stored mesh, so leaving them
            // on the piece would apply them twice.
            piece.reflection = {1, 1, 1};
            piece.mirror.reset();
            piece.repetition.reset();
            piece.deform.reset();
            piece.subdivide.reset();
            piece.resolution.reset();
            piece.noise.reset();
            piece.sculptChildren.clear();
            // The index is taken before the push, when the size is exactly the place the piece
            // will get.
            const int64_t P = int64_t(result.build.parts.size());
            result.owners[piece.name] = std::move(ownerNames);
            result.build.parts.push_back(std::move(piece));
            result.meshes[P] = finishedSculptMesh(sculpt, mesh->submesh(g));
            result.pieceOf[P] = R;
            blend.pieces[std::size_t(g)] = P;
        }

        if (!blending || !mesh->geometry.paint) continue;
        // A second loop, because the layer test looks up the pieces of the other groups, which all
        // have to be entered first.
        for (int64_t g : present) {
            if (!blend.blends[std::size_t(g)] || g > lastWeightedPieceGroup || mesh->triangleGroups.empty()) continue;
            MeshGeometry layer = blendLayerGeometry(*mesh, g, blend);
            if (layer.indices.empty()) continue;
            // A copy rather than a reference, as the push below may move the list. The layer keeps
            // the piece's look and parent.
            MeshBuildPart part = result.build.parts[std::size_t(*blend.pieces[std::size_t(g)])];
            part.name = names.claim(part.name + " blend", " ");
            const int64_t L = int64_t(result.build.parts.size());
            result.build.parts.push_back(std::move(part));
            result.meshes[L] = finishedSculptMesh(sculpt, std::move(layer));
            result.pieceOf[L] = R;
            blend.layers[std::size_t(g)] = L;
            result.layers.insert(L);
        }
        result.blends[R] = std::move(blend);
    }
    return result;
}

} // namespace meshbuild

std::optional<MeshGeometry> MeshBuildSculptPieces::geometry(int64_t index, std::vector<std::string>& warnings) const {
    if (index < 0 || std::size_t(index) >= build.parts.size() || sculpted.contains(index)) return std::nullopt;
    const auto mesh = [&]() -> std::optional<MeshGeometry> {
        const auto found = meshes.find(index);
        if (found == meshes.end()) return std::nullopt;
        return found->second;
    };
    // Outermost sculpts are found here even with an empty warning list. A split one reports its
    // warnings but returns no mesh, since its pieces carry the surface.
    if (const auto found = sculptWarnings.find(index); found != sculptWarnings.end()) {
        warnings.insert(warnings.end(), found->second.begin(), found->second.end());
        return mesh();
    }
    // Pieces and layers must stop here, because their shape is group and building them from the
    // part would not give the stored mesh. Their warnings come from the sculpt alone.
    if (pieceOf.contains(index)) return mesh();
    return meshbuild::geometry(build.parts[std::size_t(index)], warnings);
}

std::optional<MeshGeometry> MeshBuildSculptPieces::geometry(int64_t index) const {
    std::vector<std::string> dropped;
    return geometry(index, dropped);
}

} // namespace quarn
