// A ".table" file is outside input: one of a million cells must load, sort
// and export in time in proportion to its size and in memory bounded per
// cell.
#include "EngineAssets/DataTables/DataTable.h"
#include "EngineAssets/DataTables/DataTableCSV.h"
#include "Support/ProportionalCost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <malloc.h>
#include <string>

using namespace quarn;

namespace table_scale_test {

constexpr int columnCount = 100;

/// Rows of `columnCount` cells: numbers, short texts and bools in turn, the
/// texts sharing long leads so sorting compares past them.
std::string tableFile(int rows) {
    DataTable table;
    for (int c = 0; c < columnCount; ++c) {
        DataTableColumnType type = c % 3 == 0 ? DataTableColumnType::number
                                   : c % 3 == 1 ? DataTableColumnType::text
                                                : DataTableColumnType::bool_;
        table.columns.push_back({.name = "c" + std::to_string(c), .type = type});
    }
    uint64_t seed = 5;
    table.rows.reserve(std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        DataTableRow row{"row " + std::to_string(r), {}};
        row.values.reserve(columnCount);
        for (const DataTableColumn& column : table.columns) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const uint32_t random = uint32_t(seed >> 33);
            if (column.type == DataTableColumnType::number) row.values[column.name] = int64_t(random % 100000);
            else if (column.type == DataTableColumnType::text) row.values[column.name] = "shared lead " + std::to_string(random % 5000);
            else row.values[column.name] = random % 2 == 0;
        }
        table.rows.push_back(std::move(row));
    }
    return table.fileData();
}

/// The processor seconds to read the file, sort it by a number and by a
/// text column and export it as CSV.
double loadSortExportSeconds(const std::string& file, int rows) {
    const double start = test::processSeconds();
    DataTable table = DataTable::fromFileData(file);
    std::vector<int64_t> byNumber = table.sortedIndices("c0", true);
    std::vector<int64_t> byText = table.sortedIndices("c1", false);
    std::string csv = DataTableCSV::exportText(table);
    const double seconds = test::processSeconds() - start;
    EXPECT_EQ(table.rows.size(), std::size_t(rows));
    EXPECT_EQ(byNumber.size(), std::size_t(rows));
    EXPECT_EQ(byText.size(), std::size_t(rows));
    EXPECT_GT(csv.size(), std::size_t(rows) * columnCount);
    return seconds;
}

/// A line of "/proc/self/status" in bytes ("VmRSS", "VmHWM").
int64_t statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
    return -1;
}

} // namespace table_scale_test

using namespace table_scale_test;

TEST(DataTableScale, AMillionCellsLoadSortAndExportInProportion) {
    const std::string small = tableFile(1000), large = tableFile(10000);
    // Sorting alone grows by n log n: 13.3 over ten times the rows; the
    // rest is linear.
    const double bound = 16;
    const test::ProportionalCost cost = test::proportionalCost(
        2, bound, [&] { return loadSortExportSeconds(small, 1000); }, [&] { return loadSortExportSeconds(large, 10000); });
    RecordProperty("small_ms", int(cost.small * 1000));
    RecordProperty("large_ms", int(cost.large * 1000));
    EXPECT_LT(cost.ratio(), bound) << "100,000 cells in " << cost.small << " s, 1,000,000 in " << cost.large << " s";
}

TEST(DataTableScale, AMillionCellsStayWithinAFewHundredBytesEach) {
    const std::string file = tableFile(10000);
    // Free blocks go back first, so growth is what the work holds at once;
    // then the peak so far is forgotten: earlier work set it.
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const int64_t before = statusBytes("VmRSS");
    ASSERT_GT(before, 0);
    ASSERT_LT(statusBytes("VmHWM") - before, int64_t(16) << 20) << "the peak was not reset";
    {
        DataTable table = DataTable::fromFileData(file);
        std::vector<int64_t> order = table.sortedIndices("c1", true);
        std::string csv = DataTableCSV::exportText(table);
        ASSERT_EQ(order.size(), 10000u);
    }
    const int64_t peak = statusBytes("VmHWM");
    ASSERT_GT(peak, 0);
    const double perCell = double(peak - before) / 1e6;
    RecordProperty("peak_bytes_per_cell", int(perCell));
    // The parsed file, the cells moved out of it, the sort keys and the CSV
    // text at once come to about 160 bytes a cell. Under the address
    // sanitizer every heap text gains a red zone and freed blocks stay in
    // quarantine, so the tree's texts stay resident too: about twice that.
    // A store that grew per cell beyond a few small blocks would pass 600.
    EXPECT_LT(perCell, 600) << "peak resident growth " << (peak - before) << " bytes for a million cells";
}
