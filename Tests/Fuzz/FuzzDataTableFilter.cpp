// Filter texts come from designers and scripts: any bytes must parse or fail
// with the filter's own error, and whatever parses must validate (or fail
// so) and match every row of a small table of every column type, in a
// reader too.
#include "EngineAssets/DataTables/DataTableFilter.h"
#include "EngineAssets/DataTables/DataTableReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const std::shared_ptr<const quarn::DataTableReader>& fixture() {
    using namespace quarn;
    using T = DataTableColumnType;
    static const std::shared_ptr<const DataTableReader> reader = [] {
        DataTable table;
        table.columns = {
            {.name = "hp", .type = T::number, .defaultValue = JSONValue(10), .min = 0, .max = 100},
            {.name = "name"},
            {.name = "alive", .type = T::bool_},
            {.name = "tint", .type = T::color},
            {.name = "kind", .type = T::choice, .options = {"melee", "ranged"}},
            {.name = "model", .type = T::asset},
            {.name = "leader", .type = T::row},
            {.name = "hit points", .type = T::number},
            {.name = "\u00e9p\u00e9e"},
        };
        table.rows = {
            {"Goblin", {{"hp", 5}, {"name", "IRON SWORD"}, {"alive", true}, {"tint", JSONArray{1, 0, 0}}}},
            {"05", {{"hp", 2.5}, {"tint", "#00ff00"}, {"kind", "giant"}, {"leader", "Goblin"}}},
            {"troll", {{"hp", "lots"}, {"hit points", 1e300}, {"\u00e9p\u00e9e", "Gro\u00dfes \u0421\u0422\u0410\u041b\u042c"}}},
            {"", {{"name", JSONArray{1, "a"}}, {"model", JSONObject{{"x", 1}}}}},
        };
        return DataTableReader::make(std::move(table));
    }();
    return reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const DataTable& table = fixture()->table();
    try {
        DataTableFilter filter(text);
        for (const DataTableRow& row : table.rows) (void)filter.matches(row, table);
        (void)filter.indices(table);
        filter.validate(table);
    } catch (const DataTableError&) {
    }
    try {
        for (const DataTableRowView& row : fixture()->rows(text)) (void)row.text("name");
    } catch (const DataTableError&) {
    }
    return 0;
}
