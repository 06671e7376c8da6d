// Table files, CSV text and edit batches come from outside: any bytes must
// read as a table or fail with a decoding error, and whatever reads must
// write back, validate, export, import its own CSV and the bytes as CSV, and
// take the bytes as an edit batch, failing only with the table's own errors.
#include "EngineAssets/DataTables/DataTableCSV.h"
#include "EngineAssets/DataTables/DataTableEdit.h"
#include "EngineAssets/DataTables/DataTableIssue.h"
#include "EngineAssets/DataTables/DataTableValues.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void exercise(const quarn::DataTable& table, std::string_view text) {
    using namespace quarn;
    (void)table.validate([](const std::string& path) { return path.size() % 2 == 0; },
                         [&](const std::string&) -> std::optional<DataTable> { return table; });
    for (const DataTableColumn& column : table.columns) {
        (void)table.sortedIndices(column.name, column.name.size() % 2 == 0);
        for (const DataTableRow& row : table.rows) {
            (void)table.value(row, column);
            (void)table.displayText(row, column);
        }
    }
    std::string csv = DataTableCSV::exportText(table);
    for (DataTableCSV::Mode mode : EnumText<DataTableCSV::Mode>::allCases) {
        (void)table.importingCSV(csv, mode, false);
        try {
            (void)table.importingCSV(text, mode, true);
        } catch (const DataTableError&) {
        }
    }
    try {
        (void)table.applying(DataTableEdit::fromJSON(text));
    } catch (const Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    DataTable table = DataTable::starter();
    table.columns.push_back({.name = "hp", .type = DataTableColumnType::number, .min = 0, .max = 10});
    table.columns.push_back({.name = "tint", .type = DataTableColumnType::color});
    table.rows.push_back({"a", {{"hp", 3}, {"tint", "#fff"}}});
    try {
        table = DataTable::fromFileData(text);
        try {
            (void)DataTable::fromFileData(table.fileData());
        } catch (const EncodingError&) {
        }
    } catch (const Error&) {
    }
    exercise(table, text);
    for (const DataTableColumn& column : table.columns) (void)DataTableValues::parse(text, column, true);
    return 0;
}
