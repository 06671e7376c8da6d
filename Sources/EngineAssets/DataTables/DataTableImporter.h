#pragma once
#include "EngineAssets/Import/AssetImporter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The importer of ".table" files: the table's validation issues as
/// warnings, no objects. Readers take the document from the source (or a
/// pack's copy of it), so nothing of a table goes into the Library.
struct DataTableImporter {
    using Settings = NoImportSettings;
    /// The importer name a table's record carries.
    static constexpr std::string_view importerName = "table";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"table"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a data table: <error>" when the file
    /// can't be read or decoded, with the context's warnings unchanged.
    /// Asset values are looked up in the context's path table only; other
    /// tables are not read.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the source's bytes.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
};

} // namespace quarn
