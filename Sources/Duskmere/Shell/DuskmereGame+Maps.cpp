// Maps in place or by scene request, the title's backdrop, the sun and the
// environment with each map's lighting, the baked-level check and the
// developer keys.
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Engine/GameModule/GameContext.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineCore/FNV1a.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace duskmere {

using quarn::vec3;

namespace {

constexpr float toRadians = 3.14159265358979f / 180.0f;
const vec3 whiteLight{1, 1, 1};
const vec3 defaultFogColor{0.7f, 0.75f, 0.8f};
// ln(4/3): three quarters of the light passes at the fog distance.
constexpr float fogDensityAtDistance = 0.2876821f;
// The level bake's hashes start here, not at the usual offset basis.
constexpr uint64_t levelHashStart = 1469598103934665603ull;

// Text that does not parse as a colour gives the fallback, so a bad palette entry changes a colour
// instead of stopping the load.
vec3 hexOr(std::string_view text, vec3 fallback) { return GameData::parseHex(text).value_or(fallback); }

} // namespace

// Gives 16 lower-case hex digits padded with zeros; the 17th char holds the terminator.
// checkBakedLevels() compares the result as text with the recorded hashes, so a change of start
// value, digit case or padding would report every recorded level as stale.
std::string DuskmereGame::levelHash(std::string_view bytes) {
    quarn::FNV1a64 hash;
    hash.value = levelHashStart;
    hash.add(bytes);
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, hash.value);
    return digits;
}

// Uses the given tile, or the map's entry if none was given. The chosen tile is tested for lying
// on the grid, not for being standable; playerDied() makes that test itself beforehand. A given
// tile off the grid goes straight to the scan below and does not try the entry.
Tile DuskmereGame::arrivalTile(const std::string& map, const LevelGrid& grid, std::optional<Tile> given) const {
    std::optional<Tile> tile = given;
    if (!tile) {
        auto info = data->levels.maps.find(map);
        if (info != data->levels.maps.end()) tile = tileOf(info->second.entry);
    }
    // The scan that follows runs row by row from row 0, left to right. A grid with nowhere to
    // stand ends at (0, 0).
    if (tile && grid.contains(*tile)) return *tile;
    // A tile off the grid (or none at all): the first place to stand.
    for (int64_t row = 0; row < grid.height; ++row)
        for (int64_t col = 0; col < grid.width; ++col)
            if (standable(grid.at(Tile{int32_t(col), int32_t(row)}))) return Tile{int32_t(col), int32_t(row)};
    return Tile{0, 0};
}

// Builds the map in place if the current scene belongs to it, otherwise requests its scene and
// returns with awaiting set. Callers must test awaiting afterwards: in that case there is no new
// level or player yet, and rebind() calls this again with the same map and tile.
void DuskmereGame::loadMap(const std::string& map, std::optional<Tile> arriveAt) {
    if (map != rootConfig.map) {
        // Removes the entity but keeps the Player object, because requestScene() still reads its
        // health to carry it over.
        if (player) player->despawn(*world);
        requestScene(SceneRequest::play(map, arriveAt));
        return;
    }
    // The old level is torn down before the new one is built, so the two do not share the world.
    if (level) level->teardown(*this);
    level.reset();
    audio->stopAll();
    auto grid = data->grids.find(map);
    // An unknown map leaves no level behind; fixedStep() and late() test for one before they use
    // it.
    if (grid == data->grids.end()) return;
    level = std::make_unique<Level>(map, grid->second, *this, false);
    if (!progress.visitedMaps) progress.visitedMaps.emplace();
    // Each map is entered in the visited list once, however often it is loaded.
    if (std::find(progress.visitedMaps->begin(), progress.visitedMaps->end(), map) == progress.visitedMaps->end())
        progress.visitedMaps->push_back(map);
    applyMapLighting(map);
    const Tile tile = arrivalTile(map, grid->second, arriveAt);
    // A player who is still there keeps their state, health included. Callers wanting a fresh one
    // drop it first, as startPlaying() does.
    if (!player) player = std::make_unique<Player>(*this);
    player->place(tile, *this);
    if (std::optional<Tile> at = TileMath::tile(player->position)) level->reveal(*at);
    level->refreshPersistentVisuals();
    // Focus and distance are set outright and the update gets a zero time step, so the view begins
    // at the player instead of travelling from its previous place.
    camera->focus = player->position;
    camera->distance = data->tuning.camera.distanceM;
    camera->update(player->position, 0, data->tuning, std::nullopt, true);
    auto info = data->levels.maps.find(map);
    // The boss map gets an empty music name even if its data lists a track, and so does a map with
    // no entry in the level data.
    const std::string music = map == "boss" || info == data->levels.maps.end() ? std::string() : info->second.music;
    audio->setMusic(music);
    audio->setAmbience(info == data->levels.maps.end() ? std::string() : info->second.ambience);
}

