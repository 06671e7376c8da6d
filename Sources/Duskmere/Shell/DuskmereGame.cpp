/*
 * Keeps one game object alive across scene loads and drives it through a fixed step, a frame and a
 * late pass. instance() returns the game for the given world, rebinds it after a requested scene
 * has arrived, or boots a new one from the world's root entity. Transitions share one path:
 * fadeOut() takes the lock and stores an action, updateFade() runs it at full cover, and the lock
 * goes once the screen is clear. Between requestScene() and rebind(), awaiting holds the request,
 * and code that loads a map must test it before touching the new level or player.
 */
#include "Duskmere/Shell/DuskmereGame.h"

#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameUI/GameUILayer.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"
#include "EngineUI/Widget.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace duskmere {

using quarn::Entity;
using quarn::World;

std::shared_ptr<DuskmereGame> DuskmereGame::current;

namespace {

// The first entity carrying a root, in the store's dense order.
std::optional<std::pair<Entity, DuskmereGameRoot>> findRoot(World& world) {
    std::optional<std::pair<Entity, DuskmereGameRoot>> found;
    world.query<DuskmereGameRoot>([&](Entity entity, const DuskmereGameRoot& root) {
        if (!found) found.emplace(entity, root);
    });
    return found;
}

// Null if the world has no UI layer, the layer has no asset callback, or the callback returns
// none. The database may therefore be null, and rebind() keeps its old one in that case.
std::shared_ptr<quarn::AssetDatabase> layerAssets(World& world) {
    quarn::GameUILayer* layer = quarn::gameUI(world);
    return layer && layer->assets ? layer->assets() : nullptr;
}

} // namespace

DuskmereGame* DuskmereGame::instance(World& world, quarn::GameContext& context) {
    quarn::assertMainThread("DuskmereGame::instance");
    if (DuskmereGame* game = current.get()) {
        // The address alone is not enough, since a new world may be allocated where the old one
        // stood; the instance number tells them apart.
        const bool sameWorld = game->world == &world && game->worldNumber == world.instanceNumber();
        // A game without a camera passes this test, so one whose data failed to load stays in its
        // error state instead of booting again on every call.
        const bool cameraAlive = !game->camera || world.isAlive(game->camera->entity);
        if (sameWorld && world.isAlive(game->anchor) && cameraAlive) {
            game->ctx = &context;
            return game;
        }
        // The world was replaced because the game asked for it. If the new scene has no root yet,
        // the game is kept and a later call tries again.
        if (game->awaiting) {
            std::optional<std::pair<Entity, DuskmereGameRoot>> root = findRoot(world);
            if (!root) return nullptr;
            game->ctx = &context;
            game->rebind(world, root->first, root->second);
            return game;
        }
    }
    // Any other mismatch ends the old game. Its leftover entities are collected first and
    // despawned afterwards, so the store does not change while the query walks it.
    current.reset();
    std::vector<Entity> spawned;
    world.query<DuskmereSpawned>([&](Entity entity, const DuskmereSpawned&) { spawned.push_back(entity); });
    for (Entity entity : spawned) world.despawn(entity);
    std::optional<std::pair<Entity, DuskmereGameRoot>> root = findRoot(world);
    if (!root) return nullptr;
    current = std::make_shared<DuskmereGame>(world, context, root->first, root->second);
    current->boot();
    return current.get();
}

DuskmereGame::DuskmereGame(World& world, quarn::GameContext& context, Entity anchor, DuskmereGameRoot config)
    : world(&world), worldNumber(world.instanceNumber()), ctx(&context), db(layerAssets(world)), anchor(anchor),
      rootConfig(std::move(config)) {}

DuskmereGame::~DuskmereGame() = default;

void DuskmereGame::log(const std::string& line) const {
    if (ctx && ctx->log()) ctx->log()(line);
}

// The order matters. The overlay comes first so that a data error can be shown, and the tile size
// and settings are in place before bindWorld() and the first map use them.
void DuskmereGame::boot() {
    world->setFixedTimestep(1.0 / 60.0);
    ui = Overlay::make(*this);
    try {
        data.emplace(DataLoader{db});
    } catch (const std::exception& error) {
        bootError = error.what();
        state = AppState::error;
        log("Duskmere: data failed to load: " + std::string(error.what()));
        // This path returns before bindWorld(), which would otherwise attach the overlay. The data
        // stays empty, so fixedStep() and late() do nothing, and frame() stops after the overlay's
        // update.
        if (quarn::GameUILayer* layer = quarn::gameUI(*world)) layer->add(ui->widget, 100);
        return;
    }
    TileMath::setSize(data->tuning.world.tileSizeM);
    controls.deadzones = data->inputMap.deadzones;
    settings = SaveStore::loadSettings();
    // An edited file may hold any volume; the mixer and the settings screen
    // work from 0 to 1.
    for (float* volume : {&settings.masterVolume, &settings.musicVolume, &settings.sfxVolume})
        *volume = std::clamp(*volume, 0.0f, 1.0f);
    bindWorld();
    checkBakedLevels();
    log("Duskmere: data loaded (" + std::to_string(GameData::mapNames.size()) + " maps). Save: " +
        (SaveStore::directory() / SaveStore::saveFileName).string());
    // The ending's special start name counts only together with skipTitle. An empty start map
    // begins a new game at the start given in the level data.
    if (rootConfig.skipTitle && rootConfig.startMap == endingStart)
        startEnding();
    else if (rootConfig.skipTitle)
        newGame(rootConfig.startMap.empty() ? std::nullopt : std::optional<std::string>(rootConfig.startMap));
    else
        enterTitle();
}

