#include "Engine/ScenePlayback.h"

#include "Engine/EngineImporters.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/Gameplay/Gameplay.h"
#include "Engine/GameUI/DialogueBox.h"
#include "Engine/GameUI/DialogueView.h"
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/VisualScript/VisualScriptEngineNodes.h"
#include "EngineAssets/Audio/SpatialAudio.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/Physics/PhysicsSurfaceEffects.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptHost.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Physics2D/Physics2DSystems.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Animation/BuiltinAnimationSystems.h"
#include "EngineRendering/Animation/CameraRigSystem.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineRendering/Animation/SceneAnimation.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstdio>

namespace quarn {

ScenePlayback::ScenePlayback(std::shared_ptr<GameModule> module, std::shared_ptr<GameContext> context,
                             std::shared_ptr<World> world, ProjectRuntimeSettings runtime, Assets assets,
                             SceneData sceneData, Log log)
    : runtime(std::move(runtime)), assets(std::move(assets)), log(std::move(log)), world_(std::move(world)),
      module_(std::move(module)), context_(std::move(context)), sceneData_(std::move(sceneData)) {}

ScenePlayback::Log ScenePlayback::standardOutputLog() {
    return [](const std::string& message) {
        std::fputs((message + "\n").c_str(), stdout);
        std::fflush(stdout);
    };
}

void ScenePlayback::load(const std::string& path) {
    assertMainThread("ScenePlayback.load");
    std::vector<uint8_t> bytes = sceneData_(path);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    {
        // The trial: a scene that does not decode must not cost the running one.
        World scratch;
        NonFiniteRefusals toldOnce;
        scratch.load(text, std::nullopt, EntityIDPolicy::keepUnique(), &toldOnce);
    }
    removeSystems();
    std::vector<Entity> roots = world_->roots();
    for (Entity root : roots) world_->despawn(root);
    NonFiniteRefusals refused;
    world_->load(text, std::nullopt, EntityIDPolicy::keepUnique(), &refused);
    if (log && !refused.empty()) log(refused.message(path));
    // Nothing syncs an instance while a scene plays, so one that maps no
    // entity stays empty; said once per load.
    if (log)
        for (const std::string& warning : emptyPrefabInstanceWarnings(*world_)) log("Scene '" + path + "': " + warning);
    world_->propagateTransforms(JobSystem::shared());
    context_->scene = path;
    addSystems();
}

namespace {
constexpr std::string_view sceneAnimationSystemName = "scenePlayback.sceneAnimation";
constexpr std::string_view behaviorTreesSystemName = "scenePlayback.behaviorTrees";
constexpr std::string_view spriteAnimationSystemName = "scenePlayback.spriteAnimation";
} // namespace

void ScenePlayback::addSystems() {
    // The scene's own fixed step, when it is a usable one.
    if (runtime.physics && runtime.physics->fixedTimestep) {
        double step = *runtime.physics->fixedTimestep;
        if (std::isfinite(step) && step > 0) world_->setFixedTimestep(step);
    }
    if (needsPhysics(*world_)) {
        physics_ = std::make_shared<PhysicsWorld>();
        runtime.apply(*physics_);
        addPhysics(*world_, physics_);
        // Surfaces may name ".physmat" assets: the library asks whichever
        // database the playback answers at each lookup, as do the effects.
        addSurfaceEffects(*world_, physics_, assets);
    }
    if (needsPhysics2D(*world_)) {
        physics2D_ = std::make_shared<PhysicsWorld2D>();
        runtime.apply(*physics2D_);
        addPhysics2D(*world_, physics2D_);
    }
    // After the 2D bodies have moved, before the scene's own animation.
    if (world_->count<SpriteAnimator>() > 0) addSpriteAnimationSystem(*world_, std::string(spriteAnimationSystemName));
    addSceneAnimationSystem(*world_, assets, std::string(sceneAnimationSystemName), SystemStage::update,
                            JobSystem::shared(), {});
    if (audio) spatialAudio_ = addSpatialAudio(world_, audio, assets);
    // Kept across scene changes: the second scene in a world adds nothing.
    addBuiltinAnimationSystems(*world_);
    // Agents tick before dialogue and scripts, so what their trees raise
    // reaches scripts in the same frame.
    addBehaviorTrees(*world_, std::string(behaviorTreesSystemName), assets, [physics = physics_] { return physics; });
    // Conversations of the scene's dialogue players, read through the
    // playback's assets; the screen's dialogue box joins it from the game UI.
    std::shared_ptr<DialogueDirector> director = addDialogueSystem(*world_, assets);
    // The scene's own game UI layer, under the game's UI tree, with what its
    // views read from; the previous scene's layer and its widgets go.
    std::shared_ptr<GameUILayer> layer = addGameUI(*world_, assets, uiRoot);
    layer->images = uiImages;
    // The director shows its conversations in a view on top of the scene's
    // other game UI.
    auto dialogueView = DialogueView::make(assets, DialogueBox::make("dialogueViewBox"), "dialogueView");
    dialogueView->setImages(uiImages);
    layer->add(dialogueView, 100);
    director->setPresenter(dialogueView);
    // Cut-scenes, with their timelines read through the playback's assets,
    // and entities travelling along path assets.
    addTimelinePlayers(*world_, assets);
    addPathFollowers(*world_, assets);
    // Combat, interaction and game feel on the scene's physics world, which
    // stays the same until the systems are removed.
    addGameplay(*world_, &context_->input(), assets, [physics = physics_] { return physics; });
    addCameraRigs(*world_, &context_->input());
    // The system families (physics, animation, audio, behaviour trees,
    // dialogue, game UI, timelines, gameplay, camera rigs) join here, in
    // this order, as their subsystems land; the module's systems come after
    // them and visual scripts last.
    for (const std::string& warning : module_->addSystems(*world_, context_))
        if (log) log(warning);
    // Scripts run after every other system, so they see this frame's events.
    std::shared_ptr<VisualScriptRuntime> scripts = addVisualScripts(
        *world_, context_, [assets = assets]() -> AssetDatabase* { return assets ? assets().get() : nullptr; },
        [physics = physics_] { return physics.get(); }, [physics2D = physics2D_] { return physics2D.get(); }, uiRoot);
    // Script log lines go where the playback's own lines go.
    if (log) scripts->host->log = log;
    systemsAdded_ = true;
}

void ScenePlayback::removeSystems() {
    if (!systemsAdded_) return;
    removeVisualScripts(*world_);
    module_->removeSystems(*world_);
    removeCameraRigs(*world_);
    removeGameplay(*world_);
    removeGameUI(*world_);
    world_->removeSystem(TimelinePlayerSystem::systemName);
    removeDialogueSystem(*world_);
    world_->removeSystem(behaviorTreesSystemName);
    world_->removeSystem(PathFollowerSystem::systemName);
    world_->removeSystem(sceneAnimationSystemName);
    world_->removeSystem(spriteAnimationSystemName);
    if (spatialAudio_) {
        spatialAudio_->remove();
        spatialAudio_.reset();
    }
    if (physics_) {
        removePhysics(*world_);
        physics_.reset();
    }
    if (physics2D_) {
        removePhysics2D(*world_);
        physics2D_.reset();
    }
    systemsAdded_ = false;
}

bool ScenePlayback::applyPendingScene() {
    std::optional<std::string> pending = context_->takePendingScene();
    if (!pending) return false;
    try {
        load(*pending);
    } catch (const std::exception& e) {
        if (log) log("Scene '" + *pending + "' failed to load: " + e.what());
        return false;
    }
    if (log) log("Scene: " + *pending);
    return true;
}

std::shared_ptr<AssetDatabase> ScenePlayback::projectAssets(const std::filesystem::path& file) {
    installEngineImporters();
    // Against the current folder first: a relative scene path names a file
    // of the project the player runs in.
    std::filesystem::path folder = standardizedPath(file).parent_path();
    while (!folder.empty() && folder != "/") {
        if (Project::exists(folder)) {
            try {
                auto database = std::make_shared<AssetDatabase>(Project::open(folder));
                // What the author would otherwise never see: an import's
                // warnings and failures, once per asset.
                database->printsImportProblems = true;
                database->refresh();
                return database;
            } catch (const std::exception&) {
                return nullptr;
            }
        }
        std::filesystem::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    return nullptr;
}

} // namespace quarn
