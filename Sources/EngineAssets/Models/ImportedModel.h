#pragma once
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Materials/Material.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/EnumSet.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/GraphicsEnums.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

// The in-memory result of reading one model file: flat lists that point at
// each other by position, in the manner of glTF. Plain values throughout:
// a copy shares nothing. A model from the reader keeps these invariants,
// and one built by other means must keep them before it is converted or
// placed: every index names an entry of its list; a node's children and
// each child's parent agree; no node has two parents and there is no cycle;
// `roots` holds only parentless nodes; a primitive's per-vertex lists have
// one entry per vertex of its geometry.

/// One scene of the file.
struct ImportedSceneInfo {
    std::optional<std::string> name;
    /// The scene's root nodes, in order.
    std::vector<int64_t> roots;

    bool operator==(const ImportedSceneInfo&) const = default;
};

/// One drawable part of a mesh: an indexed triangle list in the engine's
/// vertex format and the per-vertex data the importer needs later.
struct ImportedPrimitive {
    /// Position, normal, first texture coordinate set and tangent per
    /// vertex; three indices per triangle; skin influences when skinned.
    MeshGeometry geometry;
    /// The file's tangents as read: direction and handedness, one per vertex.
    std::optional<std::vector<vec4>> tangents;
    /// The second texture coordinate set, one per vertex.
    std::optional<std::vector<vec2>> texCoords1;
    /// Vertex colours as red, green, blue, alpha, one per vertex.
    std::optional<std::vector<vec4>> colors;
    /// None stands for `ImportedMaterial::gltfDefault()`.
    std::optional<int64_t> material;
    /// True when the file gave no normals and the reader made them.
    bool generatedNormals = false;

    bool operator==(const ImportedPrimitive&) const = default;
};

struct ImportedMesh {
    std::optional<std::string> name;
    std::vector<ImportedPrimitive> primitives;

    bool operator==(const ImportedMesh&) const = default;
};

struct ImportedSkin {
    std::optional<std::string> name;
    /// Node indices in joint order.
    std::vector<int64_t> joints;
    /// One per joint, in the same order.
    std::vector<Mat4> inverseBindMatrices;
    /// The skeleton's root node.
    std::optional<int64_t> skeleton;

    bool operator==(const ImportedSkin&) const = default;
};

struct ImportedNode {
    /// None when the file gives the node no name; a present name may be empty.
    std::optional<std::string> name;
    /// Relative to the parent node.
    Transform transform;
    std::optional<int64_t> mesh;
    std::optional<int64_t> skin;
    /// Node indices, in order.
    std::vector<int64_t> children;
    /// None for a root.
    std::optional<int64_t> parent;

    bool operator==(const ImportedNode&) const = default;
};

/// The device sampler of a texture. Every field is given: there is no
/// default sampler.
struct ImportedSampler {
    SamplerFilter magFilter;
    SamplerFilter minFilter;
    SamplerMipFilter mipFilter;
    SamplerAddressMode wrapU;
    SamplerAddressMode wrapV;

    ImportedSampler(SamplerFilter magFilter, SamplerFilter minFilter, SamplerMipFilter mipFilter,
                    SamplerAddressMode wrapU, SamplerAddressMode wrapV)
        : magFilter(magFilter), minFilter(minFilter), mipFilter(mipFilter), wrapU(wrapU), wrapV(wrapV) {}

    /// True unless the mip filter is none.
    bool usesMipmaps() const { return mipFilter != SamplerMipFilter::none; }
    /// The filters and `wrapU` as the single address mode; `wrapV` is not
    /// carried, since a device sampler has one mode for both axes.
    SamplerDescriptor descriptor() const { return SamplerDescriptor(minFilter, magFilter, mipFilter, wrapU); }

    bool operator==(const ImportedSampler&) const = default;
};

using TextureSlotSet = EnumSet<TextureSlot, 5>;

/// An image with a sampler.
struct ImportedTexture {
    std::optional<std::string> name;
    /// None when the texture has no usable image.
    std::optional<int64_t> image;
    ImportedSampler sampler;
    /// Every slot of every material that uses this texture.
    TextureSlotSet slots;

    ImportedTexture(std::optional<std::string> name, std::optional<int64_t> image, ImportedSampler sampler,
                    TextureSlotSet slots = {})
        : name(std::move(name)), image(image), sampler(sampler), slots(slots) {}

    /// sRGB when any slot is colour (base colour or emission), else linear;
    /// an unused texture is linear.
    TextureColorSpace colorSpace() const {
        return slots.contains(TextureSlot::baseColor) || slots.contains(TextureSlot::emissive)
                   ? TextureColorSpace::sRGB
                   : TextureColorSpace::linear;
    }

    bool operator==(const ImportedTexture&) const = default;
};

/// An encoded image file as read, not decoded.
struct ImportedImage {
    std::optional<std::string> name;
    /// The declared media type.
    std::optional<std::string> mimeType;
    /// The reference it was loaded from.
    std::optional<std::string> uri;
    std::vector<uint8_t> data;

