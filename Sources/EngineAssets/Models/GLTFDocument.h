#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class JSONValue;

/// The part of a glTF 2.0 JSON text that the model reader uses, as plain
/// records. Fields bear their JSON keys and are declared in decoding order.
/// The document holds what the file says and nothing more: no defaults, no
/// index checks, raw enumerant codes and texts, lists of any length. An
/// absent optional list differs from a present empty one. Records refer to
/// each other by index into the root's lists (a channel's sampler into its
/// animation's list); any integer decodes, negative or too large ones too.
struct GLTFDocument {
    struct Asset {
        std::string version;
        std::optional<std::string> minVersion;
        std::optional<std::string> generator;
        std::optional<std::string> copyright;
    };

    struct Buffer {
        std::optional<std::string> uri;
        int64_t byteLength = 0;
        std::optional<std::string> name;
    };

    struct BufferView {
        int64_t buffer = 0;
        std::optional<int64_t> byteOffset;
        int64_t byteLength = 0;
        std::optional<int64_t> byteStride;
        std::optional<std::string> name;
    };

    struct Accessor {
        struct Sparse {
            struct Indices {
                int64_t bufferView = 0;
                std::optional<int64_t> byteOffset;
                int64_t componentType = 0;
            };
            struct Values {
                int64_t bufferView = 0;
                std::optional<int64_t> byteOffset;
            };
            int64_t count = 0;
            Indices indices;
            Values values;
        };

        std::optional<int64_t> bufferView;
        std::optional<int64_t> byteOffset;
        int64_t componentType = 0;
        std::optional<bool> normalized;
        int64_t count = 0;
        std::string type;
        std::optional<Sparse> sparse;
        std::optional<std::string> name;
    };

    /// Attribute name to accessor index.
    using AttributeMap = std::map<std::string, int64_t, std::less<>>;

    struct Primitive {
        AttributeMap attributes;
        std::optional<int64_t> indices;
        std::optional<int64_t> material;
        std::optional<int64_t> mode;
        /// Morph targets, each an attribute map.
        std::optional<std::vector<AttributeMap>> targets;
    };

    struct Mesh {
        std::vector<Primitive> primitives;
        std::optional<std::string> name;
    };

    struct Node {
        std::optional<std::string> name;
        std::optional<std::vector<int64_t>> children;
        std::optional<int64_t> mesh;
        std::optional<std::vector<float>> matrix;
        std::optional<std::vector<float>> translation;
        std::optional<std::vector<float>> rotation;
        std::optional<std::vector<float>> scale;
        /// A bare index: the document keeps no list of cameras.
        std::optional<int64_t> camera;
        std::optional<int64_t> skin;
    };

    struct Skin {
        std::optional<int64_t> inverseBindMatrices;
        std::vector<int64_t> joints;
        std::optional<int64_t> skeleton;
        std::optional<std::string> name;
    };

    struct Animation {
        struct Target {
            std::optional<int64_t> node;
            std::string path;
        };
        struct Channel {
            int64_t sampler = 0;
            Target target;
        };
        struct Sampler {
            int64_t input = 0;
            int64_t output = 0;
            std::optional<std::string> interpolation;
        };

        std::vector<Channel> channels;
        std::vector<Sampler> samplers;
        std::optional<std::string> name;
    };

    struct Scene {
        std::optional<std::string> name;
        std::optional<std::vector<int64_t>> nodes;
    };

    struct Texture {
        std::optional<int64_t> sampler;
        std::optional<int64_t> source;
        std::optional<std::string> name;
    };

    struct Image {
        std::optional<std::string> uri;
        std::optional<std::string> mimeType;
        std::optional<int64_t> bufferView;
        std::optional<std::string> name;
    };

    struct Sampler {
        std::optional<int64_t> magFilter;
        std::optional<int64_t> minFilter;
        std::optional<int64_t> wrapS;
        std::optional<int64_t> wrapT;
        std::optional<std::string> name;
    };

    /// The texture-transform extension of a texture reference.
    struct TextureTransform {
        std::optional<std::vector<float>> offset;
        std::optional<float> rotation;
        std::optional<std::vector<float>> scale;
        std::optional<int64_t> texCoord;
    };

    struct TextureInfoExtensions {
        std::optional<TextureTransform> KHR_texture_transform;
    };

    /// One record for all five texture references of a material: it keeps
    /// both the normal map's "scale" and the occlusion map's "strength".
    struct TextureInfo {
        int64_t index = 0;
        std::optional<int64_t> texCoord;
        std::optional<float> scale;
        std::optional<float> strength;
        std::optional<TextureInfoExtensions> extensions;
    };

