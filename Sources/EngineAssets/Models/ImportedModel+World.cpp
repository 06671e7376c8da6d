/*
 * Puts an imported model to use in a running engine: spawns its nodes as entities, registers its
 * clips, makes its textures and measures its bounds. The node index ties the parts together, since
 * instantiate records which entity each node became and animationTargets turns that record into
 * arrays in node order, so instantiation has to come first. Both tree walks use an explicit stack,
 * so deep hierarchies don't use up the call stack. They index the model's arrays unchecked and
 * rely on indices that are in range.
 */
#include "EngineAssets/Models/ImportedModel+World.h"

#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <limits>
#include <set>
#include <tuple>

namespace quarn {

// The walk keeps no record of visited nodes, so roots and children must form a forest: a cycle
// would never end, and a node reached twice would be spawned twice, with `nodes` keeping the later
// entity.
InstantiatedModel instantiate(const ImportedModel& model, World& world, std::optional<Entity> parent,
                              const ModelMeshLookup& mesh, const ModelMaterialLookup& material) {
    assertMainThread("instantiate");
    InstantiatedModel out;
    // Skins wait until the walk is over, because a joint may be spawned after the mesh that it
    // moves.
    std::vector<std::pair<Entity, int64_t>> skinned;
    // Pending (node, parent entity); the first root is taken first.
    std::vector<std::pair<int64_t, std::optional<Entity>>> stack;
    // Pushed in reverse because the stack gives back the last entry first: roots 4 and 7 go in as
    // 7, 4, and the whole tree of 4 is spawned before 7.
    for (auto it = model.roots.rbegin(); it != model.roots.rend(); ++it) stack.emplace_back(*it, parent);
    while (!stack.empty()) {
        // This is a copy, so it stays valid after pop_back and the later pushes.
        auto [index, above] = stack.back();
        stack.pop_back();
        const ImportedNode& node = model.nodes[std::size_t(index)];
        Entity entity = world.spawn(node.transform, Name(node.name ? *node.name : "Node " + std::to_string(index)));
        if (above) world.setParent(entity, *above, std::nullopt, false);
        // A root carries the caller's `parent`, or nothing; a deeper node carries an entity
        // spawned in this walk, so it doesn't match.
        if (!above || above == parent) out.roots.push_back(entity);
        out.nodes[index] = entity;
        if (node.mesh) {
            const ImportedMesh& drawn = model.meshes[std::size_t(*node.mesh)];
            // Counts the primitives of the mesh, not the handles found, so a two-primitive mesh
            // with one handle still gets a child entity.
            const bool single = drawn.primitives.size() == 1;
            for (std::size_t k = 0; k < drawn.primitives.size(); ++k) {
                std::optional<MeshHandle> handle = mesh(*node.mesh, int64_t(k));
                // A skipped primitive doesn't shift the others: `k` remains the model's index in
                // lookups and names.
                if (!handle) continue;
                const ImportedPrimitive& primitive = drawn.primitives[k];
                MeshRenderer renderer(std::move(*handle), material(primitive.material));
                Entity holder = entity;
                if (single) {
                    world.add(std::move(renderer), entity);
                } else {
                    std::string name = (drawn.name ? *drawn.name : "Mesh " + std::to_string(*node.mesh)) + " [" +
                                       std::to_string(k) + "]";
                    // The identity transform puts the primitive exactly where its node is.
                    holder = world.spawn(Transform(), Name(std::move(name)), std::move(renderer));
                    world.setParent(holder, entity, std::nullopt, false);
                }
                out.renderers.push_back(holder);
                // Both sides are needed: the node names the skin, and the geometry must carry skin
                // data of its own.
                if (node.skin && primitive.geometry.skin) skinned.emplace_back(holder, *node.skin);
            }
        }
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.emplace_back(*it, entity);
    }
    for (const auto& [entity, skinIndex] : skinned) {
        const ImportedSkin& skin = model.skins[std::size_t(skinIndex)];
        std::vector<Entity> joints;
        joints.reserve(skin.joints.size());
        for (int64_t joint : skin.joints) {
            auto found = out.nodes.find(joint);
            // A joint that wasn't spawned keeps its place, because joints and inverse bind
            // matrices are matched by position. Joints 5 and 9 with 9 unreached give the entity of
            // 5, then `Entity::invalid`.
            joints.push_back(found == out.nodes.end() ? Entity::invalid : found->second);
        }
        world.add(Skin(std::move(joints), skin.inverseBindMatrices), entity);
    }
    return out;
}

InstantiatedModel instantiate(const ImportedModel& model, World& world, std::optional<Entity> parent,
                              const ModelHandles& handles) {
    // The lookups capture `handles` by reference, which is enough as they are used only during
    // this call.
    return instantiate(
        model, world, parent,
        [&](int64_t m, int64_t p) -> std::optional<MeshHandle> {
            if (m < 0 || m >= int64_t(handles.meshes.size())) return std::nullopt;
            const auto& primitives = handles.meshes[std::size_t(m)];
            if (p < 0 || p >= int64_t(primitives.size())) return std::nullopt;
            return primitives[std::size_t(p)];
        },
        [&](std::optional<int64_t> i) {
            if (i && *i >= 0 && *i < int64_t(handles.materials.size())) return handles.materials[std::size_t(*i)];
            return handles.defaultMaterial;
        });
}

std::vector<AnimationClipHandle> registerAnimations(const ImportedModel& model, AnimationLibrary& library,
                                                    const std::string& keyPrefix) {
    assertMainThread("registerAnimations");
    // Holds the keys of this call alone; what the library already has under a key isn't looked at.
    std::set<std::string> made;
    std::vector<AnimationClipHandle> handles;
    for (std::size_t i = 0; i < model.animations.size(); ++i) {
        const AnimationClip& clip = model.animations[i];
        std::string key = keyPrefix + "/" + clip.name;
        // A repeated name falls back to the index, itself kept unique so no
        // clip of this call replaces another.
        if (made.contains(key)) {
            const std::string base = keyPrefix + "/" + std::to_string(i);
            key = base;
            // Two clips both named "1" under prefix "hero" show why the index alone isn't enough:
            // the first takes "hero/1", the second falls back to its index, also "hero/1", and
            // ends as "hero/1~2".
            for (int n = 2; made.contains(key); ++n) key = base + "~" + std::to_string(n);
        }
        made.insert(key);
        handles.push_back(library.registerClip(clip, key));
    }
    return handles;
}

// Both arrays have one entry per node of the model, spawned or not, so a node index can be used on
// them directly.
AnimationTargets animationTargets(const ImportedModel& model, const InstantiatedModel& instance) {
    assertMainThread("animationTargets");
    AnimationTargets out;
    out.targets.reserve(model.nodes.size());
    out.restPose.reserve(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        auto found = instance.nodes.find(int64_t(i));
        out.targets.push_back(found == instance.nodes.end() ? Entity::invalid : found->second);
        out.restPose.push_back(model.nodes[i].transform);
    }
    return out;
}

ModelTextures makeTextures(const ImportedModel& model, RenderDevice& device, TextureCompression compression,
                           TextureCompressionQuality quality, const ModelImageDecoder& decoder) {
    return makeTextures(model, device, compression, quality, decoder,
                        [](const Image& image, TextureFormat format, bool mipmaps, TextureCompressionQuality q) {
                            return TextureCodec::encode(image, format, mipmaps, q);
                        });
}

ModelTextures makeTextures(const ImportedModel& model, RenderDevice& device, TextureCompression compression,
                           TextureCompressionQuality quality, const ModelImageDecoder& decoder,
                           const ModelTextureEncoder& encoder) {
    assertMainThread("makeTextures");
    std::map<int64_t, Image> decoded;
    // The key holds format and mipmaps as well as the image, because textures sharing an image may
    // differ in colour space or sampler and then need different data.
    std::map<std::tuple<int64_t, TextureFormat, bool>, std::vector<TextureMipLevel>> encoded;
    ModelTextures out;
    out.textures.reserve(model.textures.size());
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const ImportedTexture& texture = model.textures[i];
        // The null entry comes first, so that results stay in step with the model's textures on
        // every way out of the loop body, and back() below is this texture's slot.
        out.textures.push_back(nullptr);
        if (!texture.image) continue;
        const int64_t v = *texture.image;
        try {
            auto have = decoded.find(v);
            if (have == decoded.end()) {
                const ImportedImage& image = model.images[std::size_t(v)];
                have = decoded.emplace(v, decoder(image.data, image.mimeType)).first;
            }
            const Image& pixels = have->second;
            const bool srgb = texture.colorSpace() == TextureColorSpace::sRGB;
            // Only a texture used as a normal map and nothing else counts; one that also serves as
            // base colour does not.
            const bool normalMap = texture.slots == TextureSlotSet({TextureSlot::normal});
            const bool mipmaps = texture.sampler.usesMipmaps();
            std::optional<TextureFormat> format = compression.format(srgb, normalMap);
            // No compressed format means plain rgba8 made from the decoded pixels. This path
            // shares the decoding but bypasses `encoded`.
            if (!format) {
                out.textures.back() = makeTexture(device, pixels.pixels(), pixels.width(), pixels.height(),
                                                  srgb ? TextureFormat::rgba8Srgb : TextureFormat::rgba8Unorm, mipmaps);
                continue;
            }
            auto key = std::make_tuple(v, *format, mipmaps);
            auto levels = encoded.find(key);
            if (levels == encoded.end()) {
                // Two-channel formats are encoded from normalized pixels, others from the pixels
                // as decoded. The format alone decides this, so the cache key needs no extra flag.
                std::vector<TextureMipLevel> made = format->isTwoChannel()
                                                        ? encoder(TextureCodec::normalized(pixels), *format, mipmaps, quality)
                                                        : encoder(pixels, *format, mipmaps, quality);
                levels = encoded.emplace(key, std::move(made)).first;
            }
            // Compressed levels go to the device as they are: one it can't
            // sample is this texture's failure, not a silent CPU decode.
            if (!device.supports(*format))
                throw GraphicsError("the device can't sample " + std::string(format->name()) + " textures");
            out.textures.back() = device.makeTexture(levels->second, *format);
        } catch (const std::exception& error) {
            // The error stays with this texture and the loop goes on. Exceptions not derived from
            // std::exception do leave the function.
            out.textures.back() = nullptr;
            out.failures.push_back("Texture " + std::to_string(i) + " (image " + std::to_string(v) +
                                   "): " + error.what());
        }
    }
    return out;
}

