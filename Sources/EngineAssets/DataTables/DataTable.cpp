#include "EngineAssets/DataTables/DataTable.h"
#include "EngineAssets/DataTables/DataTableFreeIDs.h"
#include "EngineAssets/DataTables/DataTableRawValue.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

constexpr std::array<std::string_view, 7> columnTypeNames{"number", "text", "bool", "color", "enum", "asset", "row"};

// The next free "base N" for a base that is taken.
template <class Taken>
std::string firstFree(std::string base, Taken&& taken) {
    if (!taken(base)) return base;
    for (uint64_t counter = 2;; ++counter) {
        std::string candidate = base + " " + std::to_string(counter);
        if (!taken(candidate)) return candidate;
    }
}

} // namespace

std::string_view EnumText<DataTableColumnType>::name(DataTableColumnType type) {
    return columnTypeNames[std::size_t(type)];
}

// MARK: Coding

void DataTableColumn::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    c.encodeIfPresent(defaultValue, "default");
    if (!options.empty()) c.encode(options, "options");
    if (!table.empty()) c.encode(table, "table");
    c.encodeIfPresent(min, "min");
    c.encodeIfPresent(max, "max");
}

DataTableColumn DataTableColumn::decode(Decoder& decoder) {
    auto c = decoder.container();
    DataTableColumn column;
    column.name = c.decodeIfPresent<std::string>("name").value_or("");
    column.type = c.decodeIfPresent<DataTableColumnType>("type").value_or(DataTableColumnType::text);
    // Read as it stands: a wrong value is a default that does not fit.
    if (c.contains("default")) {
        auto inner = c.superDecoder("default");
        std::optional<JSONValue> storage;
        const JSONValue& value = rawValue(*inner, storage);
        if (!value.isNull()) column.defaultValue = value;
    }
    column.options = c.decodeIfPresent<std::vector<std::string>>("options").value_or(std::vector<std::string>{});
    column.table = c.decodeIfPresent<std::string>("table").value_or("");
    column.min = c.decodeIfPresent<double>("min");
    column.max = c.decodeIfPresent<double>("max");
    return column;
}

const JSONValue* DataTableRow::cell(std::string_view column) const {
    if (auto it = values.find(column); it != values.end()) return &it->second;
    // Only a text outside ASCII can be canonically equal to a different one.
    bool ascii = utf8::isASCII(column);
    if (ascii && !values.hasNonASCIINames()) return nullptr;
    for (const auto& [key, value] : values)
        if (!(ascii && utf8::isASCII(key)) && utf8::canonicallyEqual(key, column)) return &value;
    return nullptr;
}

void DataTableRow::encode(Encoder& encoder) const {
    auto c = encoder.container();
    for (const auto& [key, value] : values)
        if (key != "id") c.encode(value, key);
    c.encode(id, "id");
}

DataTableRow DataTableRow::decode(Decoder& decoder) {
    // The cells are taken as the file holds them: "$entity" objects stay
    // objects, so no cell can fail the document.
    std::optional<JSONValue> storage;
    const JSONObject* object = rawValue(decoder, storage).asObject();
    if (!object) throw DecodingError::typeMismatch("DataTableRow", decoder.codingPath(), "a row is an object");
    DataTableRow row;
    for (const JSONMember& member : *object) {
        if (member.key == "id") {
            if (const std::string* id = member.value.asString()) row.id = *id;
        } else if (!member.value.isNull()) {
            row.values.emplace_hint(row.values.end(), member.key, member.value);
        }
    }
    return row;
}

void DataTable::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(columns, "columns");
    c.encode(rows, "rows");
}

DataTable DataTable::decode(Decoder& decoder) {
    auto c = decoder.container();
    DataTable table;
    table.columns = c.decodeIfPresent<std::vector<DataTableColumn>>("columns").value_or(std::vector<DataTableColumn>{});
    table.rows = c.decodeIfPresent<std::vector<DataTableRow>>("rows").value_or(std::vector<DataTableRow>{});
    return table;
}

std::string DataTable::fileData() const { return AssetJSON::encode(*this); }

