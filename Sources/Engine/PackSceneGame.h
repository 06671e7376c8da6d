#pragma once
#include "Engine/Game.h"
#include "EngineAssets/Materials/Material.h"

#include <memory>
#include <optional>
#include <string>

namespace quarn {

class AssetDatabase;
class GameModule;
class ScenePlayback;
class SceneRenderer;
class UIContext;

/// The game the player runs for a pack with scenes: it plays the pack's
/// scenes in a `ScenePlayback` over a fresh world, which it hands to the
/// engine, applies scene switches at the start of each update, feeds its
/// game UI context every frame (what the UI takes does not reach the game)
/// and draws the world through its own scene renderer, then the UI into the
/// engine's UI draw list. Main thread only.
class PackSceneGame final : public Game {
public:
    /// `scene` absent plays the pack's start scene.
    PackSceneGame(std::shared_ptr<GameModule> module, std::shared_ptr<AssetDatabase> assets,
                  std::optional<std::string> scene);

    /// Makes the playback and loads the start scene. Throws
    /// `GamePlayerError::noPack` (no folders) without a mounted pack,
    /// `nothingToRun` "<pack file> has no scenes" without a scene to start,
    /// the pack's or the scene's error for the start scene, and the scene
    /// renderer's GraphicsError when it can't be made.
    void setup(Engine& engine) override;
    void update(Engine& engine, float dt) override;
    /// Prepares the scene renderer's frame, which resolves the look.
    void prepareFrame(Engine& engine) override;
    void renderOffscreen(Engine& engine, Frame& frame) override;
    void render(Engine& engine, RenderPass& pass) override;

    /// "checker": the plain grey, checkered surface scenes can name without
    /// any asset of their own, registered before the start scene loads.
    static Material checkerMaterial();

    const std::shared_ptr<ScenePlayback>& playback() const { return playback_; }
    const std::shared_ptr<SceneRenderer>& sceneRenderer() const { return renderer_; }
    /// The game's interface, with the game theme and gamepad navigation.
    const std::shared_ptr<UIContext>& ui() const { return ui_; }

private:
    void requireSetup(const char* what) const;

    std::shared_ptr<GameModule> module_;
    std::shared_ptr<AssetDatabase> assets_;
    std::optional<std::string> scene_;
    std::shared_ptr<ScenePlayback> playback_;
    std::shared_ptr<SceneRenderer> renderer_;
    std::shared_ptr<UIContext> ui_;
    /// The renderer was prepared for the coming frame by `prepareFrame`.
    bool prepared_ = false;
};

} // namespace quarn
