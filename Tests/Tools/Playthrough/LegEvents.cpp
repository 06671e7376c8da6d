/*
 * Turns a running game into a list of events by comparing each frame's progress and application
 * state with the copy kept from the previous call. The calls therefore have to come in frame
 * order, on one watch per leg. A death or a start from the title leaves a pending landing, which a
 * later frame of play settles by comparing the knight's tile with the expected one. The resulting
 * list can be encoded, read back and compared entry by entry with a recorded one.
 */
#include "Playthrough/LegEvents.h"

#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>

namespace duskmere::playthrough {

namespace {

/// The entries of `now` that `before` lacks, in order.
std::vector<std::string> added(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    // Counts are compared rather than mere presence, so a second copy of an entry is noticed too.
    // With before {a} and now {a, a, b, b} the result is {a, b}: an entry is listed once however
    // far its count rose.
    std::vector<std::string> out;
    for (const std::string& item : now)
        if (std::count(now.begin(), now.end(), item) > std::count(before.begin(), before.end(), item) &&
            std::find(out.begin(), out.end(), item) == out.end())
            out.push_back(item);
    return out;
}

// Gives texts such as "hub:12,19". They become part of the landing events, so a changed format no
// longer matches events recorded earlier.
std::string tileText(const std::string& map, Tile tile) {
    return map + ":" + std::to_string(tile.x) + "," + std::to_string(tile.y);
}

} // namespace

void LegEvent::encode(quarn::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(frame, "frame");
    c.encode(what, "event");
}

// The braces fill the members in declaration order, frame and then what; the latter is stored
// under the key "event".
LegEvent LegEvent::decode(quarn::Decoder& decoder) {
    auto c = decoder.container();
    return {c.decode<int64_t>("frame"), c.decode<std::string>("event")};
}

// The cases are tried in order: a death on the boss map, then the saved checkpoint, then the start
// tile, which applies to a death only. An empty result means there is nothing to compare the
// landing with. A checkpoint text that gives no tile falls through to the last case.
std::optional<Tile> LegWatch::expectedLanding(const DuskmereGame& game, bool afterDeath) const {
    const SaveData& progress = game.progress;
    const LevelsFile& levels = game.data->levels;
    if (afterDeath && game.level && game.level->name == "boss") {
        const auto boss = levels.maps.find("boss");
        std::optional<Tile> checkpoint;
        // The checkpoint also stays empty when tileOf cannot read the first entry, and then the
        // fixed tile 12,19 is used.
        if (boss != levels.maps.end() && !boss->second.checkpoints.empty())
            checkpoint = DuskmereGame::tileOf(boss->second.checkpoints.front());
        return game.adjacentStandTile(checkpoint.value_or(Tile{12, 19}), "boss");
    }
    if (progress.checkpoint)
        if (std::optional<Tile> checkpoint = DuskmereGame::tileOf(*progress.checkpoint))
            return game.adjacentStandTile(*checkpoint, progress.map);
    return afterDeath ? DuskmereGame::tileOf(levels.start.tile) : std::nullopt;
}

void LegWatch::observe(const DuskmereGame* game, int64_t frame) {
    if (!game) return;
    const SaveData& now = game->progress;
    if (game->godMode && !godModeSeen_) {
        godModeSeen_ = true;
        faults_.push_back("frame " + std::to_string(frame) + ": god mode is on");
    }
    const AppState state = game->state;
    // On the title the progress is whatever the next start replaces it with.
    if (last_ && lastState_ && *lastState_ != AppState::title && state != AppState::title) {
        // Both this frame and the one before must be off the title, so starting from a save that
        // holds three relics does not report three new ones.
        for (const std::string& id : added(last_->lumenLinesSeen, now.lumenLinesSeen)) add(frame, "lumen " + id);
        for (const std::string& id : added(last_->upgrades, now.upgrades)) add(frame, "bought " + id);
        for (const std::string& key : added(last_->chargesLit.value_or(std::vector<std::string>{}),
                                            now.chargesLit.value_or(std::vector<std::string>{})))
            add(frame, "shrine " + key);
        for (const std::string& id : added(last_->relics, now.relics)) add(frame, "relic " + id);
        // The event carries the running total, so going from 2 to 3 gives "died 3". The expected
        // tile is worked out here, from the level and progress of this frame, though the landing
        // is checked later.
        if (now.deaths > last_->deaths) {
            add(frame, "died " + std::to_string(now.deaths));
            landing_ = "respawned";
            landingAfterDeath_ = true;
            landingExpected_ = game->data ? expectedLanding(*game, true) : std::nullopt;
        }
        if (now.bossDefeated && !last_->bossDefeated) add(frame, "boss defeated");
    }
    if (lastState_ && state != *lastState_) {
        if (state == AppState::title) add(frame, "title");
        if (state == AppState::ending) add(frame, "ending");
        // A landing still pending from a death is kept rather than replaced by this one.
        if (*lastState_ == AppState::title && state == AppState::playing && !landing_) {
            landing_ = "played from the title";
            landingAfterDeath_ = false;
            landingExpected_ = game->data ? expectedLanding(*game, false) : std::nullopt;
        }
    }
    if (state == AppState::playing && game->level && game->player && !game->transitionLock) {
        const Player& player = *game->player;
        if (landing_) {
            // A position without a tile is written as ":?" and counts as a fault whenever a tile
            // was expected, because an empty optional differs from a filled one.
            const std::optional<Tile> at = TileMath::tile(player.position);
            const std::string where = at ? tileText(game->level->name, *at) : game->level->name + ":?";
            add(frame, *landing_ + " at " + where);
            if (landingExpected_ && at != landingExpected_)
                faults_.push_back("frame " + std::to_string(frame) + ": " + *landing_ + " at " + where +
                                  ", where the flows give " + tileText(game->level->name, *landingExpected_));
            landing_.reset();
        }
        // The dash upgrade is used when the knight dashes with it owned.
        const bool dashing = player.state == Player::State::dash;
        const bool swift = std::find(now.upgrades.begin(), now.upgrades.end(), "swift_step") != now.upgrades.end();
        // Only the first frame of a dash counts, so one already under way when the upgrade is
        // bought is passed over. The event is added once per watch.
        if (dashing && !wasDashing_ && swift && !dashedWithUpgrade_) {
            dashedWithUpgrade_ = true;
            add(frame, "dashed with swift_step");
        }
        wasDashing_ = dashing;
        if (game->level->name == "hub" && game->data)
            if (const DialogueFile::Line* line = game->data->dialogue.chooseLumenLine(now);
                line && line->when != DialogueFile::alwaysRepeatable &&
                std::find(now.lumenLinesSeen.begin(), now.lumenLinesSeen.end(), line->id) == now.lumenLinesSeen.end())
                due_.insert(line->id);
    }
    // Must stay last: the comparisons above need the previous frame's values. It also runs on the
    // title, so the copy is never older than the last call that had a game.
    last_ = now;
    lastState_ = state;
}

std::vector<LegEvent> readEvents(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = quarn::readWholeFile(path);
    return quarn::AssetJSON::decodeFile<std::vector<LegEvent>>(std::string(bytes.begin(), bytes.end()));
}

std::string encodeEvents(const std::vector<LegEvent>& events) { return quarn::AssetJSON::encode(events); }

// Entries are paired by position, and both frame and text must match. If 'ending' at frame 50 is
// recorded but the seen list stops earlier and lastFrame is 60, the result is "expected 'ending'
// at frame 50, but the script ended at frame 60 without it".
std::optional<std::string> firstMismatch(const std::vector<LegEvent>& seen, const std::vector<LegEvent>& recorded,
                                         int64_t lastFrame) {
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        const LegEvent& wanted = recorded[i];
        const std::string expected =
            "expected '" + wanted.what + "' at frame " + std::to_string(wanted.frame);
        if (i >= seen.size())
            return expected + ", but the script ended at frame " + std::to_string(lastFrame) + " without it";
        if (!(seen[i] == wanted))
            return expected + ", but saw '" + seen[i].what + "' at frame " + std::to_string(seen[i].frame);
    }
    // Reached only when the recorded entries all matched, so the entry at recorded.size() is the
    // first extra one.
    if (seen.size() > recorded.size())
        return "saw '" + seen[recorded.size()].what + "' at frame " + std::to_string(seen[recorded.size()].frame) +
               ", which the recording does not have";
    return std::nullopt;
}

} // namespace duskmere::playthrough
