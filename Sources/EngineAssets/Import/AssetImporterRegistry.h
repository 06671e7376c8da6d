#pragma once
#include "EngineAssets/Import/AssetImporter.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Names of the importers the mesh-build module contributes.
namespace BuiltInImporterName {
inline constexpr std::string_view meshBuild = "meshbuild";
inline constexpr std::string_view terrain = "terrain";
inline constexpr std::string_view gridMap = "gridmap";
inline constexpr std::string_view pathBuild = "path";
inline constexpr std::string_view character = "character";
inline constexpr std::string_view groom = "groom";
} // namespace BuiltInImporterName

/// The importers a database works with, by exact name and by lower-cased
/// file extension. A plain value; copies are independent.
///
/// Registration replaces, never removes: a name registered again keeps the
/// old importer's extensions pointing at the name (so they reach the new
/// one), and an extension claimed again leaves the earlier importer
/// reachable by name.
class AssetImporterRegistry {
public:
    /// Importer name to importer.
    std::map<std::string, AnyAssetImporter> byName;
    /// Lower-cased extension (no dot) to importer name.
    std::map<std::string, std::string> byExtension;

    AssetImporterRegistry() = default;

    template <Importer I>
    void registerImporter(I importer) {
        registerImporter(AnyAssetImporter(std::move(importer)));
    }
    void registerImporter(AnyAssetImporter importer);

    /// The importer of exactly that name, or null (valid until the registry
    /// changes).
    const AnyAssetImporter* importerNamed(std::string_view name) const;
    /// The importer claiming the extension in any letter case, or null; a
    /// leading dot is not stripped.
    const AnyAssetImporter* importerForExtension(std::string_view extension) const;
    /// Registered names in ascending order.
    std::vector<std::string> names() const;

    /// A new registry of the built-in importers that exist, in their fixed
    /// order, followed by those of every provider in the order they were
    /// added.
    static AssetImporterRegistry builtIn();
    /// Adds a function that `builtIn()` calls last with the registry under
    /// construction: how modules above this one (mesh build) contribute
    /// importers. Install providers at start-up, before `standard()` is first
    /// used.
    static void addBuiltInProvider(std::function<void(AssetImporterRegistry&)> provider);

    /// The process-wide registry, set to `builtIn()` on first use. Change it
    /// only at start-up, before databases and cooking threads read it; a
    /// database copies it when made.
    static AssetImporterRegistry& standard();
};

} // namespace quarn
