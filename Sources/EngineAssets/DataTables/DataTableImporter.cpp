#include "EngineAssets/DataTables/DataTableImporter.h"
#include "EngineAssets/DataTables/DataTableIssue.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineScene/Files/AssetReference.h"

#include <unordered_set>

namespace quarn {

ImportedAsset DataTableImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a data table: ") + error.what());
    }
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset DataTableImporter::importBytes(std::string_view bytes, ImportContext& context) {
    DataTable table;
    try {
        table = DataTable::fromFileData(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a data table: ") + error.what());
    }
    const AssetPathTable& paths = context.assetsByPath;
    // The ids the paths lead to, gathered at the first reference.
    std::optional<std::unordered_set<AssetID>> known;
    auto exists = [&](const std::string& text) {
        if (text.starts_with(AssetReference::scheme)) {
            std::optional<AssetReference> reference = AssetReference::parse(text);
            if (!reference) return false;
            if (!known) {
                known.emplace();
                for (const auto& [path, id] : paths.all()) known->insert(id);
            }
            return known->contains(reference->asset);
        }
        std::string_view path = text;
        if (path.starts_with("Assets/")) path.remove_prefix(7);
        return paths.contains(path);
    };
    for (const DataTableIssue& issue : table.validate(exists, nullptr)) context.warn(issue.description());
    return ImportedAsset();
}

} // namespace quarn
