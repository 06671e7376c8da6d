#include "EngineAssets/DataTables/DataTableCSV.h"
#include "EngineAssets/DataTables/DataTableFreeIDs.h"
#include "EngineAssets/DataTables/DataTableValues.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <unordered_map>

namespace quarn {

namespace {

constexpr std::array<std::string_view, 3> modeNames{"replace", "merge", "append"};

} // namespace

std::string_view EnumText<DataTableCSV::Mode>::name(DataTableCSV::Mode mode) { return modeNames[std::size_t(mode)]; }

namespace DataTableCSV {

std::vector<std::vector<std::string>> parse(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    // One record a line is the usual case; growing the list costs more.
    records.reserve(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, inQuotes = false, content = false;
    std::size_t i = 0;
    // A byte-order mark as the very first scalar is skipped.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    auto endField = [&] {
        record.push_back(std::move(field));
        field.clear();
        quoted = false;
    };
    // Bytes that end no field and open no quote go in as one run.
    auto appendPlainRun = [&] {
        std::size_t run = i;
        while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80 && text[run] != ',' &&
               text[run] != '"' && text[run] != '\r' && text[run] != '\n')
            ++run;
        field.append(text.substr(i, run - i));
        i = run;
    };
    // Every delimiter is ASCII, so the bytes of other scalars pass through
    // unchanged (malformed ones as U+FFFD).
    while (i < text.size()) {
        char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t start = i;
            char32_t scalar = utf8::decode(text, i);
            if (scalar == 0xFFFD && text.substr(start, i - start) != "\xEF\xBF\xBD") utf8::append(field, scalar);
            else field.append(text.substr(start, i - start));
            content = true;
            continue;
        }
        ++i;
        if (inQuotes) {
            if (c == '"') {
                if (i < text.size() && text[i] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
                appendPlainRun();
            }
            continue;
        }
        if (c == ',') {
            endField();
            content = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
            if (content) {
                endField();
                records.push_back(std::move(record));
                // The next record most likely has as many fields: room for
                // them at once, not grown field by field.
                record.clear();
                record.reserve(records.back().size());
            }
            field.clear();
            quoted = false;
            content = false;
        } else if (c == '"' && field.empty() && !quoted) {
            quoted = inQuotes = content = true;
        } else {
            field += c;
            appendPlainRun();
            content = true;
        }
    }
    if (inQuotes) throw DataTableError("CSV: a quoted field is never closed");
    if (content) {
        endField();
        records.push_back(std::move(record));
    }
    return records;
}

std::string escape(std::string_view field) {
    bool needs = field.find_first_of(",\"\n\r") != std::string_view::npos ||
                 (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!needs) return std::string(field);
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string exportText(const DataTable& table) {
    std::string out = "id";
    for (const DataTableColumn& column : table.columns) out += "," + escape(column.name);
    out += '\n';
    for (const DataTableRow& row : table.rows) {
        out += escape(row.id);
        for (const DataTableColumn& column : table.columns) {
            out += ',';
            if (const JSONValue* cell = row.cell(column.name)) out += escape(DataTableValues::text(*cell, column.type));
        }
        out += '\n';
    }
    return out;
}

} // namespace DataTableCSV

namespace {

// The type a created column takes from its non-empty fields.
DataTableColumnType inferredType(const std::vector<std::vector<std::string>>& records, std::size_t position) {
    bool any = false, numbers = true, bools = true;
    for (std::size_t r = 1; r < records.size(); ++r) {
        if (position >= records[r].size() || records[r][position].empty()) continue;
        const std::string& field = records[r][position];
        any = true;
        if (numbers && !parsePOSIXDouble(utf8::trimmingHorizontalWhiteSpace(field))) numbers = false;
        if (bools) {
            std::string lower = utf8::lowercased(field);
            if (lower != "true" && lower != "false") bools = false;
        }
    }
    if (!any) return DataTableColumnType::text;
    if (numbers) return DataTableColumnType::number;
    if (bools) return DataTableColumnType::bool_;
    return DataTableColumnType::text;
}

// Whether a field's cell is its own text unchanged, so the field can be
// moved into the cell instead of parsed.
bool keptAsItIs(const std::string& field, DataTableColumnType type) {
    switch (type) {
    case DataTableColumnType::text: return true;
    case DataTableColumnType::choice:
    case DataTableColumnType::asset:
    case DataTableColumnType::row: return utf8::trimmingHorizontalWhiteSpace(field).size() == field.size();
    default: return false;
    }
}

} // namespace

DataTable::CSVImport DataTable::importingCSV(std::string_view csv, DataTableCSV::Mode mode, bool createColumns) const {
    std::vector<std::vector<std::string>> records = DataTableCSV::parse(csv);
    if (records.empty()) throw DataTableError("CSV: no header line");
    CSVImport result;
    DataTable& out = result.table;
    DataTableCSVReport& report = result.report;
    out.columns = columns;

    std::vector<std::string> header;
    for (const std::string& field : records[0]) header.emplace_back(utf8::trimmingHorizontalWhiteSpace(field));
    std::size_t idPosition = 0;
    bool foundID = false;
    for (std::size_t i = 0; i < header.size() && !foundID; ++i)
        if (utf8::lowercased(header[i]) == "id") idPosition = i, foundID = true;
    if (!foundID)
        report.warnings.push_back("no 'id' header; using the first column '" + header[0] + "' as the row id");

    // The first column of each canonical name and of each lower-cased one,
    // so a header of many fields finds its columns in linear time.
    std::unordered_map<std::string, std::size_t> exactColumn, lowerColumn;
    const auto index = [&](std::size_t c) {
        exactColumn.try_emplace(utf8::canonicalKey(out.columns[c].name), c);
        lowerColumn.try_emplace(utf8::canonicalKey(utf8::lowercased(out.columns[c].name)), c);
    };
    for (std::size_t c = 0; c < out.columns.size(); ++c) index(c);

    // The column index of each header position, or none. When two positions
    // find one column, the rightmost gives the cell: later writes win.
    std::vector<std::optional<std::size_t>> target(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i == idPosition) continue;
        const std::string& name = header[i];
        if (name.empty()) {
            report.skippedColumns.push_back("(column " + std::to_string(i + 1) + ")");
            continue;
        }
        if (auto it = exactColumn.find(utf8::canonicalKey(name)); it != exactColumn.end()) {
            target[i] = it->second;
        } else if (auto lower = lowerColumn.find(utf8::canonicalKey(utf8::lowercased(name)));
                   lower != lowerColumn.end()) {
            target[i] = lower->second;
        }
        if (!target[i] && createColumns && !isReservedColumnName(name)) {
            out.columns.push_back({.name = name, .type = inferredType(records, i)});
            report.createdColumns.push_back(name);
            target[i] = out.columns.size() - 1;
            index(*target[i]);
        }
        if (!target[i]) report.skippedColumns.push_back(name);
    }

