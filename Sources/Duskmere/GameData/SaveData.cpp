/*
 * Writes the player's progress to a keyed container and reads it back, with the version as the
 * gate in front of everything else. Both directions spell out the same key texts by hand, so they
 * must be changed together: apart from the version, a key misspelt on one side raises no error and
 * the field silently loads as its default or none. Play time is checked for being finite in both
 * directions.
 */
#include "Duskmere/GameData/SaveData.h"

#include "Duskmere/GameData/SaveStore.h"
#include "EngineCore/CodingDefaults.h"

#include <cmath>

namespace duskmere {

using quarn::CodingKey;
using quarn::CodingPath;
using quarn::readDefaulted;

namespace {

using Strings = std::vector<std::string>;

// Extends a copy, so the container's own path is unchanged; the errors raised here by hand then
// name the faulty key.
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
    // Encoding starts after the play time check, so a refused save has had no key encoded.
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
    // The field initialisers serve as the defaults for missing keys: a save without "max_hearts"
    // loads with 3. Changing an initialiser therefore also changes what such saves load as.
    SaveData s;
    s.version = c.decode<int64_t>("version");
    if (s.version != 1) throw SaveStore::Incompatible(s.version);
    readDefaulted(c, "play_time_s", s.playTimeS);
    // The tree decoder reads "inf" and "nan" texts as numbers; play time is
    // simulation state, so they are refused here.
    if (!std::isfinite(s.playTimeS))
        throw quarn::DecodingError::dataCorrupted(pathTo(c.codingPath(), "play_time_s"),
                                                  "play time is not a finite number");
    readDefaulted(c, "map", s.map);
    s.checkpoint = c.decodeIfPresent<std::vector<int64_t>>("checkpoint");
    readDefaulted(c, "max_hearts", s.maxHearts);
    readDefaulted(c, "shards", s.shards);
    readDefaulted(c, "deaths", s.deaths);
    readDefaulted(c, "has_grapple", s.hasGrapple);
    readDefaulted(c, "relics", s.relics);
    readDefaulted(c, "heart_vessels_taken", s.heartVesselsTaken);
    readDefaulted(c, "upgrades", s.upgrades);
    readDefaulted(c, "doors_open", s.doorsOpen);
    readDefaulted(c, "arenas_cleared", s.arenasCleared);
    readDefaulted(c, "lumen_lines_seen", s.lumenLinesSeen);
    readDefaulted(c, "map_revealed", s.mapRevealed);
    readDefaulted(c, "boss_defeated", s.bossDefeated);
    // These stay none when absent instead of taking an empty list or 0, so the caller can tell a
    // save that lacks the key from one that recorded nothing.
    s.visitedMaps = c.decodeIfPresent<Strings>("visited_maps");
    s.shardsCollected = c.decodeIfPresent<int64_t>("shards_collected");
    s.chargesLit = c.decodeIfPresent<Strings>("checkpoints_lit");
    s.pickupsTaken = c.decodeIfPresent<Strings>("pickups_taken");
    return s;
}

} // namespace duskmere
