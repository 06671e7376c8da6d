#include "Duskmere/GameData/SaveData.h"

#include "Duskmere/GameData/SaveStore.h"

#include <cmath>

namespace duskmere {

using quarn::CodingKey;
using quarn::CodingPath;

namespace {

using Strings = std::vector<std::string>;

CodingPath pathTo(const CodingPath& container, std::string_view key) {
    CodingPath path = container;
    path.emplace_back(key);
    return path;
}

} // namespace

void SaveData::encode(quarn::Encoder& encoder) const {
    auto c = encoder.container();
    // A save that could not be read back is not written at all.
    if (!std::isfinite(playTimeS))
        throw quarn::EncodingError(pathTo(c.codingPath(), "play_time_s"),
                                   "Unable to encode the number " + std::to_string(playTimeS) + " directly in JSON.");
    c.encode(version, "version");
    c.encode(playTimeS, "play_time_s");
    c.encode(map, "map");
    c.encodeIfPresent(checkpoint, "checkpoint");
    c.encode(maxHearts, "max_hearts");
    c.encode(shards, "shards");
    c.encode(deaths, "deaths");
    c.encode(hasGrapple, "has_grapple");
    c.encode(relics, "relics");
    c.encode(heartVesselsTaken, "heart_vessels_taken");
    c.encode(upgrades, "upgrades");
    c.encode(doorsOpen, "doors_open");
    c.encode(arenasCleared, "arenas_cleared");
    c.encode(lumenLinesSeen, "lumen_lines_seen");
    c.encode(mapRevealed, "map_revealed");
    c.encode(bossDefeated, "boss_defeated");
    c.encodeIfPresent(visitedMaps, "visited_maps");
    c.encodeIfPresent(shardsCollected, "shards_collected");
    c.encodeIfPresent(chargesLit, "checkpoints_lit");
    c.encodeIfPresent(pickupsTaken, "pickups_taken");
}

SaveData SaveData::decode(quarn::Decoder& decoder) {
    auto c = decoder.container();
    SaveData s;
    s.version = c.decode<int64_t>("version");
    if (s.version != 1) throw SaveStore::Incompatible(s.version);
    s.playTimeS = c.decodeIfPresent<double>("play_time_s").value_or(s.playTimeS);
    // The tree decoder reads "inf" and "nan" texts as numbers; play time is
    // simulation state, so they are refused here.
    if (!std::isfinite(s.playTimeS))
        throw quarn::DecodingError::dataCorrupted(pathTo(c.codingPath(), "play_time_s"),
                                                  "play time is not a finite number");
    s.map = c.decodeIfPresent<std::string>("map").value_or(s.map);
    s.checkpoint = c.decodeIfPresent<std::vector<int64_t>>("checkpoint");
    s.maxHearts = c.decodeIfPresent<int64_t>("max_hearts").value_or(s.maxHearts);
    s.shards = c.decodeIfPresent<int64_t>("shards").value_or(s.shards);
    s.deaths = c.decodeIfPresent<int64_t>("deaths").value_or(s.deaths);
    s.hasGrapple = c.decodeIfPresent<bool>("has_grapple").value_or(s.hasGrapple);
    s.relics = c.decodeIfPresent<Strings>("relics").value_or(Strings());
    s.heartVesselsTaken = c.decodeIfPresent<Strings>("heart_vessels_taken").value_or(Strings());
    s.upgrades = c.decodeIfPresent<Strings>("upgrades").value_or(Strings());
    s.doorsOpen = c.decodeIfPresent<Strings>("doors_open").value_or(Strings());
    s.arenasCleared = c.decodeIfPresent<Strings>("arenas_cleared").value_or(Strings());
    s.lumenLinesSeen = c.decodeIfPresent<Strings>("lumen_lines_seen").value_or(Strings());
    s.mapRevealed = c.decodeIfPresent<std::map<std::string, std::string>>("map_revealed").value_or(s.mapRevealed);
    s.bossDefeated = c.decodeIfPresent<bool>("boss_defeated").value_or(s.bossDefeated);
    s.visitedMaps = c.decodeIfPresent<Strings>("visited_maps");
    s.shardsCollected = c.decodeIfPresent<int64_t>("shards_collected");
    s.chargesLit = c.decodeIfPresent<Strings>("checkpoints_lit");
    s.pickupsTaken = c.decodeIfPresent<Strings>("pickups_taken");
    return s;
}

} // namespace duskmere
