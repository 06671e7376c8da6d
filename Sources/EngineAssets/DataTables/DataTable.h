#pragma once
#include "EngineAssets/DataTables/DataTableCells.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// What the cells of a column hold. `choice` is stored as "enum".
enum class DataTableColumnType : uint8_t { number, text, bool_, color, choice, asset, row };

template <>
struct EnumText<DataTableColumnType> : EnumTextFromCases<DataTableColumnType> {
    static constexpr std::array<DataTableColumnType, 7> allCases{
        DataTableColumnType::number, DataTableColumnType::text,  DataTableColumnType::bool_,
        DataTableColumnType::color,  DataTableColumnType::choice, DataTableColumnType::asset,
        DataTableColumnType::row};
    static std::string_view name(DataTableColumnType type);
};

/// One column of a table; cells are keyed by its name.
struct DataTableColumn {
    std::string name{};
    DataTableColumnType type = DataTableColumnType::text;
    /// Used for rows without a fitting cell (see `effectiveDefault`).
    std::optional<JSONValue> defaultValue{};
    /// The allowed values of a choice column, in display order.
    std::vector<std::string> options{};
    /// For a row column: the asset path of the table its cells name; empty
    /// for this same table.
    std::string table{};
    std::optional<double> min{};
    std::optional<double> max{};

    /// The default value when it fits the column, else the type's own.
    JSONValue effectiveDefault() const;

    bool operator==(const DataTableColumn&) const = default;
    void encode(Encoder& encoder) const;
    static DataTableColumn decode(Decoder& decoder);
};

/// One row: its id and its cells by column name. A column without an entry
/// has an empty cell.
struct DataTableRow {
    std::string id{};
    DataTableCells values{};

    /// The cell under a column name (canonical equivalence), or null.
    const JSONValue* cell(std::string_view column) const;

    bool operator==(const DataTableRow&) const = default;
    void encode(Encoder& encoder) const;
    static DataTableRow decode(Decoder& decoder);
};

/// The error of the table operations that can fail on user input.
class DataTableError : public Error {
public:
    explicit DataTableError(const std::string& message) : Error(message) {}
    std::string message() const { return what(); }
};

struct DataTableIssue;
struct DataTableEdit;
struct DataTableCSVReport;
namespace DataTableCSV {
enum class Mode : uint8_t;
}

/// A typed grid of rows and columns, stored as a ".table" file. Nothing here
/// enforces unique or non-empty names; validation reports such faults and
/// every lookup takes the first match.
struct DataTable {
    std::vector<DataTableColumn> columns{};
    std::vector<DataTableRow> rows{};

    /// {"id"}: the row id shares the row's object with its cells.
    static const std::set<std::string>& reservedColumnNames();
    static bool isReservedColumnName(std::string_view name);
    /// One text column "name" and no rows.
    static DataTable starter();

    const DataTableColumn* column(std::string_view name) const;
    DataTableColumn* column(std::string_view name);
    std::optional<int64_t> rowIndex(std::string_view id) const;
    const DataTableRow* row(std::string_view id) const;
    /// The base ("row" when empty), or the base with " 2", " 3", ... that no
    /// row has yet.
    std::string uniqueRowID(std::string_view base) const;
    /// The same for column names ("column" when empty); reserved names count
    /// as taken.
    std::string uniqueColumnName(std::string_view base) const;

    /// ".table" file bytes; throws EncodingError.
    std::string fileData() const;
    /// Reads ".table" file bytes: strings "inf" and "nan" stay text, and
    /// "$entity" objects stay objects. Throws JSONValueParser::ParseError or
    /// DecodingError.
    static DataTable fromFileData(std::string_view bytes);

    /// The row's cell when it fits the column, else the column's default.
    JSONValue value(const DataTableRow& row, const DataTableColumn& column) const;
    /// The row's cell as shown, fitting or not; "" when it has none.
    std::string displayText(const DataTableRow& row, const DataTableColumn& column) const;
    /// Row positions sorted by a column (every row, or `among` in its order);
    /// equal keys keep their order in both directions. Positions outside
    /// the rows and repeats are left out.
    std::vector<int64_t> sortedIndices(std::string_view column, bool ascending,
                                       const std::optional<std::vector<int64_t>>& among = std::nullopt) const;

    /// Every fault of the table, columns first, then rows in order. Either
    /// lookup may be absent; each table name is looked up once.
    std::vector<DataTableIssue> validate(const std::function<bool(const std::string&)>& assetExists,
                                         const std::function<std::optional<DataTable>(const std::string&)>& table) const;

    struct CSVImport;
    /// A new version of the table from CSV text; throws DataTableError.
    CSVImport importingCSV(std::string_view csv, DataTableCSV::Mode mode, bool createColumns) const;

    /// The table with the batch applied, all or nothing; throws DataTableError.
    DataTable applying(const DataTableEdit& edit) const;
    /// Sets (or with no value clears) one column's cell in every row, or in
    /// the rows whose ids are in `rows`. Throws DataTableError and changes
    /// nothing when there is no such column.
    void setCells(std::string_view column, const std::optional<JSONValue>& value,
                  const std::optional<std::set<std::string>>& rows = std::nullopt);
    /// Text for number, bool and color columns parsed into their values;
    /// everything else unchanged.
    static JSONValue coerced(const JSONValue& value, const DataTableColumn* column);

    bool operator==(const DataTable&) const = default;
    void encode(Encoder& encoder) const;
    static DataTable decode(Decoder& decoder);
};

} // namespace quarn
