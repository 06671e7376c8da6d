#include "Duskmere/GameData/DataLoader.h"

#include "Duskmere/GameData/DataError.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineScene/World/UserData.h"

#include <cstdlib>
#include <filesystem>

namespace duskmere {

std::string DataLoader::data(std::string_view name) const {
    const char* folder = std::getenv(folderVariable.data());
    if (folder && *folder) {
        std::filesystem::path url = std::filesystem::path(folder) / std::string(name);
        std::optional<std::string> bytes = quarn::detail::readWholeFile(url);
        if (!bytes) throw DataError("Missing data file: " + url.string());
        return std::move(*bytes);
    }
    std::string assetPath = "Data/" + std::string(name);
    if (!db) throw DataError("No asset database: can't read " + assetPath);
    std::optional<quarn::AssetID> id = db->idForPath(assetPath);
    if (!id) throw DataError("Missing data file: Assets/" + assetPath);
    try {
        quarn::PackBytes bytes = db->fileData(*id);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const std::exception& e) {
        throw DataError("Can't read Assets/" + assetPath + ": " + e.what());
    }
}

} // namespace duskmere
