/*
 * Turns a batch of table changes into a new table, and converts such batches to and from JSON.
 * fromJSON parses bytes into a tree and decodes it into an edit, which DataTable::applying then
 * plays out step by step on a copy of the table. An error thrown midway discards that copy, so the
 * source table never holds half an edit. setCells instead changes its table in place, so it makes
 * its check before the first write. Both pass new cell values through coerced, so text meant for a
 * number, bool or color column is stored parsed.
 */
#include "EngineAssets/DataTables/DataTableEdit.h"
#include "EngineAssets/DataTables/DataTableFreeIDs.h"
#include "EngineAssets/DataTables/DataTableRawValue.h"
#include "EngineAssets/DataTables/DataTableValues.h"

#include "EngineCore/Text/UTF8.h"


namespace quarn {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

// Compares by canonical equivalence, so an accented letter written as one scalar matches the same
// letter written as a base letter plus a combining mark.
bool listed(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (utf8::canonicallyEqual(n, name)) return true;
    return false;
}

} // namespace

// A part that is unset leaves no key, and decode reads a missing key back as unset.
void DataTableEdit::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(renameColumns, "renameColumns");
    c.encodeIfPresent(columns, "columns");
    c.encodeIfPresent(removeColumns, "removeColumns");
    c.encodeIfPresent(removeRows, "removeRows");
    c.encodeIfPresent(addRows, "addRows");
    c.encodeIfPresent(updateRows, "updateRows");
}

DataTableEdit DataTableEdit::decode(Decoder& decoder) {
    auto c = decoder.container();
    DataTableEdit edit;
    edit.renameColumns = c.decodeIfPresent<std::map<std::string, std::string>>("renameColumns");
    edit.columns = c.decodeIfPresent<std::vector<DataTableColumn>>("columns");
    edit.removeColumns = c.decodeIfPresent<std::vector<std::string>>("removeColumns");
    edit.removeRows = c.decodeIfPresent<std::vector<std::string>>("removeRows");
    edit.addRows = c.decodeIfPresent<std::vector<DataTableRow>>("addRows");
    // An explicit null counts as absent and leaves updateRows unset.
    if (c.contains("updateRows") && !c.decodeNil("updateRows")) {
        auto inner = c.nestedContainer("updateRows");
        std::map<std::string, JSONValue> updates;
        for (const CodingKey& key : inner.allKeys()) {
            auto valueDecoder = inner.superDecoder(key);
            // Fresh for each key; emplace builds the map's own value before this goes out of
            // scope.
            std::optional<JSONValue> storage;
            updates.emplace(key.stringValue, rawValue(*valueDecoder, storage));
        }
        edit.updateRows = std::move(updates);
    }
    return edit;
}

DataTableEdit DataTableEdit::fromJSON(std::string_view bytes) {
    JSONValue tree = JSONValueParser::parse(bytes, {.entityReferences = false, .nonFiniteStrings = false});
    return tree.decode<DataTableEdit>();
}

// A null column, a value that isn't a string, or a column of another type gives the value back
// unchanged. The parse result is dereferenced unchecked, which relies on parse yielding a value
// for these three types when its last argument is false.
JSONValue DataTable::coerced(const JSONValue& value, const DataTableColumn* column) {
    if (column && value.isString() &&
        (column->type == DataTableColumnType::number || column->type == DataTableColumnType::bool_ ||
         column->type == DataTableColumnType::color))
        return *DataTableValues::parse(*value.asString(), *column, false);
    return value;
}

