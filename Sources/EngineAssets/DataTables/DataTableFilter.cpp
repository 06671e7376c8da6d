/*
 * Turns a one-line filter text into terms and tests table rows against them. The constructor cuts
 * the text into tokens and groups these into search words and comparisons, throwing DataTableError
 * on a malformed text. Matching first prepares the terms against one table in a FilterMatcher,
 * which then takes rows one by one and stops at the first term that fails. Texts are compared
 * lower-cased, and the helpers below expect a word or value that already is. Validation is a
 * separate step that matching doesn't run.
 */
#include "EngineAssets/DataTables/DataTableFilter.h"
#include "EngineAssets/DataTables/DataTableValues.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"

namespace quarn {

namespace {

using Operation = DataTableFilter::Operation;

// Indexed by the enum's value in EnumText::name, so the order must stay that of Operation:
// lessEqual is 3 and gives "<=".
constexpr std::array<std::string_view, 8> operationTexts{"==", "!=", "<", "<=", ">", ">=", "~", "!~"};

// Word and quoted tokens carry `text`; an operation token carries `operation` and leaves `text`
// empty. Quoted is kept apart from word so that a quoted "and" stays a search word.
struct FilterToken {
    enum class Kind : uint8_t { word, quoted, operation };
    Kind kind = Kind::word;
    std::string text{};
    Operation operation = Operation::equal;
};

bool isOperatorCharacter(std::string_view cluster) {
    // An operator character with a combining mark after it is a longer cluster, so it counts as
    // part of a word.
    return cluster.size() == 1 && std::string_view("<>=!~").find(cluster.front()) != std::string_view::npos;
}

bool isQuote(std::string_view cluster) { return cluster == "\""; }

bool isSpace(std::string_view cluster) {
    // Only the cluster's first scalar is tested, which is enough for a CR LF pair that forms one
    // cluster.
    std::size_t index = 0;
    return utf8::isWhiteSpace(utf8::decode(cluster, index));
}

// The whole text in tokens; an unknown operator run fails here, before any
// term is built.
std::vector<FilterToken> filterTokens(std::string_view text) {
    std::vector<std::string_view> clusters = utf8::graphemeClusters(text);
    // Byte offset of a cluster, taken from its view's pointer into `text`; an index past the last
    // cluster gives the end of the text, so callers needn't check for it.
    auto offset = [&](std::size_t cluster) {
        return cluster < clusters.size() ? std::size_t(clusters[cluster].data() - text.data()) : text.size();
    };
    std::vector<FilterToken> tokens;
    for (std::size_t i = 0; i < clusters.size();) {
        std::string_view c = clusters[i];
        if (isSpace(c)) {
            ++i;
        } else if (isQuote(c)) {
            std::size_t end = i + 1;
            while (end < clusters.size() && !isQuote(clusters[end])) ++end;
            // Without a closing quote `end` is the cluster count: the token takes the rest of the
            // text, and `i` then steps past the count, which ends the loop. Two quotes in a row
            // give an empty token.
            tokens.push_back({FilterToken::Kind::quoted, std::string(text.substr(offset(i + 1), offset(end) - offset(i + 1)))});
            i = end + 1;
        } else if (isOperatorCharacter(c)) {
            // The whole run is taken before it is looked up, so `a<=5` gives "<=" and not "<" then
            // "=", while `a=<5` fails on "=<".
            std::size_t end = i + 1;
            while (end < clusters.size() && isOperatorCharacter(clusters[end])) ++end;
            std::string_view run = text.substr(offset(i), offset(end) - offset(i));
            std::optional<Operation> operation =
                run == "=" ? Operation::equal : EnumText<Operation>::fromName(run);
            if (!operation) throw DataTableError("Unknown operator '" + std::string(run) + "' in filter");
            tokens.push_back({FilterToken::Kind::operation, std::string(), *operation});
            i = end;
        } else {
            // Operators need no space around them: `hp>=10` gives hp, >= and 10.
            std::size_t end = i + 1;
            while (end < clusters.size() && !isSpace(clusters[end]) && !isQuote(clusters[end]) &&
                   !isOperatorCharacter(clusters[end]))
                ++end;
            tokens.push_back({FilterToken::Kind::word, std::string(text.substr(offset(i), offset(end) - offset(i)))});
            i = end;
        }
    }
    return tokens;
}

void lowerASCII(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

std::string lowered(std::string_view text) {
    if (!utf8::isASCII(text)) return utf8::lowercased(text);
    std::string out(text);
    lowerASCII(out);
    return out;
}

char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether the text lower-cased contains the lower-cased word; ASCII text is
// searched in place. A word whose lower-case form is not ASCII never
// matches an ASCII byte, so the in-place search stays exact.
bool containsLowered(std::string_view text, std::string_view word) {
    // Must come before word.front(), which needs a non-empty word.
    if (word.empty()) return true;
    if (!utf8::isASCII(text)) return utf8::lowercased(text).find(word) != std::string::npos;
    // Keeps the unsigned subtraction below from wrapping round.
    if (word.size() > text.size()) return false;
    const char first = word.front();
    // `last` is the last start at which the word still fits: for "or" in "sword" it is 5 - 2 = 3,
    // and the match is found at 2.
    for (std::size_t i = 0, last = text.size() - word.size(); i <= last; ++i) {
        if (lowerByte(text[i]) != first) continue;
        std::size_t j = 1;
        while (j < word.size() && lowerByte(text[i + j]) == word[j]) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

// Canonical equality is asked first for the ordered operations, so two encodings of the same
// characters count as equal and never as less or greater, whatever their bytes. The order is that
// of text, not of numbers: "10" is less than "9".
bool compareTexts(std::string_view cell, Operation operation, std::string_view value) {
    switch (operation) {
    case Operation::equal: return utf8::canonicallyEqual(cell, value);
    case Operation::notEqual: return !utf8::canonicallyEqual(cell, value);
    // UTF-8 byte order is the order of scalar values.
    case Operation::less: return !utf8::canonicallyEqual(cell, value) && cell < value;
    case Operation::lessEqual: return utf8::canonicallyEqual(cell, value) || cell < value;
    case Operation::greater: return !utf8::canonicallyEqual(cell, value) && cell > value;
    case Operation::greaterEqual: return utf8::canonicallyEqual(cell, value) || cell > value;
    case Operation::contains: return cell.find(value) != std::string_view::npos;
    case Operation::notContains: return cell.find(value) == std::string_view::npos;
    }
    return false;
}

bool compareNumbers(double cell, Operation operation, double value) {
    switch (operation) {
    case Operation::equal: return cell == value;
    case Operation::notEqual: return cell != value;
    case Operation::less: return cell < value;
    case Operation::lessEqual: return cell <= value;
    case Operation::greater: return cell > value;
    case Operation::greaterEqual: return cell >= value;
    // Contains and notContains don't get here, as the matcher sets no number for them.
    default: return false;
    }
}

// A filter prepared against one table: columns found, values read and
// lower-cased, and defaults rendered once instead of once per row.
class FilterMatcher {
public:
    // Keeps a reference to the table and pointers to its columns, so the table must outlive the
    // matcher and its columns must stay in place. What it needs of the filter is copied.
    FilterMatcher(const DataTableFilter& filter, const DataTable& table) : table_(table) {
        for (const DataTableFilter::Term& term : filter.terms) {
            if (const auto* text = std::get_if<DataTableFilter::Text>(&term)) {
                SearchTerm search{lowered(text->word), {}};
                // One entry per column in table order; `holds` reads them by the same index.
                for (const DataTableColumn& column : table.columns)
                    search.inDefault.push_back(
                        containsLowered(DataTableValues::text(column.effectiveDefault(), column.type), search.word));
                terms_.emplace_back(std::move(search));
                continue;
            }
            const auto& compare = std::get<DataTableFilter::Compare>(term);
            CompareTerm prepared{.operation = compare.operation, .value = lowered(compare.value)};
            // Tested before the columns, so "id" means the row id even in a table with a column of
            // that name.
            if (compare.column == "id") {
                prepared.byID = true;
            } else if ((prepared.column = table.column(compare.column))) {
                prepared.fallback = prepared.column->effectiveDefault();
                // `~` on a number column stays a text search: `hp ~ 1` looks for that digit in the
                // cell's text. A value that doesn't read as a number leaves `number` empty, and
                // the term compares texts.
                if (prepared.column->type == DataTableColumnType::number && compare.operation != Operation::contains &&
                    compare.operation != Operation::notContains)
                    prepared.number = parsePOSIXDouble(utf8::trimmingHorizontalWhiteSpace(compare.value));
            }
            terms_.emplace_back(std::move(prepared));
        }
    }

    bool operator()(const DataTableRow& row) const {
        for (const auto& term : terms_) {
            bool holds = std::visit([&](const auto& t) { return this->holds(t, row); }, term);
            if (!holds) return false;
        }
        return true;
    }

private:
    struct SearchTerm {
        std::string word;
        /// Per column: whether its default's text contains the word.
        std::vector<bool> inDefault;
    };
    struct CompareTerm {
        bool byID = false;
        /// Null when the table has no such column: the term fails.
        const DataTableColumn* column = nullptr;
        // The column's default, compared in place of a cell that is absent or doesn't fit the
        // column.
        JSONValue fallback{};
        Operation operation = Operation::equal;
        /// The value as a number, for a number column's numeric operations.
        std::optional<double> number{};
        std::string value{};
    };

    // Searches stored cells as they are, even those that don't fit their column; the comparison
    // below replaces such cells by the default.
    bool holds(const SearchTerm& term, const DataTableRow& row) const {
        if (containsLowered(row.id, term.word)) return true;
        // Declared outside the loop because `text` may point to it.
        std::string rendered;
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            const DataTableColumn& column = table_.columns[i];
            const JSONValue* cell = row.cell(column.name);
            if (!cell) {
                if (term.inDefault[i]) return true;
                continue;
            }
            // A string's text is itself.
            const std::string* text = cell->asString();
            if (!text) {
                rendered = DataTableValues::text(*cell, column.type);
                text = &rendered;
            }
            if (containsLowered(*text, term.word)) return true;
        }
        return false;
    }

    bool holds(const CompareTerm& term, const DataTableRow& row) const {
        if (term.byID) return compareTexts(lowered(row.id), term.operation, term.value);
        if (!term.column) return false;
        const JSONValue* cell = row.cell(term.column->name);
        // Both branches are const lvalues, so the reference binds to the cell or the default
        // without a copy.
        const JSONValue& usable = cell && !DataTableValues::problem(*cell, *term.column) ? *cell : term.fallback;
        // Numbers are compared only when both sides have one; otherwise control falls through to
        // the texts.
        if (term.number)
            if (std::optional<double> number = DataTableValues::number(usable))
                return compareNumbers(*number, term.operation, *term.number);
        return compareTexts(lowered(DataTableValues::text(usable, term.column->type)), term.operation, term.value);
    }

    const DataTable& table_;
    std::vector<std::variant<SearchTerm, CompareTerm>> terms_;
};

} // namespace

std::string_view EnumText<DataTableFilter::Operation>::name(DataTableFilter::Operation operation) {
    return operationTexts[std::size_t(operation)];
}

// Looks up to two tokens ahead. `hp >= 10 and boss` takes the first three tokens as a comparison
// and moves to 3, skips "and", then adds boss as a search word.
DataTableFilter::DataTableFilter(std::string_view text) {
    using Kind = FilterToken::Kind;
    std::vector<FilterToken> tokens = filterTokens(text);
    for (std::size_t i = 0; i < tokens.size();) {
        const FilterToken& token = tokens[i];
        // Tested before the "and" rule, so `and == 5` compares a column named "and".
        if (token.kind != Kind::operation && i + 1 < tokens.size() && tokens[i + 1].kind == Kind::operation) {
            Operation operation = tokens[i + 1].operation;
            if (i + 2 >= tokens.size() || tokens[i + 2].kind == Kind::operation)
                throw DataTableError("Filter: '" + token.text + " " + std::string(EnumText<Operation>::name(operation)) +
                                     "' needs a value");
            terms.emplace_back(Compare{token.text, operation, tokens[i + 2].text});
            i += 3;
        } else if (token.kind == Kind::word && lowered(token.text) == "and") {
            ++i;
        } else if (token.kind != Kind::operation) {
            terms.emplace_back(Text{token.text});
            ++i;
        } else {
            // Reached by an operator at the start or right after a complete comparison, such as
            // the second one in `a == b == c`.
            throw DataTableError("Filter: '" + std::string(EnumText<Operation>::name(token.operation)) +
                                 "' needs a column before it");
        }
    }
}

void DataTableFilter::validate(const DataTable& table) const {
    for (const Term& term : terms)
        if (const auto* compare = std::get_if<Compare>(&term))
            if (compare->column != "id" && !table.column(compare->column))
                throw DataTableError("Filter: no column named " + compare->column);
}

bool DataTableFilter::matches(const DataTableRow& row, const DataTable& table) const {
    if (terms.empty()) return true;
    // Prepares the terms anew on each call; `indices` does so once for all rows.
    return FilterMatcher(*this, table)(row);
}

std::vector<int64_t> DataTableFilter::indices(const DataTable& table) const {
    std::vector<int64_t> positions;
    FilterMatcher matches(*this, table);
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        if (matches(table.rows[i])) positions.push_back(int64_t(i));
    return positions;
}

} // namespace quarn
