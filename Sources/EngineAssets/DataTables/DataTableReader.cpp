/*
 * Gives keyed, typed read access to a table: columns are found by hashed name, rows by hashed id.
 * The constructor takes the table over, then builds both indexes, the column defaults and a hint
 * of where each column's cell sits in a row. A row view holds the shared reader and a row
 * position; its cell accessors find the column, then read the stored cell or, when that is absent
 * or doesn't fit, the default. An accessor meant for another column type gives nothing instead of
 * converting.
 */
#include "EngineAssets/DataTables/DataTableReader.h"
#include "EngineAssets/DataTables/DataTableFilter.h"
#include "EngineAssets/DataTables/DataTableValues.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace quarn {

namespace {

constexpr uint64_t hashFactor = 0x9FB21C651E98DF25ULL;

// The factor is odd, so the multiplication maps no two values to one; the shift then brings high
// bits down, which a multiplication alone can't do.
uint64_t mixed(uint64_t h, uint64_t word) {
    h = (h ^ word) * hashFactor;
    return h ^ (h >> 29);
}

// Keys are short names and ids: eight bytes at a time, the last eight
// overlapping the ones before. Every byte read is or-ed into `seen`, so a
// caller learns in the same pass whether the key is ASCII.
[[gnu::always_inline]] inline uint64_t keyHash(std::string_view key, uint64_t& seen) {
    const char* p = key.data();
    std::size_t n = key.size();
    // The length goes into the start value because short keys are padded with zero bytes: "a" and
    // "a" plus a zero byte give the same word but differ in length.
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t(n) * 0xC2B2AE3D27D4EB4FULL);
    uint64_t word = 0;
    if (n >= 8) {
        // Leaves 1 to 8 bytes, and the load after it ends at the key's last byte. For 11 bytes it
        // reads bytes 0 to 7, then 3 to 10.
        for (; n > 8; p += 8, n -= 8) {
            std::memcpy(&word, p, 8);
            seen |= word;
            h = mixed(h, word);
        }
        std::memcpy(&word, p + n - 8, 8);
    } else {
        // Byte by byte, since an eight-byte load would read past a short key.
        for (std::size_t i = 0; i < n; ++i) word |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    seen |= word;
    h = mixed(h, word) * 0xD6E8FEB86659FD93ULL;
    // The low bits choose the slot and the high 32 become the tag, so the high half is folded into
    // the low one.
    return h ^ (h >> 32);
}

[[gnu::always_inline]] inline uint64_t keyHash(std::string_view key) {
    uint64_t seen = 0;
    return keyHash(key, seen);
}

// The top bit of each of eight bytes. ASCII bytes have it clear, so a non-zero `seen & highBits`
// means that the key has a non-ASCII byte.
constexpr uint64_t highBits = 0x8080808080808080ULL;

// Equality of short texts without a call into the C library.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
    std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    uint64_t x = 0, y = 0;
    if (n >= 8) {
        // The same overlapping last load as in keyHash, so no byte past either text is read.
        for (; n > 8; p += 8, q += 8, n -= 8) {
            std::memcpy(&x, p, 8);
            std::memcpy(&y, q, 8);
            if (x != y) return false;
        }
        std::memcpy(&x, p + n - 8, 8);
        std::memcpy(&y, q + n - 8, 8);
        return x == y;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

} // namespace

// The capacity stays a power of two, which `mask_` relies on. For 6 keys 8 slots do (24 against
// 24); for 8 keys it doubles to 16. The table never shrinks.
void DataTableReader::Index::reserve(std::size_t count) {
    keys_.reserve(count);
    // At most three slots in four taken, so probe runs stay short.
    std::size_t capacity = 8;
    while (capacity * 3 < count * 4) capacity *= 2;
    if (capacity <= slots_.size()) return;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    mask_ = capacity - 1;
    // A slot's position is one more than the key's place in `keys_`, so 0 marks a free slot. Slots
    // keep only the hash's upper half, so the hash is worked out again.
    for (const Slot& slot : old)
        if (slot.position) place(slot, keyHash(keys_[slot.position - 1]));
}

// Doesn't look for an equal key, so the caller must know that it isn't in the slots yet. At least
// one slot must be free or the probe doesn't end.
void DataTableReader::Index::place(Slot slot, uint64_t hash) {
    std::size_t at = std::size_t(hash) & mask_;
    while (slots_[at].position) at = (at + 1) & mask_;
    slots_[at] = slot;
}

void DataTableReader::Index::add(std::string_view text) {
    // Growing before the insert keeps a quarter of the slots free, which ends each probe run. An
    // index without slots gets 16 here; the 13th key then asks for room for 24 and gets 32.
    if ((keys_.size() + 1) * 4 > slots_.size() * 3) reserve(std::max<std::size_t>(keys_.size() * 2, 8));
    std::string_view key = text;
    if (!utf8::isASCII(text)) key = composed_.emplace_back(utf8::canonicalKey(text));
    // Added even when the key is a duplicate, so that places in `keys_` stay equal to column or
    // row positions. The duplicate gets no slot, and `find` gives the first one.
    keys_.push_back(key);
    uint64_t hash = keyHash(key);
    // Comparing tags first spares most reads of the key's text on a collision.
    const uint32_t tag = uint32_t(hash >> 32);
    std::size_t at = std::size_t(hash) & mask_;
    for (; slots_[at].position; at = (at + 1) & mask_)
        if (slots_[at].tag == tag && sameText(keys_[slots_[at].position - 1], key)) return;
    slots_[at] = {tag, uint32_t(keys_.size())};
}

int64_t DataTableReader::Index::find(std::string_view key) const {
    // Without slots there is no free one to stop the probe at.
    if (slots_.empty()) return -1;
    uint64_t seen = 0;
    uint64_t hash = keyHash(key, seen);
    // ASCII is its own canonical key; only other texts are composed first.
    std::string composed;
    if (seen & highBits) {
        composed = utf8::nfc(key);
        key = composed;
        hash = keyHash(key);
    }
    const uint32_t tag = uint32_t(hash >> 32);
    for (std::size_t at = std::size_t(hash) & mask_;; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (!slot.position) return -1;
        if (slot.tag == tag && sameText(keys_[slot.position - 1], key)) return int64_t(slot.position) - 1;
    }
}

// Row views are made with shared_from_this(), which needs a reader that a shared_ptr already owns.
std::shared_ptr<const DataTableReader> DataTableReader::make(DataTable table) {
    return std::make_shared<DataTableReader>(Token(), std::move(table));
}

// The table is moved in before the indexes are built, so the names and ids they are given are
// those of the member, not of the argument.
DataTableReader::DataTableReader(Token, DataTable table) : table_(std::move(table)) {
    columnIndex_.reserve(table_.columns.size());
    defaults_.reserve(table_.columns.size());
    cellHints_.reserve(table_.columns.size());
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
        const DataTableColumn& c = table_.columns[i];
        columnIndex_.add(c.name);
        defaults_.push_back(c.effectiveDefault());
        // The cell's place in the first row serves as a guess for the other rows. usableAt checks
        // the name there, so a wrong guess costs a lookup and not a wrong value.
        std::size_t hint = 0;
        if (!table_.rows.empty()) (void)table_.rows.front().values.find(c.name, hint);
        cellHints_.push_back(hint);
    }
    rowIndex_.reserve(table_.rows.size());
    for (const DataTableRow& row : table_.rows) rowIndex_.add(row.id);
}

