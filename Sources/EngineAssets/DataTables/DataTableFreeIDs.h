#pragma once
#include "EngineAssets/DataTables/DataTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

/// Free row ids for rows that join a table one after another, the ids
/// `DataTable::uniqueRowID` would give, without a scan of the rows for each
/// candidate: ids only join, so a base's first free counter never goes down.
class DataTableFreeIDs {
public:
    explicit DataTableFreeIDs(const std::vector<DataTableRow>& rows);
    /// The id a new row with this id gets; it is taken from then on.
    std::string claim(std::string id);

private:
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, uint64_t> nextCounter_;
};

} // namespace quarn
