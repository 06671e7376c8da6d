#pragma once
#include "EngineAssets/DataTables/DataTable.h"

#include <optional>
#include <string>

namespace quarn {

/// One fault that validation found, about a row, a column, both or the
/// table.
struct DataTableIssue {
    std::optional<std::string> row{};
    std::optional<std::string> column{};
    std::string message{};

    /// "row 'a', column 'b': no such column", or the message alone.
    std::string description() const;

    bool operator==(const DataTableIssue&) const = default;
    void encode(Encoder& encoder) const;
    static DataTableIssue decode(Decoder& decoder);
};

} // namespace quarn
