#pragma once
#include "EngineAssets/DataTables/DataTable.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class DataTableRowView;

/// An immutable snapshot of one table with hash lookups by column name and
/// by row id, shared as `std::shared_ptr<const DataTableReader>` (the asset
/// database hands out one per table asset and revision).
///
/// Invariant: every position in the two indexes is valid, and a name or id
/// (under canonical equivalence) maps to the first column or row bearing
/// it. A later row with the same id is still listed by `ids` and `rows` and
/// matched by filters, but `row` and `reference` never give it. No locks, no
/// mutable state: readers may be read from any thread.
class DataTableReader : public std::enable_shared_from_this<DataTableReader> {
    struct Token {
        explicit Token() = default;
    };

public:
    /// The only way to make a reader: row views share it.
    static std::shared_ptr<const DataTableReader> make(DataTable table);
    DataTableReader(Token, DataTable table);
    // Its indexes point into its own table.
    DataTableReader(const DataTableReader&) = delete;
    DataTableReader& operator=(const DataTableReader&) = delete;

    const DataTable& table() const { return table_; }
    /// Every row's id in row order, duplicates included.
    std::vector<std::string> ids() const;
    int64_t count() const { return int64_t(table_.rows.size()); }
    const std::vector<DataTableColumn>& columns() const { return table_.columns; }
    /// The first row with the id; none when no row has it.
    std::optional<DataTableRowView> row(std::string_view id) const;
    /// One view per row, in row order.
    std::vector<DataTableRowView> rows() const;
    /// The rows matching a filter text, in row order; the filter's parse and
    /// validation errors (DataTableError) pass on.
    std::vector<DataTableRowView> rows(std::string_view where) const;
    /// The usable value of a row's cell (the cell when it fits, else the
    /// column's default) when the first column of that name has exactly
    /// that type; none for a missing column or another type. `row` must be
    /// a valid position.
    std::optional<JSONValue> cell(int64_t row, std::string_view column, DataTableColumnType type) const;
    /// The usable value of the first row with the id in the first column of
    /// the name, without a copy, and that column's type; null for a missing
    /// row or column. It lives as long as the reader.
    const JSONValue* usableCell(std::string_view row, std::string_view column, DataTableColumnType& type) const;

private:
    friend class DataTableRowView;

    /// Positions by canonical key in one flat table of hashed slots probed
    /// in turn: a lookup hashes the key once and touches no nodes. Texts are
    /// added in position order and must outlive the index (they are the
    /// reader's own); the first position under a key is the one kept.
    class Index {
    public:
        void reserve(std::size_t count);
        void add(std::string_view text);
        /// The position under a key in any spelling, or -1.
        int64_t find(std::string_view key) const;

    private:
        struct Slot {
            uint32_t tag = 0;      // the hash's high half
            uint32_t position = 0; // one past the position; 0: empty
        };
        std::vector<Slot> slots_;
        std::size_t mask_ = 0;
        /// Each position's canonical key: the text itself when it is ASCII,
        /// else its composed form kept in `composed_`.
        std::vector<std::string_view> keys_;
        std::deque<std::string> composed_;

        void place(Slot slot, uint64_t hash);
    };

    /// The first column of the name, or null.
    const DataTableColumn* column(std::string_view name, int64_t* position = nullptr) const;
    /// `cell` without a copy: the stored cell or the column's kept default.
    const JSONValue* usable(int64_t row, std::string_view column, DataTableColumnType type) const;
    /// `usable` of the column at a position.
    const JSONValue* usableAt(int64_t row, int64_t position) const;

    DataTable table_;
    Index columnIndex_;
    Index rowIndex_;
    /// Each column's effective default, made once.
    std::vector<JSONValue> defaults_;
    /// Where each column's cell stands among the first row's cells: rows
    /// alike hold it at the same place, so a lookup tries there first.
    std::vector<std::size_t> cellHints_;
};

/// One row of a reader, holding the reader alive. Every getter answers none
/// instead of failing: for a missing column, a column of another type or a
/// value of the wrong kind. Only readers make views, so `index` is valid.
class DataTableRowView {
public:
    const std::shared_ptr<const DataTableReader>& reader() const { return reader_; }
    int64_t index() const { return index_; }
    const std::string& id() const;

    /// A number column's value as a double (integers converted).
    std::optional<double> number(std::string_view column) const;
    /// `number` rounded to the nearest integer, halves away from zero; none
    /// when the result lies outside the 64-bit range.
    std::optional<int64_t> int_(std::string_view column) const;
    /// `number` in single precision; beyond the float range, the signed
    /// infinity.
    std::optional<float> float_(std::string_view column) const;
    std::optional<bool> bool_(std::string_view column) const;
    /// A text column's string.
    std::optional<std::string> string(std::string_view column) const;
    /// An enum column's string.
    std::optional<std::string> choice(std::string_view column) const;
    /// An asset column's path or reference text, unresolved (the database's
    /// `assetIDForTableValue` resolves it).
    std::optional<std::string> assetPath(std::string_view column) const;
    /// A row column's row id.
    std::optional<std::string> referenceID(std::string_view column) const;
    /// A colour column's colour (red, green, blue, alpha).
    std::optional<vec4> color(std::string_view column) const;
    /// The row a row column names in this same table; none for a column
    /// naming another table, an empty id or an id no row has.
    std::optional<DataTableRowView> reference(std::string_view column) const;
    /// The usable value as shown, for any column type (a missing cell shows
    /// the default); none only when the table has no such column.
    std::optional<std::string> text(std::string_view column) const;

private:
    friend class DataTableReader;
    DataTableRowView(std::shared_ptr<const DataTableReader> reader, int64_t index)
        : reader_(std::move(reader)), index_(index) {}

    std::optional<std::string> stringOf(std::string_view column, DataTableColumnType type) const;

    std::shared_ptr<const DataTableReader> reader_;
    int64_t index_ = 0;
};

} // namespace quarn