std::vector<std::variant<Image, std::string>> decodeImages(const ImportedModel& model,
                                                           const ModelImageDecoder& decoder) {
    std::vector<std::variant<Image, std::string>> out;
    out.reserve(model.images.size());
    for (const ImportedImage& image : model.images) {
        try {
            out.emplace_back(decoder(image.data, image.mimeType));
        } catch (const std::exception& error) {
            // An error fills the image's own entry, so entry i always belongs to image i.
            out.emplace_back(std::string(error.what()));
        }
    }
    return out;
}

std::optional<Bounds> sceneBounds(const ImportedModel& model) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Starting inside out lets the first box replace both corners, and leaves lo above hi when
    // there is no vertex.
    vec3 lo(inf, inf, inf), hi(-inf, -inf, -inf);
    std::vector<std::pair<int64_t, Mat4>> stack;
    for (int64_t root : model.roots) stack.emplace_back(root, Mat4::identity);
    while (!stack.empty()) {
        auto [index, above] = stack.back();
        stack.pop_back();
        const ImportedNode& node = model.nodes[std::size_t(index)];
        const Transform& t = node.transform;
        // The matrix takes the node's local space to model space, and children receive it as their
        // `above`. Skins aren't applied, so skinned geometry counts in its stored pose.
        Mat4 matrix = above * Mat4(t.position, t.rotation, t.scale);
        if (node.mesh)
            for (const ImportedPrimitive& primitive : model.meshes[std::size_t(*node.mesh)].primitives) {
                const std::vector<MeshVertex>& vertices = primitive.geometry.vertices;
                if (vertices.empty()) continue;
                vec3 a = vertices[0].position, b = a;
                for (const MeshVertex& vertex : vertices) {
                    a = min(a, vertex.position);
                    b = max(b, vertex.position);
                }
                // The box is transformed instead of each vertex, one transform per primitive;
                // under rotation the result can be larger than the tightest box. Corners (0,0,0)
                // and (2,4,6) give centre and half extent (1,2,3).
                Bounds box = Bounds((a + b) * 0.5f, (b - a) * 0.5f).transformed(matrix);
                lo = min(lo, box.center - box.halfExtent);
                hi = max(hi, box.center + box.halfExtent);
            }
        // Order doesn't matter for a union, so children aren't reversed as in instantiate.
        for (int64_t child : node.children) stack.emplace_back(child, matrix);
    }
    // Without vertices this compares -infinity with +infinity and answers none. A single point
    // passes, as a box of zero size. The negated form also turns away NaN.
    if (!(hi.x >= lo.x)) return std::nullopt;
    return Bounds((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

} // namespace quarn