// Builds the hub as a backdrop: no player is made and the visited maps stay as they are.
void DuskmereGame::loadMapForTitle() {
    if (level) level->teardown(*this);
    level.reset();
    audio->stopAll();
    auto grid = data->grids.find("hub");
    if (grid != data->grids.end()) level = std::make_unique<Level>("hub", grid->second, *this, true);
    applyMapLighting("hub");
    // Has to come after applyMapLighting(), which would overwrite the intensity. The colour stays
    // on the light until restoreSunColor(), since applyMapLighting() does not write it.
    if (sceneLight)
        world->modifyInPlace<quarn::DirectionalLight>(*sceneLight, [](quarn::DirectionalLight& light) {
            light.color = vec3(1.0f, 0.62f, 0.38f);
            light.intensity = 1.1f;
        });
    const float size = TileMath::size();
    // The point late() lets the title camera drift around, at the same distance of 30. With 2 m
    // tiles it is (31, 0, 19).
    const vec3 focus{15.5f * size, 0, 9.5f * size};
    camera->focus = focus;
    camera->distance = 30;
    camera->update(focus, 0, data->tuning, std::nullopt, true);
    audio->setAmbience("amb_courtyard");
}

// Spawns the sun and the environment for the current world; bindWorld() calls it once the camera
// exists, so that the clear colour can be set too. The DuskmereSpawned tag lets instance() find
// and remove these entities if a new game starts in the same world.
void DuskmereGame::setupLighting() {
    const Palette::Lighting& l = data->palette.lighting;
    const float yaw = l.sunYawDeg * toRadians, pitch = l.sunPitchDeg * toRadians;
    // The direction the light travels. Yaw 0 with pitch 90 points straight down, (0, -1, 0); yaw
    // 90 with pitch 0 gives (-1, 0, 0).
    const vec3 direction =
        quarn::normalize(vec3(-std::sin(yaw) * std::cos(pitch), -std::sin(pitch), -std::cos(yaw) * std::cos(pitch)));
    // The factor 1.5 on the intensity is repeated in applyMapLighting(); the two must change
    // together.
    quarn::DirectionalLight sun(hexOr(l.sunColor, whiteLight), l.sunIntensity * 1.5f, direction, l.shadows, 34,
                                std::nullopt, 80, 0.0005f, std::nullopt, std::nullopt, 0.75f, 0.1f, 1.0f);
    sceneLight = world->spawn(quarn::Name("Sun"), quarn::Transform(vec3(0, 0, 0)), sun, DuskmereSpawned{});
    environment = world->spawn(quarn::Name("Environment"), quarn::Transform(vec3(0, 0, 0)), quarn::SceneEnvironment(),
                               DuskmereSpawned{});
    applyMapLighting("hub");
}

