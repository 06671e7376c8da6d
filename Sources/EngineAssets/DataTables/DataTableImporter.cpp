/*
 * Checks a table file at import: bytes that can't be read or decoded throw, while faults in the
 * table's content only become warnings.
 */
#include "EngineAssets/DataTables/DataTableImporter.h"
#include "EngineAssets/DataTables/DataTableIssue.h"

#include "EngineAssets/Database/AssetError.h"

namespace quarn {

ImportedAsset DataTableImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a data table: ") + error.what());
    }
    // The view borrows `bytes`, which stays alive until importBytes returns.
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset DataTableImporter::importBytes(std::string_view bytes, ImportContext& context) {
    DataTable table;
    try {
        // Decoding comes before the first warning, so a failure leaves the context's warnings as
        // they were.
        table = DataTable::fromFileData(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a data table: ") + error.what());
    }
    AssetValueTest test(context.assetsByPath);
    auto exists = [&](const std::string& text) { return test(text); };
    for (const DataTableIssue& issue : table.validate(exists, nullptr)) context.warn(issue.description());
    return ImportedAsset();
}

} // namespace quarn