    struct PBRMetallicRoughness {
        std::optional<std::vector<float>> baseColorFactor;
        std::optional<TextureInfo> baseColorTexture;
        std::optional<float> metallicFactor;
        std::optional<float> roughnessFactor;
        std::optional<TextureInfo> metallicRoughnessTexture;
    };

    /// Marks that a key is present; any JSON value but null decodes to it.
    struct Empty {};

    struct EmissiveStrength {
        std::optional<float> emissiveStrength;
    };

    struct MaterialExtensions {
        std::optional<Empty> KHR_materials_unlit;
        std::optional<EmissiveStrength> KHR_materials_emissive_strength;
    };

    struct Material {
        std::optional<std::string> name;
        std::optional<PBRMetallicRoughness> pbrMetallicRoughness;
        std::optional<TextureInfo> normalTexture;
        std::optional<TextureInfo> occlusionTexture;
        std::optional<TextureInfo> emissiveTexture;
        std::optional<std::vector<float>> emissiveFactor;
        std::optional<std::string> alphaMode;
        std::optional<float> alphaCutoff;
        std::optional<bool> doubleSided;
        std::optional<MaterialExtensions> extensions;
    };

    Asset asset;
    std::optional<std::vector<std::string>> extensionsUsed;
    std::optional<std::vector<std::string>> extensionsRequired;
    std::optional<int64_t> scene;
    std::optional<std::vector<Scene>> scenes;
    std::optional<std::vector<Node>> nodes;
    std::optional<std::vector<Mesh>> meshes;
    std::optional<std::vector<Accessor>> accessors;
    std::optional<std::vector<BufferView>> bufferViews;
    std::optional<std::vector<Buffer>> buffers;
    std::optional<std::vector<Material>> materials;
    std::optional<std::vector<Texture>> textures;
    std::optional<std::vector<Image>> images;
    std::optional<std::vector<Sampler>> samplers;
    std::optional<std::vector<Skin>> skins;
    std::optional<std::vector<Animation>> animations;

    /// Decodes one JSON text strictly, field by field in declaration order;
    /// the first fault ends it and nothing partial is returned. Throws a
    /// DecodingError: `keyNotFound` for a missing required key (the path
    /// leads to the object that lacks it), `valueNotFound` for a null where
    /// a value is required, `typeMismatch` for a value of another JSON type,
    /// `dataCorrupted` for text that is not JSON (no path), an integer that
    /// is not whole or outside the signed 64-bit range, a number beyond the
    /// 32-bit float range, or an object that repeats a member name. An
    /// integer written as 1.0 or 1e2 is accepted. Members that match no key
    /// are skipped unread; nesting is bounded by the JSON parser's limit.
    static GLTFDocument decode(std::string_view text);
    /// The same over an already parsed tree, which must come from a parse
    /// that refused repeated member names (duplicates are invisible in a
    /// tree).
    static GLTFDocument fromJSON(const JSONValue& root);

    /// The node records of a decoded text, left in its parsed tree and made
    /// one at a time on demand, so that a reader that turns each record into
    /// a node at once never holds the whole list twice, nor walks it twice.
    class DeferredNodes {
    public:
        DeferredNodes();
        DeferredNodes(DeferredNodes&&) noexcept;
        DeferredNodes& operator=(DeferredNodes&&) noexcept;
        ~DeferredNodes();

        /// Whether the text has a node list (null counts as none).
        bool present() const { return list_ != nullptr; }
        std::size_t size() const;
        /// Record `index` (below size()), as `decode` makes it, into `out`,
        /// which is cleared first; throws the record's DecodingError.
        void record(std::size_t index, Node& out) const;
        /// Throws the first DecodingError of the records from `first` on,
        /// making nothing.
        void check(std::size_t first) const;

    private:
        friend struct GLTFDocument;
        std::unique_ptr<JSONValue> tree_;
        const JSONValue* list_ = nullptr;
    };
    /// `decode` with `nodes` left none and the records handed over in
    /// `deferred`, unchecked but for the list being an array. A fault that
    /// `decode` finds after the nodes is raised only once the records are
    /// checked and hold none; the caller keeps that order for its own
    /// faults: it makes or checks the records before raising any.
    static GLTFDocument decode(std::string_view text, DeferredNodes& deferred);
};

} // namespace quarn
