/*
 * Exercises the interaction system both through direct interact calls and through whole frames of
 * simulated input. In a frame, input feeds World::update, which picks a focus for each Interactor,
 * highlights it, words its prompt, runs the bound action and moves doors and lids. Direct calls
 * skip focus and input, so those tests need no frame and may stack targets on one spot. Highlights
 * and flashes share the tint factors of the world, and several tests check that ending one leaves
 * the other intact.
 */
#include "Engine/Gameplay/Gameplay.h"
#include "Engine/Gameplay/TintFactors.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/Interaction/Container.h"
#include "EngineScene/Interaction/Door.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/Interaction/Interactor.h"
#include "EngineScene/Interaction/Lever.h"
#include "EngineScene/Interaction/Pickup.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineText/TextMesh.h"

#include <gtest/gtest.h>

namespace quarn {
namespace interaction_tests {

/// A world with gameplay fed by an input the test fills, and a player at
/// the origin looking down -z.
struct Room {
    // Must be declared before gameplay, whose initializer takes its address and the world; members
    // are initialized in declaration order and destroyed in reverse, so both outlive the gameplay
    // handle.
    Input input;
    World world;
    std::shared_ptr<GameplaySystems> gameplay = addGameplay(world, &input, {}, {});
    Entity player = world.spawn(Transform(), Name("Player"), Interactor());

    InteractionSystem& system() { return gameplay->interaction(); }
    /// An interactable 1.5 in front of the player, at eye height.
    Entity thing(vec3 at = {0, 0.5f, -1.5f}) { return world.spawn(Transform(at), Interactable()); }
    void frame(std::initializer_list<Key> pressed = {}, const std::vector<GamepadSnapshot>& pads = {}) {
        input.beginFrame();
        // A copy, because setKey changes the set of held keys while the loop runs. Releasing
        // everything first makes a key passed in two frames running count as a new press each
        // time.
        const auto held = input.keysDown();
        for (Key key : held) input.setKey(key, false);
        for (Key key : pressed) {
            input.setKey(key, true);
            input.recordKeyPress(key, KeyModifiers(), false);
        }
        // Pads are passed anew for each frame, so a button held in one frame is gone in the next
        // unless the test passes it again.
        input.updateGamepads(pads);
        input.endEvents();
        world.update(1.0 / 60.0);
    }
    std::string use(Entity target) {
        std::optional<InteractEvent> event = system().interact(player, target, world);
        // "none" stands for a refused use, where interact returns no event.
        return event ? event->result : "none";
    }
};

TEST(InteractionSystem, EveryKindAnswersWithItsResultWord) {
    Room r;
    Entity door = r.thing();
    r.world.add(Door(), door);
    EXPECT_EQ(r.use(door), "opened");
    EXPECT_EQ(r.use(door), "closed");

    // A locked door with no key never opens, yet counts every use; a "once"
    // door is disabled after the first attempt.
    Entity sealed = r.thing();
    r.world.add(Door(false, true, ""), sealed);
    r.world.modify<Interactable>(sealed, [](Interactable& i) { i.once = true; });
    EXPECT_EQ(InteractionSystem::verb(sealed, r.player, r.world), "Locked");
    EXPECT_EQ(r.use(sealed), "locked");
    // The failed attempt already spent the single use, so this call is refused and the counter
    // below stays at 1.
    EXPECT_EQ(r.use(sealed), "none");
    EXPECT_EQ(r.world.get<Interactable>(sealed)->uses, 1);

    Entity vault = r.thing();
    r.world.add(Door(false, true, "brass key"), vault);
    EXPECT_EQ(r.use(vault), "locked");
    r.world.modify<Interactor>(r.player, [](Interactor& i) { i.items["brass key"] = 1; });
    EXPECT_EQ(InteractionSystem::verb(vault, r.player, r.world), "Unlock");
    std::optional<InteractEvent> unlocked = r.system().interact(r.player, vault, r.world);
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->verb, "Unlock");
    EXPECT_EQ(unlocked->result, "unlocked");
    // One use both unlocks and opens the door, and the key is not consumed: the player still holds
    // 1.
    EXPECT_EQ(*r.world.get<Door>(vault), Door(true, false, "brass key"));
    EXPECT_EQ(r.world.get<Interactor>(r.player)->count("brass key"), 1);

