#include "Duskmere/GameData/LevelGrid.h"

#include "Duskmere/GameData/DataError.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>

namespace duskmere {

namespace {

// Whether each byte of the row is a character of its own: in ASCII only a
// carriage return before a line feed joins another byte, and rows hold no
// line feeds.
bool bytesAreCharacters(std::string_view row) { return quarn::utf8::isASCII(row); }

bool inLegend(std::string_view character) {
    return character.size() == 1 && LevelGrid::legend.find(character.front()) != std::string_view::npos;
}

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

    std::size_t columns = characterCount(rows.front());
    // Bounded by the text, since a long first row says nothing of the rest.
    cells.reserve(std::min(columns * rows.size(), text.size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::string_view row = rows[y];
        auto unknown = [&](std::size_t x, std::string_view character) {
            return DataError(this->name + ".txt (" + std::to_string(x) + "," + std::to_string(y) + "): unknown tile '" +
                             std::string(character) + "'");
        };
        if (bytesAreCharacters(row)) {
            if (row.size() != columns)
                throw DataError(this->name + ".txt row " + std::to_string(y) + " has " + std::to_string(row.size()) +
                                " columns; expected " + std::to_string(columns));
            for (std::size_t x = 0; x < row.size(); ++x) {
                if (!inLegend(row.substr(x, 1))) throw unknown(x, row.substr(x, 1));
                cells.push_back(row[x]);
            }
            continue;
        }
        std::vector<std::string_view> characters = quarn::utf8::graphemeClusters(row);
        if (characters.size() != columns)
            throw DataError(this->name + ".txt row " + std::to_string(y) + " has " + std::to_string(characters.size()) +
                            " columns; expected " + std::to_string(columns));
        for (std::size_t x = 0; x < characters.size(); ++x) {
            if (!inLegend(characters[x])) throw unknown(x, characters[x]);
            cells.push_back(characters[x].front());
        }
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
