#pragma once
#include "EngineAssets/Models/GLTFDecodeBudget.h"
#include "EngineAssets/Models/GLTFDocument.h"
#include "EngineAssets/Models/GLTFReader.h"
#include "EngineAssets/Models/ImportedModel.h"
#include "EngineAssets/Models/ResourceResolver.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarn {

/// The state of one glTF read: the document, the GLB BIN chunk, where
/// resources come from, the caller's options, the per-read caches, the
/// memory budget and the warnings. Made for one read and dropped after it;
/// nothing outlives it. Every operation throws GLTFError, which ends the read.
class GLTFParser {
public:
    /// Storage of one component, by its glTF code.
    enum class ComponentType : int64_t {
        byte = 5120,
        unsignedByte = 5121,
        short_ = 5122,
        unsignedShort = 5123,
        unsignedInt = 5125,
        float_ = 5126,
    };
    /// Shape of one element, by its glTF text.
    enum class ElementType { scalar, vec2, vec3, vec4, mat2, mat3, mat4 };

    static std::optional<ComponentType> componentType(int64_t code);
    static int64_t componentBytes(ComponentType type);
    static std::optional<ElementType> elementType(std::string_view text);
    static std::string_view elementTypeText(ElementType type);
    static int64_t componentCount(ElementType type);

    /// `bin` must outlive the parser (it views the caller's bytes).
    GLTFParser(GLTFDocument document, std::optional<std::span<const uint8_t>> bin, ResourceResolver resolver,
               GLTFReader::Options options);

    GLTFDocument document;
    /// The node records when the document was decoded without them: made
    /// one at a time as the nodes are built. Their decoding faults come
    /// before every fault of the parser but for those the records follow.
    GLTFDocument::DeferredNodes deferredNodes;
    std::optional<std::span<const uint8_t>> binChunk;
    ResourceResolver resolver;
    GLTFReader::Options options;
    /// One slot per document buffer, filled on first use.
    std::vector<std::optional<std::span<const uint8_t>>> buffers;
    std::vector<std::string> warnings;
    std::unordered_set<std::string> warned;
    GLTFDecodeBudget budget;

    /// Appends a warning the first time its text is raised in this read.
    void warn(std::string text);

    /// The whole conversion, once per parser.
    ImportedModel parse();
    /// Version 2.x, a minVersion of exactly "2.0", required extensions in
    /// the supported set; warns of used extensions outside it.
    void checkAssetAndExtensions();
    /// By lower-cased file extension: png, jpg/jpeg, webp, ktx2.
    static std::optional<std::string> mimeType(std::string_view extension);
    /// By the first 12 bytes: PNG, JPEG, WebP, KTX2.
    static std::optional<std::string> sniffMimeType(std::span<const uint8_t> bytes);
    /// Every primitive converted; skipped ones are left out of the list.
    ImportedMesh mesh(int64_t index, const GLTFDocument::Mesh& mesh, int64_t materialCount);

    // Resources, buffers and accessors.

    /// A URI's resource, read once per read: a later use of the same URI
    /// shares the bytes and charges nothing.
    const ResourceResolver::Resource& resource(const std::string& uri, std::string_view what);
    /// The buffer's first byteLength bytes.
    std::span<const uint8_t> buffer(int64_t index);
    struct BufferViewData {
        std::span<const uint8_t> bytes;
        std::optional<int64_t> stride;
    };
    BufferViewData bufferView(int64_t index);
    struct AccessorDescription {
        const GLTFDocument::Accessor* accessor;
        ComponentType componentType;
        ElementType elementType;
    };
    AccessorDescription accessorDescription(int64_t index);
    /// One component at a byte address, little-endian, any alignment. None
    /// for normalised unsigned int and normalised float.
    using FloatConverter = float (*)(const uint8_t*);
    static FloatConverter floatConverter(ComponentType type, bool normalized);
    struct FloatData {
        std::vector<float> values;
        int64_t components = 0;
    };
    FloatData readFloats(int64_t index, std::initializer_list<ElementType> allowed, std::string_view what);
    /// A float accessor checked and charged as `readFloats` does, its
    /// elements converted on demand: straight from the buffer when it has a
    /// view and no sparse values, else from the values made whole here.
    struct FloatSource {
        int64_t components = 0;
        int64_t count = 0;
        bool inBuffer = false;
        const uint8_t* start = nullptr;
        int64_t stride = 0;
        ComponentType componentType = ComponentType::float_;
        bool normalized = false;
        std::vector<float> values;

