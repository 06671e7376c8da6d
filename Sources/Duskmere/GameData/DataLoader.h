#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {
class AssetDatabase;
}

namespace duskmere {

/// Finds the game's data files: in the folder `DUSKMERE_DATA_DIR` names
/// when it is set and not empty (read each time a file is read), else under
/// "Data/" in the asset database. Main thread only, as the database is.
struct DataLoader {
    static constexpr std::string_view folderVariable = "DUSKMERE_DATA_DIR";
    /// The largest file read from the data folder, in bytes.
    static constexpr std::size_t largestFile = std::size_t(64) << 20;

    /// The database to read from when no data folder is set; may be null.
    std::shared_ptr<quarn::AssetDatabase> db;

    /// The bytes of a file named relative to the data folder
    /// ("levels/hub.txt"). Throws DataError: "Missing data file: <full path>"
    /// when the folder has no such file, "Can't read <full path>: <reason>"
    /// when it is no regular file ("not a regular file": a pipe is never
    /// waited on), is larger than `largestFile` or cannot be read; without
    /// a folder, "No asset
    /// database: can't read Data/<name>", "Missing data file:
    /// Assets/Data/<name>" or "Can't read Assets/Data/<name>: <error>".
    std::string data(std::string_view name) const;
};

} // namespace duskmere
