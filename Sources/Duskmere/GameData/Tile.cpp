/*
 * Turns a list of 64-bit integers into a Tile, or throws a DataError that quotes the start of the
 * list.
 */
#include "Duskmere/GameData/Tile.h"

#include "Duskmere/GameData/DataError.h"

#include <limits>
#include <string>

namespace duskmere {

namespace {

// The list as the message shows it: at most its first three elements.
std::string listText(std::span<const int64_t> list) {
    std::string text = "[";
    // [1, 2, 3, 4] becomes "[1, 2, 3, ...]", so a long list cannot swell the message.
    for (std::size_t i = 0; i < list.size() && i < 3; ++i) text += (i ? ", " : "") + std::to_string(list[i]);
    if (list.size() > 3) text += ", ...";
    return text + "]";
}

// Must run before the narrowing casts: 4294967296 cast to int32_t would become 0, a valid-looking
// column.
bool fits32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

} // namespace

Tile tile(std::span<const int64_t> list) {
    // The length test comes first because the next line indexes both elements.
    if (list.size() < 2) throw DataError("Tile " + listText(list) + " needs a column and a row");
    if (!fits32(list[0]) || !fits32(list[1])) throw DataError("Tile " + listText(list) + " lies outside the 32-bit range");
    return Tile{int32_t(list[0]), int32_t(list[1])};
}

} // namespace duskmere
