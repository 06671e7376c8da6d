/*
 * Turns a parsed glTF model into the objects of one asset: textures, materials, meshes, a prefab
 * and animations. One working state carries the import, and its steps depend on each other's
 * tables: materials look up textures by number, the node walk looks up materials, and joints and
 * animation channels are translated with the node numbers that the walk hands out. Meshes are
 * converted during the walk, when a node first uses them, so a mesh that no visited node names is
 * not stored. A texture that can't be made costs a warning and leaves an empty entry, while reader
 * failures and a scene without roots end the import.
 */
#include "EngineAssets/Models/GLTFImporter.h"

#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineAssets/Models/CompressedTextureEncode.h"
#include "EngineAssets/Models/GLTFReader.h"
#include "EngineAssets/Models/TextureImporter.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/Files/SubAssetNamer.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

namespace quarn {

void GLTFImporter::Settings::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(smoothNormals, "smoothNormals");
    // decode() reads an absent key as an empty map, so leaving out an empty one still gives equal
    // settings back.
    if (!materialRemap.empty()) c.encode(materialRemap, "materialRemap");
    c.encode(std::string(compression.name()), "compression");
    c.encode(std::string(TextureCompressionQualities::name(compressionQuality)), "compressionQuality");
    if (!clipEvents.empty()) c.encode(clipEvents, "clipEvents");
}

GLTFImporter::Settings GLTFImporter::Settings::decode(Decoder& decoder) {
    auto c = decoder.container();
    Settings s;
    s.smoothNormals = c.decodeIfPresent<bool>("smoothNormals").value_or(false);
    s.materialRemap =
        c.decodeIfPresent<std::map<std::string, AssetReference>>("materialRemap").value_or(decltype(materialRemap)());
    TextureImporter::decodeCompression(c, s.compression, s.compressionQuality);
    s.clipEvents =
        c.decodeIfPresent<std::map<std::string, std::vector<AnimationEvent>>>("clipEvents").value_or(decltype(clipEvents)());
    return s;
}

