/*
 * Checks how prefab overrides change a live world: single edits along dotted JSON paths, the order
 * in which a list is applied, and which overrides take effect. The tests start from the bottom,
 * with path edits on plain JSON and index parsing, and then run whole lists through applyOverrides
 * on a small world. That call changes the world in place and returns the overrides that worked, so
 * the tests compare both the returned list and the state of the world. Fast ways, such as writing
 * a field in place or finding entities by a hashed index, are held to the results of the slow
 * ones.
 */
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineSceneTests/SceneTestComponents.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

using namespace quarn;

namespace {

using OverrideKind = PrefabOverride::Kind;

// Entity references are switched off in the parser, so an object such as {"$prefabEntity": ...}
// can be written in a test as plain JSON and handed to an override as its value.
JSONValue editJSON(std::string_view text) { return JSONValueParser::parse(text, {.entityReferences = false}); }

std::vector<std::string> segmentsOf(std::string_view path) { return PrefabOverride::pathSegments(path); }

// The scene data of one named entity carrying the identifier.
JSONValue savedEntity(const EntityID& id, const char* name) {
    // The world here is a throwaway: the entity gets its identifier before the save so that the
    // saved text carries it, and what comes back is the JSON of a whole saved world, not of a bare
    // entity.
    World world;
    Entity e = world.spawn(Name(name));
    world.setEntityID(id, e);
    return PrefabRawJSON::read(world.save()).value;
}

// Uses the same numbers as the Instance constructor, so 0 names the root, 1 the arm and 2 the leg.
// Any other number, such as 9, gives a well-formed local ID that no entity has.
std::string localOf(int n) { return EntityID(0x100, uint64_t(n)).description(); }

// A small instance: root (MeshRenderer, Collider) with children "arm" (a
// SceneLink to the root) and "leg", all named by local ID.
struct Instance {
    World world;
    Entity root, arm, leg;
    // Local ID to entity. Overrides name their entity by these keys, so an entity left out of the
    // map can't be reached by its local ID.
    std::map<std::string, Entity> entities;

    Instance() {
        // Overrides name components by text, so the types must be in the registry before a test
        // applies one. A test that needs a further type, such as SceneWeights, registers it
        // itself.
        ComponentRegistry::registerTypes<test::SceneLink, MeshRenderer, Collider, Name, Transform>();
        root = world.spawn(Name("root"), Transform(),
                           MeshRenderer(MeshHandle("box"), MaterialHandle("wood"), vec3(1, 0.5f, 0.25f)),
                           Collider(ColliderShape::box(vec3(1, 2, 3))));
        arm = world.spawn(Name("arm"), Transform(vec3(1, 0, 0)));
        // The leg carries just a Name. The cases about a missing MeshRenderer or an added Collider
        // depend on that.
        leg = world.spawn(Name("leg"));
        world.setParent(arm, root);
        world.setParent(leg, root);
        for (auto [n, e] : {std::pair{0, root}, std::pair{1, arm}, std::pair{2, leg}}) {
            world.setEntityID(EntityID(0x100, uint64_t(n)), e);
            entities[localOf(n)] = e;
        }
        world.add(test::SceneLink{root, world.ref(leg)}, arm);
    }

    // Changes this instance's world and returns the overrides that took effect; one that failed is
    // missing from the result and raises no error here. The entity space is built anew for each
    // call from the current world.
    std::vector<PrefabOverride> apply(const std::vector<PrefabOverride>& overrides) {
        return applyOverrides(world, overrides, PrefabSpace::entitySpace(world, entities), entities);
    }
};

} // namespace