// Works out its values from the palette on each call, so nothing of the boss map's override
// lingers on the next map. The environment, the sun and the camera are updated separately, and one
// that is absent is skipped.
void DuskmereGame::applyMapLighting(std::string_view map) {
    const Palette::Lighting& l = data->palette.lighting;
    vec3 sky = hexOr(l.ambientSky, whiteLight), ground = hexOr(l.ambientGround, whiteLight);
    float sunIntensity = l.sunIntensity;
    if (map == "boss") {
        const Palette::BossAmbient& boss = l.bossAmbientOverride;
        // An unreadable boss colour falls back to the usual ambient colour chosen above, not to
        // white.
        sky = hexOr(boss.ambientSky, sky);
        ground = hexOr(boss.ambientGround, ground);
        sunIntensity = boss.sunIntensity;
    }
    vec3 fogColor = defaultFogColor;
    float fogDistance = 50;
    if (auto fog = l.fog.find(std::string(map)); fog != l.fog.end()) {
        fogColor = hexOr(fog->second.color, defaultFogColor);
        // The midpoint of the fog range, at least 1 so the density's divisor cannot reach zero: 20
        // to 60 gives 40. A NaN midpoint becomes 1 as well, because its comparison inside std::max
        // is false; positive infinity gets through to the next check.
        fogDistance = std::max(1.0f, (fog->second.startM + fog->second.endM) / 2);
    }
    // A non-finite distance from the file must not reach the renderer.
    if (!std::isfinite(fogDistance)) fogDistance = 50;
    if (environment)
        world->modifyInPlace<quarn::SceneEnvironment>(*environment, [&](quarn::SceneEnvironment& e) {
            e.skyColor = sky;
            e.groundColor = ground;
            e.ambientIntensity = l.ambientIntensity;
            e.fogColor = fogColor;
            // At the default distance of 50 this is about 0.00575, and at 40 about 0.0072.
            e.fogDensity = fogDensityAtDistance / fogDistance;
            e.sky = quarn::SkyMode::color;
        });
    if (sceneLight)
        world->modifyInPlace<quarn::DirectionalLight>(
            *sceneLight, [&](quarn::DirectionalLight& light) { light.intensity = sunIntensity * 1.5f; });
    // The background is cleared to the fog colour, so distant geometry fades into it without a
    // visible edge.
    if (camera)
        world->modifyInPlace<quarn::Camera>(camera->entity,
                                            [&](quarn::Camera& c) { c.clearColor = quarn::vec4(fogColor, 1); });
}

// Undoes the title's tint. It sets the colour alone; the intensity returns when loadMap() applies
// the map's lighting.
void DuskmereGame::restoreSunColor() {
    if (!sceneLight) return;
    const vec3 color = hexOr(data->palette.lighting.sunColor, whiteLight);
    world->modifyInPlace<quarn::DirectionalLight>(*sceneLight,
                                                  [&](quarn::DirectionalLight& light) { light.color = color; });
}

