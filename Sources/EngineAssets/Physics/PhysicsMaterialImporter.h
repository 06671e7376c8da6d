#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EnginePhysics/World/PhysicsMaterial.h"
#include "EngineScene/Files/AssetID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Physics materials kept as ".physmat" files under Assets/: one JSON object
// of the material's set fields, with no format or version key. The importer
// only checks them; the material itself is always read from the source, so
// nothing of it goes into the Library.

namespace quarn {

class AssetDatabase;

/// The importer of ".physmat" files: validation warnings, no objects.
struct PhysicsMaterialImporter {
    using Settings = NoImportSettings;
    /// The importer name a physics material's record carries.
    static constexpr std::string_view importerName = "physmat";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"physmat"}; }
    int64_t version() const { return 1; }

    /// Reads the source as a material (AssetError::unreadable "not a physics
    /// material: <error>" when it can't be read or decoded) and adds its
    /// problems, then its reference problems, to the context's warnings.
    /// Touches only the context.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the source's bytes.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);

    /// Effect assets that `exists` does not know ("asset:" references are
    /// never looked up), then pair keys that name no file or no built-in
    /// material, in key order, each ending in the list of built-ins.
    static std::vector<std::string> referenceProblems(const PhysicsMaterial& material,
                                                      const std::function<bool(std::string_view)>& exists);
};

// MARK: Material files

/// The file text: the asset JSON layout, one trailing line feed.
std::string fileData(const PhysicsMaterial& material);
/// Reads file bytes as a material; decoding errors pass through.
PhysicsMaterial decodePhysicsMaterial(std::string_view bytes);
PhysicsMaterial decodePhysicsMaterial(std::span<const uint8_t> bytes);
/// The built-in of that name (exact, then ignoring letter case).
std::optional<PhysicsMaterial> physicsMaterialPreset(std::string_view name);

// MARK: Material assets
//
// Paths go through AssetDatabase::validated; names reach files only through
// the database's records. Main thread only.

/// Writes a new material file at the path and rescans: the new asset's id.
/// Throws AssetFileError::invalidPath or exists, and AssetError::noSuchAsset
/// with the normalised path when the database gives the path's extension to
/// another importer (nothing is written) or the rescan made no physics
/// material of it (the file stays); file and encoding errors pass through.
AssetID createPhysicsMaterial(AssetDatabase& database, const PhysicsMaterial& material, std::string_view path);
/// The material in the file of a "physmat" asset; none on every failure.
std::optional<PhysicsMaterial> physicsMaterial(const AssetDatabase& database, const AssetID& id);
/// The material a name gives: an "asset:" reference or an asset path (an
/// optional leading "Assets/"), white space trimmed; none on every failure.
std::optional<PhysicsMaterial> physicsMaterialNamed(const AssetDatabase& database, std::string_view name);
/// Writes the material over a "physmat" asset's file and rescans: that
/// asset's warnings, then "import failed: <message>" for its failures.
/// Throws AssetError::noSuchAsset with the id's digits, before writing,
/// when there is no record or its importer is another.
std::vector<std::string> writePhysicsMaterial(AssetDatabase& database, const PhysicsMaterial& material,
                                              const AssetID& id);
/// The paths of every "physmat" asset, ascending.
std::vector<std::string> physicsMaterialPaths(const AssetDatabase& database);

/// Gives the library a loader that reads material assets through whatever
/// database `assets` answers at each lookup (none: the name is a miss). The
/// function is kept, never a physics world, so a world holding the library
/// is not kept alive by it.
void loadFromAssets(PhysicsMaterialLibrary& library, std::function<std::shared_ptr<AssetDatabase>()> assets);

} // namespace quarn