TEST(PrefabOverrideApplication, SetAndRemoveAlongPaths) {
    // One document with the three shapes a path can cross: an array reached by position, an array
    // whose elements are found by identity with "@", and an object reached by key. The first id
    // holds both a dot and a percent sign, so its segment is "@a%2Eb%252E": undoing "%2E" gives
    // "a.b%252E", then "%25" gives "a.b%2E".
    const char* doc = R"({"list": [10, 20, 30],
                          "items": [{"id": "a.b%2E", "v": 1}, {"id": 7, "name": "n", "v": 2}, {"id": "x", "name": "n", "v": 3}],
                          "object": {"k": 1}})";
    struct Case {
        const char* path;
        bool set;
        // Holds just the top-level member the path starts with, not the whole document.
        const char* after; // null when the edit fails
    };
    // In an array of three, setting index 3 appends and index 4 fails; an "@" identity that isn't
    // found also appends on a set. Signs are read, so "+1" is 1 and "-0" is 0. The number
    // 18446744073709551618 is 2^64 + 2 and would hit the third element if it wrapped. Removal
    // works on array elements but not on object keys, which is why "object.k" fails.
    const Case cases[] = {
        {"list.3", true, R"([10, 20, 30, 0])"},
        {"list.4", true, nullptr},
        {"list.-1", true, nullptr},
        {"list.+1", true, R"([10, 0, 30])"},
        {"list.", true, nullptr},
        {"list.@nothing", true, R"([10, 20, 30, 0])"},
        {"list.99999999999999999999", true, nullptr},
        {"list.18446744073709551618", true, nullptr},
        {"list.0.deeper", true, nullptr},
        {"list.0", false, R"([20, 30])"},
        {"list.3", false, nullptr},
        {"list.-0", false, R"([20, 30])"},
        {"object.k", false, nullptr},
        {"object.new", true, R"({"k": 1, "new": 0})"},
        {"object.new.deeper", true, nullptr},
        {"missing", false, nullptr},
        {"", false, nullptr},
        // "%2E" is undone before "%25", so a key holding "%2E" itself comes back exactly.
        {"items.@a%2Eb%252E.v", true, R"([{"id": "a.b%2E", "v": 0}, {"id": 7, "name": "n", "v": 2}, {"id": "x", "name": "n", "v": 3}])"},
        // A non-string id falls back to the name; a string id is the only identity.
        {"items.@n.v", true, R"([{"id": "a.b%2E", "v": 1}, {"id": 7, "name": "n", "v": 0}, {"id": "x", "name": "n", "v": 3}])"},
        {"items.@n", false, R"([{"id": "a.b%2E", "v": 1}, {"id": "x", "name": "n", "v": 3}])"},
        {"items.@x", false, R"([{"id": "a.b%2E", "v": 1}, {"id": 7, "name": "n", "v": 2}])"},
        {"items.@%", false, nullptr},
        {"items.@a%2", false, nullptr},
    };
    for (const Case& c : cases) {
        JSONValue value = editJSON(doc);
        // A failed edit must leave no partial change: "object.new.deeper", for instance, may not
        // leave an empty "new" behind. So failures are compared with the full document as it was.
        const JSONValue before = value;
        std::vector<std::string> path = segmentsOf(c.path);
        bool done = c.set ? prefabSet(value, path, JSONValue(0)) : prefabRemoveElement(value, path);
        EXPECT_EQ(done, c.after != nullptr) << c.path;
        if (!c.after) {
            EXPECT_EQ(value, before) << c.path;
            continue;
        }
        // A case that succeeds must start with a key the document already has, since the member is
        // dereferenced without a check.
        std::string top = path.empty() ? "" : path[0];
        EXPECT_EQ(*value.member(top), editJSON(c.after)) << c.path;
    }
    // The empty path replaces the whole value; ten thousand segments fail without harm.
    JSONValue value = editJSON(doc);
    EXPECT_TRUE(prefabSet(value, {}, JSONValue(1)));
    EXPECT_EQ(value, JSONValue(1));
    value = editJSON(doc);
    // The first segment reaches the array and the second is no index into it. Both calls work on
    // the same value, so the one comparison after them covers the set and the removal.
    std::vector<std::string> deep(10000, "list");
    EXPECT_FALSE(prefabSet(value, deep, JSONValue(1)));
    EXPECT_FALSE(prefabRemoveElement(value, deep));
    EXPECT_EQ(value, editJSON(doc));
}

