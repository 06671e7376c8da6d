/*
 * Checks gameplay components as an editor reaches them, through field paths. The first test
 * flattens a component's field tree into a set of paths and looks its hint table up in that set.
 * The second writes members by path with setField and reads them back directly.
 */
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/Hitbox.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/Interaction/Container.h"
#include "EngineScene/Interaction/Door.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/Interaction/Interactor.h"
#include "EngineScene/Interaction/Lever.h"
#include "EngineScene/Interaction/Pickup.h"
#include "EngineScene/Reflection/Reflection.h"

#include <gtest/gtest.h>

#include <set>

namespace quarn {
namespace {

// A parent's own path is kept beside those of its children, so a hint may sit on either level.
void collectPaths(const std::vector<FieldDescriptor>& fields, std::set<std::string>& out) {
    for (const FieldDescriptor& f : fields) {
        out.insert(f.path);
        collectPaths(f.children, out);
    }
}

// Editors find hints by path: a hint whose path names no field is lost.
template <class T> void expectHintsNameFields(const T& component) {
    std::set<std::string> paths;
    collectPaths(fields(component), paths);
    const FieldHintTable table = T::fieldHints();
    for (const auto& [path, hints] : table) EXPECT_TRUE(paths.contains(path)) << T::componentName << " " << path;
    // Walks only the top level: a hint on a nested field such as motion.rest is checked for its
    // path, not for its content.
    for (const FieldDescriptor& f : fields(component)) {
        if (auto it = table.find(f.path); it != table.end()) {
            EXPECT_EQ(f.hints, it->second) << f.path;
        }
    }
}

TEST(GameplayReflection, EveryHintNamesAReflectedField) {
    expectHintsNameFields(Health());
    expectHintsNameFields(Hurtbox());
    expectHintsNameFields(Hitbox());
    expectHintsNameFields(Interactable());
    expectHintsNameFields(Interactor());
    expectHintsNameFields(Door());
    expectHintsNameFields(Lever());
    expectHintsNameFields(Container());
    EXPECT_TRUE(fields(Pickup()).size() == 2);
}

TEST(GameplayReflection, FieldsAreWrittenThroughTheirJSON) {
    Health h(100, std::nullopt, {{"fire", 1}});
    setField(h, "current", FieldValue(40.0));
    EXPECT_EQ(h.current, 40);
    setField(h, "resistances.fire", FieldValue(0.5));
    EXPECT_EQ(h.resistance("fire"), 0.5f);
    Door d;
    setField(d, "motion.angle", FieldValue(120.0));
    EXPECT_EQ(d.motion.angle, 120);
    Interactable i;
    setField(i, "action", FieldValue::enumCase("pickUp"));
    EXPECT_EQ(i.action, InteractionAction::pickUp);
    // A name that is no case of the enum throws, and the member keeps the pickUp it held.
    EXPECT_ANY_THROW(setField(i, "action", FieldValue::enumCase("kick")));
    EXPECT_EQ(i.action, InteractionAction::pickUp);
}

} // namespace
} // namespace quarn
