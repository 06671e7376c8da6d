/*
 * Checks physics materials from their JSON form to the effect that is played on contact. A
 * PhysicsMaterial is a set of optional fields: decoding leaves out what is missing, `applied` lays
 * the present ones over a collider, and `problems` reports values it finds doubtful without
 * changing them. PhysicsMaterialLibrary then finds materials by name among registered ones,
 * built-ins and a loader, and picks the effect for two materials that meet. Order matters in the
 * library tests, where one call counter runs through the whole sequence and shows when a cached
 * miss is used or dropped.
 */
#include "EnginePhysics/World/PhysicsMaterial.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Returns the keys in the order the tree holds them, so the encoder's ordering can be checked too.
// The tree must be an object, since asObject is dereferenced directly.
std::vector<std::string> materialKeys(const JSONValue& tree) {
    std::vector<std::string> keys;
    for (const auto& member : *tree.asObject()) keys.emplace_back(member.key);
    return keys;
}

PhysicsMaterialEffect sound(std::string path) {
    PhysicsMaterialEffect e;
    e.sound = std::move(path);
    return e;
}

} // namespace

TEST(PhysicsMaterial, EmptyMaterialCodesAsEmptyObjectAndChangesNothing) {
    PhysicsMaterial empty;
    // Absent fields are left out rather than written as null, so an empty material is an empty
    // object plus the final newline.
    EXPECT_EQ(AssetJSON::encode(empty), "{}\n");
    EXPECT_EQ(AssetJSON::decodeFile<PhysicsMaterial>("{}"), empty);
    Collider collider(ColliderShape::sphere(1), {1, 2, 3}, Quat::identity, 0.7f, 0.2f, 50, true, 4, 5);
    EXPECT_EQ(empty.applied(collider), collider);

    PhysicsMaterial full;
    full.friction = 0.3f;
    // Zero and false are real values, not absence: both keys must show up in the encoded tree
    // below.
    full.bounce = 0;
    full.climbable = false;
    // The effect's fields are sound, vfx, volume and pitch, in that order.
    full.impact = PhysicsMaterialEffect{"Sounds/hit.wav", "asset:0123456789abcdef0123456789abcdef", 0.5f, 2};
    full.pairs["metal"].scrape = sound("Sounds/squeal.wav");
    full.minScrapeSpeed = 0.25f;
    JSONValue tree = AssetJSON::value(full);
    // Keys come out in alphabetical order, whatever order the fields were set in, and density,
    // footstep and scrape are missing because they were never set.
    EXPECT_EQ(materialKeys(tree), (std::vector<std::string>{"bounce", "climbable", "friction", "impact", "minScrapeSpeed",
                                                      "pairs"}));
    EXPECT_EQ(AssetJSON::decodeFile<PhysicsMaterial>(AssetJSON::encode(full)), full);
}

TEST(PhysicsMaterial, DecodingIgnoresUnknownKeysTakesNullAsAbsentAndFailsOnWrongTypes) {
    PhysicsMaterial m = AssetJSON::decodeFile<PhysicsMaterial>(R"({"color": "red", "friction": null, "bounce": 0.5})");
    EXPECT_FALSE(m.friction);
    EXPECT_EQ(m.bounce, 0.5f);
    // Wrong types at different depths, from a top-level field down to a sound inside a pair. Each
    // must throw, and the error must carry the path to the value.
    for (const char* json : {R"({"friction": "high"})", R"({"climbable": 1})", R"({"impact": {"volume": "loud"}})",
                             R"({"pairs": {"wood": {"scrape": {"sound": 3}}}})"}) {
        try {
            AssetJSON::decodeFile<PhysicsMaterial>(json);
            ADD_FAILURE() << json << " decoded";
        } catch (const DecodingError& e) {
            EXPECT_FALSE(e.codingPath.empty()) << json;
        }
    }
    // Out-of-range values are kept as read.
    EXPECT_EQ(AssetJSON::decodeFile<PhysicsMaterial>(R"({"friction": 9})").friction, 9.0f);
}