TEST(PrefabOverrideApplication, IndicesAndTheOrderOfApplication) {
    const JSONArray three{JSONValue(1), JSONValue(2), JSONValue(3)};
    EXPECT_EQ(elementIndex("2", three), 2);
    // A negative number is parsed and returned as it is. Whether it lies inside the array is
    // decided later, as the failing "list.-1" edit shows.
    EXPECT_EQ(elementIndex("-9223372036854775808", three), INT64_MIN);
    EXPECT_EQ(elementIndex("9223372036854775808", three), std::nullopt);
    EXPECT_EQ(elementIndex("18446744073709551617", three), std::nullopt); // 2^64 + 1 must not wrap to 1
    EXPECT_EQ(elementIndex("1 ", three), std::nullopt);
    EXPECT_EQ(elementIndex("", three), std::nullopt);
    EXPECT_EQ(lastIndex("a.b.12"), 12);
    // Empty segments at the end are passed over, so the last one that counts here is "12". That
    // segment must be a number as a whole: "@12" is an identity and "x-5" is not read as -5.
    EXPECT_EQ(lastIndex("a.12.."), 12);
    EXPECT_EQ(lastIndex("a.@12"), std::nullopt);
    EXPECT_EQ(lastIndex(""), std::nullopt);
    EXPECT_EQ(lastIndex("a.-12"), -12);
    EXPECT_EQ(lastIndex("+7"), 7);
    EXPECT_EQ(lastIndex("a.x-5"), std::nullopt);
    EXPECT_EQ(lastIndex("a.9223372036854775807"), INT64_MAX);
    EXPECT_EQ(lastIndex("a.9223372036854775808"), std::nullopt);
    EXPECT_EQ(lastIndex("a.99999999999999999999"), std::nullopt);

    // The order is worked out from the list alone, without a world, so entity "e" and component
    // "C" need not exist.
    auto removal = [](const char* path) { return PrefabOverride(OverrideKind::removedElement, "e", "C", path); };
    PrefabOverride added(OverrideKind::addedEntity, "e");
    PrefabOverride field(OverrideKind::field, "e", "C", "x");
    struct Case {
        std::vector<PrefabOverride> overrides;
        // Positions in the overrides list, in the order they are to run: {3, 1, 2, 0} means the
        // fourth override goes first and the first goes last.
        std::vector<std::size_t> order;
    };
    // Fields and removals of entities or components come first, then added entities, then removed
    // elements. In the first case that gives the field (3), the added entity (1), then "a.5" (2)
    // before "a.2" (0), because removing a lower position first would shift the higher one. In the
    // third, the indexed removals hold places 0, 2 and 3 and fill them as "a.3", "b.3", "a.1"; the
    // array's own name plays no part, and equal indices keep their list order.
    const Case cases[] = {
        {{removal("a.2"), added, removal("a.5"), field}, {3, 1, 2, 0}},
        {{removal("a.@x"), removal("a.@y")}, {0, 1}},
        // Removals not by index keep their places; those by index trade theirs.
        {{removal("a.1"), removal("a.@x"), removal("a.3"), removal("b.3")}, {2, 1, 3, 0}},
        {{field, removal("a.0"), added, PrefabOverride(OverrideKind::removedEntity, "f")}, {0, 3, 2, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(prefabApplicationOrder(c.overrides), c.order);

    // A long mixed list against the rule written plainly: ranks sorted
    // stably, then the removals by index sorted stably by descending index
    // within the places they hold. Indices span the whole 64-bit range.
    std::mt19937_64 random(11);
    const std::string tails[] = {"0", "3", "-1", "+2", "@x", "x5", "9223372036854775807",
                                 "-9223372036854775808", "18446744073709551617", ""};
    std::vector<PrefabOverride> list;
    for (int i = 0; i < 5000; ++i) {
        switch (random() % 5) {
        case 0: list.push_back(field); break;
        case 1: list.push_back(added); break;
        case 2: list.push_back(removal(("a." + tails[random() % 10]).c_str())); break;
        // Shifting a random 64-bit number right by 0 to 63 bits gives indices of every size and
        // both signs, from the full width down to 0 or -1. The path is the bare number, with no
        // array name before it.
        case 3: list.push_back(removal(std::to_string(int64_t(random()) >> (random() % 64)).c_str())); break;
        // With 300 possible indices for roughly a thousand such removals there are many ties,
        // which put the stable order of equal indices to the test.
        default: list.push_back(removal(("b." + std::to_string(random() % 300)).c_str()));
        }
    }
    std::vector<std::size_t> expected(list.size());
    std::iota(expected.begin(), expected.end(), std::size_t(0));
    // Kinds without a rank of their own get 0 and so run first. The stable sort below then keeps
    // the list order within each rank.
    auto rank = [&](std::size_t i) {
        return list[i].kind == OverrideKind::addedEntity ? 1 : list[i].kind == OverrideKind::removedElement ? 2 : 0;
    };
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    // Two lists of equal length: places stays in rising order, while byIndex is sorted and then
    // written back into those places. The condition asks whether there is an index at all, so
    // index 0 counts too, and the comparison below can dereference lastIndex without a check.
    std::vector<std::size_t> places, byIndex;
    for (std::size_t place = 0; place < expected.size(); ++place)
        if (rank(expected[place]) == 2 && lastIndex(*list[expected[place]].path)) {
            places.push_back(place);
            byIndex.push_back(expected[place]);
        }
    std::stable_sort(byIndex.begin(), byIndex.end(),
                     [&](std::size_t a, std::size_t b) { return *lastIndex(*list[a].path) > *lastIndex(*list[b].path); });
    for (std::size_t k = 0; k < places.size(); ++k) expected[places[k]] = byIndex[k];
    EXPECT_EQ(prefabApplicationOrder(list), expected);
}

TEST(PrefabOverrideApplication, EachKindTakesEffectOnlyWhenItFits) {
    const std::string root = localOf(0), arm = localOf(1), leg = localOf(2);
    // Must be the identifier saved inside child, since the added entity is looked up by this text
    // and loaded from that data.
    const std::string addedID = EntityID(0x200, 1).description();
    const JSONValue child = savedEntity(EntityID(0x200, 1), "extra");
    struct Case {
        const char* what;
        // For an added entity the fields are used differently: the entity is the parent, the path
        // holds the new entity's ID, the value its saved data, and the last number its place among
        // the parent's children.
        PrefabOverride override;
        // Holds for the override applied alone to a fresh instance; in the combined list further
        // down three cases turn out the other way.
        bool takesEffect;
    };
    // The tint has three numbers, so "tint.4" lies even beyond the place where a set would append.
    // Removing "tint.0" works on the JSON but leaves two numbers, which no longer make a tint. The
    // added entity already there names the leg, so it needs no data.
    const Case cases[] = {
        {"field in an array", {OverrideKind::field, root, "MeshRenderer", "tint.1", JSONValue(0.75)}, true},
        {"field of a missing component", {OverrideKind::field, leg, "MeshRenderer", "tint.1", JSONValue(0.75)}, false},
        {"field without a value", {OverrideKind::field, root, "MeshRenderer", "tint.1"}, false},
        {"field past the array", {OverrideKind::field, root, "MeshRenderer", "tint.4", JSONValue(1)}, false},
        {"field that does not decode", {OverrideKind::field, root, "MeshRenderer", "opacity", JSONValue("x")}, false},
        {"field with a local ID reference",
         {OverrideKind::field, arm, "SceneLink", "target", editJSON(R"({"$prefabEntity": ")" + leg + R"("})")}, true},
        {"whole component on an empty path",
         {OverrideKind::field, leg, "Name", std::nullopt, editJSON(R"({"value": "renamed"})")}, true},
        {"unknown local ID", {OverrideKind::removedEntity, localOf(9)}, false},
        {"added component", {OverrideKind::addedComponent, leg, "Collider", std::nullopt,
                             World::encodeComponent(Collider(ColliderShape::sphere(2)))}, true},
        {"added component of no type", {OverrideKind::addedComponent, leg, "NoSuchThing", std::nullopt,
                                        editJSON("{}")}, false},
        {"added component that does not decode", {OverrideKind::addedComponent, leg, "Collider", std::nullopt,
                                                  editJSON("{}")}, false},
        {"removed component", {OverrideKind::removedComponent, root, "Collider"}, true},
        {"removed component the entity lacks", {OverrideKind::removedComponent, leg, "MeshRenderer"}, false},
        {"removed element", {OverrideKind::removedElement, root, "MeshRenderer", "tint.0"}, false},
        {"removed element on the whole value", {OverrideKind::removedElement, root, "MeshRenderer", ""}, false},
        {"removed entity", {OverrideKind::removedEntity, leg}, true},
        {"added entity", {OverrideKind::addedEntity, arm, std::nullopt, addedID, child, 0}, true},
        {"added entity already there", {OverrideKind::addedEntity, arm, std::nullopt, EntityID(0x100, 2).description()}, true},
        {"added entity without an ID", {OverrideKind::addedEntity, arm, std::nullopt, "xyz", child}, false},
        {"added entity without data", {OverrideKind::addedEntity, arm, std::nullopt, addedID}, false},
        {"added entity that does not load", {OverrideKind::addedEntity, arm, std::nullopt, addedID,
                                             editJSON(R"({"format": "Quarn.Scene", "version": 99})")}, false},
    };
    for (const Case& c : cases) {
        Instance instance;
        // The state is kept as text so that a failed override can be shown to leave no trace, such
        // as a half-loaded entity or a component added and not filled.
        std::string before = test::worldState(instance.world);
        std::vector<PrefabOverride> applied = instance.apply({c.override});
        EXPECT_EQ(applied.size(), c.takesEffect ? 1u : 0u) << c.what;
        if (!c.takesEffect) {
            EXPECT_EQ(test::worldState(instance.world), before) << c.what;
        }
    }

    // The effects themselves, all in one list; the failures among them change nothing.
    Instance instance;
    std::vector<PrefabOverride> all;
    for (const Case& c : cases) all.push_back(c.override);
    std::vector<PrefabOverride> applied = instance.apply(all);
    std::vector<PrefabOverride> expected;
    // In one list the leg is gone before the added entities run, so the one
    // naming the leg's ID needs data and fails, while the later ones naming
    // the entity added just before find it there.
    const std::set<std::string_view> flipped{"added entity already there", "added entity without data",
                                             "added entity that does not load"};
    // The inequality acts as an exclusive or: a case is expected if it works alone and isn't
    // flipped, or fails alone and is. "added entity already there" is true in the table and
    // flipped, so it is left out.
    for (const Case& c : cases)
        if (c.takesEffect != flipped.contains(c.what)) expected.push_back(c.override);
    // Descriptions make a mismatch readable in the test output; the comparison after it checks the
    // overrides themselves.
    auto texts = [](const std::vector<PrefabOverride>& list) {
        std::vector<std::string> out;
        for (const PrefabOverride& o : list) out.push_back(o.description());
        return out;
    };
    EXPECT_EQ(texts(applied), texts(expected));
    EXPECT_EQ(applied, expected);
    World& w = instance.world;
    EXPECT_EQ(w.get<MeshRenderer>(instance.root)->tint, vec3(1, 0.75f, 0.25f));
    EXPECT_FALSE(w.has<Collider>(instance.root));
    EXPECT_FALSE(w.isAlive(instance.leg));
    // Three of the overrides that worked name the arm as parent and the same new ID, yet there
    // must be one child, not three. Asserting the count also guards the element access on the next
    // line.
    ASSERT_EQ(w.children(instance.arm).size(), 1u);
    Entity extra = w.children(instance.arm)[0];
    EXPECT_EQ(w.get<Name>(extra)->value, "extra");
    EXPECT_EQ(w.id(extra), EntityID(0x200, 1));
}

// Fields a type writes in place must read exactly as the round trip
// through the component's JSON does; what the writer declines still goes
// that way, so both columns of the table are checked.
TEST(PrefabOverrideApplication, FieldsWrittenInPlaceReadAsTheRoundTrip) {
    const std::string root = localOf(0);
    struct Case {
        const char* component;
        const char* path;
        JSONValue value;
        // Whether the direct write accepts the value. False doesn't mean the override fails:
        // "tint.+1" is declined here, but a path edit reads "+1" as 1 and can still set it.
        bool inPlace;
    };
    // The limits are those of the target type: 1e38 fits a float and 1e39 doesn't, a whole number
    // is accepted for a float field, but 1 is not taken for a bool.
    const Case cases[] = {
        {"MeshRenderer", "tint.1", JSONValue(0.1), true},
        {"MeshRenderer", "tint.2", JSONValue(int64_t(3)), true},
        {"MeshRenderer", "tint", editJSON("[0.5, 2, -1]"), true},
        {"MeshRenderer", "opacity", JSONValue(0.3), true},
        {"MeshRenderer", "emissiveStrength", JSONValue(1e38), true},
        {"MeshRenderer", "castsShadows", JSONValue(false), true},
        {"MeshRenderer", "emissiveTint.0", JSONValue(0.25), true},
        // Declined: the round trip decides.
        {"MeshRenderer", "tint.+1", JSONValue(0.5), false},
        {"MeshRenderer", "tint.01", JSONValue(0.5), false},
        {"MeshRenderer", "tint.3", JSONValue(0.5), false},
        {"MeshRenderer", "tint.@x", JSONValue(0.5), false},
        {"MeshRenderer", "tint.1.0", JSONValue(0.5), false},
        {"MeshRenderer", "tint", editJSON("[0.5, 2]"), false},
        {"MeshRenderer", "tint", JSONValue(), false},
        {"MeshRenderer", "tint.1", JSONValue("nan"), false},
        {"MeshRenderer", "opacity", JSONValue(1e39), false},
        {"MeshRenderer", "opacity", JSONValue(), false},
        {"MeshRenderer", "opacity", JSONValue(true), false},
        {"MeshRenderer", "isVisible", JSONValue(int64_t(1)), false},
        {"MeshRenderer", "mesh", JSONValue("crate"), false},
        {"MeshRenderer", "unknown", JSONValue(1), false},
        {"Transform", "position.0", JSONValue(4.5), true},
        {"Transform", "rotation", editJSON("[0, 0, 2, 0]"), true},
        {"Transform", "scale.2", JSONValue(-0.0), true},
        {"Transform", "rotation.3", JSONValue(), false},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.component) + " " + c.path + " = " + JSONWriter::compact(c.value);
        Instance instance;
        const ComponentType* type = ComponentRegistry::type(c.component);
        ASSERT_NE(type, nullptr);
        // The round trip on a copy of the component.
        std::optional<AnyComponent> expected;
        // Builds the expected result without applyOverrides: encode the component, edit the JSON,
        // decode it again. If the edit or the decoding fails, expected stays empty and the
        // override must have no effect.
        JSONValue json = World::encodeComponent(*instance.world.component(c.component, instance.root));
        if (prefabSet(json, segmentsOf(c.path), c.value)) {
            try {
                expected = World::decodeComponent(*type, json);
            } catch (const std::exception&) {
            }
        }
        std::string before = test::worldState(instance.world);
        std::vector<PrefabOverride> applied =
            instance.apply({PrefabOverride(OverrideKind::field, root, c.component, c.path, c.value)});
        ASSERT_EQ(applied.size(), expected ? 1u : 0u) << what;
        std::optional<AnyComponent> now = instance.world.component(c.component, instance.root);
        if (expected)
            // Compared as text, where a NaN equals itself.
            EXPECT_EQ(JSONWriter::compact(World::encodeComponent(*now)),
                      JSONWriter::compact(World::encodeComponent(*expected)))
                << what;
        else
            EXPECT_EQ(test::worldState(instance.world), before) << what;

        // A second instance takes the direct write, with no fallback behind it. Both are built
        // alike with fixed identifiers, so their whole states can be compared as text.
        Instance direct;
        EXPECT_EQ(direct.world.writeFieldInPlace(*type, direct.root, segmentsOf(c.path), c.value), c.inPlace) << what;
        if (c.inPlace) {
            EXPECT_EQ(test::worldState(direct.world), test::worldState(instance.world)) << what;
        }
    }

    // While a query iterates the write goes the general way.
    Instance instance;
    // Starts as true so that the test fails if the query visits no entity and the write is never
    // tried.
    bool written = true;
    instance.world.query<MeshRenderer>([&](Entity e, const MeshRenderer&) {
        written = instance.world.writeFieldInPlace(componentType<MeshRenderer>(), e, segmentsOf("tint.1"),
                                                   JSONValue(0.5));
    });
    EXPECT_FALSE(written);
}

// Long override lists find their entities through a hashed index instead of
// the map: keys sharing their first eight bytes, shorter ones and unknown
// ones must find exactly what the map finds.
TEST(PrefabOverrideApplication, ManyOverridesFindTheirEntitiesByLocalID) {
    ComponentRegistry::registerTypes<MeshRenderer>();
    World world;
    std::map<std::string, Entity> entities;
    std::vector<std::string> locals = {"", "a", "ab", "abcdefgh", "abcdefgh0", "abcdefgi", "abcdefg", "\xff\x01"};
    // 7919 shares no factor with 1000, so the hundred suffixes differ and come in scattered order:
    // 0, 919, 838 and so on. The first one repeats "abcdefgh0" from the list above; its second
    // spawn replaces the map entry, and both overrides then reach that entity.
    for (int i = 0; i < 100; ++i) locals.push_back("abcdefgh" + std::to_string(i * 7919 % 1000));
    for (const std::string& local : locals)
        entities[local] = world.spawn(MeshRenderer(MeshHandle("box"), MaterialHandle("wood")));
    std::vector<PrefabOverride> overrides;
    std::map<std::string, double> expected;
    for (std::size_t k = 0; k < locals.size(); ++k) {
        // Sixty-fourths are exact in binary, so the value survives the conversion to float and can
        // be compared for equality. For a key that occurs twice the later value stands in
        // expected, as fields are applied in list order.
        double green = double(k % 50) / 64;
        overrides.emplace_back(OverrideKind::field, locals[k], "MeshRenderer", "tint.1", JSONValue(green));
        expected[locals[k]] = green;
    }
    // Near misses of known keys: one differs in the eighth byte, one is longer than the generated
    // suffixes allow, and others are a prefix of a known key or extend a shorter one. If any of
    // them matched, the count of applied overrides would exceed the number of locals.
    for (const char* unknown : {"abcdefgg", "abcdefgh1000", "b", "abcdefg\x01", "\xff"})
        overrides.emplace_back(OverrideKind::field, unknown, "MeshRenderer", "tint.1", JSONValue(0.5));
    std::vector<PrefabOverride> applied =
        applyOverrides(world, overrides, PrefabSpace::entitySpace(world, entities), entities);
    EXPECT_EQ(applied.size(), locals.size());
    for (const auto& [local, entity] : entities)
        EXPECT_EQ(world.get<MeshRenderer>(entity)->tint.y, float(expected[local])) << local;
}

TEST(PrefabOverrideApplication, FieldReferencesAddedEntityPlacesAndRemovalsByIndex) {
    Instance instance;
    World& w = instance.world;
    // A second child added at the front of the root's children.
    const std::string addedID = EntityID(0x200, 2).description();
    // Place 0 puts the new entity before the arm and the leg.
    PrefabOverride front(OverrideKind::addedEntity, localOf(0), std::nullopt, addedID,
                         savedEntity(EntityID(0x200, 2), "front"), 0);
    PrefabOverride link(OverrideKind::field, localOf(1), "SceneLink", "target",
                        editJSON(R"({"$prefabEntity": ")" + localOf(2) + R"("})"));
    // Removing positions 0 and 2 of four weights leaves the second and the
    // fourth, whatever order the list gives them in.
    ComponentRegistry::registerTypes<test::SceneWeights>();
    w.add(test::SceneWeights{{1, 2, 3, 4}}, instance.leg);
    // Run as listed, removing position 0 gives {2, 3, 4} and then position 2 gives {2, 3}. With
    // the higher index first, {1, 2, 3, 4} becomes {1, 2, 4} and then {2, 4}.
    PrefabOverride first(OverrideKind::removedElement, localOf(2), "SceneWeights", "values.0");
    PrefabOverride third(OverrideKind::removedElement, localOf(2), "SceneWeights", "values.2");
    EXPECT_EQ(instance.apply({first, third, front, link}).size(), 4u);
    EXPECT_EQ(w.get<test::SceneWeights>(instance.leg)->values, (std::vector<float>{2, 4}));
    EXPECT_EQ(w.get<test::SceneLink>(instance.arm)->target, instance.leg);
    ASSERT_EQ(w.children(instance.root).size(), 3u);
    EXPECT_EQ(w.get<Name>(w.children(instance.root)[0])->value, "front");
}

TEST(PrefabOverrideApplication, OverridableComponentsAndAddedEntities) {
    Instance instance;
    World& w = instance.world;
    w.add(PrefabInstance(AssetReference(AssetID(1, 1)), {}), instance.root);
    // A std::map iterates in key order, so the expected names are written alphabetically.
    auto names = [](const std::map<std::string, AnyComponent>& components) {
        std::vector<std::string> out;
        for (const auto& [name, component] : components) out.push_back(name);
        return out;
    };
    // With true, the root's Transform is left out, and the PrefabInstance just added isn't listed
    // either. With false, as for the arm, the Transform counts.
    EXPECT_EQ(names(overridableComponents(w, instance.root, true)),
              (std::vector<std::string>{"Collider", "MeshRenderer", "Name"}));
    EXPECT_EQ(names(overridableComponents(w, instance.arm, false)),
              (std::vector<std::string>{"Name", "SceneLink", "Transform"}));

    // Root children: m (arm, a member), a and b (hand-added); under the arm: c, d.
    auto spawnUnder = [&](Entity parent, const char* name) {
        Entity e = w.spawn(Name(name));
        w.setParent(e, parent);
        return e;
    };
    w.despawn(instance.leg);
    Entity a = spawnUnder(instance.root, "a");
    Entity b = spawnUnder(instance.root, "b");
    Entity c = spawnUnder(instance.arm, "c");
    Entity d = spawnUnder(instance.arm, "d");
    // A child of an added entity. It must not appear in the result by itself, since it belongs to
    // the subtree of c.
    spawnUnder(c, "inside c");
    PrefabInstance link(AssetReference(AssetID(1, 1)), {});
    // This list decides who is a member: the arm is in it and isn't reported, while a, b, c and d
    // are children of members but missing from it and so count as added.
    for (const auto& [local, entity] : instance.entities) link.entities[local] = EntityRef(w.id(entity));
    w.add(link, instance.root);
    using Added = std::vector<std::pair<Entity, std::string>>;
    // Each added entity is paired with the local ID of its parent. Siblings come last first, so b
    // stands before a and d before c.
    EXPECT_EQ(prefabAddedEntities(w, instance.root),
              (Added{{b, localOf(0)}, {a, localOf(0)}, {d, localOf(1)}, {c, localOf(1)}}));
    // The arm belongs to an instance but carries no PrefabInstance of its own, so asking about it
    // gives an empty list even though c and d hang under it.
    EXPECT_EQ(prefabAddedEntities(w, instance.arm), Added{});
}