// `position` is written only when the column is found.
const DataTableColumn* DataTableReader::column(std::string_view name, int64_t* position) const {
    int64_t found = columnIndex_.find(name);
    if (found < 0) return nullptr;
    if (position) *position = found;
    return &table_.columns[std::size_t(found)];
}

std::vector<std::string> DataTableReader::ids() const {
    std::vector<std::string> ids;
    ids.reserve(table_.rows.size());
    for (const DataTableRow& row : table_.rows) ids.push_back(row.id);
    return ids;
}

[[gnu::flatten]] std::optional<DataTableRowView> DataTableReader::row(std::string_view id) const {
    int64_t found = rowIndex_.find(id);
    if (found < 0) return std::nullopt;
    // The view shares ownership of the reader, so it stays usable after the caller lets go of its
    // own pointer.
    return DataTableRowView(shared_from_this(), found);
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
    // Matching would let an unknown column fail on each row and return an empty list; this makes
    // it an error instead.
    filter.validate(table_);
    std::vector<DataTableRowView> views;
    std::shared_ptr<const DataTableReader> self = shared_from_this();
    for (int64_t position : filter.indices(table_)) views.push_back(DataTableRowView(self, position));
    return views;
}

// Null means that the column is missing or has another type, not that the cell is empty; an empty
// cell gives the default.
const JSONValue* DataTableReader::usable(int64_t row, std::string_view name, DataTableColumnType type) const {
    int64_t position = 0;
    const DataTableColumn* c = column(name, &position);
    if (!c || c->type != type) return nullptr;
    return usableAt(row, position);
}

