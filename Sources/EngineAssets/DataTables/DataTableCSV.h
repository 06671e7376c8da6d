#pragma once
#include "EngineAssets/DataTables/DataTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// What an import did.
struct DataTableCSVReport {
    int64_t added = 0;
    /// CSV rows merged into an existing row; a row merged twice counts twice.
    int64_t updated = 0;
    std::vector<std::string> skippedColumns{};
    std::vector<std::string> createdColumns{};
    std::vector<std::string> warnings{};

    bool operator==(const DataTableCSVReport&) const = default;
};

struct DataTable::CSVImport {
    DataTable table;
    DataTableCSVReport report;
};

/// Comma-separated text with double-quote quoting, the first record the
/// header and one column the row ids.
namespace DataTableCSV {

/// How imported rows join the table's own.
enum class Mode : uint8_t { replace, merge, append };

/// The records of CSV text; throws DataTableError for a quote never closed.
std::vector<std::vector<std::string>> parse(std::string_view text);
/// One field as written: quoted when it holds a comma, a quote or a line
/// break, or begins or ends with a space.
std::string escape(std::string_view field);
/// The whole table, one line feed after every record.
std::string exportText(const DataTable& table);

} // namespace DataTableCSV

template <>
struct EnumText<DataTableCSV::Mode> : EnumTextFromCases<DataTableCSV::Mode> {
    static constexpr std::array<DataTableCSV::Mode, 3> allCases{DataTableCSV::Mode::replace, DataTableCSV::Mode::merge,
                                                                DataTableCSV::Mode::append};
    static std::string_view name(DataTableCSV::Mode mode);
};

} // namespace quarn