// Creates the helpers tied to one world, for boot() and again for rebind(). The camera must come
// before the audio listener and the lighting, which both use it.
void DuskmereGame::bindWorld() {
    // A widget that still has a parent is attached already and must not be added twice.
    if (!ui->widget->parentPointer())
        if (quarn::GameUILayer* layer = quarn::gameUI(*world)) layer->add(ui->widget, 100);
    if (!data) return;
    visual = std::make_unique<Visual>(*world, *data, db);
    audio = std::make_unique<AudioManager>(*world, db);
    audio->settings = settings;
    camera = std::make_unique<CameraRig>(*world, data->tuning);
    camera->shakeEnabled = settings.screenShake;
    audio->listener = camera->entity;
    setupLighting();
}

// Moves the running game into the new scene's world. Progress, controls and data stay, while
// everything holding entities is made anew.
void DuskmereGame::rebind(World& newWorld, Entity newAnchor, DuskmereGameRoot config) {
    world = &newWorld;
    worldNumber = newWorld.instanceNumber();
    anchor = newAnchor;
    rootConfig = std::move(config);
    if (std::shared_ptr<quarn::AssetDatabase> assets = layerAssets(newWorld)) db = std::move(assets);
    world->setFixedTimestep(1.0 / 60.0);
    level.reset();
    player.reset();
    // The old helpers' entities went with the old scene.
    sceneLight.reset();
    environment.reset();
    bindWorld();
    // Taken out and cleared before enterTitle() or loadMap() runs: either may request a scene
    // again, and their callers read awaiting to tell whether the map is ready.
    SceneRequest request = std::move(*awaiting);
    awaiting.reset();
    if (request.kind == SceneRequest::Kind::title) {
        enterTitle();
        return;
    }
    loadMap(request.map, request.tile);
    // After loadMap(), which creates the player this health belongs to.
    if (carriedHealth && player) player->health = *carriedHealth;
    carriedHealth.reset();
    // The callback is cleared before it runs, so one that starts another warp does not lose the
    // new callback. It runs while the screen is still covered.
    if (std::function<void()> after = std::exchange(afterSceneLoad, nullptr)) after();
    fadeTarget = 0;
    fadeSpeed = 10.0f / 3.0f;
}

// Records the request and the player's health, then asks for the scene; the title uses the hub's.
// The health is overwritten on each request, so a caller wanting another value sets it afterwards.
void DuskmereGame::requestScene(SceneRequest request) {
    carriedHealth = player ? std::optional<int64_t>(player->health) : std::nullopt;
    if (audio) audio->stopAll();
    const std::string map = request.kind == SceneRequest::Kind::title ? std::string("hub") : request.map;
    awaiting = std::move(request);
    ctx->loadScene("Scenes/" + map + ".scene");
}

void DuskmereGame::fixedStep() {
    if (!data) return;
    if (state != AppState::playing) return;
    const float dt = world->time.delta;
    // Hit stop freezes the whole simulation, the clock included, so buffered presses do not age
    // meanwhile. At 60 steps a second, 0.05 lasts about three steps.
    if (hitstop > 0) {
        hitstop = std::max(hitstop - dt, 0.0f);
        return;
    }
    simTime += dt;
    progress.playTimeS += dt;
    // During a transition the player and the level stand still unless the level allows otherwise,
    // though simulated time and play time run on.
    if (level && player && (!transitionLock || level->allowSimDuringTransition)) {
        player->step(dt, *this, *level);
        level->step(dt, *this);
    }
}

// Leaving the playing state is what stops the simulation, since fixedStep() returns early in the
// others.
void DuskmereGame::openPause() {
    state = AppState::paused;
    ui->openPause();
    audio->spawn("sfx_ui_confirm", std::nullopt, AudioManager::Bus::ui, 1, audio->variation(0));
}

void DuskmereGame::openMapScreen() {
    state = AppState::mapScreen;
    ui->openMap();
    audio->spawn("sfx_ui_move", std::nullopt, AudioManager::Bus::ui, 1, audio->variation(0));
}