// Each step sees the result of the ones before it. After renaming "a" to "b", an entry "a" in
// columns adds a new column instead of replacing the old one, and added or updated cells are
// coerced by the final column types.
DataTable DataTable::applying(const DataTableEdit& edit) const {
    DataTable t = *this;

    // Renames run one at a time: with "a" to "c" and "b" to "a", "a" is free by the time "b" needs
    // it, but swapping "a" and "b" throws at the first rename.
    if (edit.renameColumns) {
        // std::map keeps the old names in byte order, the order of scalars.
        for (const auto& [old, fresh] : *edit.renameColumns) {
            DataTableColumn* it = t.column(old);
            if (!it) throw DataTableError("No column named " + old);
            // A new spelling canonically equal to the old name would find the column itself, so it
            // doesn't count as taken.
            bool taken = !utf8::canonicallyEqual(fresh, old) && t.column(fresh);
            if (taken || fresh.empty() || isReservedColumnName(fresh))
                throw DataTableError("Can't rename '" + old + "' to '" + fresh + "': that name is taken or reserved");
            // Cells are found by exact bytes, so the column's stored spelling is needed, and it
            // must be copied before the name is overwritten.
            std::string from = it->name;
            it->name = fresh;
            for (DataTableRow& row : t.rows) {
                auto cell = row.values.find(from);
                if (cell == row.values.end()) {
                    // A stray cell already under the new name would otherwise show up as this
                    // column's value.
                    row.values.erase(fresh);
                } else {
                    // Moved out first, because the erase destroys the cell; the insert then puts
                    // it at the new name's sorted place.
                    JSONValue moved = std::move(cell->second);
                    row.values.erase(cell);
                    row.values[fresh] = std::move(moved);
                }
            }
        }
    }

    if (edit.columns) {
        for (const DataTableColumn& column : *edit.columns) {
            if (column.name.empty() || isReservedColumnName(column.name))
                throw DataTableError("'" + column.name + "' isn't a usable column name (empty or reserved)");
            // Replaces the whole definition but leaves the rows' cells alone, even when the type
            // changes.
            if (DataTableColumn* existing = t.column(column.name)) *existing = column;
            else t.columns.push_back(column);
        }
    }

    if (edit.removeColumns && !edit.removeColumns->empty()) {
        // Names are all checked before anything is removed, so the error lists every missing one
        // and a name given twice does no harm.
        std::vector<std::string> missing;
        for (const std::string& name : *edit.removeColumns)
            if (!t.column(name)) missing.push_back(name);
        if (!missing.empty()) throw DataTableError("No column named " + joined(missing));
        std::erase_if(t.columns, [&](const DataTableColumn& c) { return listed(*edit.removeColumns, c.name); });
        for (DataTableRow& row : t.rows)
            erase_if(row.values, [&](const auto& cell) { return listed(*edit.removeColumns, cell.first); });
    }

    if (edit.removeRows && !edit.removeRows->empty()) {
        std::vector<std::string> missing;
        for (const std::string& id : *edit.removeRows)
            if (!t.rowIndex(id)) missing.push_back(id);
        if (!missing.empty()) throw DataTableError("No row with id " + joined(missing));
        // Removes every row with a listed id, duplicates included.
        std::erase_if(t.rows, [&](const DataTableRow& r) { return listed(*edit.removeRows, r.id); });
    }

    if (edit.addRows) {
        // Built after the removals, so it starts from the ids of the remaining rows.
        DataTableFreeIDs freeIDs(t.rows);
        for (const DataTableRow& added : *edit.addRows) {
            DataTableRow row{freeIDs.claim(added.id), {}};
            for (const auto& [key, value] : added.values) row.values.emplace(key, coerced(value, t.column(key)));
            t.rows.push_back(std::move(row));
        }
    }

    if (edit.updateRows) {
        // Ids are looked up as they stand at that moment: once "a" has become "c", a later entry
        // can rename "b" to "a".
        for (const auto& [id, change] : *edit.updateRows) {
            auto index = t.rowIndex(id);
            if (!index) throw DataTableError("No row with id " + id);
            const JSONObject* cells = change.asObject();
            if (!cells) throw DataTableError("updateRows[" + id + "] must be an object of cells");
            DataTableRow& row = t.rows[std::size_t(*index)];
            for (const JSONMember& entry : *cells) {
                if (entry.key == "id") {
                    const std::string* fresh = entry.value.asString();
                    if (!fresh || fresh->empty()) throw DataTableError("A row id must be non-empty text");
                    if (!utf8::canonicallyEqual(*fresh, id) && t.rowIndex(*fresh))
                        throw DataTableError("A row already has the id " + *fresh);
                    row.id = *fresh;
                } else if (entry.value.isNull()) {
                    // Null clears the cell rather than storing a null.
                    row.values.erase(entry.key);
                } else {
                    row.values[entry.key] = coerced(entry.value, t.column(entry.key));
                }
            }
        }
    }
    return t;
}

// No value erases the cell, while a value that is JSON null is stored as a null cell.
void DataTable::setCells(std::string_view columnName, const std::optional<JSONValue>& value,
                         const std::optional<std::set<std::string>>& rowIDs) {
    const DataTableColumn* target = column(columnName);
    if (!target) throw DataTableError("No column named " + std::string(columnName));
    std::optional<JSONValue> stored;
    if (value) stored = coerced(*value, target);
    std::string name = target->name;
    for (DataTableRow& row : rows) {
        // Ids match byte for byte here, and an id that no row has is ignored.
        if (rowIDs && !rowIDs->count(row.id)) continue;
        if (stored) row.values[name] = *stored;
        else row.values.erase(name);
    }
}

} // namespace quarn
