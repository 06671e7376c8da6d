#pragma once
#include "Duskmere/GameData/DataDecoding.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace duskmere {

/// The game's maps ("levels/levels.json"): where a new game begins and, per
/// map, its music, arrival tile, exits and what stands on its tiles. Read
/// only, never written.
///
/// Keys may be written in snake case (arrive_at, boss_door, opens_when);
/// the names that key `maps` stay exactly as written. Required keys must be
/// present and not null; optional ones read none when absent or null. A tile
/// is a list of integers whose first two are the column and the row
/// (`tile()` reads them); the reading accepts any list of integers, and
/// checks nothing beyond the kinds of value: an exit `char_` of several
/// characters, a destination that names no map or an `OpensWhen` without
/// the field its type reads are left to the game.
struct LevelsFile {
    using TileList = std::vector<int64_t>;

    struct Start {
        /// The map a new game starts in.
        std::string map;
        TileList tile;
        static Start read(const data::Fields& fields);
        bool operator==(const Start&) const = default;
    };

    struct Exit {
        /// The grid character whose every cell leads through this exit (key
        /// "char"); one character.
        std::string char_;
        /// The destination map.
        std::string to;
        /// The tile of the destination map at which the player arrives.
        TileList arriveAt;
        static Exit read(const data::Fields& fields);
        bool operator==(const Exit&) const = default;
    };

    struct BossDoor {
        TileList tile;
        std::string to;
        TileList arriveAt;
        /// The relic ids the door requires.
        std::vector<std::string> requiresRelics;
        static BossDoor read(const data::Fields& fields);
        bool operator==(const BossDoor&) const = default;
    };

    struct NPC {
        TileList tile;
        std::string id;
        static NPC read(const data::Fields& fields);
        bool operator==(const NPC&) const = default;
    };

    struct Shop {
        TileList tile;
        static Shop read(const data::Fields& fields);
        bool operator==(const Shop&) const = default;
    };

    struct Relic {
        TileList tile;
        std::string id;
        static Relic read(const data::Fields& fields);
        bool operator==(const Relic&) const = default;
    };

    /// A rectangle of grid cells, bounds inclusive: the first two elements
    /// of each list are the first and last column (row).
    struct Rect {
        std::vector<int64_t> cols;
        std::vector<int64_t> rows;
        static Rect read(const data::Fields& fields);
        bool operator==(const Rect&) const = default;
    };

    /// What opens a door: "switches" and "switch_pair_timed" read
    /// `switches`, "plate_timed" reads `plate`, "room_clear" reads `rect`.
    struct OpensWhen {
        std::string type;
        std::optional<std::vector<TileList>> switches;
        std::optional<TileList> plate;
        std::optional<Rect> rect;
        static OpensWhen read(const data::Fields& fields);
        bool operator==(const OpensWhen&) const = default;
    };

    struct Door {
        TileList tile;
        OpensWhen opensWhen;
        static Door read(const data::Fields& fields);
        bool operator==(const Door&) const = default;
    };

    /// What clearing an arena gives: "reveal_pickup" reveals the pickup on
    /// `tile`, "shards" gives `amount` shards (none counts as 0).
    struct Reward {
        std::string type;
        std::optional<TileList> tile;
        std::optional<std::string> pickup;
        std::optional<int64_t> amount;
        static Reward read(const data::Fields& fields);
        bool operator==(const Reward&) const = default;
    };

    struct Arena {
        std::string id;
        Rect rect;
        std::vector<TileList> doors;
        /// The boss fought here; an arena with one is a boss arena.
        std::optional<std::string> boss;
        std::optional<TileList> bossSpawn;
        Reward reward;
        static Arena read(const data::Fields& fields);
        bool operator==(const Arena&) const = default;
    };

    /// One map.
    struct MapInfo {
        std::string name;
        /// The music handed to the audio manager when the map is entered.
        std::string music;
        std::string ambience;
        /// The arrival tile when the map is entered without a given one.
        TileList entry;
        std::vector<Exit> exits;
        std::optional<BossDoor> bossDoor;
        std::optional<NPC> npc;
        std::optional<Shop> shop;
        std::vector<TileList> checkpoints;
        std::vector<Door> doors;
        std::vector<Arena> arenas;
        std::optional<Relic> relic;
        std::optional<std::vector<TileList>> heartVessels;
        std::optional<TileList> tablet;
        static MapInfo read(const data::Fields& fields);
        bool operator==(const MapInfo&) const = default;
    };

    Start start;
    /// Every map of the game by its map name, as written.
    std::map<std::string, MapInfo> maps;

    static LevelsFile read(const data::Fields& fields);
    bool operator==(const LevelsFile&) const = default;
};

} // namespace duskmere
