/*
 * Turns levels/levels.json into typed records, each read naming its own keys and leaving nested
 * objects to the reads of their types. Control enters at LevelsFile::read and descends through the
 * maps to exits, doors, arenas and rewards. Braced initialisers are evaluated in written order, so
 * of two faulty keys in one object the one listed first is met first. A record is returned once
 * all its fields have been read, so a failure leaves no partial one.
 */
#include "Duskmere/GameData/LevelsFile.h"

namespace duskmere {

using data::Fields;
using TileList = LevelsFile::TileList;
using TileLists = std::vector<LevelsFile::TileList>;

LevelsFile::Start LevelsFile::Start::read(const Fields& f) {
    return {.map = f.required<std::string>("map"), .tile = f.required<TileList>("tile")};
}

LevelsFile::Exit LevelsFile::Exit::read(const Fields& f) {
    return {
        .char_ = f.required<std::string>("char"),
        .to = f.required<std::string>("to"),
        .arriveAt = f.required<TileList>("arriveAt"),
    };
}

LevelsFile::BossDoor LevelsFile::BossDoor::read(const Fields& f) {
    return {
        .tile = f.required<TileList>("tile"),
        .to = f.required<std::string>("to"),
        .arriveAt = f.required<TileList>("arriveAt"),
        .requiresRelics = f.required<std::vector<std::string>>("requiresRelics"),
    };
}

LevelsFile::NPC LevelsFile::NPC::read(const Fields& f) {
    return {.tile = f.required<TileList>("tile"), .id = f.required<std::string>("id")};
}

LevelsFile::Shop LevelsFile::Shop::read(const Fields& f) { return {.tile = f.required<TileList>("tile")}; }

LevelsFile::Relic LevelsFile::Relic::read(const Fields& f) {
    return {.tile = f.required<TileList>("tile"), .id = f.required<std::string>("id")};
}

// cols [2, 5] with rows [1, 1] spans four cells; a list of another length is read as it stands.
LevelsFile::Rect LevelsFile::Rect::read(const Fields& f) {
    return {.cols = f.required<std::vector<int64_t>>("cols"), .rows = f.required<std::vector<int64_t>>("rows")};
}

// The type text does not decide which keys are read: "plate_timed" without a plate still succeeds,
// with `plate` none, so the code that acts on the type has to allow for that.
LevelsFile::OpensWhen LevelsFile::OpensWhen::read(const Fields& f) {
    return {
        .type = f.required<std::string>("type"),
        .switches = f.optional<TileLists>("switches"),
        .plate = f.optional<TileList>("plate"),
        .rect = f.optional<Rect>("rect"),
    };
}

LevelsFile::Door LevelsFile::Door::read(const Fields& f) {
    return {.tile = f.required<TileList>("tile"), .opensWhen = f.required<OpensWhen>("opensWhen")};
}

LevelsFile::Reward LevelsFile::Reward::read(const Fields& f) {
    return {
        .type = f.required<std::string>("type"),
        .tile = f.optional<TileList>("tile"),
        .pickup = f.optional<std::string>("pickup"),
        .amount = f.optional<int64_t>("amount"),
    };
}

LevelsFile::Arena LevelsFile::Arena::read(const Fields& f) {
    return {
        .id = f.required<std::string>("id"),
        .rect = f.required<Rect>("rect"),
        .doors = f.required<TileLists>("doors"),
        .boss = f.optional<std::string>("boss"),
        .bossSpawn = f.optional<TileList>("bossSpawn"),
        .reward = f.required<Reward>("reward"),
    };
}

// A map without exits, checkpoints, doors or arenas still needs those keys, as empty lists. Heart
// vessels may be left out, and none then stays distinct from an empty list.
LevelsFile::MapInfo LevelsFile::MapInfo::read(const Fields& f) {
    return {
        .name = f.required<std::string>("name"),
        .music = f.required<std::string>("music"),
        .ambience = f.required<std::string>("ambience"),
        .entry = f.required<TileList>("entry"),
        .exits = f.required<std::vector<Exit>>("exits"),
        .bossDoor = f.optional<BossDoor>("bossDoor"),
        .npc = f.optional<NPC>("npc"),
        .shop = f.optional<Shop>("shop"),
        .checkpoints = f.required<TileLists>("checkpoints"),
        .doors = f.required<std::vector<Door>>("doors"),
        .arenas = f.required<std::vector<Arena>>("arenas"),
        .relic = f.optional<Relic>("relic"),
        .heartVessels = f.optional<TileLists>("heartVessels"),
        .tablet = f.optional<TileList>("tablet"),
    };
}

// The start map's name is not looked up in `maps` here.
LevelsFile LevelsFile::read(const Fields& f) {
    return {.start = f.required<Start>("start"), .maps = f.required<std::map<std::string, MapInfo>>("maps")};
}

} // namespace duskmere
