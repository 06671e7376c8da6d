/*
 * Checks that NaN and infinity in a gameplay component's JSON are refused field by field, so that
 * the field keeps its default while the rest of the component loads. The fixture puts the gameplay
 * types into the registry for each test, because scenes name their components by registered name.
 * The first test compares refused paths with a table; the other two load a scene holding one
 * component and read the refusals from the log or from a NonFiniteRefusals handed to load.
 */
#include "EngineSceneTests/NonFiniteFieldCases.h"

#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/Hitbox.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/Interaction/Container.h"
#include "EngineScene/Interaction/Door.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/Interaction/Interactor.h"
#include "EngineScene/Interaction/Lever.h"
#include "EngineScene/Interaction/Pickup.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using Fields = std::vector<std::string>;

// This binary has a test component of its own named "Health": whatever the
// registry holds under a gameplay name steps aside for the test and comes
// back after it.
class GameplayNonFinite : public ::testing::Test {
protected:
    void SetUp() override {
        for (const ComponentType* type : GameplayComponents::types()) {
            names.push_back(type->name);
            // The held type has to be looked up before the unregister below, after which its name
            // no longer leads to it. A name nobody holds adds nothing to displaced, so that list
            // can be shorter than names.
            if (const ComponentType* held = ComponentRegistry::type(type->name)) displaced.push_back(held);
        }
        ComponentRegistry::unregister(names);
        GameplayComponents::registerComponents();
    }
    void TearDown() override {
        ComponentRegistry::unregister(names);
        for (const ComponentType* held : displaced) ComponentRegistry::registerType(*held);
    }

private:
    std::vector<std::string> names;
    // Pointers, not copies: TearDown reads through them after the types were unregistered, so the
    // types must outlive their registration.
    std::vector<const ComponentType*> displaced;
};

// A motion whose rest is unset writes no rest key; setting it gives the motion the value that the
// table expects as motion.rest.
SwingMotion restingMotion() {
    SwingMotion m;
    m.rest = Quat::identity;
    return m;
}

TEST_F(GameplayNonFinite, EveryNumberOfEveryComponentIsRefusedWithItsFieldNamed) {
    Door door;
    door.motion = restingMotion();
    Lever lever;
    lever.motion = restingMotion();
    Container box;
    box.motion = restingMotion();
    const Fields shape = {"shape.radius", "shape.from", "shape.to", "shape.size"};
    const Fields motion = {"motion.angle", "motion.axis", "motion.speed", "motion.progress", "motion.rest"};
    auto with = [](Fields a, const Fields& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Health gets one resistance so that a path inside a dictionary is covered too. Pickup's list
    // is empty because its count is an integer and its item a string.
    const std::vector<std::pair<AnyComponent, Fields>> table = {
        {AnyComponent(Health(100, 80, {{"fire", 0.5f}})),
         {"max", "current", "resistances.fire", "invulnerableTime", "invulnerableRemaining", "removeAfter"}},
        {AnyComponent(Hurtbox()), with(shape, {"multiplier"})},
        {AnyComponent(Hitbox()), with(shape, {"damage.amount", "damage.knockback", "rehitInterval"})},
        {AnyComponent(Interactable()), {"range", "focusOffset"}},
        {AnyComponent(Interactor()), {"range", "maxAngle", "forward", "eyeHeight"}},
        {AnyComponent(door), motion},
        {AnyComponent(lever), motion},
        {AnyComponent(box), motion},
        {AnyComponent(Pickup()), {}},
    };
    ASSERT_EQ(table.size(), GameplayComponents::types().size()) << "every gameplay component is in the table";
    for (const auto& [component, numbers] : table)
        EXPECT_EQ(test::expectEveryNumberRefused(component), numbers) << component.type().name;
}

TEST_F(GameplayNonFinite, ALoadWithoutAListWarnsOnceAndTheMessageNamesTheFile) {
    // JSON has no number for NaN or infinity, so they stand as strings. One infinite component
    // refuses the whole focusOffset, and the message shows all three.
    const std::string scene = test::oneComponentScene(
        "Interactable", JSONValue::parse(R"({"range": "nan", "focusOffset": [0, "inf", 0], "prompt": "Open"})"));
    World world;
    std::vector<Entity> top;
    {
        test::LogCapture log;
        top = world.load(scene);
        EXPECT_EQ(log.entries("warning: "),
                  Fields{"warning: Scene: refused non-finite values, which keep their defaults: entity 0 "
                         "Interactable.range nan; entity 0 Interactable.focusOffset [0.0, inf, 0.0]"});
    }
    EXPECT_EQ(world.get<Interactable>(top.at(0))->range, Interactable().range);
    EXPECT_EQ(world.get<Interactable>(top.at(0))->prompt, "Open") << "the rest of the component is read";

    NonFiniteRefusals refused;
    World other;
    other.load(scene, std::nullopt, EntityIDPolicy::keepUnique(), &refused);
    EXPECT_EQ(refused.message("Scenes/Hall.scene"),
              "Scenes/Hall.scene: refused non-finite values, which keep their defaults: entity 0 Interactable.range "
              "nan; entity 0 Interactable.focusOffset [0.0, inf, 0.0]");
}

TEST_F(GameplayNonFinite, AFileOfManyRefusalsNamesTheFirstHundredAndCountsTheRest) {
    std::string resistances;
    // Runs from t1000 to t1149. Starting at 1000 keeps the keys four digits long, so sorted and
    // written order agree and the hundredth is t1099 either way.
    for (int i = 0; i < 150; ++i) resistances += (i ? ", " : "") + std::string("\"t") + std::to_string(1000 + i) + "\": \"nan\"";
    const std::string scene = test::oneComponentScene("Health", JSONValue::parse("{\"resistances\": {" + resistances + "}}"));
    World world;
    NonFiniteRefusals refused;
    std::vector<Entity> top = world.load(scene, std::nullopt, EntityIDPolicy::keepUnique(), &refused);
    EXPECT_TRUE(world.get<Health>(top.at(0))->resistances.empty());
    // The count covers all 150 refusals though only the first 100 are listed, which leaves 150 -
    // 100 = 50 for the message's tail.
    EXPECT_EQ(refused.count(), 150);
    ASSERT_EQ(refused.fields().size(), NonFiniteRefusals::listedFields);
    EXPECT_EQ(refused.fields()[0], "entity 0 Health.resistances.t1000 nan");
    EXPECT_TRUE(refused.message("f").ends_with("entity 0 Health.resistances.t1099 nan (and 50 more)"));
}

} // namespace
} // namespace quarn