    // A lever opens and closes a locked door without unlocking it, and flips
    // another lever without following that one's target.
    Entity gate = r.world.spawn(Transform(), Name("Gate"), Door(false, true, ""));
    Entity lever = r.thing();
    r.world.add(Lever(false, "Gate"), lever);
    EXPECT_EQ(r.use(lever), "on");
    EXPECT_EQ(*r.world.get<Door>(gate), Door(true, true, ""));
    EXPECT_EQ(r.use(lever), "off");
    EXPECT_FALSE(r.world.get<Door>(gate)->open);
    Entity relay = r.world.spawn(Transform(), Name("Relay"), Lever(false, "Gate"));
    Entity master = r.thing();
    r.world.add(Lever(false, "Relay"), master);
    EXPECT_EQ(r.use(master), "on");
    EXPECT_TRUE(r.world.get<Lever>(relay)->on);
    // The gate was closed by the first lever just before. Had the relay followed its own target
    // when flipped, the gate would now be open.
    EXPECT_FALSE(r.world.get<Door>(gate)->open);

    // A chest is looted once, then disabled; an open one answers "used".
    Entity chest = r.thing();
    r.world.add(Container(false, {{"coin", 5}, {"gem", 1}}), chest);
    EXPECT_EQ(r.use(chest), "looted");
    EXPECT_EQ(r.world.get<Interactor>(r.player)->count("coin"), 5);
    EXPECT_TRUE(r.world.get<Container>(chest)->items.empty());
    EXPECT_FALSE(r.world.get<Interactable>(chest)->enabled);
    Entity open = r.thing();
    r.world.add(Container(true, {{"coin", 5}}), open);
    // Its coins stay where they are: the pickup below brings the player from 5 to 8, which leaves
    // no room for another 5.
    EXPECT_EQ(r.use(open), "used");

    Entity coin = r.thing();
    r.world.add(Pickup("coin", 3), coin);
    EXPECT_EQ(r.use(coin), "picked up");
    EXPECT_FALSE(r.world.isAlive(coin));
    EXPECT_EQ(r.world.get<Interactor>(r.player)->count("coin"), 8);
    EXPECT_EQ(r.use(coin), "none");

