/*
 * Turns the text fields of a character's attachments into scene records, meshes and materials. For
 * an attachment, addAttachment appends one record, gets the expanded build from
 * expandedAttachment, which reads it or finds it in the cache shared by the import, then hangs a
 * child record under the first for every part it draws. Texts resolve through the import context's
 * asset table: meshBuild and groom read and decode the file behind a path, while reference only
 * yields a handle. A build or groom that is missing or unreadable ends as a warning and an empty
 * result, so the import goes on without it.
 */
#include "EngineMeshBuild/Characters/CharacterImporter.h"

#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Bakes/MeshBuildSculptPieces.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Import/AssetsPrefix.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quarn {

namespace {

// Only the path is lowercased, so the extension must be passed in lower case: "Hat.MeshBuild"
// matches ".meshbuild", but nothing would match ".MeshBuild".
bool attachmentEndsWith(std::string_view path, std::string_view extension) {
    return utf8::lowercased(path).ends_with(extension);
}

// The project path a text names: an "asset:" reference through the asset
// table (none when no path leads to it), else the text without "Assets/".
struct AttachmentCandidate {
    std::string path;
    // Set only when the text parses as a reference whose id is not in the table. An "asset:" text
    // that does not parse leaves this false and is treated as a plain path.
    bool referenceUnknown = false;
};

AttachmentCandidate attachmentCandidate(std::string_view trimmed, const ImportContext& context) {
    AttachmentCandidate out;
    out.path = std::string(withoutAssetsFolder(trimmed));
    if (!trimmed.starts_with(AssetReference::scheme)) return out;
    const std::optional<AssetReference> reference = AssetReference::parse(trimmed);
    if (!reference) return out;
    std::optional<std::string> found;
    // The table is keyed by path, so finding an id means scanning it. Several paths may carry the
    // same id; keeping the smallest makes the result independent of the table's order, so "a/hat"
    // wins over "b/hat" whichever comes first.
    for (const auto& [path, id] : context.assetsByPath.all())
        if (id == reference->asset && (!found || path < *found)) found = path;
    if (found)
        out.path = *found;
    else
        out.referenceUnknown = true;
    return out;
}

// A value as the scene stores it; null when it does not convert.
template <class T>
JSONValue attachmentValue(const T& value) {
    try {
        return AssetJSON::value(value);
    } catch (const std::exception&) {
        return JSONValue();
    }
}

// Each component is judged alone: (NaN, 2, infinity) becomes (0, 2, 0). A value left non-finite
// would spread through the matrix products to all parts below this one.
vec3 attachmentFinite(vec3 v) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v[i])) v[i] = 0;
    return v;
}

// The scale is fixed at one, so a chain of parents passes down only turns and shifts.
Mat4 attachmentLocal(const MeshBuildPart& part) {
    return Mat4(attachmentFinite(part.position), Quat::fromEulerDegrees(attachmentFinite(part.rotation)), vec3(1));
}

} // namespace