DataTable DataTable::fromFileData(std::string_view bytes) {
    // Text that reads "inf" or "nan" stays text; "min" and "max" still take
    // those strings as numbers through the coding layer.
    JSONValue tree = JSONValueParser::parse(bytes, {.entityReferences = false, .nonFiniteStrings = false});
    // The cells are moved out of the tree rather than copied through the
    // coding layer; anything but an array of row objects takes that layer,
    // which names the fault.
    JSONObject* document = tree.asObject();
    JSONValue* rowList = document ? document->find("rows") : nullptr;
    JSONArray* rows = rowList ? rowList->asArray() : nullptr;
    if (!rows || !std::all_of(std::as_const(*rows).begin(), std::as_const(*rows).end(),
                              [](const JSONValue& row) { return row.isObject(); }))
        return AssetJSON::decode<DataTable>(tree);
    std::vector<DataTableRow> decoded(rows->size());
    for (std::size_t r = 0; r < rows->size(); ++r) {
        DataTableRow& row = decoded[r];
        JSONValue& source = (*rows)[r];
        JSONObject& object = *source.asObject();
        row.values.reserve(object.size());
        // The object's members are sorted with each key once, as the cells are.
        for (JSONMember& member : object) {
            if (std::string_view(member.key) == "id") {
                if (std::string* id = member.value.asString()) row.id = std::move(*id);
            } else if (!member.value.isNull()) {
                row.values.appendSorted(std::move(member.key), std::move(member.value));
            }
        }
        // Emptied while its members are still in cache, not in a second
        // pass over the whole tree.
        source = JSONValue();
    }
    document->erase("rows");
    DataTable table = AssetJSON::decode<DataTable>(tree);
    table.rows = std::move(decoded);
    return table;
}

// MARK: Lookups

const std::set<std::string>& DataTable::reservedColumnNames() {
    static const std::set<std::string> names{"id"};
    return names;
}

bool DataTable::isReservedColumnName(std::string_view name) {
    for (const std::string& reserved : reservedColumnNames())
        if (utf8::canonicallyEqual(reserved, name)) return true;
    return false;
}

DataTable DataTable::starter() {
    DataTable table;
    table.columns.push_back({.name = "name", .type = DataTableColumnType::text});
    return table;
}

const DataTableColumn* DataTable::column(std::string_view name) const {
    for (const DataTableColumn& c : columns)
        if (utf8::canonicallyEqual(c.name, name)) return &c;
    return nullptr;
}

DataTableColumn* DataTable::column(std::string_view name) {
    return const_cast<DataTableColumn*>(std::as_const(*this).column(name));
}

std::optional<int64_t> DataTable::rowIndex(std::string_view id) const {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (utf8::canonicallyEqual(rows[i].id, id)) return int64_t(i);
    return std::nullopt;
}

const DataTableRow* DataTable::row(std::string_view id) const {
    auto index = rowIndex(id);
    return index ? &rows[std::size_t(*index)] : nullptr;
}

std::string DataTable::uniqueRowID(std::string_view base) const {
    return firstFree(base.empty() ? std::string("row") : std::string(base),
                     [&](const std::string& text) { return rowIndex(text).has_value(); });
}

std::string DataTable::uniqueColumnName(std::string_view base) const {
    return firstFree(base.empty() ? std::string("column") : std::string(base), [&](const std::string& text) {
        return column(text) != nullptr || isReservedColumnName(text);
    });
}

DataTableFreeIDs::DataTableFreeIDs(const std::vector<DataTableRow>& rows) {
    taken_.reserve(rows.size());
    for (const DataTableRow& row : rows) taken_.insert(utf8::canonicalKey(row.id));
}

std::string DataTableFreeIDs::claim(std::string id) {
    std::string base = id.empty() ? std::string("row") : std::move(id);
    // One look in the set: a free id is taken by the same insert.
    const auto [taken, fresh] = taken_.insert(utf8::canonicalKey(base));
    if (fresh) return base;
    std::string unique = base;
    {
        uint64_t& counter = nextCounter_.try_emplace(*taken, 2).first->second;
        do unique = base + " " + std::to_string(counter++);
        while (taken_.count(utf8::canonicalKey(unique)));
    }
    taken_.insert(utf8::canonicalKey(unique));
    return unique;
}

} // namespace quarn
