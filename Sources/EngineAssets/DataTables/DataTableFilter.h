#pragma once
#include "EngineAssets/DataTables/DataTable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

/// A parsed one-line filter such as `hp >= 10 and type == boss` or `sword`:
/// terms that must all hold for a row. A plain value; parsing, validating
/// and matching share nothing and may run on any thread.
///
/// Grammar: the text is read as user-perceived characters. White space
/// separates tokens; a double quote starts a quoted token that runs to the
/// next double quote (or the end), kept exactly as written; a run of the
/// operator characters < > = ! ~ is one operator ("=" alone means "==");
/// anything else is a word up to the next white space, quote or operator
/// character. A word or quoted token followed by an operator and a word or
/// quoted token is a comparison; a word "and" in any case is skipped; any
/// other word or quoted token is a search word.
struct DataTableFilter {
    /// Raw texts "==", "!=", "<", "<=", ">", ">=", "~", "!~".
    enum class Operation : uint8_t { equal, notEqual, less, lessEqual, greater, greaterEqual, contains, notContains };

    /// A search word: the row's id or some cell's text contains it,
    /// case-insensitively.
    struct Text {
        std::string word{};
        bool operator==(const Text&) const = default;
    };
    /// A column of the row ("id" for the row id) compared with a value.
    struct Compare {
        std::string column{};
        Operation operation = Operation::equal;
        std::string value{};
        bool operator==(const Compare&) const = default;
    };
    using Term = std::variant<Text, Compare>;

    /// In the order of the text; a row matches when every term holds.
    std::vector<Term> terms{};

    /// The empty filter, which matches every row.
    DataTableFilter() = default;
    /// Parses the text. Throws DataTableError "Unknown operator '<run>' in
    /// filter" (checked over the whole text first), "Filter: '<column> <op>'
    /// needs a value" or "Filter: '<op>' needs a column before it".
    explicit DataTableFilter(std::string_view text);

    bool isEmpty() const { return terms.empty(); }
    /// Throws DataTableError "Filter: no column named <name>" for the first
    /// comparison whose column is neither "id" nor a column of the table.
    void validate(const DataTable& table) const;
    /// Whether every term holds for the row; never throws. A comparison
    /// with a column the table lacks fails.
    ///
    /// A number column compares numerically when its usable value is a
    /// number and the value reads as one (trimmed, by the table's number
    /// syntax; NaN fails all but !=); everything else compares lower-cased
    /// texts, ordered by scalar values. Search words look through the id and
    /// every column's cell text as stored, or its default's when empty.
    bool matches(const DataTableRow& row, const DataTable& table) const;
    /// Positions of the matching rows, ascending.
    std::vector<int64_t> indices(const DataTable& table) const;

    bool operator==(const DataTableFilter&) const = default;
};

/// Exactly one of the eight raw texts.
template <>
struct EnumText<DataTableFilter::Operation> : EnumTextFromCases<DataTableFilter::Operation> {
    static constexpr std::array<DataTableFilter::Operation, 8> allCases{
        DataTableFilter::Operation::equal,        DataTableFilter::Operation::notEqual,
        DataTableFilter::Operation::less,         DataTableFilter::Operation::lessEqual,
        DataTableFilter::Operation::greater,      DataTableFilter::Operation::greaterEqual,
        DataTableFilter::Operation::contains,     DataTableFilter::Operation::notContains};
    /// The raw text.
    static std::string_view name(DataTableFilter::Operation operation);
};

} // namespace quarn