// Blank text means that no build was asked for and gives none without a warning; every other
// failure warns under the owner's name.
std::optional<MeshBuild> CharacterImporter::meshBuild(std::string_view text, std::string_view owner,
                                                      ImportContext& context) {
    const std::string_view trimmed = utf8::trimmingSpacesAndTabs(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string prefix = "attachment '" + std::string(owner) + "': ";
    const AttachmentCandidate candidate = attachmentCandidate(trimmed, context);
    if (candidate.referenceUnknown || !context.assetsByPath.contains(candidate.path)) {
        context.warn(prefix + "no asset '" + std::string(trimmed) + "'");
        return std::nullopt;
    }
    // The wrong extension is thrown inside the try so that it, a failed read and a failed decode
    // all end in the same warning.
    try {
        if (!attachmentEndsWith(candidate.path, ".meshbuild")) throw std::runtime_error("not a mesh build");
        // The candidate path has lost its "Assets/" part, so the prefix taken from the importing
        // asset's own path goes back in front before reading.
        const std::vector<uint8_t> bytes =
            context.readDependency(meshbuild::assetsPrefix(context.assetPath) + candidate.path);
        return AssetJSON::decodeFile<MeshBuild>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        context.warn(prefix + "'" + std::string(trimmed) + "' isn't a readable .meshbuild");
        return std::nullopt;
    }
}

// Unlike meshBuild, a missing asset, a wrong extension and a bad file share one warning. The
// material comes from the asset's id and the decoded build travels with it, because addAttachment
// needs the build's mask to choose the parts.
std::optional<CharacterImporter::Groom> CharacterImporter::groom(std::string_view text, std::string_view owner,
                                                                 ImportContext& context) {
    const std::string_view trimmed = utf8::trimmingSpacesAndTabs(text);
    if (trimmed.empty()) return std::nullopt;
    const AttachmentCandidate candidate = attachmentCandidate(trimmed, context);
    const std::optional<AssetID> id = context.assetsByPath.find(candidate.path);
    try {
        // The id must be tested before the read, since the return below dereferences it.
        if (!id || !attachmentEndsWith(candidate.path, ".groom")) throw std::runtime_error("not a groom");
        const std::vector<uint8_t> bytes =
            context.readDependency(meshbuild::assetsPrefix(context.assetPath) + candidate.path);
        GroomBuild build = AssetJSON::decodeFile<GroomBuild>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return Groom{GroomRenderer::material(*id), std::move(build)};
    } catch (const std::exception&) {
        context.warn(std::string(owner) + ": '" + std::string(trimmed) + "' isn't a readable .groom file");
        return std::nullopt;
    }
}

// Gives no warning when nothing matches; the caller decides whether that matters. A reference that
// parses is returned without a look in the asset table, so a result does not prove that the asset
// exists.
std::optional<AssetReference> CharacterImporter::reference(std::string_view text, std::string_view kind,
                                                           ImportContext& context) {
    std::string_view trimmed = utf8::trimmingSpacesAndTabs(text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.starts_with(AssetReference::scheme))
        if (std::optional<AssetReference> parsed = AssetReference::parse(trimmed)) {
            // A sub-asset the text names itself is kept; the kind only fills the gap.
            if (!parsed->subAsset) parsed->subAsset = std::string(kind);
            return parsed;
        }
    trimmed = withoutAssetsFolder(trimmed);
    // An exact project path comes first, and the context's own lookup is asked only when that
    // finds nothing.
    if (const std::optional<AssetID> id = context.assetsByPath.find(trimmed))
        return AssetReference(*id, std::string(kind));
    if (const std::optional<AssetID> id = context.asset(trimmed)) return AssetReference(*id, std::string(kind));
    return std::nullopt;
}

// Shared as const between the attachments that use the same build. Part indices refer to
// `pieces.build.parts`, and `geometry` runs parallel to it; `expansion.sources` is indexed by the
// part a piece was split from.
struct CharacterImporter::ExpandedAttachment {
    MeshBuildExpansion expansion;
    MeshBuildSculpting sculpting;
    MeshBuildSculptPieces pieces;
    /// By part of `pieces.build`; none for a part its sculpt draws.
    std::vector<std::optional<MeshGeometry>> geometry;
};

namespace {

// The attachment's build from this import's cache, read and expanded on
// first use; none (warned) when it cannot be read. Failures are not kept, so
// each attachment naming a missing build warns under its own name.
std::shared_ptr<const CharacterImporter::ExpandedAttachment>
expandedAttachment(const CharacterAttachment& attachment, ImportContext& context, CharacterImporter::AttachmentBuilds& builds) {
    // The cache key is the trimmed text, not the resolved path: stray spaces still hit the same
    // entry, but "Assets/hat.meshbuild" and "hat.meshbuild" are expanded separately.
    const std::string_view text = utf8::trimmingSpacesAndTabs(attachment.asset);
    if (const auto cached = builds.find(text); cached != builds.end()) return cached->second;
    std::optional<MeshBuild> file = CharacterImporter::meshBuild(attachment.asset, attachment.name, context);
    if (!file) return nullptr;
    auto made = std::make_shared<CharacterImporter::ExpandedAttachment>();
    // The mesh build's own warnings are its importer's to give.
    std::vector<std::string> dropped;
    made->expansion = meshbuild::finiteExpansion(*file, dropped);
    made->sculpting = meshbuild::gatheringSculpts(made->expansion.build, made->expansion.sources);
    made->pieces = meshbuild::splittingLooks(made->sculpting, false);
    const std::size_t partCount = made->pieces.build.parts.size();
    // Every entry starts empty, and those of sculpted parts stay so, which keeps the indices in
    // step with the parts.
    made->geometry.resize(partCount);
    for (std::size_t i = 0; i < partCount; ++i)
        if (!made->sculpting.sculpted.contains(int64_t(i))) made->geometry[i] = made->pieces.geometry(int64_t(i));
    builds.emplace(std::string(text), made);
    return made;
}

} // namespace

void CharacterImporter::addAttachment(const CharacterAttachment& attachment, int64_t parent, std::string_view path,
                                      ImportContext& context, ImportedAsset& asset, SubAssetNamer& namer,
                                      CharacterScene& scene, AttachmentBuilds& builds) {
    const std::string& name = attachment.name;
    const std::string ownPath = scene.uniquePath(std::string(path) + "/" + name);
    // The record is appended before the build is read, so an attachment whose build fails still
    // leaves a named and placed entity without children. Its index is kept rather than a
    // reference, because later appends grow the records.
    const int64_t record = scene.append(parent, ownPath);
    {
        CharacterScene::Record& r = scene.records[std::size_t(record)];
        r.components["Name"] = attachmentValue(Name(name));
        r.components["Transform"] = attachmentValue(attachment.transform());
    }

    const std::shared_ptr<const ExpandedAttachment> expanded = expandedAttachment(attachment, context, builds);
    if (!expanded) return;
    const MeshBuildExpansion& expansion = expanded->expansion;
    const MeshBuildSculpting& sculpting = expanded->sculpting;
    const MeshBuildSculptPieces& pieces = expanded->pieces;
    const std::vector<MeshBuildPart>& parts = pieces.build.parts;

    std::map<std::string, std::size_t, std::less<>> firstIndex;
    // The first part of a name wins, since emplace leaves an existing key alone; parents named by
    // text resolve to that part.
    for (std::size_t i = 0; i < parts.size(); ++i) firstIndex.emplace(parts[i].name, i);

    const std::string owner = "attachment '" + name + "'";
    std::optional<Groom> attachmentGroom;
    if (attachment.groom) attachmentGroom = groom(*attachment.groom, owner, context);
    // An empty mask covers the whole attachment and needs no check. One name that matches is
    // enough to stay silent.
    if (attachmentGroom && !attachmentGroom->build.mask.parts.empty() &&
        std::none_of(attachmentGroom->build.mask.parts.begin(), attachmentGroom->build.mask.parts.end(),
                     [&](const std::string& part) { return firstIndex.contains(part); }))
        context.warn(owner + ": the groom's mask.parts names no part of '" + attachment.asset +
                     "': the mask covers nothing");

    // A part's matrix in the attachment: its chain of parents, cut after as
    // many steps as there are parts so loops end.
    const auto world = [&](std::size_t index) {
        Mat4 matrix = attachmentLocal(parts[index]);
        std::size_t at = index;
        // Two parts that name each other, A and B, stop after two steps, with the product A·B·A
        // for A.
        for (std::size_t depth = 0; depth < parts.size(); ++depth) {
            const MeshBuildPart& part = parts[at];
            if (part.parent.empty()) break;
            const auto up = firstIndex.find(part.parent);
            // A parent that is unknown, or the part itself, ends the chain as if the part were a
            // root.
            if (up == firstIndex.end() || up->second == at) break;
            at = up->second;
            // The parent goes on the left, so a hand under an arm under a body ends as body · arm
            // · hand.
            matrix = attachmentLocal(parts[at]) * matrix;
        }
        return matrix;
    };

    bool drewAny = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (sculpting.sculpted.contains(int64_t(i))) continue;
        const std::optional<MeshGeometry>& made = expanded->geometry[i];
        if (!made || made->vertices.empty()) continue;
        // Copied because the cached build is shared and const; the move into the asset below
        // consumes only this copy.
        std::optional<MeshGeometry> geometry = made;
        MeshBuildPart part = parts[i];
        drewAny = true;

        const std::string meshText = name + " " + part.name;
        const std::string meshID = namer.id("mesh", meshText, int64_t(i));
        asset.add(meshID, meshText, AssetObject::mesh(std::move(*geometry)));

        // Colours and masks may name the part as it was before splitting. If piece 7 came from
        // part 2, s is 2 and both the name and the source are looked up there; an unsplit part
        // keeps its own index.
        std::size_t s = i;
        if (const auto piece = pieces.pieceOf.find(int64_t(i)); piece != pieces.pieceOf.end())
            s = std::size_t(piece->second);
        const std::string& sourceName = s < parts.size() ? parts[s].name : part.name;
        const std::optional<std::string_view> sourceOfS =
            s < expansion.sources.size() ? std::optional<std::string_view>(expansion.sources[s]) : std::nullopt;
        const std::optional<vec3> color = attachment.partColor(sourceName, sourceOfS);

        std::optional<AssetReference> material;
        const std::string_view ownMaterial = utf8::trimmingSpacesAndTabs(part.material);
        // A colour set by the attachment overrides the part's own material, which is then not even
        // looked up. Without a colour, a material that does not resolve warns and falls through to
        // one generated from the part.
        if (!color && !ownMaterial.empty()) {
            material = reference(ownMaterial, "material", context);
            if (!material)
                context.warn(owner + ", part '" + part.name + "': no material '" + std::string(ownMaterial) + "'");
        }
        if (!material) {
            if (color) part.color = *color;
            const std::optional<AssetReference> texture =
                utf8::trimmingSpacesAndTabs(part.texture).empty() ? std::nullopt
                                                                  : reference(part.texture, "texture", context);
            const std::string materialID = namer.id("material", meshText, int64_t(i));
            asset.add(materialID, meshText, AssetObject::material(MeshBuildImporter::material(part, texture)));
            material = context.reference(materialID);
        }

        CharacterScene::Record entity;
        const MeshRenderer renderer(MeshHandle(context.reference(meshID).description()),
                                    MaterialHandle(material->description()));
        entity.components[std::string(MeshRenderer::componentName)] = attachmentValue(renderer);

        // The part's own groom comes before the attachment's. If its own cannot be read, the
        // attachment's still applies, subject to the mask.
        std::optional<MaterialHandle> fur;
        if (part.groom)
            if (std::optional<Groom> own =
                    groom(*part.groom, owner + ", part '" + part.name + "'", context))
                fur = own->material;
        if (!fur && attachmentGroom) {
            const std::vector<std::string>& mask = attachmentGroom->build.mask.parts;
            // Matching the source name as well lets a mask that names one part cover all the
            // pieces split from it.
            if (mask.empty() || std::find(mask.begin(), mask.end(), part.name) != mask.end() ||
                std::find(mask.begin(), mask.end(), sourceName) != mask.end())
                fur = attachmentGroom->material;
        }
        if (fur) entity.components[std::string(GroomRenderer::componentName)] = attachmentValue(GroomRenderer(*fur));

        entity.components["Name"] = attachmentValue(Name(part.name));
        // Parts become direct children of the attachment's record whatever their parents in the
        // build, so the transform must already hold the whole chain.
        entity.components["Transform"] = attachmentValue(Transform(world(i)));
        // The index keeps parts of the same name apart: two called "Strap" at 3 and 5 end in
        // "Strap#3" and "Strap#5".
        const int64_t index = scene.append(record, scene.uniquePath(ownPath + "/" + part.name + "#" + std::to_string(i)));
        entity.parent = record;
        // The finished entity replaces the appended record whole, so the uid given by append has
        // to be carried over first or it would be lost.
        entity.uid = scene.records[std::size_t(index)].uid;
        scene.records[std::size_t(index)] = std::move(entity);
    }

    if (!drewAny) context.warn(owner + ": '" + attachment.asset + "' has no shapes");
    for (const auto& [key, value] : attachment.partColors)
        if (!firstIndex.contains(key))
            context.warn(owner + ": partColors names no part '" + key + "' in '" + attachment.asset + "'");
}

} // namespace quarn