TEST(PhysicsMaterial, BuiltInsInOrderWithTheirValues) {
    EXPECT_EQ(PhysicsMaterial::builtInNames(),
              (std::vector<std::string>{"brick", "ceramic", "climbingWall", "concrete", "default", "dirt", "fabric",
                                        "glass", "grass", "ice", "metal", "mud", "plastic", "rubber", "sand", "stone",
                                        "wood"}));
    for (const auto& [name, m] : PhysicsMaterial::builtIn()) {
        // Each built-in sets friction, bounce and density, so applying one replaces all three on
        // the collider.
        EXPECT_TRUE(m.friction && m.bounce && m.density) << name;
        EXPECT_EQ(m.climbable.has_value(), name == "climbingWall") << name;
        // Built-ins carry no effects, which is why two of them meeting play nothing in the
        // precedence test.
        EXPECT_TRUE(m.pairs.empty() && !m.footstep && !m.impact && !m.scrape && !m.minImpactSpeed) << name;
    }
    const PhysicsMaterial* ice = PhysicsMaterial::builtIn("Ice");
    ASSERT_TRUE(ice);
    EXPECT_EQ(ice->friction, 0.03f);
    EXPECT_EQ(ice->density, 917.0f);
    EXPECT_EQ(PhysicsMaterial::builtIn("rubber")->bounce, 0.8f);
    // Pointers are compared, so both spellings must lead to the same table entry, not just to
    // equal values.
    EXPECT_EQ(PhysicsMaterial::builtIn("climbingwall"), PhysicsMaterial::builtIn("climbingWall"));
    EXPECT_EQ(PhysicsMaterial::builtIn("WOOD"), PhysicsMaterial::builtIn("wood"));
    // Full Unicode lowering: the Kelvin sign lowers to "k".
    EXPECT_EQ(PhysicsMaterial::builtIn("BRIC\u212A"), PhysicsMaterial::builtIn("brick"));
    // Case is ignored but spaces are not trimmed.
    EXPECT_FALSE(PhysicsMaterial::builtIn("ice "));
    EXPECT_FALSE(PhysicsMaterial::builtIn("lava"));
}

