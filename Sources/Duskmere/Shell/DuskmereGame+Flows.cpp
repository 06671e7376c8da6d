// Title, new game, continue, start of play, resume, death and respawn,
// quitting to the title, checkpoint saves and the boss's defeat.
#include "Duskmere/GameData/DataError.h"
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Shell/DuskmereGame.h"

#include <algorithm>
#include <array>

namespace duskmere {

namespace {

const quarn::vec4 blackFade{0, 0, 0, 0};
const quarn::vec4 whiteFade{1, 1, 1, 0};

} // namespace

// Characters in the list cannot be stood on; a character missing from it counts as standable, so
// '.' passes and '#' fails. A new solid map symbol has to be added here, or respawns and arrivals
// may land on it.
bool DuskmereGame::standable(char c) {
    static constexpr std::string_view blocked = "#_~*|TNCSkU0123456789ADX";
    return blocked.find(c) == std::string_view::npos;
}

// Turns the DataError of a malformed tile list into an empty result, so callers fall back to a
// map's entry tile or to a fixed one. Other exceptions still pass through.
std::optional<Tile> DuskmereGame::tileOf(std::span<const int64_t> list) {
    try {
        return tile(list);
    } catch (const DataError&) {
        return std::nullopt;
    }
}

// Can take two passes. Away from the hub it asks for the title's scene and returns with the state
// unchanged; rebind() then calls it again with the hub's root, and that pass sets up the title.
// Dropping the player first means requestScene() finds no health to carry over.
void DuskmereGame::enterTitle() {
    if (player) player->despawn(*world);
    player.reset();
    if (rootConfig.map != "hub") {
        requestScene(SceneRequest::title());
        return;
    }
    state = AppState::title;
    loadMapForTitle();
    audio->setMusic("mus_title");
    ui->pressAnyButton = true;
    ui->closeMenus();
    ui->settingsPage = 0;
    fadeTarget = 0;
    // Five thirds per second clears a full cover in 0.6 s.
    fadeSpeed = 5.0f / 3.0f;
}

// Resets progress in memory and leaves the save file alone. With a start map given, no tile is
// passed on, so the player arrives at that map's entry.
void DuskmereGame::newGame(std::optional<std::string> startMap) {
    progress = SaveData();
    progress.maxHearts = data->tuning.player.startHearts;
    progress.visitedMaps.emplace();
    progress.shardsCollected = 0;
    progress.chargesLit.emplace();
    progress.pickupsTaken.emplace();
    if (startMap) {
        startPlaying(*startMap, std::nullopt);
        return;
    }
    startPlaying(data->levels.start.map, tileOf(data->levels.start.tile));
}

// Jumps straight to the ending with the saved progress, or with a fresh one if no save loads. The
// boss counts as defeated in memory, and nothing is written here.
void DuskmereGame::startEnding() {
    SaveStore::LoadResult loaded = SaveStore::load();
    if (loaded.kind == SaveStore::LoadResult::Kind::ok) {
        progress = std::move(*loaded.save);
    } else {
        progress = SaveData();
        progress.maxHearts = data->tuning.player.startHearts;
    }
    progress.bossDefeated = true;
    fadeAlpha = fadeTarget = 0;
    ui->closeMenus();
    ui->ending = Overlay::Ending{};
    state = AppState::ending;
}

// The two failing cases return before progress or state is touched, so the player stays where they
// were with a message.
void DuskmereGame::continueGame() {
    SaveStore::LoadResult loaded = SaveStore::load();
    switch (loaded.kind) {
    case SaveStore::LoadResult::Kind::none: ui->toast("No save found"); return;
    case SaveStore::LoadResult::Kind::incompatible: ui->toast(loaded.message); return;
    case SaveStore::LoadResult::Kind::ok: break;
    }
    progress = std::move(*loaded.save);
    // The hearts bound the health and the HUD's loops, so an edited save
    // cannot ask for none or for millions.
    progress.maxHearts = std::clamp<int64_t>(progress.maxHearts, 1, std::max<int64_t>(1, data->tuning.player.maxHeartsCap));
    if (!progress.visitedMaps) progress.visitedMaps.emplace();
    // A checkpoint that is absent or malformed leaves this empty, and the saved map is then
    // entered at its own entry tile.
    std::optional<Tile> checkpoint = progress.checkpoint ? tileOf(*progress.checkpoint) : std::nullopt;
    const std::string map = progress.map;
    if (!checkpoint) {
        startPlaying(map, std::nullopt);
        return;
    }
    startPlaying(map, adjacentStandTile(*checkpoint, map));
}

// Common entry into play for a new game and a continued one. loadMap() either builds the map at
// once or sets awaiting and leaves the rest to rebind(), which is why the steps after it split in
// two.
void DuskmereGame::startPlaying(const std::string& map, std::optional<Tile> tile) {
    restoreSunColor();
    state = AppState::playing;
    ui->closeMenus();
    // Covers the screen at once and holds it: with alpha and target both 1, updateFade() has
    // nothing to move until a target of 0 is set.
    fadeAlpha = fadeTarget = 1;
    if (player) player->despawn(*world);
    player.reset();
    loadMap(map, tile);
    controls.clearLatched();
    if (!awaiting) {
        if (player) player->health = 2 * progress.maxHearts;
        fadeTarget = 0;
        fadeSpeed = 2;
    } else {
        // Must follow loadMap(), because requestScene() overwrites carriedHealth. Three hearts
        // give 6 health, which rebind() puts on the new player.
        carriedHealth = 2 * progress.maxHearts;
    }
}

void DuskmereGame::resume() {
    state = AppState::playing;
    ui->closeMenus();
    // Buffered presses are dated by simulated time, which stands still outside play, so one left
    // from the menu would still look fresh.
    controls.clearLatched();
}

// Tries six neighbours in the order listed and takes the first standable one. For tile (12, 19)
// that is (12, 20), (11, 19), (13, 19), (12, 18), (11, 20), (13, 20). With no match, or no grid
// for the map, the given tile comes back unchecked.
Tile DuskmereGame::adjacentStandTile(Tile tile, const std::string& map) const {
    auto grid = data->grids.find(map);
    if (grid == data->grids.end()) return tile;
    static constexpr std::array<std::array<int32_t, 2>, 6> offsets{{{0, 1}, {-1, 0}, {1, 0}, {0, -1}, {-1, 1}, {1, 1}}};
    for (const auto& [dx, dy] : offsets) {
        // In 64 bits, so a tile at the edge of the range cannot wrap.
        const int64_t x = int64_t(tile.x) + dx, y = int64_t(tile.y) + dy;
        if (x < 0 || y < 0 || x >= grid->second.width || y >= grid->second.height) continue;
        const Tile next{int32_t(x), int32_t(y)};
        if (standable(grid->second.at(next))) return next;
    }
    return tile;
}

// The death is counted at once, while the respawn waits in the fade's action until the screen is
// covered. The boss map respawns inside itself whatever checkpoint was saved; elsewhere the saved
// checkpoint decides, and failing that the game's start tile in the hub.
void DuskmereGame::playerDied() {
    progress.deaths += 1;
    fadeOut(0.5f, blackFade, [this] {
        const std::optional<Tile> start = tileOf(data->levels.start.tile);
        std::string map;
        std::optional<Tile> arrive;
        bool nextToCheckpoint = true;
        if (level && level->name == "boss") {
            map = "boss";
            std::optional<Tile> checkpoint;
            if (auto info = data->levels.maps.find("boss"); info != data->levels.maps.end())
                if (!info->second.checkpoints.empty()) checkpoint = tileOf(info->second.checkpoints.front());
            arrive = adjacentStandTile(checkpoint.value_or(Tile{12, 19}), map);
        } else if (std::optional<Tile> checkpoint = progress.checkpoint ? tileOf(*progress.checkpoint) : std::nullopt) {
            map = progress.map;
            arrive = adjacentStandTile(*checkpoint, map);
        } else {
            map = "hub";
            arrive = start;
            nextToCheckpoint = false;
        }
        // A respawn tile off the grid, or one not to stand on, is the map's
        // entry tile instead.
        if (auto grid = data->grids.find(map); nextToCheckpoint && grid != data->grids.end() && arrive)
            if (!grid->second.contains(*arrive) || !standable(grid->second.at(*arrive))) arrive.reset();
        loadMap(map, arrive);
        if (!awaiting) {
            // A map reloaded in place keeps its Player object, so the health has to be refilled by
            // hand.
            if (player) player->health = 2 * progress.maxHearts;
            ui->heartPop = 0.3f;
            fadeTarget = 0;
            fadeSpeed = 2;
        } else {
            // Replaces the health of the dead player that requestScene() has just stored.
            carriedHealth = 2 * progress.maxHearts;
        }
    });
}

// Writes the last checkpoint's snapshot again with the current play time and death count, so those
// two survive quitting while other progress since the checkpoint does not.
void DuskmereGame::quitToTitle() {
    if (lastCheckpointSave) {
        SaveData again = *lastCheckpointSave;
        again.playTimeS = progress.playTimeS;
        again.deaths = progress.deaths;
        try {
            SaveStore::save(again);
        } catch (const std::exception&) {
            // The fade to the title goes on; the next checkpoint writes again.
        }
    }
    fadeOut(0.4f, blackFade, [this] { enterTitle(); });
}

bool DuskmereGame::writeSave() {
    if (level) {
        progress.map = level->name;
        // The level holds its revealed tiles itself; they enter the progress here, encoded under
        // the map's name.
        progress.mapRevealed[level->name] = SaveStore::encodeBits(level->revealed);
    }
    try {
        SaveStore::save(progress);
    } catch (const std::exception& error) {
        log("Duskmere: save failed: " + std::string(error.what()));
        ui->toast("Save failed");
        return false;
    }
    // Reached after a successful write, so a failed one leaves the earlier snapshot for
    // quitToTitle().
    lastCheckpointSave = progress;
    return true;
}

void DuskmereGame::bossDefeated() {
    progress.bossDefeated = true;
    audio->duckTimer = 1.5f;
    audio->spawn("stg_victory", std::nullopt, AudioManager::Bus::music, 1, audio->variation(0));
    // Saved before the fade starts, so the victory does not depend on the fade running to its end.
    writeSave();
    fadeOut(1.5f, whiteFade, [this] {
        audio->stopAll();
        if (level) level->teardown(*this);
        level.reset();
        if (player) player->despawn(*world);
        player.reset();
        // Cuts from full white to an uncovered ending screen. Without this the target would stay
        // at 1 and the cover would remain.
        fadeAlpha = fadeTarget = 0;
        transitionLock = false;
        ui->ending = Overlay::Ending{};
        state = AppState::ending;
    });
}

} // namespace duskmere