    // The header positions that give cells, in the order of their column
    // names (the cells' own order), left to right within one name.
    std::vector<std::size_t> byName;
    for (std::size_t i = 0; i < header.size(); ++i)
        if (target[i]) byName.push_back(i);
    std::stable_sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
        return out.columns[*target[a]].name < out.columns[*target[b]].name;
    });
    // Where the run of each one's name begins, and whether the name is plain
    // ASCII: the rows' cells are then appended in order without comparing
    // names again.
    std::vector<std::size_t> nameRun(byName.size());
    std::vector<uint8_t> asciiName(byName.size());
    for (std::size_t k = 0; k < byName.size(); ++k) {
        const std::string& name = out.columns[*target[byName[k]]].name;
        nameRun[k] = k > 0 && out.columns[*target[byName[k - 1]]].name == name ? nameRun[k - 1] : k;
        asciiName[k] = utf8::isASCII(name);
    }

    if (mode != DataTableCSV::Mode::replace) out.rows = rows;
    out.rows.reserve(out.rows.size() + records.size() - 1);
    // For merges: the first position of each id of the result, kept as rows join.
    const bool merging = mode == DataTableCSV::Mode::merge;
    std::unordered_map<std::string, std::size_t> firstRow;
    if (merging)
        for (std::size_t r = 0; r < out.rows.size(); ++r) firstRow.emplace(utf8::canonicalKey(out.rows[r].id), r);
    DataTableFreeIDs freeIDs(out.rows);

    for (std::size_t n = 1; n < records.size(); ++n) {
        std::vector<std::string>& record = records[n];
        std::string id =
            idPosition < record.size() ? std::string(utf8::trimmingHorizontalWhiteSpace(record[idPosition])) : "";
        DataTableCells cells;
        cells.reserve(byName.size());
        // The run the last cell came from: a later field of that name
        // replaces it.
        std::size_t lastRun = byName.size();
        for (std::size_t k = 0; k < byName.size(); ++k) {
            const std::size_t i = byName[k];
            if (i >= record.size() || record[i].empty()) continue;
            const DataTableColumn& column = out.columns[*target[i]];
            JSONValue value = keptAsItIs(record[i], column.type) ? JSONValue(std::move(record[i]))
                                                                 : *DataTableValues::parse(record[i], column, false);
            if (nameRun[k] == lastRun) {
                cells.back().second = std::move(value);
            } else {
                cells.appendSorted(column.name, asciiName[k] != 0, std::move(value));
                lastRun = nameRun[k];
            }
        }
        std::string line = std::to_string(n + 1);
        if (record.size() != header.size())
            report.warnings.push_back("line " + line + ": " + std::to_string(record.size()) +
                                      " fields, the header has " + std::to_string(header.size()));
        if (merging && !id.empty()) {
            if (auto it = firstRow.find(utf8::canonicalKey(id)); it != firstRow.end()) {
                DataTableRow& existing = out.rows[it->second];
                for (auto& [key, value] : cells) existing.values[key] = std::move(value);
                ++report.updated;
                continue;
            }
        }
        if (id.empty()) report.warnings.push_back("line " + line + ": no id; named automatically");
        std::string unique = freeIDs.claim(std::move(id));
        if (merging) firstRow.emplace(utf8::canonicalKey(unique), out.rows.size());
        out.rows.push_back({std::move(unique), std::move(cells)});
        ++report.added;
    }
    return result;
}

} // namespace quarn
