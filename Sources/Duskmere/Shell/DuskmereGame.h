#pragma once
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/SaveData.h"
#include "Duskmere/GameData/SettingsData.h"
#include "Duskmere/GameData/Tile.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/Controls.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Visual.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {
class AssetDatabase;
class GameContext;
class World;
} // namespace quarn

namespace duskmere {

enum class AppState : uint8_t { error, title, playing, paused, mapScreen, dialogue, shop, ending };

/// The one object that runs the game inside the engine's scene game: it
/// boots the data, the settings and the per-world helpers, and its three
/// stage operations run from the module's systems every frame. It owns the
/// app state, the progress, the fades and the map changes, in place when the
/// map is the current scene's and as a scene change otherwise. Main thread
/// only.
class DuskmereGame {
public:
    /// A scene change the game asked for.
    struct SceneRequest {
        enum class Kind : uint8_t { play, title };
        Kind kind = Kind::title;
        std::string map;
        std::optional<Tile> tile;

        static SceneRequest play(std::string map, std::optional<Tile> tile) {
            return {Kind::play, std::move(map), tile};
        }
        static SceneRequest title() { return {Kind::title, {}, std::nullopt}; }
    };

    /// The game the systems drive, kept over the scene changes it asked for.
    static std::shared_ptr<DuskmereGame> current;
    /// The game to drive for this world (made and booted for a new root, kept
    /// or rebound after its own scene change), or none.
    static DuskmereGame* instance(quarn::World& world, quarn::GameContext& context);

    DuskmereGame(quarn::World& world, quarn::GameContext& context, quarn::Entity anchor, DuskmereGameRoot config);
    ~DuskmereGame();
    DuskmereGame(const DuskmereGame&) = delete;
    DuskmereGame& operator=(const DuskmereGame&) = delete;

    quarn::World* world;
    /// Tells the world apart from an earlier one at the same address.
    uint64_t worldNumber;
    quarn::GameContext* ctx;
    std::shared_ptr<quarn::AssetDatabase> db;
    quarn::Entity anchor;
    DuskmereGameRoot rootConfig;
    std::optional<SceneRequest> awaiting;
    /// Run once after the requested scene has loaded.
    std::function<void()> afterSceneLoad;
    std::optional<int64_t> carriedHealth;
    std::optional<GameData> data;
    std::optional<std::string> bootError;
    Controls controls;
    std::unique_ptr<AudioManager> audio;
    std::unique_ptr<CameraRig> camera;
    std::shared_ptr<Overlay> ui;
    std::unique_ptr<Visual> visual;
    AppState state = AppState::title;
    SaveData progress;
    SettingsData settings;
    std::unique_ptr<Level> level;
    std::unique_ptr<Player> player;
    double simTime = 0;
    double realTime = 0;
    float frameDT = 1.0f / 60.0f;
    float fps = 60;
    float frameMS = 16.7f;
    float hitstop = 0;
    std::optional<quarn::Entity> sceneLight;
    std::optional<quarn::Entity> environment;
    float fadeAlpha = 0;
    float fadeTarget = 0;
    float fadeSpeed = 10.0f / 3.0f;
    quarn::vec4 fadeColor{0, 0, 0, 0};
    std::function<void()> onFadedOut;
    bool transitionLock = false;
    bool debugOverlay = false;
    bool debugColliders = false;
    bool godMode = false;
    std::optional<SaveData> lastCheckpointSave;

    // ---- Controller ---------------------------------------------------
    void boot();
    void rebind(quarn::World& world, quarn::Entity anchor, DuskmereGameRoot config);
    void bindWorld();
    void requestScene(SceneRequest request);
    void fixedStep();
    void frame();
    void late();
    /// Fades to `color`, then runs `then`; a duration of 0 or less fades at
    /// 100 per second.
    void fadeOut(float duration, quarn::vec4 color, std::function<void()> then);
    void updateFade(float dt);
    void warp(std::string map, std::optional<Tile> arriveAt, float fade = 0.3f, std::function<void()> after = {});
    void openPause();
    void openMapScreen();
    /// A line for the host's log; "Duskmere: " is the caller's.
    void log(const std::string& line) const;

    // ---- Maps, lighting, developer keys ---------------------------------
    void loadMap(const std::string& map, std::optional<Tile> arriveAt);
    void loadMapForTitle();
    void setupLighting();
    void applyMapLighting(std::string_view map);
    void restoreSunColor();
    void checkBakedLevels();
    void debugKeys();
    /// The developer keys `debugKeys` reads: overlay, colliders, god mode,
    /// warp, tuning reload and give-all.
    static constexpr std::array<quarn::Key, 6> developerKeys{quarn::Key::f1, quarn::Key::f2, quarn::Key::f3,
                                                             quarn::Key::f4, quarn::Key::f5, quarn::Key::f6};
    /// Where the engine's profiler keys go, clear of the developer keys.
    static constexpr quarn::Key profilerKey = quarn::Key::f7, profilerExportKey = quarn::Key::f8;
    /// FNV-1a over 64 bits from the level bake's start value, as 16
    /// lowercase hexadecimal digits.
    static std::string levelHash(std::string_view bytes);

    // ---- Flows -----------------------------------------------------------
    void enterTitle();
    void newGame(std::optional<std::string> startMap = std::nullopt);
    void continueGame();
    /// The root's start that opens the ending at once, as the boss's fall
    /// does, on the progress of the save found (a new game's without one).
    static constexpr std::string_view endingStart = "ending";
    void startEnding();
    void startPlaying(const std::string& map, std::optional<Tile> tile);
    void resume();
    /// A standable tile next to `tile` on the map, else `tile` itself.
    Tile adjacentStandTile(Tile tile, const std::string& map) const;
    void playerDied();
    void quitToTitle();
    /// Whether the save was written.
    bool writeSave();
    void bossDefeated();

    /// Whether the knight can stand on the grid character.
    static bool standable(char c);
    /// The tile a data or save list names; none when it is malformed.
    static std::optional<Tile> tileOf(std::span<const int64_t> list);

private:
    /// The tile the knight arrives on: the given one, else the map's entry;
    /// a tile outside the grid gives the first standable one.
    Tile arrivalTile(const std::string& map, const LevelGrid& grid, std::optional<Tile> given) const;
};

} // namespace duskmere