    EXPECT_EQ(r.use(r.thing()), "used");
    Entity off = r.thing();
    r.world.modify<Interactable>(off, [](Interactable& i) { i.enabled = false; });
    EXPECT_EQ(r.use(off), "none");
    // Sequence numbers start at 1 and rise by one for each event. The three refused uses take no
    // number, and the 12 events fit in the log, so the last number equals the size.
    EXPECT_EQ(r.system().lastSequence(), int64_t(r.system().events().size()));
}

TEST(InteractionSystem, TheLogKeepsTheLatest128Events) {
    Room r;
    Entity thing = r.thing();
    for (int i = 0; i < 129; ++i) r.system().interact(r.player, thing, r.world);
    ASSERT_EQ(r.system().events().size(), 128u);
    // The argument is the last sequence already seen, and only later events come back. Of 129
    // events the first was dropped, so the list starts at 2; after 127 come 128 and 129.
    EXPECT_EQ(r.system().events(0).front().sequence, 2);
    EXPECT_EQ(r.system().events(127).size(), 2u);
    EXPECT_TRUE(r.system().events(129).empty());
}

TEST(InteractionSystem, FocusTakesTheBestCandidateWithinReachAndAngle) {
    Room r;
    r.world.modify<Interactor>(r.player, [](Interactor& i) { i.eyeHeight = 0; });
    // Straight ahead: exactly at the reach of 2.5 is in, 0.001 beyond is out.
    Entity atReach = r.world.spawn(Transform({0, -0.5f, -2.5f}), Interactable());
    r.frame();
    EXPECT_EQ(interactionFocus(r.world, r.player), atReach);
    r.world.add(Transform({0, -0.5f, -2.501f}), atReach);
    r.frame();
    EXPECT_EQ(interactionFocus(r.world, r.player), std::nullopt);

    // Behind the player only with a maxAngle of 180.
    Entity behind = r.world.spawn(Transform({0, -0.5f, 1}), Interactable());
    r.frame();
    EXPECT_EQ(interactionFocus(r.world), std::nullopt);
    r.world.modify<Interactor>(r.player, [](Interactor& i) { i.maxAngle = 180; });
    r.frame();
    EXPECT_EQ(interactionFocus(r.world), behind);

    // Something the player carries is never focused.
    r.world.setParent(behind, r.player);
    r.frame();
    EXPECT_EQ(interactionFocus(r.world), std::nullopt);

    // Of two equal scores the nearer wins (here: both straight ahead, the
    // nearer one with the larger own range keeps the same distance ratio).
    Room t;
    t.world.modify<Interactor>(t.player, [](Interactor& i) { i.eyeHeight = 0; });
    // Distance 2 over range 2 and distance 1 over range 1 both give a ratio of 1. The farther one
    // is spawned first, so a search that simply kept the first of two equals would fail.
    Entity far = t.world.spawn(Transform({0, -0.5f, -2}), Interactable("", InteractionAction::use, true, 2, {0, 0.5f, 0}, false));
    Entity near = t.world.spawn(Transform({0, -0.5f, -1}), Interactable("", InteractionAction::use, true, 1, {0, 0.5f, 0}, false));
    t.frame();
    EXPECT_EQ(interactionFocus(t.world), near);
    (void)far;
}

TEST(InteractionSystem, AFocusIsHighlightedOnceAndTheHighlightSurvivesAFlash) {
    Room r;
    Entity second = r.world.spawn(Transform({1, 0, 0}), Interactor());
    // The wide angle and long range let this interactor keep the chest in focus although it stands
    // to the side.
    r.world.modify<Interactor>(second, [](Interactor& i) { i.maxAngle = 180; i.range = 10; });
    Entity chest = r.thing();
    r.world.add(MeshRenderer(), chest);
    Entity lid = r.world.spawn(Transform(), MeshRenderer());
    r.world.setParent(lid, chest);
    r.frame();
    ASSERT_EQ(interactionFocus(r.world, second), chest);
    // Two interactors focus the chest, yet the factor is applied once; applied twice, red would be
    // 2.25. The lid gets it as a child of the chest.
    EXPECT_EQ(r.world.get<MeshRenderer>(chest)->tint, vec3(1.5f, 1.45f, 1.25f));
    EXPECT_EQ(r.world.get<MeshRenderer>(lid)->tint, vec3(1.5f, 1.45f, 1.25f));
    // One interactor looks away: the other still focuses it.
    r.world.modify<Interactor>(r.player, [](Interactor& i) { i.range = 0.1f; });
    r.frame();
    EXPECT_EQ(r.world.get<MeshRenderer>(chest)->tint, vec3(1.5f, 1.45f, 1.25f));

    // A flash during the highlight that ends after it used to leave the
    // highlight on for good.
    r.gameplay->feel().flash(chest, vec3(2, 2, 2), 1, r.world);
    r.world.modify<Interactor>(second, [](Interactor& i) { i.range = 0.1f; });
    r.frame();
    // The highlight is divided out while the flash is still running, so exactly the flash factor
    // remains.
    EXPECT_EQ(r.world.get<MeshRenderer>(chest)->tint, vec3(2, 2, 2));
    // 70 frames are about 1.17 s, enough to outlast the 1 s flash.
    for (int i = 0; i < 70; ++i) r.frame();
    EXPECT_EQ(r.world.get<MeshRenderer>(chest)->tint, vec3(1, 1, 1));
    EXPECT_EQ(r.world.get<MeshRenderer>(lid)->tint, vec3(1, 1, 1));
}

TEST(InteractionSystem, AFlashThatEndsDuringTheHighlightTakesOffOnlyItsOwnFactor) {
    Room r;
    Entity chest = r.thing();
    r.world.add(MeshRenderer(), chest);
    r.frame();
    ASSERT_EQ(interactionFocus(r.world), chest);
    const vec3 highlight(1.5f, 1.45f, 1.25f);
    ASSERT_EQ(r.world.get<MeshRenderer>(chest)->tint, highlight);
    r.gameplay->feel().flash(chest, vec3(2, 2, 2), 0.05f, r.world);
    // Factors multiply: 1.5 * 2 = 3, 1.45 * 2 = 2.9 and 1.25 * 2 = 2.5.
    EXPECT_EQ(r.world.get<MeshRenderer>(chest)->tint, highlight * vec3(2, 2, 2));
    // Ten frames are about 0.167 s, well past the 0.05 s flash, while the player goes on looking
    // at the chest.
    for (int i = 0; i < 10; ++i) r.frame();
    EXPECT_EQ(r.world.get<MeshRenderer>(chest)->tint, highlight);
    r.world.modify<Interactor>(r.player, [](Interactor& i) { i.range = 0.1f; });
    r.frame();
    EXPECT_EQ(r.world.get<MeshRenderer>(chest)->tint, vec3(1, 1, 1));
    EXPECT_EQ(tintFactors(r.world).count(), 0u);
}

TEST(InteractionSystem, PromptsShowTheBindingAndSwitchToPadGlyphsAfterAPadPress) {
    Room r;
    Entity door = r.thing();
    r.world.add(Door(), door);
    r.frame();
    EXPECT_EQ(r.system().prompts().at(r.player), "[E] Open");
    std::optional<Entity> prompt = r.system().promptEntity(r.player, r.world);
    ASSERT_TRUE(prompt);
    TextMesh mesh = *r.world.get<TextMesh>(*prompt);
    EXPECT_EQ(mesh.text, "[E] Open");
    EXPECT_TRUE(mesh.billboard && mesh.isVisible);
    EXPECT_EQ(mesh.size, 0.22f);
    EXPECT_EQ(mesh.emissiveColor, vec3(1, 0.95f, 0.8f));
    // The prompt floats 0.95 above the door's own position at y = 0.5. A tolerance is needed
    // because the height is a sum of floats.
    EXPECT_LT(length(r.world.get<Transform>(*prompt)->position - vec3(0, 1.45f, -1.5f)), 1e-5f);
    EXPECT_EQ(*r.world.get<Name>(*prompt), Name("Interaction Prompt"));

    GamepadSnapshot pad;
    pad.id = 1;
    pad.buttons.insert(GamepadButton::west);
    r.frame({}, {pad});
    EXPECT_TRUE(r.system().prefersGamepad);
    EXPECT_EQ(r.world.get<Door>(door)->open, true); // the pad's west button uses too
    // The same press switches the glyphs and opens the door, so the prompt is worded after the use
    // and already offers the next action.
    EXPECT_EQ(r.system().prompts().at(r.player), "[Pad West] Close");
    // A key press goes back to key glyphs; the prompt entity is the same one.
    r.frame({Key::space});
    EXPECT_EQ(r.system().prompts().at(r.player), "[E] Close");
    EXPECT_EQ(r.system().promptEntity(r.player, r.world), prompt);
    // The player, the door and one prompt; a prompt respawned on each change would raise the
    // count.
    EXPECT_EQ(r.world.entityCount(), 3);

    // Prompts off: focus and input still work, the prompt hides.
    r.system().showsPrompts = false;
    r.frame({Key::e});
    EXPECT_FALSE(r.world.get<Door>(door)->open);
    EXPECT_FALSE(r.world.get<TextMesh>(*prompt)->isVisible);
    // The prompt text is still kept up to date while its mesh is hidden.
    EXPECT_EQ(r.system().prompts().at(r.player), "[E] Open");
}

TEST(InteractionSystem, APickupTakenThroughInputHidesThePromptInTheSameFrame) {
    Room r;
    Entity coin = r.thing();
    r.world.modify<Interactable>(coin, [](Interactable& i) { i.action = InteractionAction::pickUp; });
    r.world.add(Pickup("coin", 2), coin);
    r.frame();
    EXPECT_EQ(r.system().prompts().at(r.player), "[F] Pick up coin");
    r.frame({Key::e}); // the wrong action
    EXPECT_TRUE(r.world.isAlive(coin));
    r.frame({Key::f});
    EXPECT_FALSE(r.world.isAlive(coin));
    EXPECT_EQ(r.world.get<Interactor>(r.player)->count("coin"), 2);
    EXPECT_FALSE(r.world.get<TextMesh>(*r.system().promptEntity(r.player, r.world))->isVisible);
    // The text lingers until the next frame although the coin is gone, so code that reads
    // prompts() right after a pickup can still see it. The mesh is what hides at once.
    EXPECT_EQ(r.system().prompts().at(r.player), "[F] Pick up coin");
    r.frame();
    EXPECT_TRUE(r.system().prompts().empty());
    EXPECT_TRUE(r.system().focus().empty());
}

TEST(InteractionSystem, ResetRemovesHighlightsAndPromptsAndKeepsTheLog) {
    Room r;
    Entity thing = r.thing();
    r.world.add(MeshRenderer(), thing);
    // Pressing E leaves one event in the log, so the later size check can tell a kept log from an
    // empty one.
    r.frame({Key::e});
    ASSERT_EQ(r.system().events().size(), 1u);
    std::optional<Entity> prompt = r.system().promptEntity(r.player, r.world);
    ASSERT_TRUE(prompt);
    r.system().reset(r.world);
    EXPECT_FALSE(r.world.isAlive(*prompt));
    EXPECT_EQ(r.world.get<MeshRenderer>(thing)->tint, vec3(1, 1, 1));
    EXPECT_TRUE(r.system().focus().empty());
    EXPECT_TRUE(r.system().prompts().empty());
    EXPECT_EQ(r.system().events().size(), 1u);
    EXPECT_EQ(tintFactors(r.world).count(), 0u);
}

TEST(InteractionSystem, DevicesSwingTowardsTheirStateAndLidsFollowTheirContainer) {
    Room r;
    // Starts with its state open but its swing not yet run, so the frames below have to carry it
    // there.
    Entity door = r.world.spawn(Transform(), Door(true, false, ""));
    Entity chest = r.world.spawn(Transform(), Container(true, {}));
    Entity lid = r.world.spawn(Transform(), Name("Lid"));
    r.world.setParent(lid, chest);
    // Has no child to turn, yet its motion must still run to the end.
    Entity crate = r.world.spawn(Transform(), Container(true, {}, ""));
    for (int i = 0; i < 120; ++i) r.frame();
    EXPECT_EQ(r.world.get<Door>(door)->motion.progress, 1);
    const Quat swung = r.world.get<Transform>(door)->rotation;
    // A turn of 95 degrees about y stores the sine of half the angle in y: sin(47.5 degrees),
    // about 0.737. Dividing by 360 both halves the angle and converts it to radians.
    EXPECT_NEAR(swung.vector.y, std::sin(95 * 3.14159265f / 360), 1e-4f);
    EXPECT_EQ(r.world.get<Container>(chest)->motion.progress, 1);
    // Only the lid turns; the container's own rotation must stay untouched, or the whole chest
    // would tip with it.
    EXPECT_NE(r.world.get<Transform>(lid)->rotation, Quat::identity);
    EXPECT_EQ(r.world.get<Transform>(chest)->rotation, Quat::identity);
    EXPECT_EQ(r.world.get<Container>(crate)->motion.progress, 1);
}

} // namespace interaction_tests
} // namespace quarn
