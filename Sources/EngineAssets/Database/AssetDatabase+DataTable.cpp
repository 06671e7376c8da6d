/*
 * Serves data tables through two caches, one of readers and one of single cells, and creates,
 * rewrites and checks tables. A cell lookup tries the cell cache, then asks for the table's
 * reader, which is parsed on first request and kept. Cached cells hold pointers obtained from a
 * reader, so `dropTableReader` has to discard both together. Checking a table bypasses the caches
 * and parses afresh.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/DataTables/DataTableImporter.h"
#include "EngineAssets/DataTables/DataTableIssue.h"
#include "EngineAssets/DataTables/DataTableReader.h"
#include "EngineAssets/DataTables/DataTableValues.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

namespace {
// Returned by reference where no table is found, so it has to outlive the call.
const std::shared_ptr<const DataTableReader> noReader;
} // namespace

const std::shared_ptr<const DataTableReader>& AssetDatabase::dataTable(const AssetID& id) {
    assertMainThread("AssetDatabase::dataTable");
    // Entries leave as their revision moves on or their record goes, so one
    // found here is current: scripts ask for the same table every frame.
    if (lastTableReader_ && lastTableReader_->first == id) return lastTableReader_->second.reader;
    if (auto cached = tableReaders_.find(id); cached != tableReaders_.end()) {
        lastTableReader_ = &*cached;
        return cached->second.reader;
    }
    const AssetRecord* r = record(id);
    if (!r || r->importer != DataTableImporter::importerName) return noReader;
    int64_t current = 0;
    if (!pack_) {
        // Loading is what moves the revision on after the source changed;
        // an asset in memory is what `asset` would answer at once.
        if (!loaded_.contains(id)) asset(id);
        // Read after the load above, which may have moved it on; with a pack it stays 0.
        current = revision(id);
    }
    std::shared_ptr<const DataTableReader> reader;
    if (std::optional<DataTable> table = dataTableContents(id)) reader = DataTableReader::make(std::move(*table));
    // A table that cannot be read is kept too, as a null reader, so repeated requests do not parse
    // it again until the entry is dropped.
    lastTableReader_ = &*tableReaders_.insert_or_assign(id, TableReaderEntry{current, std::move(reader)}).first;
    return lastTableReader_->second.reader;
}

const std::shared_ptr<const DataTableReader>& AssetDatabase::dataTable(std::string_view path) {
    assertMainThread("AssetDatabase::dataTable");
    std::optional<AssetID> id = idForPath(withoutAssetsFolder(path));
    return id ? dataTable(*id) : noReader;
}

// Null when the table or a usable cell is missing. Such misses are not kept, so the next call
// looks again.
const AssetDatabase::TableCellEntry* AssetDatabase::tableCellEntry(const AssetID& id, std::string_view row,
                                                                   std::string_view column) {
    assertMainThread("AssetDatabase::tableCell");
    // No revision is checked on a hit; that works because dropping a reader empties this map.
    if (auto cached = tableCells_.find(TableCellProbe{id, row, column}); cached != tableCells_.end())
        return &cached->second;
    std::shared_ptr<const DataTableReader> reader = dataTable(id);
    if (!reader) return nullptr;
    TableCellEntry entry;
    entry.value = reader->usableCell(row, column, entry.type);
    if (!entry.value) return nullptr;
    if (entry.type == DataTableColumnType::number) entry.number = DataTableValues::number(*entry.value);
    // Other texts may name the same cell in many spellings; they are found
    // afresh each time rather than kept.
    if (!utf8::isASCII(row) || !utf8::isASCII(column)) {
        // One shared slot: the returned pointer describes this cell only until the next non-ASCII
        // lookup overwrites it, so callers take what they need at once.
        lastTableCell_ = entry;
        return &lastTableCell_;
    }
    return &tableCells_.emplace(TableCellKey{id, std::string(row), std::string(column)}, entry).first->second;
}

const JSONValue* AssetDatabase::tableCell(const AssetID& id, std::string_view row, std::string_view column,
                                          DataTableColumnType type) {
    const TableCellEntry* entry = tableCellEntry(id, row, column);
    // Nothing is converted between types: a number cell asked for as another type gives null.
    return entry && entry->type == type ? entry->value : nullptr;
}

std::optional<double> AssetDatabase::tableNumber(const AssetID& id, std::string_view row, std::string_view column) {
    const TableCellEntry* entry = tableCellEntry(id, row, column);
    return entry && entry->type == DataTableColumnType::number ? entry->number : std::nullopt;
}

void AssetDatabase::dropTableReader(const AssetID& id) {
    // Without a reader entry no cell of this table was kept, since cells are cached only after
    // their reader. Otherwise the cells of all tables go, and are found again on demand.
    if (tableReaders_.erase(id)) {
        lastTableReader_ = nullptr;
        tableCells_.clear();
    }
}

std::optional<DataTable> AssetDatabase::dataTableContents(const AssetID& id) const {
    assertMainThread("AssetDatabase::dataTableContents");
    const AssetRecord* r = record(id);
    if (!r || r->importer != DataTableImporter::importerName) return std::nullopt;
    try {
        PackBytes bytes = fileData(id);
        return DataTable::fromFileData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

AssetID AssetDatabase::createDataTable(const DataTable& table, std::string_view path) {
    return createAuthored(table, path);
}

std::vector<std::string> AssetDatabase::writeDataTable(const DataTable& table, const AssetID& id) {
    return writeAuthored(table, id, DataTableImporter::importerName);
}

std::vector<DataTableIssue> AssetDatabase::dataTableIssues(const AssetID& id) const {
    std::optional<DataTable> table = dataTableContents(id);
    // A table that cannot be read gives an empty list, the same answer as one without issues.
    return table ? dataTableIssues(*table) : std::vector<DataTableIssue>{};
}

std::vector<DataTableIssue> AssetDatabase::dataTableIssues(const DataTable& table) const {
    // A cell may name an asset by reference or by path; empty text names none.
    auto exists = [this](const std::string& text) { return assetIDForTableValue(text).has_value(); };
    auto otherTable = [this](const std::string& path) -> std::optional<DataTable> {
        assertMainThread("AssetDatabase::dataTableIssues");
        std::optional<AssetID> id = idForPath(withoutAssetsFolder(path));
        return id ? dataTableContents(*id) : std::nullopt;
    };
    return table.validate(exists, otherTable);
}

} // namespace quarn
