#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Materials/MaterialAsset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// The importer of ".material" files, the JSON form of a material asset:
/// one object "material" named after the file. A graph material has its
/// texture references made canonical and its texture slots filled from the
/// compiled graph.
struct MaterialFileImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "material"; }
    std::vector<std::string> fileExtensions() const { return {"material"}; }
    int64_t version() const { return 2; }
    /// Read and decoding failures pass through unchanged; a material with a
    /// parameter that is not finite fails as AssetError::unreadable naming
    /// the first such field, so no NaN reaches a renderer.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    /// The dotted key of the material's first number that is not finite
    /// ("baseColor.3", "graph.nodes.2.fields.value"), in its file's key
    /// order, or none. Walks iteratively, however deep the material nests.
    static std::optional<std::string> nonFiniteParameter(const MaterialAsset& material);

    /// For a material with a graph: each node's non-empty "texture" string
    /// that is (after trimming spaces and tabs) a reference, or an asset path
    /// of the project with or without "Assets/", becomes the reference's
    /// canonical text; others stay as written. The graph is compiled once
    /// for its warnings (appended to the context) and its texture list,
    /// which replaces the five texture slots in order; shading becomes pbr.
    /// Never throws; a material without a graph is left alone.
    static void compileGraph(MaterialAsset& material, ImportContext& context);
};

} // namespace quarn
