#pragma once
#include "EngineAssets/Models/GLTFError.h"
#include "EngineAssets/Models/ImportedModel.h"
#include "EngineAssets/Models/ResourceResolver.h"
#include "EngineCore/Coding.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

namespace quarn {

/// Turns a glTF 2.0 asset (JSON text or a GLB container) into an
/// `ImportedModel`. A pure conversion with no shared state: reads may run on
/// any threads at once. An error ends a read with a GLTFError and nothing
/// of the model; what a read survives becomes one of its warnings.
struct GLTFReader {
    /// How normals are made for a primitive that has none: per face on
    /// unshared vertices, or averaged over the faces sharing a position.
    enum class NormalGeneration { flat, smooth };

    struct Options {
        NormalGeneration normals;
        /// The scene to import; none leaves the choice to the document.
        std::optional<int64_t> scene;
        /// What one read may allocate from the file's numbers (resource
        /// bytes, image copies, accessor arrays, vertices, indices), counted
        /// before each allocation; past it the read fails with invalidData
        /// "the file needs more than {n} bytes of memory to read".
        uint64_t maxDecodedBytes = uint64_t(1) << 31;

        explicit Options(NormalGeneration normals, std::optional<int64_t> scene = std::nullopt)
            : normals(normals), scene(scene) {}
    };

    /// "KHR_texture_transform", "KHR_materials_unlit",
    /// "KHR_materials_emissive_strength" and "KHR_mesh_quantization".
    static const std::unordered_set<std::string>& supportedExtensions();

    /// Reads a regular file of at most 2 GiB (missingResource "{path}:
    /// {reason}" otherwise) and its resources from the file's folder.
    static ImportedModel read(const std::filesystem::path& contentsOf, const Options& options);
    /// Reads the bytes of a .gltf or .glb file. Relative URIs go to
    /// `loadResource` when given, else to files under `baseURL`, else fail.
    static ImportedModel read(std::span<const uint8_t> data, const std::optional<std::filesystem::path>& baseURL,
                              const Options& options, ResourceResolver::Loader loadResource = {});

    /// True when the bytes begin with the GLB magic "glTF".
    static bool isGLB(std::span<const uint8_t> data);

    struct GLBChunks {
        std::span<const uint8_t> json;
        std::optional<std::span<const uint8_t>> bin;
    };
    /// The JSON chunk and the optional BIN chunk of a GLB file, as views into
    /// `data`; throws GLTFError::invalidGLB. Chunks of other kinds after the
    /// first are skipped; bytes past the header's total length are ignored.
    static GLBChunks parseGLB(std::span<const uint8_t> data);

    /// The text after "Invalid glTF JSON: " for a failure of
    /// `GLTFDocument::decode`: `missing "version" at .asset`, or the
    /// failure's own description followed by " at .nodes[3].mesh".
    static std::string describe(const DecodingError& error);
};

} // namespace quarn
