#pragma once
#include "EngineAssets/Animation/AnimationClipHandle.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Models/ImportedModel.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineGraphics/TextureCodec.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

class World;
class AnimationLibrary;
class RenderDevice;
class GPUTexture;

// An imported model put to use at run time without asset objects: its node
// hierarchy spawned into a world, its clips in a library, its textures on a
// device. Everything here leaves the model unchanged; `instantiate`,
// `registerAnimations`, `animationTargets` and `makeTextures` are main
// thread only.

/// What the renderer registered for a model: per mesh, per primitive, the
/// geometry's handle (none where a primitive has none); per model material
/// its handle; and the material for primitives that name none.
struct ModelHandles {
    std::vector<std::vector<std::optional<MeshHandle>>> meshes;
    std::vector<MaterialHandle> materials;
    MaterialHandle defaultMaterial;

    bool operator==(const ModelHandles&) const = default;
};

struct InstantiatedModel {
    /// The entities of the model's roots, in root order.
    std::vector<Entity> roots;
    /// The entity of every node that was reached.
    std::map<int64_t, Entity> nodes;
    /// Every entity that received a `MeshRenderer`, in creation order.
    std::vector<Entity> renderers;
};

using ModelMeshLookup = std::function<std::optional<MeshHandle>(int64_t mesh, int64_t primitive)>;
using ModelMaterialLookup = std::function<MaterialHandle(std::optional<int64_t> material)>;
/// Encoded bytes and their media type to pixels; throws when it can't.
using ModelImageDecoder = std::function<Image(std::span<const uint8_t> data, const std::optional<std::string>& mimeType)>;

/// Spawns the nodes reached from the roots, depth first in child order
/// (the first root first), each with its `Transform` and a `Name` ("Node
/// {i}" when it has none), under `parent` when given. A one-primitive mesh
/// puts its renderer on the node's entity; others get one child per
/// primitive named "{mesh name or Mesh m} [{k}]". Skinned primitives of a
/// skinned node get a `Skin` whose unspawned joints are `Entity::invalid`.
InstantiatedModel instantiate(const ImportedModel& model, World& world, std::optional<Entity> parent,
                              const ModelMeshLookup& mesh, const ModelMaterialLookup& material);
/// The same with the lookups of registered handles: a missing mesh entry
/// gives no renderer, a missing material entry the default material.
InstantiatedModel instantiate(const ImportedModel& model, World& world, std::optional<Entity> parent,
                              const ModelHandles& handles);

/// Registers every clip under "{prefix}/{name}", or "{prefix}/{index}" when
/// that key was already made in this call (then "{prefix}/{index}~2", ...,
/// until it is new); answers the handles in clip order.
std::vector<AnimationClipHandle> registerAnimations(const ImportedModel& model, AnimationLibrary& library,
                                                    const std::string& keyPrefix);

struct AnimationTargets {
    /// Per node, its entity or `Entity::invalid` when it wasn't spawned.
    std::vector<Entity> targets;
    /// Per node, its transform.
    std::vector<Transform> restPose;
};
AnimationTargets animationTargets(const ImportedModel& model, const InstantiatedModel& instance);

struct ModelTextures {
    /// One per texture of the model; null where it has none or failed.
    std::vector<std::shared_ptr<GPUTexture>> textures;
    /// "Texture {i} (image {v}): {error}" per failed texture.
    std::vector<std::string> failures;
};
/// Device textures for the model's textures: each image decoded at most
/// once and each (image, format, mipmaps) encoded at most once per call; a
/// decoder failure is not kept, so the next texture of that image tries
/// again. A failed texture leaves the others.
ModelTextures makeTextures(const ImportedModel& model, RenderDevice& device, TextureCompression compression,
                           TextureCompressionQuality quality, const ModelImageDecoder& decoder);
/// The encoder `makeTextures` uses; replaceable for tests that count it.
using ModelTextureEncoder =
    std::function<std::vector<TextureMipLevel>(const Image&, TextureFormat, bool mipmaps, TextureCompressionQuality)>;
ModelTextures makeTextures(const ImportedModel& model, RenderDevice& device, TextureCompression compression,
                           TextureCompressionQuality quality, const ModelImageDecoder& decoder,
                           const ModelTextureEncoder& encoder);

/// Per image, its pixels or the decoder's error text. Any thread.
std::vector<std::variant<Image, std::string>> decodeImages(const ImportedModel& model, const ModelImageDecoder& decoder);

/// The model-space box of every vertex reachable from the roots; none
/// without one. Any thread.
std::optional<Bounds> sceneBounds(const ImportedModel& model);

} // namespace quarn