void DuskmereGame::frame() {
    const float unscaled = world->time.unscaledDelta;
    // The lower bound keeps 1 / dt finite below. Written this way round, the comparison also turns
    // a NaN into 0.0001.
    const float dt = unscaled >= 0.0001f ? unscaled : 0.0001f;
    realTime += dt;
    frameDT = dt;
    // Moves 5% of the way to the current value each frame: from 60 with a frame at 30, the reading
    // becomes 58.5.
    fps += (1.0f / dt - fps) * 0.05f;
    frameMS += (1000.0f * dt - frameMS) * 0.05f;
    controls.sample(ctx->input(), simTime);
    // Comes before the data test, so the overlay keeps running when the data failed to load.
    ui->update(dt);
    if (!data) return;
    debugKeys();
    // Runs before the switch, so a state set by the fade's action already takes effect this frame.
    updateFade(dt);
    audio->update(dt);
    switch (state) {
    case AppState::error: break;
    case AppState::title: ui->titleFrame(); break;
    case AppState::playing:
        // No pause or map screen while a transition holds the lock. If both keys were pressed,
        // pause wins.
        if (transitionLock) break;
        if (controls.wasPressed(Action::pause))
            openPause();
        else if (controls.wasPressed(Action::map))
            openMapScreen();
        break;
    case AppState::paused: ui->pauseFrame(); break;
    case AppState::mapScreen: ui->mapFrame(); break;
    case AppState::dialogue: ui->dialogueFrame(dt); break;
    case AppState::shop: ui->shopFrame(); break;
    case AppState::ending: ui->endingFrame(dt); break;
    }
}

void DuskmereGame::late() {
    if (!data) return;
    const Tuning& tuning = data->tuning;
    if (level && player) {
        // The player is placed first, because the camera target below reads renderPosition.
        player->syncVisuals(world->time.alpha, frameDT, *this);
        level->syncVisuals(frameDT, *this);
        if (std::optional<CameraFraming> framing = level->cameraFraming(*this)) {
            camera->update(framing->target, frameDT, tuning, framing->distance, false);
        } else {
            const float ahead = tuning.camera.aimLookaheadM;
            quarn::vec3 target = player->renderPosition +
                                 quarn::vec3(player->aimDirection.x * ahead, 0, player->aimDirection.y * ahead);
            camera->update(target, frameDT, tuning, std::nullopt, false);
        }
    } else if (state == AppState::title && level) {
        const float t = float(realTime), size = TileMath::size();
        // A slow drift around the title's focus, 6 to either side in x and 3 in z. The periods
        // differ, about 79 s and 112 s.
        quarn::vec3 target{15.5f * size + 6 * std::sin(0.08f * t), 0, 9.5f * size + 3 * std::cos(0.056f * t)};
        camera->update(target, frameDT, tuning, 30.0f, false);
        level->syncVisuals(frameDT, *this);
    }
}

// Replaces any action still waiting. A duration of 0.5 gives a speed of 2; zero or less is treated
// as 0.01. The action must see to a target of 0, itself or through rebind(), or the screen stays
// covered and locked.
void DuskmereGame::fadeOut(float duration, quarn::vec4 color, std::function<void()> then) {
    fadeColor = color;
    fadeTarget = 1;
    fadeSpeed = 1.0f / std::max(duration, 0.01f);
    onFadedOut = std::move(then);
    transitionLock = true;
}

void DuskmereGame::updateFade(float dt) {
    // A fade-out asked for while the screen is already covered runs its
    // action too, or the game would wait behind the lock for ever.
    if (fadeAlpha < fadeTarget || (fadeAlpha >= 1 && onFadedOut)) {
        fadeAlpha = std::min(fadeAlpha + dt * fadeSpeed, fadeTarget);
        if (fadeAlpha >= 1 && onFadedOut) {
            // Taken out first: the action may start another fade.
            std::function<void()> action = std::exchange(onFadedOut, nullptr);
            action();
        }
    } else if (fadeAlpha > fadeTarget) {
        fadeAlpha = std::max(fadeAlpha - dt * fadeSpeed, fadeTarget);
        if (fadeAlpha <= 0) transitionLock = false;
    } else if (fadeTarget == 0) {
        // Already clear, so no lock may remain. At full cover with no action none of the branches
        // applies, which keeps the screen covered while a scene loads.
        transitionLock = false;
    }
}

// Changes map behind a fade and then runs the callback. If the map needs another scene, the
// callback is left for rebind(), which also starts the fade back in; until then the target stays
// at 1.
void DuskmereGame::warp(std::string map, std::optional<Tile> arriveAt, float fade, std::function<void()> after) {
    fadeOut(fade, quarn::vec4(0, 0, 0, 0), [this, map = std::move(map), arriveAt, after = std::move(after)] {
        loadMap(map, arriveAt);
        if (awaiting) {
            afterSceneLoad = after;
            return;
        }
        if (after) after();
        fadeTarget = 0;
        fadeSpeed = 10.0f / 3.0f;
    });
}

} // namespace duskmere
