/*
 * Fetches a data file's raw bytes from the override folder or the asset database, undecoded and
 * uncached, and reports a failed read as a DataError naming the place tried. The folder, once set,
 * settles the choice: a file missing there throws instead of being looked up in the database.
 */
#include "Duskmere/GameData/DataLoader.h"

#include "Duskmere/GameData/DataError.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace duskmere {

std::string DataLoader::data(std::string_view name) const {
    // The view covers a whole string literal, so its data ends in the zero byte getenv needs.
    const char* folder = std::getenv(folderVariable.data());
    if (folder && *folder) {
        std::filesystem::path url = std::filesystem::path(folder) / std::string(name);
        try {
            std::vector<uint8_t> bytes = quarn::readWholeFile(url, largestFile);
            return std::string(bytes.begin(), bytes.end());
        } catch (const quarn::FileError& e) {
            if (e.code == ENOENT) throw DataError("Missing data file: " + url.string());
            throw DataError("Can't read " + url.string() + ": " + e.reason);
        }
    }
    std::string assetPath = "Data/" + std::string(name);
    // Tested only on this path, so a null database does no harm while a folder is set.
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