TEST(PhysicsMaterial, AppliedClampsAndKeepsTheCollidersOwnValuesWhereAbsentOrUnusable) {
    Collider collider(ColliderShape::box({1, 1, 1}));
    collider.friction = 0.6f;
    collider.restitution = 0.3f;
    collider.density = 40;
    struct Case {
        std::optional<float> friction, bounce, density;
        float expectFriction, expectRestitution, expectDensity;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // In the first row friction −1 rises to 0, bounce 2 drops to 1, and density −5 is ignored,
    // which leaves 40. Friction has no upper clamp here, so 2 stays 2. NaN counts as absent in
    // every field. Infinite friction or bounce is ignored as well, but an infinite density passes
    // through.
    for (const Case& c : {Case{-1.f, 2.f, -5.f, 0, 1, 40}, Case{2.f, -0.5f, 0.f, 2, 0, 40},
                          Case{nan, nan, nan, 0.6f, 0.3f, 40}, Case{inf, -inf, inf, 0.6f, 0.3f, inf},
                          Case{std::nullopt, 0.5f, 700.f, 0.6f, 0.5f, 700}}) {
        PhysicsMaterial m;
        m.friction = c.friction;
        m.bounce = c.bounce;
        m.density = c.density;
        Collider out = m.applied(collider);
        EXPECT_EQ(out.friction, c.expectFriction);
        EXPECT_EQ(out.restitution, c.expectRestitution);
        EXPECT_EQ(out.density, c.expectDensity);
        // Shape and mask are not the material's business and must come through untouched.
        EXPECT_EQ(out.shape, collider.shape);
        EXPECT_EQ(out.mask, collider.mask);
    }
}

TEST(PhysicsMaterial, ProblemsInOrderWithShortestNumberTexts) {
    struct Case {
        PhysicsMaterial material;
        std::vector<std::string> expected;
    };
    // Builds a material inside the initializer list by running an edit on an empty one, so each
    // case names only the fields it sets.
    auto make = [](auto edit) {
        PhysicsMaterial m;
        edit(m);
        return m;
    };
    std::vector<Case> cases{
        {make([](PhysicsMaterial& m) {
             // These values sit on the accepted edges, or within them for density, and must report
             // nothing: friction 4, bounce 1, volume 4 and pitch 0.05 are all still allowed.
             m.friction = 4;
             m.bounce = 1;
             m.density = 25000;
             m.impact = PhysicsMaterialEffect{std::nullopt, "Effects/dust.vfx", 4, 0.05f};
         }),
         {}},
        {make([](PhysicsMaterial& m) {
             m.friction = 4.5f;
             m.bounce = -0.1f;
             // Zero is reported as ignored, which matches `applied`, where a density of 0 leaves
             // the collider's own.
             m.density = 0;
         }),
         {"friction 4.5 is outside 0...4 (ice is about 0.03, rubber 1)", "bounce -0.1 is outside 0...1 (it is clamped)",
          "density 0.0 must be above 0 kg/m³ (it is ignored)"}},
        {make([](PhysicsMaterial& m) {
             // NaN has to be caught as well, although it compares false with both ends of the
             // range.
             m.friction = std::numeric_limits<float>::quiet_NaN();
             m.density = 30000;
             m.minImpactSpeed = -1;
             m.minScrapeSpeed = -0.5f;
         }),
         {"friction nan is outside 0...4 (ice is about 0.03, rubber 1)",
          "density 30000.0 kg/m³ is heavier than any real material (lead: 11340)", "minImpactSpeed -1.0 is negative",
          "minScrapeSpeed -0.5 is negative"}},
        {make([](PhysicsMaterial& m) {
             m.impact = PhysicsMaterialEffect{std::nullopt, "", 5, std::nullopt};
             m.footstep = PhysicsMaterialEffect{"s.wav", std::nullopt, std::nullopt, 9};
             // The reports follow a fixed order, not the order of assignment: the material's own
             // effects first, then the pairs sorted by name. "metal" therefore comes before "wood"
             // although it is added after it.
             m.pairs["  "].footstep = PhysicsMaterialEffect{};
             m.pairs["wood"].scrape = PhysicsMaterialEffect{};
             m.pairs["metal"].impact = PhysicsMaterialEffect{"m.wav", std::nullopt, -1, std::nullopt};
         }),
         {"footstep.pitch 9.0 is outside 0.05...8", "impact has neither a sound nor a vfx",
          "impact.volume 5.0 is outside 0...4", "pairs: a pair has an empty material name",
          "pairs.  .footstep has neither a sound nor a vfx", "pairs.metal.impact.volume -1.0 is outside 0...4",
          "pairs.wood.scrape has neither a sound nor a vfx"}},
    };
    // Whole lists are compared, so an extra, missing or reordered message fails the case.
    for (const Case& c : cases) EXPECT_EQ(c.material.problems(), c.expected);
}

TEST(PhysicsMaterial, EffectReferencesListEveryPresentEffect) {
    PhysicsMaterial m;
    // An effect that is present but empty is still listed, with neither a sound nor a vfx.
    m.impact = PhysicsMaterialEffect{};
    m.scrape = PhysicsMaterialEffect{"a.wav", "b.vfx", 2, 2};
    m.pairs["wood"].footstep = sound("w.wav");
    m.pairs["metal"].impact = sound("m.wav");
    using Ref = PhysicsMaterial::EffectReference;
    EXPECT_EQ(m.effectReferences(),
              (std::vector<Ref>{{"impact", std::nullopt, std::nullopt}, {"scrape", "a.wav", "b.vfx"},
                                {"pairs.metal.impact", "m.wav", std::nullopt},
                                {"pairs.wood.footstep", "w.wav", std::nullopt}}));
    EXPECT_EQ(EnumText<PhysicsEffectKind>::fromName("impact"), PhysicsEffectKind::impact);
    // Effect kinds match by exact case, unlike the names of built-in materials.
    EXPECT_FALSE(EnumText<PhysicsEffectKind>::fromName("Impact"));
}

TEST(PhysicsMaterialLibrary, LookupOrderMissCacheAndFlushes) {
    PhysicsMaterialLibrary library;
    EXPECT_EQ(library.material("Wood"), PhysicsMaterial::builtIn("wood"));
    EXPECT_FALSE(library.material("Materials/ice.physmat"));
    // `resolved` never comes back empty-handed: a name that isn't found gives the built-in
    // "default", the same object and not a copy.
    EXPECT_EQ(&library.resolved("Materials/ice.physmat"), PhysicsMaterial::builtIn("default"));

    int calls = 0;
    library.setLoader([&](const std::string& name) -> std::optional<PhysicsMaterial> {
        ++calls;
        if (name != "Materials/slime.physmat") return std::nullopt;
        PhysicsMaterial m;
        m.friction = 2;
        return m;
    });
    // This name already missed before there was a loader, and the loader is still asked once. The
    // second lookup is answered from the cached miss, so the count stays at 1.
    EXPECT_FALSE(library.material("Materials/ice.physmat"));
    EXPECT_FALSE(library.material("Materials/ice.physmat"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(library.material("Materials/slime.physmat")->friction, 2.0f);
    // Built-in names are answered without asking the loader, even though one is set.
    EXPECT_EQ(library.material("ice"), PhysicsMaterial::builtIn("ice"));
    EXPECT_FALSE(library.material(""));
    EXPECT_EQ(&library.resolved(""), PhysicsMaterial::builtIn("default"));
    // One call for the missing ice file and one for the slime file.
    EXPECT_EQ(calls, 2);
    // Reloading forgets the cached misses, so the same name reaches the loader again.
    library.reload();
    library.material("Materials/ice.physmat");
    EXPECT_EQ(calls, 3);

    PhysicsMaterial registered;
    registered.friction = 0.9f;
    library.registerMaterial("ice", registered);
    // A registered material takes precedence over the built-in of the same name.
    EXPECT_EQ(*library.material("ice"), registered);
    // Registering also empties the cache, so the next lookup of the missing file asks the loader a
    // fourth time.
    EXPECT_EQ(library.cachedCount(), 0u);
    library.material("Materials/ice.physmat");
    EXPECT_EQ(calls, 4);

    // A loader set after a miss is asked anew.
    PhysicsMaterialLibrary fresh;
    EXPECT_FALSE(fresh.material("x"));
    fresh.setLoader([](const std::string&) { return std::optional<PhysicsMaterial>(PhysicsMaterial{}); });
    EXPECT_TRUE(fresh.material("x"));
}

TEST(PhysicsMaterialLibrary, EffectPrecedence) {
    auto library = [](bool withPair, bool pairOnlyVolume) {
        PhysicsMaterialLibrary lib;
        PhysicsMaterial a, b;
        a.impact = sound("s2");
        // Only `a` names the partner; `b` knows nothing of the pair. With pairOnlyVolume the
        // pair's effect sets a volume but has nothing to play.
        if (withPair) a.pairs["b"].impact = pairOnlyVolume ? PhysicsMaterialEffect{{}, {}, 0.5f, {}} : sound("s1");
        b.impact = sound("s3");
        lib.registerMaterial("a", a);
        lib.registerMaterial("b", b);
        return lib;
    };
    // Gives "none" when no effect is found.
    auto played = [](PhysicsMaterialLibrary& lib, const std::string& first, const std::string& second) {
        const PhysicsMaterialEffect* e = lib.effect(PhysicsEffectKind::impact, first, second);
        return e ? e->sound.value_or("") : std::string("none");
    };
    PhysicsMaterialLibrary paired = library(true, false);
    EXPECT_EQ(played(paired, "a", "b"), "s1");
    // The pair entry of `a` applies in either order of contact.
    EXPECT_EQ(played(paired, "b", "a"), "s1");
    PhysicsMaterialLibrary plain = library(false, false);
    // Without a pair the second material's own effect wins: "s3" when `b` comes second, "s2" when
    // `a` does.
    EXPECT_EQ(played(plain, "a", "b"), "s3");
    EXPECT_EQ(played(plain, "b", "a"), "s2");
    PhysicsMaterialLibrary volumeOnly = library(true, true);
    // A pair effect with neither sound nor vfx is passed over, and the choice falls back to the
    // second material.
    EXPECT_EQ(played(volumeOnly, "a", "b"), "s3");
    // If the second name is unknown, the first material's effect is used.
    EXPECT_EQ(played(plain, "a", "nothing"), "s2");
    EXPECT_EQ(played(plain, "nothing", "b"), "s3");
    EXPECT_EQ(played(plain, "wood", "stone"), "none");
    EXPECT_EQ(plain.effect(PhysicsEffectKind::scrape, "a", "b"), nullptr);
}
