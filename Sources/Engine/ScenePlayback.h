#pragma once
#include "EngineAssets/Audio/SpatialAudio.h"
#include "EngineAssets/Project/ProjectRuntimeSettings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class AssetDatabase;
class GameContext;
class GPUTexture;
class Widget;
class GameModule;
class World;

/// Plays one scene at a time in a live world: a scene is decoded into a
/// scratch world first (so one that does not decode leaves the running one
/// alone), then replaces the live world's roots, its transforms are
/// propagated, and the per-scene systems and the module's systems are added
/// in a fixed order; they are removed again before the next scene. It also
/// carries out the scene switches the module asks for through the context.
/// Held by `std::shared_ptr`; main thread only.
class ScenePlayback {
public:
    /// A scene's bytes by its path; throws when there is none.
    using SceneData = std::function<std::vector<uint8_t>(const std::string& path)>;
    using Log = std::function<void(const std::string& message)>;
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;

    /// Stores the values; loads nothing and adds no system. The default log
    /// writes the message and a line break on standard output.
    ScenePlayback(std::shared_ptr<GameModule> module, std::shared_ptr<GameContext> context,
                  std::shared_ptr<World> world, ProjectRuntimeSettings runtime, Assets assets, SceneData sceneData,
                  Log log = standardOutputLog());

    static Log standardOutputLog();

    /// Loads the scene at `path` in place of the current one and adds its
    /// systems. The scene data's error, or the scene's decoding error from
    /// the trial load, passes on with nothing changed; a failure of the live
    /// load (after the trial passed) leaves the world without the previous
    /// scene and without per-scene systems. Numbers the load refused for not
    /// being finite go to the log in one message naming `path`, and so does
    /// each prefab instance that maps no entity (it places nothing).
    void load(const std::string& path);
    /// Loads the context's pending scene, clearing the request first; logs
    /// "Scene: <path>", or "Scene '<path>' failed to load: <error>" and goes
    /// on. True only when a scene was loaded.
    bool applyPendingScene();
    /// Takes the systems the last load added out of the world; idempotent.
    void removeSystems();

    /// The asset database of the project folder holding `file` (searched
    /// upwards, never at "/"), refreshed once; none when there is no project
    /// or it does not open.
    static std::shared_ptr<AssetDatabase> projectAssets(const std::filesystem::path& file);

    const std::shared_ptr<World>& world() const { return world_; }
    /// The physics world of the current scene; null when it needs none.
    const std::shared_ptr<PhysicsWorld>& physics() const { return physics_; }
    /// The 2D physics world of the current scene; null when it needs none.
    const std::shared_ptr<PhysicsWorld2D>& physics2D() const { return physics2D_; }
    const std::shared_ptr<GameModule>& module() const { return module_; }
    const std::shared_ptr<GameContext>& context() const { return context_; }
    const SceneData& sceneData() const { return sceneData_; }
    ProjectRuntimeSettings runtime;
    Assets assets;
    Log log;
    /// With an audio system, each scene gets "audio.spatial" on it.
    std::shared_ptr<AudioSystem> audio;
    /// The widget the world's game UI layer hangs under, or null. Read when
    /// systems are added, so a change takes effect from the next load.
    std::shared_ptr<Widget> uiRoot;
    /// The image provider the layer hands its widgets, or empty; read with
    /// `uiRoot`.
    std::function<std::shared_ptr<GPUTexture>(const std::string& name)> uiImages;
    bool systemsAdded() const { return systemsAdded_; }

private:
    void addSystems();

    std::shared_ptr<World> world_;
    std::shared_ptr<PhysicsWorld> physics_;
    std::shared_ptr<PhysicsWorld2D> physics2D_;
    std::optional<SpatialAudioHandle> spatialAudio_;
    std::shared_ptr<GameModule> module_;
    std::shared_ptr<GameContext> context_;
    SceneData sceneData_;
    bool systemsAdded_ = false;
};

} // namespace quarn
