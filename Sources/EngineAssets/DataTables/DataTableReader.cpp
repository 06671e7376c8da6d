#include "EngineAssets/DataTables/DataTableReader.h"
#include "EngineAssets/DataTables/DataTableFilter.h"
#include "EngineAssets/DataTables/DataTableValues.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/UTF8.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace quarn {

std::shared_ptr<const DataTableReader> DataTableReader::make(DataTable table) {
    return std::make_shared<DataTableReader>(Token(), std::move(table));
}

DataTableReader::DataTableReader(Token, DataTable table) : table_(std::move(table)) {
    columnIndex_.reserve(table_.columns.size());
    defaults_.reserve(table_.columns.size());
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
        columnIndex_.try_emplace(utf8::canonicalKey(table_.columns[i].name), int64_t(i));
        defaults_.push_back(table_.columns[i].effectiveDefault());
    }
    rowIndex_.reserve(table_.rows.size());
    for (std::size_t i = 0; i < table_.rows.size(); ++i) rowIndex_.try_emplace(utf8::canonicalKey(table_.rows[i].id), int64_t(i));
}

std::optional<int64_t> DataTableReader::find(const Index& index, std::string_view key) {
    // ASCII is its own canonical key; only other texts are composed first.
    auto found = utf8::isASCII(key) ? index.find(key) : index.find(utf8::nfc(key));
    if (found == index.end()) return std::nullopt;
    return found->second;
}

const DataTableColumn* DataTableReader::column(std::string_view name, int64_t* position) const {
    std::optional<int64_t> found = find(columnIndex_, name);
    if (!found) return nullptr;
    if (position) *position = *found;
    return &table_.columns[std::size_t(*found)];
}

std::vector<std::string> DataTableReader::ids() const {
    std::vector<std::string> ids;
    ids.reserve(table_.rows.size());
    for (const DataTableRow& row : table_.rows) ids.push_back(row.id);
    return ids;
}

std::optional<DataTableRowView> DataTableReader::row(std::string_view id) const {
    std::optional<int64_t> found = find(rowIndex_, id);
    if (!found) return std::nullopt;
    return DataTableRowView(shared_from_this(), *found);
}

std::vector<DataTableRowView> DataTableReader::rows() const {
    std::vector<DataTableRowView> views;
    views.reserve(table_.rows.size());
    std::shared_ptr<const DataTableReader> self = shared_from_this();
    for (std::size_t i = 0; i < table_.rows.size(); ++i) views.push_back(DataTableRowView(self, int64_t(i)));
    return views;
}

std::vector<DataTableRowView> DataTableReader::rows(std::string_view where) const {
    DataTableFilter filter(where);
    filter.validate(table_);
    std::vector<DataTableRowView> views;
    std::shared_ptr<const DataTableReader> self = shared_from_this();
    for (int64_t position : filter.indices(table_)) views.push_back(DataTableRowView(self, position));
    return views;
}

const JSONValue* DataTableReader::usable(int64_t row, std::string_view name, DataTableColumnType type) const {
    int64_t position = 0;
    const DataTableColumn* c = column(name, &position);
    if (!c || c->type != type) return nullptr;
    const JSONValue* stored = table_.rows[std::size_t(row)].cell(c->name);
    if (stored && !DataTableValues::problem(*stored, *c)) return stored;
    return &defaults_[std::size_t(position)];
}

const JSONValue* DataTableReader::usableCell(std::string_view row, std::string_view column,
                                            DataTableColumnType& type) const {
    std::optional<int64_t> found = find(rowIndex_, row);
    if (!found) return nullptr;
    const DataTableColumn* c = this->column(column);
    if (!c) return nullptr;
    type = c->type;
    return usable(*found, column, c->type);
}

std::optional<JSONValue> DataTableReader::cell(int64_t row, std::string_view column, DataTableColumnType type) const {
    const JSONValue* value = usable(row, column, type);
    if (!value) return std::nullopt;
    return *value;
}

// MARK: Row views

const std::string& DataTableRowView::id() const { return reader_->table_.rows[std::size_t(index_)].id; }

std::optional<double> DataTableRowView::number(std::string_view column) const {
    const JSONValue* value = reader_->usable(index_, column, DataTableColumnType::number);
    return value ? DataTableValues::number(*value) : std::nullopt;
}

std::optional<int64_t> DataTableRowView::int_(std::string_view column) const {
    std::optional<double> value = number(column);
    return value ? roundToInt64(*value) : std::nullopt;
}

std::optional<float> DataTableRowView::float_(std::string_view column) const {
    std::optional<double> value = number(column);
    if (!value) return std::nullopt;
    // Narrowing a double beyond the float range is undefined; say what it is.
    if (*value > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (*value < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    return float(*value);
}

std::optional<bool> DataTableRowView::bool_(std::string_view column) const {
    const JSONValue* value = reader_->usable(index_, column, DataTableColumnType::bool_);
    return value ? DataTableValues::boolean(*value) : std::nullopt;
}

std::optional<std::string> DataTableRowView::stringOf(std::string_view column, DataTableColumnType type) const {
    const JSONValue* value = reader_->usable(index_, column, type);
    return value ? DataTableValues::string(*value) : std::nullopt;
}

std::optional<std::string> DataTableRowView::string(std::string_view column) const {
    return stringOf(column, DataTableColumnType::text);
}

std::optional<std::string> DataTableRowView::choice(std::string_view column) const {
    return stringOf(column, DataTableColumnType::choice);
}

std::optional<std::string> DataTableRowView::assetPath(std::string_view column) const {
    return stringOf(column, DataTableColumnType::asset);
}

std::optional<std::string> DataTableRowView::referenceID(std::string_view column) const {
    return stringOf(column, DataTableColumnType::row);
}

std::optional<vec4> DataTableRowView::color(std::string_view column) const {
    const JSONValue* value = reader_->usable(index_, column, DataTableColumnType::color);
    return value ? DataTableValues::color(*value) : std::nullopt;
}

std::optional<DataTableRowView> DataTableRowView::reference(std::string_view column) const {
    const DataTableColumn* c = reader_->column(column);
    // References into another table are the caller's to follow.
    if (!c || !c->table.empty()) return std::nullopt;
    const JSONValue* value = reader_->usable(index_, column, DataTableColumnType::row);
    const std::string* id = value ? value->asString() : nullptr;
    if (!id || id->empty()) return std::nullopt;
    return reader_->row(*id);
}

std::optional<std::string> DataTableRowView::text(std::string_view column) const {
    const DataTableColumn* c = reader_->column(column);
    if (!c) return std::nullopt;
    const JSONValue* value = reader_->usable(index_, column, c->type);
    return DataTableValues::text(*value, c->type);
}

} // namespace quarn
