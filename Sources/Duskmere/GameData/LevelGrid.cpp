#include "Duskmere/GameData/LevelGrid.h"

#include "Duskmere/GameData/DataError.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <array>

namespace duskmere {

namespace {

// Legend membership by byte (1 or 0); every byte beyond ASCII is outside it.
constexpr std::array<uint8_t, 256> legendBytes = [] {
    std::array<uint8_t, 256> table{};
    for (char c : LevelGrid::legend) table[static_cast<unsigned char>(c)] = 1;
    return table;
}();

bool inLegend(std::string_view character) {
    return character.size() == 1 && legendBytes[static_cast<unsigned char>(character.front())];
}

// Whether every byte of the row is in the legend; eight at a time without
// branches, since this is nearly all of the parsing.
bool onlyLegendBytes(std::string_view row) {
    const auto* p = reinterpret_cast<const unsigned char*>(row.data());
    const std::size_t n = row.size();
    unsigned all = 1;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        all &= legendBytes[p[i]] & legendBytes[p[i + 1]] & legendBytes[p[i + 2]] & legendBytes[p[i + 3]] &
               legendBytes[p[i + 4]] & legendBytes[p[i + 5]] & legendBytes[p[i + 6]] & legendBytes[p[i + 7]];
    for (; i < n; ++i) all &= legendBytes[p[i]];
    return all != 0;
}

// Whether each byte of the row is a character of its own: in ASCII only a
// carriage return before a line feed joins another byte, and rows hold no
// line feeds.
bool bytesAreCharacters(std::string_view row) { return quarn::utf8::isASCII(row); }

std::size_t characterCount(std::string_view row) {
    return bytesAreCharacters(row) ? row.size() : quarn::utf8::graphemeCount(row);
}

} // namespace

LevelGrid::LevelGrid(std::string name, std::string_view text) : name(std::move(name)) {
    std::vector<std::string_view> rows;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        std::string_view row = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (row.ends_with('\r')) row.remove_suffix(1);
        rows.push_back(row);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    if (rows.empty() || rows.front().empty()) throw DataError(this->name + ".txt is empty");

    const std::size_t columns = characterCount(rows.front());
    // Bounded by the text, since a long first row says nothing of the rest.
    cells.reserve(std::min(columns * rows.size(), text.size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::string_view row = rows[y];
        // The common row: as wide as the first and of legend bytes only (so
        // ASCII, a byte a character).
        if (row.size() == columns && onlyLegendBytes(row)) {
            cells.insert(cells.end(), row.begin(), row.end());
            continue;
        }
        std::vector<std::string_view> characters;
        if (bytesAreCharacters(row)) {
            for (std::size_t x = 0; x < row.size(); ++x) characters.push_back(row.substr(x, 1));
        } else {
            characters = quarn::utf8::graphemeClusters(row);
        }
        if (characters.size() != columns)
            throw DataError(this->name + ".txt row " + std::to_string(y) + " has " + std::to_string(characters.size()) +
                            " columns; expected " + std::to_string(columns));
        for (std::size_t x = 0; x < characters.size(); ++x)
            if (!inLegend(characters[x]))
                throw DataError(this->name + ".txt (" + std::to_string(x) + "," + std::to_string(y) +
                                "): unknown tile '" + std::string(characters[x]) + "'");
    }
    width = int64_t(columns);
    height = int64_t(rows.size());
}

std::vector<Tile> LevelGrid::find(char character) const {
    std::vector<Tile> tiles;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            if (cells[std::size_t(y * width + x)] == character) tiles.push_back(Tile{int32_t(x), int32_t(y)});
    return tiles;
}

} // namespace duskmere