// Compares each map's text, and then its baked grid map, with the hashes recorded at the bake.
// Problems are logged and boot goes on. A database, file or parse that fails leaves the record
// empty and ends in the same message as a missing file.
void DuskmereGame::checkBakedLevels() {
    static const std::string missing =
        "Duskmere: Levels/levels_build.json missing: run python3 Tools/build_levels.py";
    std::optional<quarn::JSONValue> record;
    try {
        if (db)
            if (std::optional<quarn::AssetID> id = db->idForPath("Levels/levels_build.json")) {
                quarn::PackBytes bytes = db->fileData(*id);
                record = quarn::JSONValue::parse(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            }
    } catch (const std::exception&) {
        record.reset();
    }
    const quarn::JSONObject* grids = nullptr;
    if (record)
        if (const quarn::JSONObject* object = record->asObject())
            if (const quarn::JSONValue* member = object->find("grids")) grids = member->asObject();
    // A single hash that is not a string rejects the whole record. The loop has bound its range
    // before the pointer is cleared, so clearing it inside is sound. These pointers look into the
    // record, which must outlive them.
    if (grids)
        for (const quarn::JSONMember& member : *grids)
            if (!member.value.asString()) grids = nullptr;
    // A record from before the grid maps names none; then only the texts count.
    const quarn::JSONObject* gridMaps = nullptr;
    if (grids)
        if (const quarn::JSONValue* member = record->asObject()->find("gridmaps")) gridMaps = member->asObject();
    if (!grids) {
        log(missing);
        return;
    }
    for (std::string_view map : GameData::mapNames) {
        std::string text;
        try {
            text = data->loader.data("levels/" + std::string(map) + ".txt");
        } catch (const std::exception&) {
            // A text that cannot be read has nothing to compare, so the map is passed over here.
            continue;
        }
        const quarn::JSONValue* recorded = grids->find(map);
        const std::string* hash = recorded ? recorded->asString() : nullptr;
        // A map absent from the record counts as stale too. The continue below skips the grid
        // map's own check, so a map gets at most one message.
        if (!hash || *hash != levelHash(text)) {
            log("Duskmere: ERROR Levels/" + std::string(map) + ".gridmap is stale (Data/levels/" + std::string(map) +
                ".txt changed): run python3 Tools/build_levels.py");
            continue;
        }
        // A pack ships a grid map as its import without its bytes: there is
        // nothing to hold against the bake.
        if (!gridMaps || db->isMounted()) continue;
        const quarn::JSONValue* recordedMap = gridMaps->find(map);
        const std::string* mapHash = recordedMap ? recordedMap->asString() : nullptr;
        const std::string path = "Levels/" + std::string(map) + ".gridmap";
        std::optional<std::string> bytes;
        try {
            if (std::optional<quarn::AssetID> id = db->idForPath(path)) {
                quarn::PackBytes stored = db->fileData(*id);
                bytes = std::string(reinterpret_cast<const char*>(stored.data()), stored.size());
            }
        } catch (const std::exception&) {
            bytes.reset();
        }
        // A grid map that cannot be read is reported as missing; one that differs from its hash,
        // or has none recorded, as stale.
        if (!bytes)
            log("Duskmere: ERROR " + path + " missing: run python3 Tools/build_levels.py");
        else if (!mapHash || *mapHash != levelHash(*bytes))
            log("Duskmere: ERROR " + path + " is stale (it differs from its bake): run python3 Tools/build_levels.py");
    }
}

// Runs each frame once the data has loaded. The keys above the state test work on any screen,
// while the warp and the give-all key need a game that is playing or paused.
void DuskmereGame::debugKeys() {
    const quarn::Input& input = ctx->input();
    if (input.wasPressed(quarn::Key::f1)) debugOverlay = !debugOverlay;
    if (input.wasPressed(quarn::Key::f2)) {
        debugColliders = !debugColliders;
        if (level) level->setColliderDebug(debugColliders);
    }
    if (input.wasPressed(quarn::Key::f3)) {
        godMode = !godMode;
        ui->toast(godMode ? "God mode ON" : "God mode OFF");
    }
    if (input.wasPressed(quarn::Key::f5)) {
        try {
            data->reloadTuning();
            camera->apply(data->tuning);
            ui->toast("tuning.json reloaded");
        } catch (const std::exception& error) {
            // A tuning file that fails to load is reported on screen and in the log, and the game
            // keeps running.
            ui->toast("tuning.json: " + std::string(error.what()));
            log("Duskmere: " + std::string(error.what()));
        }
    }
    if (state != AppState::playing && state != AppState::paused) return;
    if (input.wasPressed(quarn::Key::f4) && level) {
        const auto& maps = GameData::mapNames;
        auto here = std::find(maps.begin(), maps.end(), level->name);
        if (here != maps.end()) {
            const bool back = input.isDown(quarn::Key::leftShift) || input.isDown(quarn::Key::rightShift);
            const std::ptrdiff_t n = std::ptrdiff_t(maps.size());
            // Adding n - 1 steps back without a negative remainder: with 5 maps, index 0 goes back
            // to (0 + 4) % 5 = 4, and index 4 goes forward to 0.
            const std::ptrdiff_t index = ((here - maps.begin()) + (back ? n - 1 : 1)) % n;
            const std::string target(maps[std::size_t(index)]);
            if (state == AppState::paused) state = AppState::playing;
            loadMap(target, std::nullopt);
            if (awaiting)
                afterSceneLoad = nullptr;
            else
                fadeSpeed = 10.0f / 3.0f;
            transitionLock = false;
            // The developer warp does without a cover, so alpha and target are both cleared.
            fadeAlpha = fadeTarget = 0;
            ui->toast("Warp: " + target);
        }
    }
    if (input.wasPressed(quarn::Key::f6)) {
        progress.hasGrapple = true;
        for (const char* relic : {"verdant", "tide", "stone"})
            if (std::find(progress.relics.begin(), progress.relics.end(), relic) == progress.relics.end())
                progress.relics.push_back(relic);
        // Below 100 this gives 99, so 40 becomes 99, while 250 stays as it is.
        if (progress.shards < 100) progress.shards = std::max<int64_t>(progress.shards, 99);
        if (level) level->refreshPersistentVisuals();
        ui->toast("Give all: grapple, 3 relics, 99 shards");
    }
}

} // namespace duskmere