// Never null. Neither position is checked, so both must come from this reader. The pointer leads
// into the table or the defaults and is good as long as the reader lives.
const JSONValue* DataTableReader::usableAt(int64_t row, int64_t position) const {
    const DataTableColumn& c = table_.columns[std::size_t(position)];
    const DataTableRow& r = table_.rows[std::size_t(row)];
    std::size_t hint = cellHints_[std::size_t(position)];
    // The hint only ever finds the exact name, which `cell` would find first.
    const JSONValue* stored = nullptr;
    // The size check comes first because a row may hold fewer cells than the first one.
    if (hint < r.values.size() && sameText((r.values.begin() + std::ptrdiff_t(hint))->first, c.name))
        stored = &(r.values.begin() + std::ptrdiff_t(hint))->second;
    else
        stored = r.cell(c.name);
    if (stored && DataTableValues::fits(*stored, c)) return stored;
    return &defaults_[std::size_t(position)];
}

// `type` is written only when both the row and the column exist.
const JSONValue* DataTableReader::usableCell(std::string_view row, std::string_view column,
                                            DataTableColumnType& type) const {
    int64_t found = rowIndex_.find(row);
    if (found < 0) return nullptr;
    int64_t position = 0;
    const DataTableColumn* c = this->column(column, &position);
    if (!c) return nullptr;
    type = c->type;
    return usableAt(found, position);
}

std::optional<JSONValue> DataTableReader::cell(int64_t row, std::string_view column, DataTableColumnType type) const {
    const JSONValue* value = usable(row, column, type);
    if (!value) return std::nullopt;
    return *value;
}

// MARK: Row views

const std::string& DataTableRowView::id() const { return reader_->table_.rows[std::size_t(index_)].id; }

[[gnu::flatten]] std::optional<double> DataTableRowView::number(std::string_view column) const {
    const JSONValue* value = reader_->usable(index_, column, DataTableColumnType::number);
    return value ? DataTableValues::number(*value) : std::nullopt;
}

std::optional<int64_t> DataTableRowView::int_(std::string_view column) const {
    std::optional<double> value = number(column);
    // Goes through the double, so a fraction is rounded; an empty result of roundToInt64 is passed
    // on.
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

// Each caller names one column type, so `string` on a choice column gives nothing although the
// cell holds a string.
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
    int64_t position = 0;
    const DataTableColumn* c = reader_->column(column, &position);
    // References into another table are the caller's to follow.
    if (!c || !c->table.empty() || c->type != DataTableColumnType::row) return std::nullopt;
    const JSONValue* value = reader_->usableAt(index_, position);
    const std::string* id = value ? value->asString() : nullptr;
    // An empty id stands for no reference; an id that no row has gives nothing from `row` as well.
    if (!id || id->empty()) return std::nullopt;
    return reader_->row(*id);
}

// Takes a column of any type, so it skips the type test of `usable`. The pointer needs no check,
// as usableAt falls back to the default.
std::optional<std::string> DataTableRowView::text(std::string_view column) const {
    int64_t position = 0;
    const DataTableColumn* c = reader_->column(column, &position);
    if (!c) return std::nullopt;
    const JSONValue* value = reader_->usableAt(index_, position);
    return DataTableValues::text(*value, c->type);
}

} // namespace quarn
