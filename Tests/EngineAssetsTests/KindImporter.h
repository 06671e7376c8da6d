#pragma once
// A stand-in importer for authored kinds whose real importer lives in a
// later module: it claims its own extension and imports nothing, so a typed
// read of the database sees a record with that importer.
#include "EngineAssets/Import/AssetImporterRegistry.h"

#include <string>
#include <vector>

namespace quarn::test {

// Imports a file of its own extension as nothing, under that name.
struct KindImporter {
    using Settings = NoImportSettings;
    std::string kind;
    std::string name() const { return kind; }
    std::vector<std::string> fileExtensions() const { return {kind}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext&, const Settings&) const { return ImportedAsset(); }
};

} // namespace quarn::test
