/*
 * Checks HitboxTrack's validation and active window, then the JSON and editor hints of the hitbox
 * types. Validation runs from a table in which a case changes a sound track and lists the exact
 * problem texts expected. The JSON tests read empty and partial objects for the defaults, send
 * filled-in values through text and back, and compare error texts with their key paths.
 */
#include "EngineSceneTests/Gameplay/GameplayJSON.h"

#include "EngineScene/Gameplay/HitboxTrack.h"
#include "EngineScene/Gameplay/Hitbox.h"
#include "EngineScene/Gameplay/Hurtbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quarn {
namespace {

using namespace gameplaytest;

// Problems come in a fixed order: name, bone, state or clip, window, radius. An earlier problem
// doesn't stop the later checks, so the last case collects all five.
TEST(HitboxTrack, ProblemsInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every case starts from the same fresh track without problems, so what is reported comes from
    // the change alone.
    auto track = [](std::function<void(HitboxTrack&)> change) {
        HitboxTrack t("Slash", "Attack", std::nullopt, "hand", HitShape::sphere(0.15f, {}), 0.3f, 0.6f, HitDamage());
        change(t);
        return t.problems();
    };
    // Shared by the window cases. Equal ends are accepted, as 0.5 to 0.5 shows, and so is the
    // whole 0 to 1, while NaN at either end is refused.
    const std::string window = ": start and end must be fractions 0...1 with start \u2264 end";
    struct Case {
        const char* name;
        std::function<void(HitboxTrack&)> change;
        // Empty when the change is acceptable. A state or clip that is empty counts as unset. A
        // radius of 0 is a problem for a sphere or capsule but not for a box, whose extent lies in
        // size; a negative radius is one for a box too.
        std::vector<std::string> problems;
    } cases[] = {
        {"sound", [](HitboxTrack&) {}, {}},
        {"default track", [](HitboxTrack& t) { t = HitboxTrack(); },
         {"hitbox 'Hit' has no bone", "hitbox 'Hit' names neither a state nor a clip"}},
        {"blank name", [](HitboxTrack& t) { t.name = " \t"; t.bone.clear(); },
         {"a hitbox has no name", "hitbox ' \t' has no bone"}},
        {"empty name", [](HitboxTrack& t) { t.name.clear(); }, {"a hitbox has no name"}},
        {"a clip alone", [](HitboxTrack& t) { t.state = ""; t.clip = "swing"; }, {}},
        {"both empty", [](HitboxTrack& t) { t.state = ""; t.clip = ""; }, {"hitbox 'Slash' names neither a state nor a clip"}},
        {"one unset, one empty", [](HitboxTrack& t) { t.state.reset(); t.clip = ""; },
         {"hitbox 'Slash' names neither a state nor a clip"}},
        {"reversed window", [](HitboxTrack& t) { t.start = 0.7f; }, {"hitbox 'Slash'" + window}},
        {"whole window", [](HitboxTrack& t) { t.start = 0; t.end = 1; }, {}},
        {"empty window", [](HitboxTrack& t) { t.start = t.end = 0.5f; }, {}},
        {"start below 0", [](HitboxTrack& t) { t.start = -0.01f; }, {"hitbox 'Slash'" + window}},
        {"end above 1", [](HitboxTrack& t) { t.end = 1.01f; }, {"hitbox 'Slash'" + window}},
        {"NaN start", [&](HitboxTrack& t) { t.start = nan; }, {"hitbox 'Slash'" + window}},
        {"NaN end", [&](HitboxTrack& t) { t.end = nan; }, {"hitbox 'Slash'" + window}},
        {"zero radius sphere", [](HitboxTrack& t) { t.shape.radius = 0; }, {"hitbox 'Slash': radius must be above 0"}},
        {"zero radius capsule", [](HitboxTrack& t) { t.shape = HitShape::capsule({}, {0, 1, 0}, 0); },
         {"hitbox 'Slash': radius must be above 0"}},
        {"zero radius box", [](HitboxTrack& t) { t.shape = HitShape::box({}, vec3(0.2f)); }, {}},
        {"negative radius box", [](HitboxTrack& t) { t.shape = HitShape::box({}, vec3(0.2f)); t.shape.radius = -0.1f; },
         {"hitbox 'Slash': radius must be above 0"}},
        {"NaN radius", [&](HitboxTrack& t) { t.shape.radius = nan; }, {"hitbox 'Slash': radius must be above 0"}},
        {"everything", [](HitboxTrack& t) { t = HitboxTrack("", "", "", "", HitShape::sphere(-1, {}), 1, 0, {}); },
         {"a hitbox has no name", "hitbox '' has no bone", "hitbox '' names neither a state nor a clip",
          "hitbox ''" + window, "hitbox '': radius must be above 0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(track(c.change), c.problems) << c.name;
}

TEST(HitboxTrack, WindowIncludesBothEnds) {
    // A default track's window is 0.3 to 0.6.
    HitboxTrack t;
    EXPECT_TRUE(t.isActive(0.3f));
    EXPECT_TRUE(t.isActive(0.6f));
    // nextafter gives the neighbouring float, the closest value outside the window, so even a tiny
    // tolerance in isActive would fail here.
    EXPECT_FALSE(t.isActive(std::nextafter(0.3f, 0.0f)));
    EXPECT_FALSE(t.isActive(std::nextafter(0.6f, 1.0f)));
    EXPECT_FALSE(t.isActive(std::numeric_limits<float>::quiet_NaN()));
}

TEST(HitboxJSON, DefaultsFromAnEmptyObject) {
    Hurtbox hurt = fromJSON<Hurtbox>("{}");
    EXPECT_EQ(hurt, Hurtbox(HitShape::capsule({0, 0.3f, 0}, {0, 1.5f, 0}, 0.3f), "", 1, true));
    EXPECT_EQ(hurt.shape.size, vec3(0.1f));
    EXPECT_EQ(fromJSON<Hitbox>("{}"), Hitbox(HitShape::sphere(0.3f, {}), true, HitDamage(10, "physical", 3), 0, ""));
    EXPECT_EQ(fromJSON<HitboxTrack>("{}"), HitboxTrack("Hit", std::nullopt, std::nullopt, "",
                                                       HitShape::sphere(0.15f, {}), 0.3f, 0.6f, HitDamage()));
    // A present object reads its own missing keys with their defaults.
    EXPECT_EQ(fromJSON<Hitbox>(R"({"damage": {"amount": 4}})").damage, HitDamage(4, "physical", 3));
    // The nested shape reads over HitShape's defaults, not over the capsule a Hurtbox starts with:
    // from and to are zero and the radius is 0.1, not 0.3.
    EXPECT_EQ(fromJSON<Hurtbox>(R"({"shape": {"kind": "box"}})").shape, HitShape(HitShapeKind::box, 0.1f, {}, {}, vec3(0.1f)));
}

TEST(HitboxJSON, WhatIsWrittenAndWhatFails) {
    // state and clip are left out while unset, which leaves six of the eight keys; the track below
    // sets both and writes all eight.
    EXPECT_EQ(keysOf(HitboxTrack()), (std::vector<std::string>{"bone", "damage", "end", "name", "shape", "start"}));
    HitboxTrack named("Kick", "Attack", "kick", "foot", HitShape::box({1, 0, 0}, vec3(0.2f)), 0.1f, 0.9f,
                      HitDamage(25, "blunt", 8));
    EXPECT_EQ(keysOf(named).size(), 8u);
    // Each member differs from its default, so a key lost on the way would show as a difference.
    EXPECT_EQ(roundTrip(named), named);
    EXPECT_EQ(keysOf(Hitbox()), (std::vector<std::string>{"active", "damage", "rehitInterval", "shape", "team"}));
    Hitbox hit(HitShape::capsule({}, {0, 0, 1}, 0.2f), false, HitDamage(3, "fire", 0), 0.5f, "red");
    EXPECT_EQ(roundTrip(hit), hit);
    Hurtbox head(HitShape::sphere(0.2f, {0, 1.7f, 0}), "head", 2, false);
    EXPECT_EQ(roundTrip(head), head);
    EXPECT_EQ(keysOf(HitDamage()), (std::vector<std::string>{"amount", "knockback", "type"}));

    EXPECT_EQ(failureOf<Hurtbox>(R"({"multiplier": "x"})"), "expected a number at 'multiplier'");
    // The path in the message runs from the root object, with a dot between levels.
    EXPECT_EQ(failureOf<Hitbox>(R"({"damage": {"type": 1}})"), "expected a string at 'damage.type'");
    EXPECT_EQ(failureOf<Hitbox>(R"({"shape": {"kind": "cone"}})"),
              "Cannot initialize HitShapeKind from invalid string value cone at 'shape.kind'");
    EXPECT_EQ(failureOf<HitboxTrack>(R"({"state": 3})"), "expected a string at 'state'");
    EXPECT_EQ(failureOf<HitboxTrack>(R"({"start": true})"), "expected a number at 'start'");
}

TEST(HitboxJSON, EditorHints) {
    FieldHintTable hurt = Hurtbox::fieldHints();
    EXPECT_EQ(hurt.at("multiplier"), rangeHints(0, 10, 0.05, "Damage multiplier (head 2, limbs 0.75)"));
    // A field without hints has no entry at all, rather than an empty one.
    EXPECT_EQ(hurt.count("enabled"), 0u);
    FieldHintTable hit = Hitbox::fieldHints();
    EXPECT_EQ(hit.at("rehitInterval").range, (std::pair<double, double>{0, 10}));
    EXPECT_EQ(hit.at("team").tooltip, "Doesn't hurt this team (empty: the attacker's Health team)");
    EXPECT_EQ(hit.count("damage"), 0u);
}

} // namespace
} // namespace quarn
