#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace duskmere {

/// The player's progress, one save slot ("duskmere_save.json").
///
/// Decoding reads "version" first, as a required integer, and throws
/// `SaveStore::Incompatible` for any version but 1 before it looks at any
/// other key; every other key is optional, and a missing key or null takes
/// the value `SaveData()` gives. A value of the wrong type, or a number that
/// is not finite, fails the whole decode (`quarn::DecodingError`). Keys are
/// the fields' names in snake case, except `chargesLit`, stored under
/// "checkpoints_lit". Encoding writes every field but the five optional
/// ones, which are written only when present (absent and empty stay apart);
/// a play time that is not finite cannot be written (`quarn::EncodingError`).
///
/// A tile key is the map name, ":", the tile's column and ",", its row.
struct SaveData {
    /// Only 1 is read.
    int64_t version = 1;
    double playTimeS = 0;
    /// The map where play resumes.
    std::string map = "hub";
    /// The last lit shrine as [column, row]; none when no shrine was lit.
    std::optional<std::vector<int64_t>> checkpoint;
    int64_t maxHearts = 3;
    /// Shards held (the currency).
    int64_t shards = 0;
    int64_t deaths = 0;
    /// Whether the vine charm is owned.
    bool hasGrapple = false;
    std::vector<std::string> relics;
    /// Tile keys of the heart vessels taken.
    std::vector<std::string> heartVesselsTaken;
    std::vector<std::string> upgrades;
    /// Tile keys of the doors opened.
    std::vector<std::string> doorsOpen;
    std::vector<std::string> arenasCleared;
    /// Ids of the Lumen lines already said.
    std::vector<std::string> lumenLinesSeen;
    /// Per map name, the map screen's revealed flags as bit-set text
    /// (`SaveStore::encodeBits`).
    std::map<std::string, std::string> mapRevealed;
    bool bossDefeated = false;
    std::optional<std::vector<std::string>> visitedMaps;
    /// Shards collected over the whole game.
    std::optional<int64_t> shardsCollected;
    /// Tile keys of the shrines lit (key "checkpoints_lit").
    std::optional<std::vector<std::string>> chargesLit;
    /// Ids of the one-time pickups taken.
    std::optional<std::vector<std::string>> pickupsTaken;

    void encode(quarn::Encoder& encoder) const;
    static SaveData decode(quarn::Decoder& decoder);
    bool operator==(const SaveData&) const = default;
};

} // namespace duskmere
