/*
 * Builds a world's gameplay objects, hooks them up as four world systems and takes them down
 * again. The shared pointers sit in a state slot of the world, where lookups such as
 * interactionFocus() find them, and the system callbacks hold their own references. Teardown
 * therefore has to undo visible traces through the slot first, then remove the callbacks and clear
 * the slot.
 */
#include "Engine/Gameplay/Gameplay.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/World/World.h"

namespace quarn {

namespace {

struct GameplaySlot {
    std::shared_ptr<GameplaySystems> systems;
};

} // namespace

std::shared_ptr<GameplaySystems> GameplayAttachment::systems(const World& world) {
    assertMainThread("GameplayAttachment.systems");
    const GameplaySlot* slot = world.findState<GameplaySlot>();
    return slot ? slot->systems : nullptr;
}

void GameplayAttachment::set(std::shared_ptr<GameplaySystems> systems, World& world) {
    assertMainThread("GameplayAttachment.set");
    // Null drops the whole slot, so a later lookup finds no state and returns null.
    if (systems)
        world.state<GameplaySlot>().systems = std::move(systems);
    else
        world.resetState<GameplaySlot>();
}

std::shared_ptr<GameplaySystems> addGameplay(World& world, const Input* input,
                                             std::function<std::shared_ptr<AssetDatabase>()> assets,
                                             std::function<std::shared_ptr<PhysicsWorld>()> physics) {
    assertMainThread("addGameplay");
    // Old highlights, tints and sounds can only be undone while the slot still leads to the old
    // systems, so this runs before anything new is attached.
    removeGameplay(world);
    GameplayComponents::registerComponents();
    auto feel = std::make_shared<GameFeel>();
    auto combat = std::make_shared<CombatSystem>(world, feel, std::move(assets), std::move(physics));
    auto interaction = std::make_shared<InteractionSystem>(input, InteractionSystem::defaultBindings());
    auto systems = std::make_shared<GameplaySystems>(combat, interaction, feel);
    // Interaction is added ahead of the devices system, so a door opened by a key press can begin
    // to swing in the same frame.
    world.addSystem(std::string(InteractionSystem::systemName), SystemStage::update,
                    [interaction](World& w) { interaction->update(w); });
    world.addSystem(std::string(InteractionSystem::devicesSystemName), SystemStage::update,
                    [](World& w) { InteractionSystem::updateDevices(w); });
    world.addSystem(std::string(CombatSystem::systemName), SystemStage::lateUpdate,
                    [combat](World& w) { combat->update(w); });
    // Game feel is added after combat, so trauma from a hit can already shake this frame's camera.
    world.addSystem(std::string(GameFeel::systemName), SystemStage::lateUpdate, [feel](World& w) { feel->update(w); });
    GameplayAttachment::set(systems, world);
    return systems;
}

void removeGameplay(World& world) {
    assertMainThread("removeGameplay");
    if (std::shared_ptr<GameplaySystems> systems = GameplayAttachment::systems(world)) {
        systems->interaction().reset(world);
        systems->feel().reset(world);
        // Sounds and effects are feedback of the old system; without it
        // nothing would ever take them away.
        systems->combat().despawnFeedback(world);
    }
    // The names are removed even when the slot was empty, so the call also works on a world
    // without gameplay.
    for (std::string_view name : GameplaySystems::systemNames) world.removeSystem(name);
    GameplayAttachment::set(nullptr, world);
    world.resetTimeScale();
}

std::optional<Entity> interactionFocus(const World& world, std::optional<Entity> interactor) {
    std::shared_ptr<GameplaySystems> systems = gameplay(world);
    if (!systems) return std::nullopt;
    const auto& focus = systems->interaction().focus();
    if (interactor) {
        auto found = focus.find(*interactor);
        return found == focus.end() ? std::nullopt : std::optional<Entity>(found->second);
    }
    // Taking the first entry relies on the focus map being ordered by entity.
    return focus.empty() ? std::nullopt : std::optional<Entity>(focus.begin()->second);
}

} // namespace quarn
