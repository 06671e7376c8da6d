/*
 * Checks the editor's selection as an ordered list of entity identifiers whose last entry is the
 * primary. The list itself needs no world; a world is passed in to resolve identifiers to living
 * entities and to give a clicked entity an identifier. Because identifiers are stored, a selection
 * survives a despawn and works again once an entity with the same identifier returns.
 */
#include "Engine/Viewport/EditorSelection.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

const EntityID selA(0, 1), selB(0, 2), selC(0, 3);

} // namespace

TEST(EditorSelectionTests, TheListKeepsOneOfEachWithTheLastPrimary) {
    // The later duplicate wins: A, B, A becomes B, A.
    EXPECT_EQ(EditorSelection({selA, selB, selA}).ids(), (std::vector<EntityID>{selB, selA}));
    EXPECT_EQ(EditorSelection({selA, selB, selA}).primary(), selA);

    EditorSelection s({selA, selB});
    s.add(selA);
    EXPECT_EQ(s.ids(), (std::vector<EntityID>{selB, selA})) << "adding the first moves it last";
    s.add(selC);
    s.remove(selC);
    EXPECT_EQ(s.primary(), selA) << "removing the primary promotes the previous";
    // From B, A the first toggle removes B and leaves A; the second appends B, which makes it
    // primary.
    s.toggle(selB);
    EXPECT_EQ(s.ids(), (std::vector<EntityID>{selA}));
    s.toggle(selB);
    EXPECT_EQ(s.ids(), (std::vector<EntityID>{selA, selB}));
    EXPECT_TRUE(s.contains(selB));
    s.select(selC);
    EXPECT_EQ(s.ids(), (std::vector<EntityID>{selC}));
    s.select(std::nullopt);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.primary().has_value());
}

TEST(EditorSelectionTests, ADespawnedPrimaryResolvesToNothingUntilItsIdentifierReturns) {
    World world;
    const Entity a = world.spawn(), b = world.spawn();
    const EntityID idA = *world.ensureID(a), idB = *world.ensureID(b);
    EditorSelection s({idA, idB});
    EXPECT_EQ(s.entities(world), (std::vector<Entity>{a, b}));

    world.despawn(b);
    // The identifier stays listed after the despawn; only resolving it against the world fails.
    EXPECT_EQ(s.primary(), idB);
    EXPECT_FALSE(s.primaryEntity(world).has_value()) << "no fallback to the earlier one";
    EXPECT_EQ(s.entities(world), (std::vector<Entity>{a}));

    // An undo respawns the entity with its identifier.
    const Entity again = world.spawn();
    ASSERT_TRUE(world.setEntityID(idB, again));
    EXPECT_EQ(s.primaryEntity(world), again);
    EXPECT_EQ(s.entities(world), (std::vector<Entity>{a, again}));
}

TEST(EditorSelectionTests, ClicksSelectToggleAndGiveIdentifiers) {
    World world;
    const Entity a = world.spawn(), b = world.spawn();
    ASSERT_FALSE(world.id(a).has_value());
    EditorSelection s;

    s.click(a, KeyModifiers::control, world);
    ASSERT_TRUE(world.id(a).has_value()) << "a clicked entity gets an identifier";
    EXPECT_EQ(world.entity(*world.id(a)), a);
    EXPECT_EQ(s.primaryEntity(world), a) << "control is ignored: a plain click";

    s.click(b, KeyModifiers::shift, world);
    EXPECT_EQ(s.entities(world), (std::vector<Entity>{a, b}));
    s.click(std::nullopt, KeyModifiers::shift, world);
    EXPECT_EQ(s.entities(world), (std::vector<Entity>{a, b})) << "shift on empty space changes nothing";
    // Shift together with alt still toggles, so B leaves the selection.
    s.click(b, KeyModifiers({KeyModifiers::shift, KeyModifiers::alt}), world);
    EXPECT_EQ(s.entities(world), (std::vector<Entity>{a}));
    s.click(a, KeyModifiers::shift, world);
    EXPECT_TRUE(s.isEmpty()) << "shift on the only selected one empties it";

    s.click(b, KeyModifiers(), world);
    world.despawn(a);
    // B is selected here, so the empty result shows that a plain click on a dead entity clears the
    // selection.
    s.click(a, KeyModifiers(), world);
    EXPECT_TRUE(s.isEmpty()) << "a dead entity is empty space";
}
