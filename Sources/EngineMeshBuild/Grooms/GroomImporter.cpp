/*
 * Imports a groom description as a fur material plus a preview prefab that wears it. `importAsset`
 * decodes the file, resolves the mask and flow textures through `texture`, and packs both into the
 * material. It then builds preview nodes from the parts of a named prop or, when that gives none,
 * from a simple shape. A groom that can't be decoded throws, whereas bad textures and preview
 * names only add warnings to the context and the import goes on. The fur material is named first,
 * because the renderer placed on the preview nodes refers to it by its sub-asset ID.
 */
#include "EngineMeshBuild/Grooms/GroomImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineAssets/Meshes/GroomCheck.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Import/AssetsPrefix.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"
#include "EngineMeshBuild/Textures/ProceduralTexture.h"
#include "EngineScene/Files/SubAssetNamer.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <exception>
#include <set>

namespace quarn {

namespace {

// The asset path's last component without its extension.
std::string groomBaseName(std::string_view assetPath) {
    // "Fur/Red.Fox.groom" gives "Red.Fox". A name whose only dot comes first, such as ".groom", is
    // kept whole, so it doesn't end up empty.
    if (const std::size_t slash = assetPath.rfind('/'); slash != std::string_view::npos)
        assetPath.remove_prefix(slash + 1);
    if (const std::size_t dot = assetPath.rfind('.'); dot != std::string_view::npos && dot > 0)
        assetPath = assetPath.substr(0, dot);
    return std::string(assetPath);
}

// Views the bytes without copying them, so the vector has to outlive the text.
std::string_view groomBytesText(const std::vector<uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

GroomBuild decodedGroom(const ImportContext& context) {
    try {
        const std::vector<uint8_t> bytes = context.data();
        return AssetJSON::decodeFile<GroomBuild>(groomBytesText(bytes));
    } catch (const std::exception& error) {
        // Failures to read and failures to decode both leave as the same kind of asset error, with
        // the cause kept in the message.
        throw AssetError::unreadable(std::string("not a groom: ") + error.what());
    }
}

// Whether any pixel of the full image grows fur, by its red channel.
bool groomMaskCovers(const Image& image, bool invert) {
    // Steps through four bytes per pixel, the first being red. A red of 5 is bare and 6 grows fur;
    // inverted, 250 is bare and 249 grows. No pixels at all also gives false, which the caller has
    // to rule out itself.
    const std::vector<uint8_t>& pixels = image.pixels();
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (invert ? pixels[i] < 250 : pixels[i] > 5) return true;
    return false;
}

// The arguments are positional and many are plain numbers, so a swapped pair would still compile.
// Only color, roughness, the metallic-roughness texture and sidedness vary between calls.
MaterialAsset groomMaterial(vec3 linearColor, float roughness, std::optional<AssetReference> metallicRoughness,
                            bool doubleSided) {
    return MaterialAsset(ShadingModel::pbr, vec4(linearColor.x, linearColor.y, linearColor.z, 1), std::nullopt,
                         SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat, vec2(1, 1),
                         vec2(0, 0), 0, false, 0, 0.35f, 48, 0, roughness, std::move(metallicRoughness),
                         std::nullopt, 1, std::nullopt, 1, vec3(0, 0, 0), std::nullopt, 1, AlphaMode::opaque, 0.5f,
                         doubleSided);
}

} // namespace

// Has three outcomes: none when there is no usable texture, a reference with an image, or a
// reference alone when the asset exists but its pixels can't be had. Callers must therefore test
// the image separately. Empty text is none without a warning; other failures warn, with the label
// naming the field at fault.
std::optional<GroomImporter::TextureLookup> GroomImporter::texture(std::string_view text, std::string_view label,
                                                                   ImportContext& context) {
    const std::string trimmed(utf8::trimmingSpacesAndTabs(text));
    if (trimmed.empty()) return std::nullopt;
    const std::string prefix(label);
    std::string path(withoutAssetsFolder(trimmed));
    // Text that has the scheme but doesn't parse falls through as a path, and the lookup below
    // then warns about it.
    if (trimmed.starts_with(AssetReference::scheme)) {
        if (const std::optional<AssetReference> reference = AssetReference::parse(trimmed)) {
            // The least path of the asset, so the table's order never decides.
            std::optional<std::string> found;
            for (const auto& [entryPath, id] : context.assetsByPath.all())
                if (id == reference->asset && (!found || entryPath < *found)) found = entryPath;
            if (!found) {
                context.warn(prefix + ": no asset '" + trimmed + "'");
                return std::nullopt;
            }
            path = *found;
        }
    }
    const std::optional<AssetID> id = context.assetsByPath.find(path);
    if (!id) {
        context.warn(prefix + ": no texture '" + trimmed + "'");
        return std::nullopt;
    }
    // The asset is known from here on, so an ordinary image that can't be read or decoded still
    // keeps its reference. A procedural texture that fails to decode or render gives none instead.
    TextureLookup result{AssetReference(*id, "texture"), std::nullopt};
    std::vector<uint8_t> bytes;
    try {
        // The path table holds paths without the assets folder, while the read wants the prefix
        // put back.
        bytes = context.readDependency(meshbuild::assetsPrefix(context.assetPath) + std::string(path));
    } catch (const std::exception&) {
        context.warn(prefix + ": can't read '" + trimmed + "'");
        return result;
    }
    if (utf8::lowercased(path).ends_with(".proctex")) {
        try {
            result.image = AssetJSON::decodeFile<ProceduralTexture>(groomBytesText(bytes)).render();
        } catch (const std::exception&) {
            context.warn(prefix + ": '" + trimmed + "' isn't a procedural texture");
            return std::nullopt;
        }
        return result;
    }
    // The decoder refuses sides and pixel counts past its bound before it
    // allocates, so a huge header costs nothing here.
    if (!ImageDecoder::isHDR(bytes)) {
        try {
            result.image = ImageDecoder::decode(bytes);
        } catch (const std::exception&) {
        }
    }
    if (!result.image) context.warn(prefix + ": can't read '" + trimmed + "' as an 8-bit image");
    return result;
}

// Case is ignored and an empty name means the sphere. None tells the caller that the name is
// unknown, so that it can warn before falling back.
std::optional<MeshGeometry> GroomImporter::previewGeometry(std::string_view name) {
    const std::string lower = utf8::lowercased(name);
    if (lower.empty() || lower == "sphere") return MeshGeometry::sphere(0.5f, 48, 24);
    if (lower == "cube" || lower == "box") return MeshGeometry::cube(1);
    if (lower == "capsule") return MeshGeometry::builtin(MeshHandle::capsule);
    if (lower == "plane" || lower == "ground") return MeshGeometry::plane(2, 16);
    return std::nullopt;
}

ImportedAsset GroomImporter::importAsset(ImportContext& context, const Settings&) const {
    const GroomBuild groom = decodedGroom(context);
    // Problems found in the values only warn; the import carries on with the groom as decoded.
    for (std::string& problem : GroomCheck::problems(groom)) context.warn(std::move(problem));

    const std::optional<TextureLookup> mask = texture(groom.mask.texture, "mask.texture", context);
    const std::optional<TextureLookup> flow = texture(groom.flowTexture, "flowTexture", context);

    std::optional<GroomImage> maskImage, flowImage;
    if (mask && mask->image) maskImage = GroomImage(*mask->image, 128);
    if (flow && flow->image) flowImage = GroomImage(*flow->image, 128);
    const vec3 rootColor = groom.linearRootColor();
    // The mask's reference is used even when its pixels couldn't be decoded. Styles other than
    // shell get a double-sided material.
    MaterialAsset fur = groomMaterial(rootColor, 0.8f, mask ? mask->reference : std::nullopt,
                                      groom.style != GroomStyle::shell);
    fur.fur = MaterialFur(groom, std::move(maskImage), std::move(flowImage));

    // Tests the full decoded image, not the GroomImage made from it. An image without pixels is
    // left out, because the coverage test would call it black and warn wrongly.
    if (mask && mask->image && !mask->image->pixels().empty() && !groomMaskCovers(*mask->image, groom.mask.invert))
        context.warn("mask.texture '" + groom.mask.texture +
                     "' is black everywhere: the mask covers nothing, so no fur grows");

    SubAssetNamer namer;
    ImportedAsset asset;
    const std::string furID = namer.id("material", "fur", 0);
    // GroomRenderer has this ID as a constant, so the namer has to arrive at the same one.
    // Stopping here keeps a mismatch from turning into references that find no material.
    if (furID != GroomRenderer::furSubAsset) engineFatal("groom fur material named '" + furID + "'");
    asset.add(furID, "fur", AssetObject::material(std::move(fur)));

    GroomRenderer renderer;
    renderer.groom = MaterialHandle(AssetReference(context.assetID, furID).description());
    renderer.tint = vec3(1, 1, 1);
    renderer.receivesShadows = true;
    renderer.isVisible = true;

    std::vector<PrefabNode> nodes;
    const std::string preview(utf8::trimmingSpacesAndTabs(groom.previewMesh));
    if (utf8::lowercased(preview).ends_with(".meshbuild") || preview.starts_with(AssetReference::scheme)) {
        // TerrainImporter::prop takes a scatter, so the preview mesh is wrapped in one with fixed
        // values for the rest.
        const TerrainScatter scatter("previewMesh", preview, "", 5, 0, 35, -10000, 10000, 0.8f, 1.2f, "", false, 1,
                                     5000);
        if (const std::optional<std::vector<TerrainImporter::PropPart>> parts = TerrainImporter::prop(scatter, context)) {
            // None means that all parts grow fur, which an empty set could not express. With
            // mask.parts holding "Body" and a prop made of "Body" and "Eyes", both become nodes
            // but only "Body" gets the renderer.
            std::optional<std::set<std::string, std::less<>>> furred;
            if (!groom.mask.parts.empty()) {
                furred.emplace(groom.mask.parts.begin(), groom.mask.parts.end());
                const bool any = std::any_of(parts->begin(), parts->end(),
                                             [&](const TerrainImporter::PropPart& p) { return furred->contains(p.name); });
                // Without a match the parts are still added below, so the preview shows the bare
                // prop and the warning lists the names that would have worked.
                if (!any) {
                    std::string names;
                    for (const TerrainImporter::PropPart& p : *parts) names += (names.empty() ? "" : ", ") + p.name;
                    context.warn("mask.parts names no part of '" + preview + "' (" + names +
                                 "): the mask covers nothing");
                }
            }
            for (const TerrainImporter::PropPart& p : *parts) {
                PrefabNode node(p.name, p.transform, p.mesh, p.material);
                if (!furred || furred->contains(p.name)) node.groom = renderer;
                nodes.push_back(std::move(node));
            }
        }
    }
    // Reached for a plain shape name and also when the prop couldn't be loaded or had no parts. In
    // the latter case the path isn't a shape name either, so the warning below appears and a
    // sphere is used.
    if (nodes.empty()) {
        std::optional<MeshGeometry> geometry = previewGeometry(preview);
        if (!geometry) {
            context.warn("previewMesh '" + preview +
                         "' isn't sphere, cube, capsule, plane or a .meshbuild; the preview uses a sphere");
            geometry = MeshGeometry::sphere(0.5f, 48, 24);
        }
        const std::string meshID = namer.id("mesh", "preview", 0);
        asset.add(meshID, "preview", AssetObject::mesh(std::move(*geometry)));
        const std::string materialID = namer.id("material", "preview", 0);
        // The skin under the fur is a darker root color: a channel of 0.5 becomes 0.3.
        asset.add(materialID, "preview", AssetObject::material(groomMaterial(0.6f * rootColor, 0.9f, std::nullopt, false)));
        // Raised by half a unit, which matches the 0.5 given to the sphere, so that it rests on y
        // = 0.
        PrefabNode node("Preview", Transform(vec3(0, 0.5f, 0)), context.reference(meshID),
                        context.reference(materialID));
        node.groom = renderer;
        nodes.push_back(std::move(node));
    }

    const std::string baseName = groomBaseName(context.assetPath);
    PrefabNode root(baseName, Transform());
    root.children = std::move(nodes);
    const std::string prefabID = namer.id("prefab", baseName, 0);
    asset.add(prefabID, baseName, AssetObject::prefab(PrefabAsset({std::move(root)})));
    // Makes the prefab the main object, so the fur material has to be asked for by its sub-asset
    // ID.
    asset.main = prefabID;
    return asset;
}

} // namespace quarn
