/*
 * Matches an author's word to a leaf look and supplies each look's title, card size and alpha
 * cutoff. Words are reduced to lower-case letters before comparison, first against the raw names
 * and then against the alias table.
 */
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"

#include "EngineMeshBuild/Looks/LookWords.h"

#include <utility>

namespace quarn {

namespace {

// `name` indexes this array by enum value, so its order must follow the enumerators exactly.
constexpr std::array<std::string_view, 8> leafRawValues = {"broadleaf", "oakLeaves",   "mapleLeaves", "pineNeedles",
                                                           "fern",      "grassBlades", "flowers",     "ivy"};

using F = MeshBuildLeafLook;
// Aliases are compared as they stand, unlike raw names, so an entry must be lower-case letters
// only; one with a capital, space or digit could never match.
constexpr std::pair<std::string_view, F> leafAliases[] = {
    {"leaves", F::broadleaf},       {"leaf", F::broadleaf},          {"leafy", F::broadleaf},
    {"broadleaves", F::broadleaf},  {"foliage", F::broadleaf},       {"oak", F::oakLeaves},
    {"oakleaf", F::oakLeaves},      {"maple", F::mapleLeaves},       {"mapleleaf", F::mapleLeaves},
    {"pine", F::pineNeedles},       {"needles", F::pineNeedles},     {"pineneedle", F::pineNeedles},
    {"conifer", F::pineNeedles},    {"spruce", F::pineNeedles},      {"fir", F::pineNeedles},
    {"evergreen", F::pineNeedles},  {"ferns", F::fern},              {"frond", F::fern},
    {"fernfrond", F::fern},         {"fronds", F::fern},             {"grassblade", F::grassBlades},
    {"blades", F::grassBlades},     {"tallgrass", F::grassBlades},   {"grasstuft", F::grassBlades},
    {"grasstufts", F::grassBlades}, {"flower", F::flowers},          {"wildflowers", F::flowers},
    {"wildflower", F::flowers},     {"blossoms", F::flowers},        {"vine", F::ivy},
    {"vines", F::ivy},              {"ivyleaves", F::ivy},
};

} // namespace

std::string_view EnumText<MeshBuildLeafLook>::name(MeshBuildLeafLook value) {
    return leafRawValues[std::size_t(value)];
}

namespace meshbuild {

// Both sides of the raw-name comparison are reduced, so "Oak Leaves" becomes "oakleaves" and meets
// the reduced "oakLeaves". Text without letters reduces to an empty string, which equals no entry.
std::optional<MeshBuildLeafLook> leafLookNamed(std::string_view text) {
    const std::string letters = lookWordLetters(text);
    for (MeshBuildLeafLook look : EnumText<MeshBuildLeafLook>::allCases)
        if (lookWordLetters(EnumText<MeshBuildLeafLook>::name(look)) == letters) return look;
    for (const auto& [word, look] : leafAliases)
        if (word == letters) return look;
    return std::nullopt;
}

const std::string& leafLookNameList() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::string list = joinedLookNames(leafRawValues);
    return list;
}

bool isUpright(MeshBuildLeafLook look) { return look == F::fern || look == F::grassBlades || look == F::flowers; }

std::string title(MeshBuildLeafLook look) {
    switch (look) {
    case F::broadleaf: return "Broadleaf";
    case F::oakLeaves: return "Oak leaves";
    case F::mapleLeaves: return "Maple leaves";
    case F::pineNeedles: return "Pine needles";
    case F::fern: return "Fern";
    case F::grassBlades: return "Grass blades";
    case F::flowers: return "Flowers";
    case F::ivy: return "Ivy";
    }
    // Reached only by a value outside the enumerators; `defaultCardSize` ends in the same way with
    // broadleaf's figure.
    return "Broadleaf";
}

float defaultCardSize(MeshBuildLeafLook look) {
    switch (look) {
    case F::broadleaf: return 0.45f;
    case F::oakLeaves: return 0.5f;
    case F::mapleLeaves: return 0.55f;
    case F::pineNeedles: return 0.45f;
    case F::fern: return 0.6f;
    case F::grassBlades:
    case F::flowers:
    case F::ivy: return 0.35f;
    }
    return 0.45f;
}

float alphaCutoff(MeshBuildLeafLook look) { return look == F::pineNeedles || look == F::grassBlades ? 0.35f : 0.42f; }

} // namespace meshbuild
} // namespace quarn