        /// Elements first ..< first + n as floats, components together.
        void convert(int64_t first, int64_t n, float* out) const;
        /// Whether the buffer holds the elements as tightly packed floats.
        bool packedFloats() const {
            return inBuffer && componentType == ComponentType::float_ && stride == 4 * components;
        }
    };
    FloatSource floatSource(int64_t index, std::initializer_list<ElementType> allowed, std::string_view what);
    std::vector<int64_t> sparseIndices(const GLTFDocument::Accessor::Sparse& sparse, int64_t accessorIndex, int64_t count);
    std::vector<uint32_t> readIndices(int64_t index, std::string_view what);
    /// The list when it has exactly `count` values, none when absent;
    /// otherwise invalidData "{what} has {n} values, expected {count}".
    static std::optional<std::vector<float>> vector(const std::optional<std::vector<float>>& list, int64_t count,
                                                    std::string_view what);

    // Primitives.

    /// None when the primitive is skipped (with a warning).
    std::optional<ImportedPrimitive> primitive(const GLTFDocument::Primitive& primitive, std::string_view what,
                                               int64_t materialCount);
    struct SkinSources {
        FloatSource joints, weights;
    };
    /// A skinned primitive's joints and weights, checked and charged; none
    /// without both (a warning when only one is there).
    std::optional<SkinSources> skinSources(const GLTFDocument::Primitive& primitive, std::string_view what,
                                           int64_t vertexCount);
    /// Vertices [from, to) of `skin` as influences into `out` (indexed by
    /// vertex); answers the largest joint given a weight, -1 when none is.
    static int64_t skinInfluences(const SkinSources& skin, int64_t from, int64_t to, SkinInfluence* out);
    /// Strips (mode 5) and fans (mode 6) to a list keeping the winding;
    /// other modes unchanged.
    static std::vector<uint32_t> triangulate(const std::vector<uint32_t>& indices, int64_t mode);
    /// The unit normal of a triangle, (0, 1, 0) when it has no area.
    static vec3 faceNormal(const vec3& a, const vec3& b, const vec3& c);
    /// Area-weighted normals averaged over vertices whose positions have the
    /// same bits; vertices and indices keep their layout.
    static void smoothNormals(std::vector<MeshVertex>& vertices, const std::vector<uint32_t>& indices);
    /// The array taken in the order of `indices`; none stays none.
    template <class T>
    static std::optional<std::vector<T>> unweld(const std::optional<std::vector<T>>& values,
                                                const std::vector<uint32_t>& indices) {
        if (!values) return std::nullopt;
        std::vector<T> out;
        out.reserve(indices.size());
        for (uint32_t i : indices) out.push_back((*values)[i]);
        return out;
    }

    // Images, textures, samplers and materials.

    ImportedImage image(int64_t index);
    ImportedTexture texture(int64_t index, const GLTFDocument::Texture& texture);
    ImportedSampler sampler(const GLTFDocument::Sampler& sampler, int64_t index);
    /// `slot` is the material's key: "baseColorTexture", "normalTexture", ...
    std::optional<TextureReference> textureReference(const std::optional<GLTFDocument::TextureInfo>& info,
                                                     int64_t material, std::string_view slot);
    ImportedMaterial material(int64_t index, const GLTFDocument::Material& material);

    // Nodes, scenes, skins and animations.

    static Transform transform(const GLTFDocument::Node& node, int64_t index);
    /// Nodes, parents, the cycle test, scenes and the scene choice.
    void buildNodes(ImportedModel& model);
    ImportedSkin skin(int64_t index, const GLTFDocument::Skin& skin, int64_t nodeCount);
    void checkSkinnedNodes(const ImportedModel& model);
    AnimationClip animation(int64_t index, const GLTFDocument::Animation& animation, int64_t nodeCount);
    AnimationSampler sampler(const GLTFDocument::Animation::Sampler& sampler, std::string_view what, int components);
    /// Nodes drawn mirrored get a copy of their mesh with the winding turned.
    static void flipMirroredMeshes(ImportedModel& model);

private:
    // Keyed by the URI as written; the spans of `buffers` point into these.
    std::map<std::string, ResourceResolver::Resource, std::less<>> resources_;
    bool parsed_ = false;
    // Whether a node names a camera, seen while the nodes are built.
    bool hasCameras_ = false;
    // The largest joint a weighted lane of the last skin read uses (-1 for
    // none), and per document mesh over its primitives, so the skinned
    // nodes' check needn't walk every vertex again.
    int64_t largestWeightedJoint_ = -1;
    std::vector<int64_t> meshLargestWeightedJoint_;
    void checkSkinnedNodes(const ImportedModel& model, const std::vector<int64_t>& largestWeightedJoint);
    // Images, textures, materials and meshes.
    void parseBeforeNodes(ImportedModel& model);
    // Deferred node records from `first` on, checked or made; a fault is the
    // reader's invalidJSON.
    void checkDeferredNodes(std::size_t first);
    void deferredNode(std::size_t index, GLTFDocument::Node& out);
};

} // namespace quarn
