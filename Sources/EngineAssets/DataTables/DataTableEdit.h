#pragma once
#include "EngineAssets/DataTables/DataTable.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// One batch of structural and cell changes to a table; an absent field
/// changes nothing of its kind. Applied by `DataTable::applying`.
struct DataTableEdit {
    /// Old column name to new.
    std::optional<std::map<std::string, std::string>> renameColumns{};
    /// Columns to add, or to put in place of the column of the same name.
    std::optional<std::vector<DataTableColumn>> columns{};
    std::optional<std::vector<std::string>> removeColumns{};
    std::optional<std::vector<std::string>> removeRows{};
    std::optional<std::vector<DataTableRow>> addRows{};
    /// Row id to an object of cell changes; null clears a cell, "id" renames
    /// the row.
    std::optional<std::map<std::string, JSONValue>> updateRows{};

    bool operator==(const DataTableEdit&) const = default;
    void encode(Encoder& encoder) const;
    static DataTableEdit decode(Decoder& decoder);

    /// Reads an edit's JSON text the way ".table" files are read; throws
    /// JSONValueParser::ParseError or DecodingError.
    static DataTableEdit fromJSON(std::string_view bytes);
};

} // namespace quarn