namespace {

// The asset path's last component without its extension.
std::string gltfBaseName(const std::string& assetPath) {
    // "Models/Car.v2.glb" gives "Car.v2": only the last extension goes. A leading dot doesn't
    // count as one, so ".glb" stays whole and the name can't become empty that way.
    std::size_t slash = assetPath.find_last_of('/');
    std::string name = slash == std::string::npos ? assetPath : assetPath.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Wording for the sRGB warning in addTexture, which asks for these three slots alone; any other
// slot gives an empty text.
std::string_view dataSlotName(TextureSlot slot) {
    switch (slot) {
    case TextureSlot::metallicRoughness: return "metal-roughness";
    case TextureSlot::normal: return "normal";
    case TextureSlot::occlusion: return "occlusion";
    default: return "";
    }
}

// The working state of one import.
struct GLTFImport {
    // The context, the settings and the model are held by reference and must outlive this object;
    // remap also points at values inside the settings.
    ImportContext& context;
    const GLTFImporter::Settings& settings;
    // Mesh geometry moves into the asset when a mesh is first converted.
    ImportedModel& model;
    ImportedAsset asset;
    SubAssetNamer namer;
    // One entry per model texture, in model order, because addMaterial indexes it by texture
    // number. An empty entry is a texture without an image or one that couldn't be made.
    std::vector<std::optional<AssetReference>> textureReferences;
    // Indexed by glTF material number, so materials must be added in order and without gaps.
    std::vector<AssetReference> materialReferences;
    // Made when the first primitive without a material needs it, then shared by the others.
    std::optional<AssetReference> defaultMaterial;
    struct ConvertedMesh {
        // One entry per primitive of the mesh; a primitive without indices has an empty one.
        std::vector<std::optional<AssetReference>> references;
        // Whether each primitive carried skin influences before it moved.
        std::vector<bool> skinned;
    };
    // By glTF mesh number. More than a saving: conversion moves the geometry out of the model, so
    // a second conversion of the same mesh would find nothing left.
    std::unordered_map<int64_t, ConvertedMesh> meshCache;
    // glTF node number to prefab node number, filled by walk() and read by numberJoints() and
    // addAnimations(). A node missing here is outside the scene.
    std::unordered_map<int64_t, int64_t> numbering;
    // Remap keys in canonical form, so equivalent spellings of a name match.
    std::unordered_map<std::string, const AssetReference*> remap;

    GLTFImport(ImportContext& context, const GLTFImporter::Settings& settings, ImportedModel& model)
        : context(context), settings(settings), model(model) {
        // If two keys have the same canonical form, emplace keeps the first in the map's order.
        for (const auto& [key, reference] : settings.materialRemap) remap.emplace(utf8::nfc(key), &reference);
    }

    // Each image is decoded once however many textures name it, and each
    // texture made of it is stored once per way of making it: hundreds of
    // textures on one picture cost one picture.
    struct ImageDecode {
        // With neither field set, decoding hasn't been tried; an error text marks a failed image,
        // so that its next texture doesn't decode it again.
        std::optional<Image> pixels;
        std::string error;
    };
    std::unordered_map<int64_t, ImageDecode> decodedImages;
    // Textures still to come per image; the last one takes the pixels.
    std::unordered_map<int64_t, std::size_t> imageUsesLeft;
    struct MadeTexture {
        std::optional<AssetReference> reference;
        std::string error;
    };
    // By image, colour space, mipmaps and compressed format (or none).
    std::map<std::tuple<int64_t, bool, bool, std::optional<TextureFormat::Value>>, MadeTexture> madeTextures;

    void addTextures() {
        // The counts must be complete before the first texture is added, since addTexture counts
        // them down to recognise the last use of an image.
        for (const ImportedTexture& texture : model.textures)
            if (texture.image) ++imageUsesLeft[*texture.image];
        for (std::size_t t = 0; t < model.textures.size(); ++t) addTexture(t);
    }

    // Adds exactly one entry to textureReferences on each path, including the early returns and
    // the failure; otherwise all later texture numbers would be shifted.
    void addTexture(std::size_t t) {
        const ImportedTexture& texture = model.textures[t];
        if (!texture.image) {
            textureReferences.emplace_back();
            return;
        }
        const int64_t i = *texture.image;
        // With three textures on one image the count goes 3, 2, 1, 0, and the third call sees
        // lastUse.
        const bool lastUse = --imageUsesLeft[i] == 0;
        const ImportedImage& image = model.images[std::size_t(i)];
        // A "data:" URI carries the picture itself, so there is no path to look up in the project.
        if (image.uri && !image.uri->starts_with("data:")) {
            // "Wood%20Dark.png" is looked up as "Wood Dark.png"; a URI that can't be decoded is
            // looked up as written.
            std::string path = percentDecoded(*image.uri).value_or(*image.uri);
            if (std::optional<AssetID> project = context.asset(path)) {
                textureReferences.emplace_back(AssetReference(*project, "texture"));
                // A project image imports as colour by default; a data slot
                // would then be sampled through sRGB.
                for (TextureSlot slot : {TextureSlot::metallicRoughness, TextureSlot::normal, TextureSlot::occlusion}) {
                    if (!texture.slots.contains(slot)) continue;
                    context.warn("texture " + std::to_string(t) + ": image '" + path +
                                 "' is a project texture imported as sRGB but is used as " +
                                 std::string(dataSlotName(slot)) + " data; set its import settings to linear");
                    // One warning per texture is enough, even when it fills several data slots.
                    break;
                }
                return;
            }
        }
        const bool srgb = texture.colorSpace() == TextureColorSpace::sRGB;
        const bool mipmaps = texture.sampler.usesMipmaps();
        // An equality, not a membership test: a texture that also serves as occlusion isn't
        // treated as a normal map.
        const bool normalMap = texture.slots == TextureSlotSet{TextureSlot::normal};
        const std::optional<TextureFormat> format = settings.compression.format(srgb, normalMap);
        // A new entry has neither reference nor error, which marks it as not made yet. The
        // normal-map choice needs no place in the key because it acts only through the format,
        // which is there.
        MadeTexture& made = madeTextures[{i, srgb, mipmaps, format ? std::optional(format->value) : std::nullopt}];
        // Failures are kept too: a later texture with the same key gets the stored error and its
        // own warning, without another attempt.
        if (!made.reference && made.error.empty()) made = makeTexture(t, srgb, mipmaps, format, lastUse);
        // Frees the pixels after the image's last texture, also when that texture reused an
        // earlier result and so never took them.
        if (lastUse) decodedImages.erase(i);
        if (made.reference) {
            textureReferences.emplace_back(*made.reference);
        } else {
            // The import goes on after the warning; a material naming this texture receives an
            // empty reference.
            context.warn("texture " + std::to_string(t) + " (image " + std::to_string(i) + "): " + made.error);
            textureReferences.emplace_back();
        }
    }

    // Texture `t` made of its image's pixels, decoded at the first need.
    MadeTexture makeTexture(std::size_t t, bool srgb, bool mipmaps, std::optional<TextureFormat> format, bool lastUse) {
        const ImportedTexture& texture = model.textures[t];
        const ImportedImage& image = model.images[std::size_t(*texture.image)];
        ImageDecode& decoded = decodedImages[*texture.image];
        // Reached by each different way of making a texture from the image, but the decoding runs
        // for the first one. The exception becomes text here so that one bad picture doesn't end
        // the import.
        if (!decoded.pixels && decoded.error.empty()) {
            try {
                decoded.pixels = ImageDecoder::decode(std::span<const uint8_t>(image.data));
            } catch (const std::exception& error) {
                decoded.error = error.what();
            }
        }
        if (!decoded.pixels) return {std::nullopt, decoded.error};
        const Image& pixels = *decoded.pixels;
        // The texture's own name comes before the image's. Without either, the namer gets no name
        // and has just the texture number to go by.
        std::optional<std::string_view> namerName;
        if (texture.name) namerName = *texture.name;
        else if (image.name) namerName = *image.name;
        const std::string id = namer.id("texture", namerName, int64_t(t));
        const std::string display =
            texture.name ? *texture.name : image.name ? *image.name : "Texture " + std::to_string(t);
        std::optional<TextureAsset> stored;
        if (format) {
            try {
                // The hash covers the image's encoded source bytes, not its pixels. Format,
                // quality and mipmaps join it because the same picture compresses differently
                // under each.
                std::string key = CompressedTextureCache::key(ContentHash::hex(std::span<const uint8_t>(image.data)),
                                                              *format, settings.compressionQuality, mipmaps);
                // Stays empty when the context has no cache directory. The texture number and
                // format name keep the files of one model's textures apart.
                std::optional<std::filesystem::path> file;
                if (context.cacheDirectory)
                    file = *context.cacheDirectory /
                           ("texture" + std::to_string(t) + "-" + std::string(format->name()) + ".bin");
                std::vector<TextureMipLevel> levels = CompressedTextureCache::encode(
                    pixels.width(), pixels.height(), *format, key, file,
                    context.assetPath + " texture " + std::to_string(t), [&] {
                        if (format->isTwoChannel())
                            return TextureCodec::encode(TextureCodec::normalized(pixels), *format, mipmaps,
                                                        settings.compressionQuality);
                        return TextureCodec::encode(pixels, *format, mipmaps, settings.compressionQuality);
                    });
                // Taken from the levels that came back rather than from the request, so a single
                // level is stored as not mipmapped. It has to be read before the levels are moved
                // away.
                const bool mipmapped = levels.size() > 1;
                stored = TextureAsset(CompressedTexturePixels{*format, std::move(levels)}, format->isSRGB(), mipmapped);
            } catch (const std::exception& error) {
                return {std::nullopt, error.what()};
            }
        } else if (lastUse) {
            // The last texture of the image takes its pixels; others copy.
            stored = TextureAsset(std::move(*decoded.pixels), srgb, mipmaps);
        } else {
            stored = TextureAsset(pixels, srgb, mipmaps);
        }
        asset.add(id, display, AssetObject::texture(std::move(*stored)));
        return {context.reference(id), {}};
    }

    // Needs the finished textureReferences, and must be called with m rising from 0 because the
    // new reference lands at the next free position.
    void addMaterial(std::size_t m) {
        const ImportedMaterial& material = model.materials[m];
        // The whole material gets one sampler, that of its primary texture; without such a texture
        // it stays empty.
        std::optional<ImportedSampler> sampler;
        if (std::optional<TextureReference> primary = material.primaryTexture())
            sampler = model.textures[std::size_t(primary->texture)].sampler;
        MaterialAsset converted = material.materialAsset(
            [&](const TextureReference& reference) { return textureReferences[std::size_t(reference.texture)]; },
            sampler);
        std::optional<std::string_view> namerName;
        if (material.name) namerName = *material.name;
        const std::string id = namer.id("material", namerName, int64_t(m));
        asset.add(id, material.name ? *material.name : "Material " + std::to_string(m),
                  AssetObject::material(std::move(converted)));
        materialReferences.push_back(context.reference(id));
    }

    // Converts mesh k on the first request and returns the cached result afterwards. Nodes sharing
    // a mesh therefore share its mesh objects. The returned reference survives later insertions,
    // as an unordered_map doesn't move its elements.
    const ConvertedMesh& primitives(int64_t k) {
        auto cached = meshCache.find(k);
        if (cached != meshCache.end()) return cached->second;
        ImportedMesh& mesh = model.meshes[std::size_t(k)];
        // A mesh "Body" with two primitives gives "Body [0]" and "Body [1]", with one primitive
        // plain "Body"; a nameless mesh 4 with one primitive is called "4".
        const std::string base = mesh.name ? *mesh.name : std::to_string(k);
        ConvertedMesh converted;
        for (std::size_t i = 0; i < mesh.primitives.size(); ++i) {
            ImportedPrimitive& primitive = mesh.primitives[i];
            // Must be read before the geometry is moved into the asset below; walk() needs the
            // answer later.
            converted.skinned.push_back(primitive.geometry.skin.has_value());
            // The empty entry keeps positions in step with mesh.primitives, which walk() indexes
            // in parallel.
            if (primitive.geometry.indices.empty()) {
                converted.references.emplace_back();
                continue;
            }
            const std::string name =
                mesh.primitives.size() == 1 ? base : base + " [" + std::to_string(i) + "]";
            const std::string id = namer.id("mesh", name, k);
            asset.add(id, name, AssetObject::mesh(std::move(primitive.geometry)));
            converted.references.emplace_back(context.reference(id));
        }
        return meshCache.emplace(k, std::move(converted)).first->second;
    }

    // Finds the material for a primitive, then applies the remap to its sub-asset id. The
    // generated default goes through the same remap as the model's own materials, and a replaced
    // material still remains in the asset.
    AssetReference material(std::optional<int64_t> index) {
        AssetReference reference;
        if (index) {
            reference = materialReferences[std::size_t(*index)];
        } else {
            if (!defaultMaterial) {
                // The number after the last real material, so the default doesn't share an index
                // with one of them.
                const std::string id = namer.id("material", "default", int64_t(model.materials.size()));
                asset.add(id, "Default", AssetObject::material(ImportedMaterial::gltfDefault().materialAsset()));
                defaultMaterial = context.reference(id);
            }
            reference = *defaultMaterial;
        }
        if (!remap.empty() && reference.subAsset) {
            auto found = remap.find(utf8::nfc(*reference.subAsset));
            if (found != remap.end()) return *found->second;
        }
        return reference;
    }

    std::optional<PrefabSkin> skin(std::optional<int64_t> skinIndex, bool skinned) const {
        // A skin needs both sides: the node must name one and the primitive must carry influences.
        // The joints copied here are still glTF node numbers until numberJoints() runs.
        if (!skinIndex || !skinned) return std::nullopt;
        const ImportedSkin& skin = model.skins[std::size_t(*skinIndex)];
        return PrefabSkin(skin.joints, skin.inverseBindMatrices);
    }

    // The prefab's nodes in spawn order with their parents' numbers, built
    // without recursion: a node, its per-primitive children, then its glTF
    // children's subtrees in order.
    std::vector<PrefabNode> nodes;
    // Runs parallel to nodes; -1 marks the root.
    std::vector<int64_t> parents;

    void walk(const std::vector<int64_t>& roots) {
        // A prefab has one root, so several scene roots are put under an added node 0 named after
        // the file. No roots at all also lead here, which is why importAsset checks for that
        // itself.
        const bool synthetic = roots.size() != 1;
        if (synthetic) {
            nodes.emplace_back(gltfBaseName(context.assetPath), Transform());
            parents.push_back(-1);
        }
        std::vector<std::pair<int64_t, int64_t>> stack; // glTF node, parent number
        // Pushed in reverse because the stack hands back the last entry first: roots 4 and 7 are
        // pushed as 7, 4 and visited as 4, 7.
        for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.emplace_back(*root, synthetic ? 0 : -1);
        while (!stack.empty()) {
            // A copy, since pop_back destroys the entry.
            auto [n, parent] = stack.back();
            stack.pop_back();
            const ImportedNode& source = model.nodes[std::size_t(n)];
            // Valid because nothing is added to nodes between here and the push of this node. A
            // root with a two-primitive mesh and one glTF child gets 0, its primitives 1 and 2,
            // the child 3.
            const int64_t number = int64_t(nodes.size());
            numbering.emplace(n, number);
            PrefabNode node(source.name ? *source.name : "Node " + std::to_string(n), source.transform);
            std::vector<PrefabNode> primitiveNodes;
            if (source.mesh) {
                const int64_t k = *source.mesh;
                const ConvertedMesh& converted = primitives(k);
                const std::vector<std::optional<AssetReference>>& references = converted.references;
                const ImportedMesh& mesh = model.meshes[std::size_t(k)];
                // A lone primitive sits on the node itself; several become child nodes, each with
                // its own mesh and material. A mesh without primitives adds nothing.
                if (mesh.primitives.size() == 1) {
                    if (references[0]) {
                        node.mesh = references[0];
                        node.material = material(mesh.primitives[0].material);
                        node.skin = skin(source.skin, converted.skinned[0]);
                    }
                } else {
                    const std::string base = mesh.name ? *mesh.name : "Mesh " + std::to_string(k);
                    for (std::size_t i = 0; i < mesh.primitives.size(); ++i) {
                        // Skipping doesn't renumber: if primitive 1 of three is empty, the
                        // children are "[0]" and "[2]".
                        if (!references[i]) continue;
                        PrefabNode child(base + " [" + std::to_string(i) + "]", Transform(), references[i],
                                         material(mesh.primitives[i].material), skin(source.skin, converted.skinned[i]));
                        primitiveNodes.push_back(std::move(child));
                    }
                }
            }
            nodes.push_back(std::move(node));
            parents.push_back(parent);
            for (PrefabNode& child : primitiveNodes) {
                nodes.push_back(std::move(child));
                parents.push_back(number);
            }
            for (auto child = source.children.rbegin(); child != source.children.rend(); ++child)
                stack.emplace_back(*child, number);
        }
    }

    // Runs once, after the whole walk: a joint may be a node visited later than the skinned one,
    // and a second run would translate numbers already translated. A joint outside the scene
    // becomes -1.
    void numberJoints() {
        for (PrefabNode& node : nodes) {
            if (!node.skin) continue;
            for (int64_t& joint : node.skin->joints) {
                auto found = numbering.find(joint);
                joint = found == numbering.end() ? -1 : found->second;
            }
        }
    }

    // Children hold larger numbers than their parents, so walking backwards
    // hands every node over complete; each gathered list is reversed once.
    PrefabNode assemble() {
        // Ends at node 1, as node 0 has no parent. This empties nodes, so joints must be numbered
        // before it.
        for (std::size_t k = nodes.size(); k-- > 1;) {
            // Children arrive from the highest number down: for children 1 and 3 of node 0 the
            // list is 3, 1 until reversed.
            std::reverse(nodes[k].children.begin(), nodes[k].children.end());
            nodes[std::size_t(parents[k])].children.push_back(std::move(nodes[k]));
        }
        std::reverse(nodes[0].children.begin(), nodes[0].children.end());
        return std::move(nodes[0]);
    }

    // Channels are moved from glTF node numbers to the prefab's, so the prefab passed in must be
    // the one built from this walk.
    void addAnimations(const PrefabAsset& prefab) {
        const AnimationSkeleton skeleton(prefab);
        for (std::size_t a = 0; a < model.animations.size(); ++a) {
            const AnimationClip& clip = model.animations[a];
            std::vector<AnimationChannel> kept;
            std::size_t dropped = 0;
            for (const AnimationChannel& channel : clip.channels()) {
                auto found = numbering.find(channel.target);
                if (found == numbering.end()) {
                    ++dropped;
                    continue;
                }
                kept.emplace_back(found->second, channel.path, channel.sampler);
            }
            if (dropped > 0)
                context.warn("animation '" + clip.name + "': " + std::to_string(dropped) +
                             " channel(s) animate nodes outside the scene and were dropped");
            const std::string id = namer.id("animation", clip.name, int64_t(a));
            std::vector<AnimationEvent> events = clip.events;
            if (!settings.clipEvents.empty()) {
                const std::string key = utf8::nfc(id);
                // Both sides are compared in canonical form, and the first matching key ends the
                // search.
                for (const auto& [name, extra] : settings.clipEvents) {
                    if (utf8::nfc(name) != key) continue;
                    events.insert(events.end(), extra.begin(), extra.end());
                    // Stable, so at equal times the clip's own events stay ahead of the added
                    // ones: own 0.5 with extra 0.2 and 0.5 gives extra 0.2, own 0.5, extra 0.5.
                    std::stable_sort(events.begin(), events.end(),
                                     [](const AnimationEvent& x, const AnimationEvent& y) { return x.time < y.time; });
                    break;
                }
            }
            asset.add(id, clip.name,
                      AssetObject::animation(AnimationClip(clip.name, std::move(kept), clip.duration, std::move(events),
                                                           skeleton)));
        }
    }
};

} // namespace

ImportedAsset GLTFImporter::importAsset(ImportContext& context, const Settings& settings) const {
    const std::vector<uint8_t> bytes = context.data();
    GLTFReader::Options options(settings.smoothNormals ? GLTFReader::NormalGeneration::smooth
                                                       : GLTFReader::NormalGeneration::flat);
    ImportedModel model =
        GLTFReader::read(bytes, context.sourceURL.parent_path(), options,
                         [&context](const std::string& path) { return context.readDependency(path); });
    for (const std::string& warning : model.warnings) context.warn(warning);

    GLTFImport import(context, settings, model);
    import.addTextures();
    for (std::size_t m = 0; m < model.materials.size(); ++m) import.addMaterial(m);
    import.walk(model.roots);
    import.numberJoints();
    // Tested on the model's roots, because the walk leaves one added node even for an empty scene.
    if (model.roots.empty()) throw AssetError::unreadable("the scene has no nodes");

    std::vector<PrefabNode> roots;
    roots.push_back(import.assemble());
    PrefabAsset prefab(std::move(roots));
    const std::string base = gltfBaseName(context.assetPath);
    const std::string prefabID = import.namer.id("prefab", base, 0);
    import.asset.add(prefabID, base, AssetObject::prefab(prefab));
    import.asset.main = prefabID;
    import.addAnimations(prefab);
    // A member of a local object isn't moved on return by itself; without std::move the whole
    // asset would be copied.
    return std::move(import.asset);
}

} // namespace quarn
