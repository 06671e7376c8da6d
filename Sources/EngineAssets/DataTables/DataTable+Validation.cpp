/*
 * Checks a data table and lists what is wrong with it as issues, each naming a row, a column or
 * both where it can. Columns are checked first, then the rows in order, so the issues follow the
 * table's layout. Names and ids are compared in canonical form, so two spellings of the same
 * Unicode text count as one. Nothing is changed and no finding stops the pass.
 */
#include "EngineAssets/DataTables/DataTableIssue.h"
#include "EngineAssets/DataTables/DataTableValues.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

// With both places set this reads "row 'a', column 'b': message"; with neither, just the message.
std::string DataTableIssue::description() const {
    std::string parts;
    if (row) parts = "row '" + *row + "'";
    if (column) parts += (row ? ", " : "") + std::string("column '") + *column + "'";
    return parts.empty() ? message : parts + ": " + message;
}

void DataTableIssue::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(row, "row");
    c.encodeIfPresent(column, "column");
    c.encode(message, "message");
}

DataTableIssue DataTableIssue::decode(Decoder& decoder) {
    auto c = decoder.container();
    return {c.decodeIfPresent<std::string>("row"), c.decodeIfPresent<std::string>("column"),
            c.decode<std::string>("message")};
}

// Either callback may be empty: asset cells, or links to other tables, then go without an
// existence check. Links within this table are still checked.
std::vector<DataTableIssue> DataTable::validate(
    const std::function<bool(const std::string&)>& assetExists,
    const std::function<std::optional<DataTable>(const std::string&)>& table) const {
    std::vector<DataTableIssue> issues;
    auto columnIssue = [&](const std::string& name, std::string message) {
        issues.push_back({std::nullopt, name, std::move(message)});
    };

    // Holds pointers into columns, which stay valid because nothing here modifies the table.
    std::vector<const std::string*> named;
    for (const DataTableColumn& c : columns) {
        if (utf8::trimmingHorizontalWhiteSpace(c.name).empty()) {
            issues.push_back({std::nullopt, std::nullopt, "a column has no name"});
        } else if (reservedColumnNames().count(c.name)) {
            columnIssue(c.name, "'" + c.name + "' is reserved for the row id");
        } else {
            bool repeated = false;
            for (const std::string* earlier : named)
                if (utf8::canonicallyEqual(*earlier, c.name)) repeated = true;
            // A repeated name is not added to the list, so three columns of one name give two
            // issues, both measured against the first.
            if (repeated) columnIssue(c.name, "two columns are named '" + c.name + "'; the first is used");
            else named.push_back(&c.name);
        }
        if (c.type == DataTableColumnType::choice) {
            if (c.options.empty()) columnIssue(c.name, "an enum column needs options");
            bool duplicate = false;
            // Stops at the first match, so a column gets at most one duplicate issue however many
            // options repeat.
            for (std::size_t i = 0; i < c.options.size() && !duplicate; ++i)
                for (std::size_t j = 0; j < i && !duplicate; ++j)
                    duplicate = utf8::canonicallyEqual(c.options[i], c.options[j]);
            if (duplicate) columnIssue(c.name, "duplicate options");
        }
        if (c.min && c.max && *c.min > *c.max)
            columnIssue(c.name, "min " + shortestDoubleText(*c.min) + " is above max " + shortestDoubleText(*c.max));
        if (c.defaultValue)
            if (auto message = DataTableValues::problem(*c.defaultValue, c)) columnIssue(c.name, "default value: " + *message);
    }

    using IDSet = std::unordered_set<std::string>;
    auto idsOf = [](const DataTable& t) {
        IDSet ids;
        for (const DataTableRow& r : t.rows) ids.insert(utf8::canonicalKey(r.id));
        return ids;
    };
    // Each other table is asked for once, absent answers included.
    std::map<std::string, std::optional<IDSet>> looked;
    // Call only when table is set, since it is invoked without a check. The returned reference
    // survives later lookups because a std::map does not move its entries on insertion.
    auto otherIDs = [&](const std::string& name) -> const std::optional<IDSet>& {
        auto it = looked.find(name);
        if (it == looked.end()) {
            std::optional<IDSet> ids;
            if (auto other = table(name)) ids = idsOf(*other);
            it = looked.emplace(name, std::move(ids)).first;
        }
        return it->second;
    };
    // Collected before the row loop so that a cell can link to a row further down.
    IDSet ownIDs = idsOf(*this);
    IDSet columnNames;
    for (const DataTableColumn& c : columns) columnNames.insert(utf8::canonicalKey(c.name));

    std::unordered_map<std::string, int> idCounts;
    for (const DataTableRow& r : rows) {
        // A blank id is reported here and never counted, so several blank rows are not also called
        // duplicates.
        if (utf8::trimmingHorizontalWhiteSpace(r.id).empty()) {
            // Testing for exactly 2 reports a repeated id once, at its second row, even when it
            // occurs five times.
            issues.push_back({r.id, std::nullopt, "a row has no id"});
        } else if (++idCounts[utf8::canonicalKey(r.id)] == 2) {
            issues.push_back({r.id, std::nullopt, "duplicate row id; lookups find the first"});
        }
        // Finds cells left without a column, which the loop over the columns below would never
        // reach.
        for (const auto& [key, cellValue] : r.values)
            if (!columnNames.count(utf8::canonicalKey(key))) issues.push_back({r.id, key, "no such column"});
        for (const DataTableColumn& c : columns) {
            const JSONValue* cellValue = r.cell(c.name);
            // An absent cell is not an issue.
            if (!cellValue) continue;
            if (auto message = DataTableValues::problem(*cellValue, c)) {
                issues.push_back({r.id, c.name, *message});
                // A cell that already failed its column's check gets no link check, so it yields
                // one issue rather than two.
                continue;
            }
            const std::string* v = cellValue->asString();
            // Empty text counts as no link and is not looked up.
            if (!v || v->empty()) continue;
            if (c.type == DataTableColumnType::row) {
                // An empty table name means the link points into this same table.
                if (c.table.empty()) {
                    if (!ownIDs.count(utf8::canonicalKey(*v))) issues.push_back({r.id, c.name, "no row '" + *v + "'"});
                } else if (table) {
                    const std::optional<IDSet>& other = otherIDs(c.table);
                    // The table is asked for once, but the issue is repeated for each cell that
                    // links to it, so every affected row is named.
                    if (!other) issues.push_back({r.id, c.name, "no table '" + c.table + "'"});
                    else if (!other->count(utf8::canonicalKey(*v)))
                        issues.push_back({r.id, c.name, "no row '" + *v + "' in " + c.table});
                }
            } else if (c.type == DataTableColumnType::asset && assetExists && !assetExists(*v)) {
                issues.push_back({r.id, c.name, "no asset '" + *v + "'"});
            }
        }
    }
    return issues;
}

} // namespace quarn