    bool operator==(const ImportedImage&) const = default;
};

/// The texture-transform extension of a texture reference.
struct TextureTransform {
    vec2 offset;
    /// Radians.
    float rotation = 0;
    vec2 scale;
    /// Replaces the reference's own texture coordinate set.
    std::optional<int64_t> texCoord;

    TextureTransform(vec2 offset, float rotation, vec2 scale, std::optional<int64_t> texCoord = std::nullopt)
        : offset(offset), rotation(rotation), scale(scale), texCoord(texCoord) {}

    /// Offset exactly (0, 0) and rotation exactly 0, whatever the scale.
    bool isScaleOnly() const { return offset.x == 0 && offset.y == 0 && rotation == 0; }

    bool operator==(const TextureTransform&) const = default;
};

struct TextureReference {
    /// Index into the model's textures.
    int64_t texture = 0;
    /// The texture coordinate set the reference samples with.
    int64_t texCoord = 0;
    std::optional<TextureTransform> transform;

    bool operator==(const TextureReference&) const = default;
};

/// A glTF metallic-roughness material.
struct ImportedMaterial {
    std::optional<std::string> name;
    vec4 baseColorFactor{1, 1, 1, 1};
    std::optional<TextureReference> baseColorTexture;
    float metallicFactor = 1;
    float roughnessFactor = 1;
    std::optional<TextureReference> metallicRoughnessTexture;
    std::optional<TextureReference> normalTexture;
    float normalScale = 1;
    std::optional<TextureReference> occlusionTexture;
    float occlusionStrength = 1;
    std::optional<TextureReference> emissiveTexture;
    vec3 emissiveFactor{0, 0, 0};
    float emissiveStrength = 1;
    AlphaMode alphaMode = AlphaMode::opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    bool unlit = false;

    ImportedMaterial() = default;
    explicit ImportedMaterial(std::optional<std::string> name) : name(std::move(name)) {}

    /// The material named "Default" with every other field at its default,
    /// standing for every primitive that names no material. Made once; each
    /// call answers a copy.
    static ImportedMaterial gltfDefault();

    /// The references that are present, in slot order: base colour,
    /// metallic-roughness, normal, occlusion, emission.
    std::vector<std::pair<TextureSlot, TextureReference>> textureReferences() const;
    /// The first of `textureReferences`; its transform is the whole
    /// material's UV transform in the engine's forms.
    std::optional<TextureReference> primaryTexture() const;

    /// Texture lookups for the two conversions; no value leaves the slot empty.
    using AssetTextureLookup = std::function<std::optional<AssetReference>(const TextureReference&)>;
    using DeviceTextureLookup = std::function<std::shared_ptr<GPUTexture>(const TextureReference&)>;
    /// The stored form: factors clamped where the engine's ranges are
    /// narrower, opaque alpha forced to 1, unlit as full emission, the
    /// sampler's magnification filter, mip filter and U wrap (linear, linear,
    /// repeat without one). The lookup runs once per present reference, in
    /// slot order.
    MaterialAsset materialAsset(const AssetTextureLookup& textures = {},
                                const std::optional<ImportedSampler>& sampler = std::nullopt) const;
    /// The renderer's form of `materialAsset` with device textures and the
    /// sampler's own descriptor.
    Material engineMaterial(const DeviceTextureLookup& textures = {},
                            const std::optional<ImportedSampler>& sampler = std::nullopt) const;

    /// Field by field; floats by value, so a NaN field never compares equal.
    bool operator==(const ImportedMaterial&) const = default;
};

/// An imported model.
struct ImportedModel {
    std::vector<ImportedMesh> meshes;
    std::vector<ImportedMaterial> materials;
    std::vector<ImportedTexture> textures;
    std::vector<ImportedImage> images;
    /// Every node of the file, in file order.
    std::vector<ImportedNode> nodes;
    /// Every scene of the file, in file order.
    std::vector<ImportedSceneInfo> scenes;
    /// The scene that was imported; none when the file has none to import.
    std::optional<int64_t> sceneIndex;
    /// The imported scene's roots in order, or, without one, every
    /// parentless node in node order.
    std::vector<int64_t> roots;
    std::vector<ImportedSkin> skins;
    /// One clip per animation of the file; channel targets are node indices.
    std::vector<AnimationClip> animations;
    /// The reader's warnings, each distinct text once, in first-seen order.
    std::vector<std::string> warnings;
    std::optional<std::string> generator;
    std::optional<std::string> copyright;

    /// Vertices over every primitive of every mesh, each mesh once however
    /// many nodes draw it (unused meshes too).
    int64_t vertexCount() const;
    /// The same sum of index count / 3, rounded down per primitive.
    int64_t triangleCount() const;

    /// A copy of the primitive's material, or `ImportedMaterial::gltfDefault()`.
    ImportedMaterial material(const ImportedPrimitive& primitive) const;

    bool operator==(const ImportedModel&) const = default;
};

} // namespace quarn
