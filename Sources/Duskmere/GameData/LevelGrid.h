#pragma once
#include "Duskmere/GameData/Tile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace duskmere {

/// One map's grid of square tiles, one character per tile, from the text
/// file "levels/<map>.txt", parsed and checked.
///
/// Invariant: `width` and `height` are at least 1 and `cells` holds exactly
/// `width` × `height` characters, row by row from the top, each row from the
/// left: the tile in column x of row y is `cells[y * width + x]`. Every cell
/// is a character of `legend`.
struct LevelGrid {
    /// The characters a grid may hold, each its own tile kind (letters are
    /// case-sensitive).
    static constexpr std::string_view legend = "#,._~*|ToPNCSDAXOkpHrvswagUW0123456789";

    std::string name;
    int64_t width = 0;
    int64_t height = 0;
    std::vector<char> cells;

    /// Parses the text, counting user-perceived characters (grapheme
    /// clusters), not bytes. Rows end at line feeds; a carriage return that
    /// ends a row is dropped, so CR LF files read like LF files; empty rows
    /// at the end are dropped. The first fault in reading order throws
    /// DataError, a row's length before its characters:
    /// "<name>.txt is empty" (no rows, or an empty first row),
    /// "<name>.txt row <y> has <n> columns; expected <width>",
    /// "<name>.txt (<x>,<y>): unknown tile '<character>'".
    /// The text must be valid UTF-8 (the loader checks it first).
    LevelGrid(std::string name, std::string_view text);

    /// Every tile holding the character, in reading order (rows from the
    /// top, each from the left); empty when it does not occur.
    std::vector<Tile> find(char character) const;

    /// The character at a tile inside the grid.
    char at(Tile tile) const { return cells[std::size_t(tile.y) * std::size_t(width) + std::size_t(tile.x)]; }
    bool contains(Tile tile) const { return tile.x >= 0 && tile.y >= 0 && tile.x < width && tile.y < height; }

    bool operator==(const LevelGrid&) const = default;
};

} // namespace duskmere
