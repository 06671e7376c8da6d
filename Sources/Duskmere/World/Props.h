#pragma once
#include "Duskmere/GameData/LevelsFile.h"
#include "Duskmere/GameData/Tile.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace duskmere {

class Enemy;

/// A door ("D"): a frame with a portcullis that sinks into the floor.
class Door {
public:
    Tile tile;
    /// The opening rule of the map's door entry for this tile.
    std::optional<LevelsFile::OpensWhen> rule;
    quarn::Entity frame;
    quarn::Entity grille;
    bool open = false;
    /// Opened for good; saved in the progress's `doorsOpen`.
    bool permanent = false;
    /// Held shut by a running arena.
    bool arenaLock = false;
    /// 0 shut to 1 open.
    float anim = 0;
    /// Seconds before a plate-timed door shuts again.
    float timer = 0;
    float tickClock = 0;
    /// The countdown bar of a timed door, when the model has one.
    std::optional<quarn::Entity> glow;
};

/// A thorn gate ("A"): vines that grow shut for an arena.
class Gate {
public:
    Tile tile;
    quarn::Entity vines;
    bool closed = false;
    /// 0 retracted to 1 fully grown.
    float anim = 0;
};

class CrystalSwitch {
public:
    Tile tile;
    quarn::Entity crystal;
    bool lit = false;
    /// Belongs to a timed pair and goes dark again.
    bool timed = false;
    float timer = 0;
    /// Seconds left of the hit flash.
    float flash = 0;
};

class Plate {
public:
    Tile tile;
    quarn::Entity top;
    quarn::Entity rune;
    bool pressed = false;
};

class Pot {
public:
    Tile tile;
    quarn::Entity entity;
    bool broken = false;
};

class Shrine {
public:
    Tile tile;
    quarn::Entity bowl;
    quarn::Entity light;
    /// Rested at; saved in the progress's `chargesLit`.
    bool lit = false;
};

class Pedestal {
public:
    struct Kind {
        enum class Type : uint8_t { relic, vessel, charm };
        Type type = Type::vessel;
        /// The relic's id, for a relic.
        std::string relic;
        bool operator==(const Kind&) const = default;
    };
    Tile tile;
    Kind kind;
    quarn::Entity base;
    /// The holder of the floating item.
    quarn::Entity item;
    bool taken = false;
    /// A reward an arena has not released yet: neither base nor item shows.
    bool hidden = false;
};

class ArenaState {
public:
    LevelsFile::Arena def;
    bool active = false;
    /// Saved in the progress's `arenasCleared`.
    bool cleared = false;
    /// The enemies held back for the fight: grid letter and tile.
    std::vector<std::pair<char, Tile>> spawns;
    std::vector<std::shared_ptr<Enemy>> spawned;
};

/// Props of one kind by tile, kept in the grid's search order so that every
/// pass over them (and every random draw it makes) replays the same way.
template <class T>
class TileProps {
public:
    std::vector<std::shared_ptr<T>> items;

    void add(std::shared_ptr<T> item) {
        index_[item->tile] = items.size();
        items.push_back(std::move(item));
    }
    T* at(Tile tile) const {
        auto found = index_.find(tile);
        return found == index_.end() ? nullptr : items[found->second].get();
    }
    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

private:
    std::unordered_map<Tile, std::size_t> index_;
};

/// Everything on a map the knight can open, light, press, break, rest at,
/// take or talk to, built once from the grid, the map's entry and the save.
struct Props {
    TileProps<Door> doors;
    TileProps<Gate> gates;
    TileProps<CrystalSwitch> switches;
    TileProps<Plate> plates;
    TileProps<Pot> pots;
    TileProps<Shrine> shrines;
    TileProps<Pedestal> pedestals;
    std::vector<std::shared_ptr<ArenaState>> arenas;
    struct NPC {
        Tile tile;
        quarn::Entity root;
        quarn::Entity flame;
        quarn::Entity light;
    };
    std::optional<NPC> npc;
    std::optional<Tile> shop;
    std::optional<Tile> tablet;
    struct BossDoor {
        Tile tile;
        quarn::Entity left;
        quarn::Entity right;
        std::vector<quarn::Entity> sockets;
    };
    std::optional<BossDoor> bossDoor;
    /// −1 while shut; otherwise the seconds since it began to open.
    float bossDoorOpening = -1;
    struct RoomClear {
        Tile door;
        LevelsFile::Rect rect;
        std::vector<std::shared_ptr<Enemy>> enemies;
    };
    std::vector<RoomClear> roomClear;
    /// Seconds left of Lumen's happy spin.
    float lumenHappy = 0;
    /// Lumen speaks the running dialogue.
    bool lumenTalk = false;
    int64_t lastRelicCount = 0;
};

} // namespace duskmere
