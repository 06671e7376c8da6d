#pragma once
#include <cstdint>
#include <functional>
#include <span>

namespace duskmere {

/// One cell of a map's grid: the column (x, growing to the right in the
/// grid's text) and the row (y, growing downward).
struct Tile {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Tile&) const = default;
};

/// The tile a list of integers from a data or save file names: its first
/// two elements, column then row; further elements are ignored. A list with
/// fewer than two elements, or whose column or row lies outside the signed
/// 32-bit range, is malformed: throws DataError ("Tile [7] needs a column
/// and a row", "Tile [1, 4294967296] lies outside the 32-bit range").
Tile tile(std::span<const int64_t> list);

} // namespace duskmere

template <>
struct std::hash<duskmere::Tile> {
    size_t operator()(const duskmere::Tile& t) const noexcept {
        return std::hash<uint64_t>()(uint64_t(uint32_t(t.x)) << 32 | uint32_t(t.y));
    }
};
