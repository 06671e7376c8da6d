/*
 * Covers components kept as raw JSON because their type is not known or their data does not read,
 * and their way back to typed values. Small component types with nested, wide, single-value and
 * failing codings supply the input. The tests put raw entries on entities, or detach typed
 * components into them, then resolve and check both the typed values and what stayed raw.
 * Resolving works only for names in ComponentRegistry, which is shared by the whole process, so
 * tests register their types before resolving. Further tests cover error descriptions, access by
 * component name and the ban on such passes inside a query.
 */
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/UndoCommands/HeldComponent.h"
#include "EngineScene/World/UnresolvedComponents.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// {"movement": {"speed": float, "steps": int}, "label": string}
struct Walker {
    static constexpr std::string_view componentName = "UCWalker";
    // Differs from the defaults that the tests hand to the resolver, so a result shows which of
    // the two was used.
    float speed = 1;
    int32_t steps = 0;
    std::string label;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        // The nested container puts speed and steps one level down, so their errors and resets are
        // reported as 'movement.speed' and 'movement.steps'.
        KeyedEncodingContainer m = c.nestedContainer("movement");
        m.encode(speed, "speed");
        m.encode(steps, "steps");
        c.encode(label, "label");
    }
    // Reads speed, steps and label in that order and throws at the first one that fails. A caller
    // that wants to repair several fields has to decode again after each repair.
    static Walker decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        KeyedDecodingContainer m = c.nestedContainer("movement");
        Walker w;
        w.speed = m.decode<float>("speed");
        w.steps = m.decode<int32_t>("steps");
        w.label = c.decode<std::string>("label");
        return w;
    }
    bool operator==(const Walker&) const = default;
};

// Sixteen integer fields "f0" ... "f15".
struct Wide {
    static constexpr std::string_view componentName = "UCWide";
    // Sixteen fields are one more than the fifteen resets that tolerant decoding makes before it
    // gives up.
    std::array<int32_t, 16> f{};
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        for (int i = 0; i < 16; ++i) c.encode(f[size_t(i)], CodingKey("f" + std::to_string(i)));
    }
    static Wide decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Wide w;
        // Fields are read in ascending order, so with all of them bad the last error left is the
        // one for f15.
        for (int i = 0; i < 16; ++i) w.f[size_t(i)] = c.decode<int32_t>(CodingKey("f" + std::to_string(i)));
        return w;
    }
    bool operator==(const Wide&) const = default;
};

// Encoded as a bare number without keys, so a bad value has no named field that could be reset.
struct Counter {
    static constexpr std::string_view componentName = "UCCounter";
    int64_t n = 0;
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(n); }
    static Counter decode(Decoder& decoder) { return {decoder.singleValueContainer().decode<int64_t>()}; }
    bool operator==(const Counter&) const = default;
};

// Encoding fails for negative values.
struct Fragile {
    static constexpr std::string_view componentName = "UCFragile";
    int64_t n = 0;
    void encode(Encoder& encoder) const {
        // Throws before anything is written, which lets a test make detaching fail through the
        // data of one entity.
        if (n < 0) throw EncodingError(encoder.codingPath(), "negative");
        encoder.singleValueContainer().encode(n);
    }
    static Fragile decode(Decoder& decoder) { return {decoder.singleValueContainer().decode<int64_t>()}; }
};

// Two types sharing one component name.
struct FirstTwin {
    static constexpr std::string_view componentName = "UCTwin";
    int64_t n = 0;
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(n); }
    static FirstTwin decode(Decoder& decoder) { return {decoder.singleValueContainer().decode<int64_t>()}; }
};
// Has neither encode nor decode, yet a world can still store it and find it by type.
struct SecondTwin {
    static constexpr std::string_view componentName = "UCTwin";
    int64_t n = 0;
};

// Takes JSON values rather than a float, an int and a string, so tests can put a wrong type in a
// chosen field.
JSONValue walkerJSON(JSONValue speed, JSONValue steps, JSONValue label) {
    return JSONObject{{"movement", JSONObject{{"speed", std::move(speed)}, {"steps", std::move(steps)}}},
                      {"label", std::move(label)}};
}

// Gives an empty map both without the component and with an empty one. Tests that care about the
// difference ask has<UnresolvedComponents> instead.
std::map<std::string, JSONValue> rawOf(const World& world, Entity e) {
    std::optional<UnresolvedComponents> raw = world.get<UnresolvedComponents>(e);
    return raw ? raw->components : std::map<std::string, JSONValue>{};
}

class UnresolvedComponentsTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so registering the same types again has to be
    // harmless.
    void SetUp() override { ComponentRegistry::registerTypes<Walker, Wide, Counter>(); }
};

TEST_F(UnresolvedComponentsTest, ComponentFormAndAnswers) {
    UnresolvedComponents raw{{{"A", JSONValue(1)}}};
    JSONValue tree = JSONValue::encoding(raw);
    EXPECT_EQ(tree, JSONValue(JSONObject{{"components", JSONObject{{"A", JSONValue(1)}}}}));
    EXPECT_EQ(tree.decode<UnresolvedComponents>(), raw);
    // The "components" member is required; an empty object is not read as an empty set of entries.
    EXPECT_THROW(JSONValue(JSONObject{}).decode<UnresolvedComponents>(), DecodingError);
    const ComponentType& type = componentType<UnresolvedComponents>();
    EXPECT_EQ(type.name, "UnresolvedComponents");
    EXPECT_FALSE(type.isSerialized);
    EXPECT_EQ(type.fieldHints, (FieldHintTable{{"components", FieldHints{.readOnly = true}}}));
}

TEST_F(UnresolvedComponentsTest, ResolvingTurnsRegisteredEntriesIntoComponents) {
    World world;
    Entity partly = world.spawn();
    Entity fully = world.spawn();
    // The speed is a string, so strict decoding of this entry fails.
    JSONValue bad = walkerJSON("fast", 1, "x");
    world.add(UnresolvedComponents{{{"UCWalker", walkerJSON(2.5, 3, "a")}, {"UCNotRegistered", JSONValue(7)}}}, partly);
    world.add(UnresolvedComponents{{{"UCWalker", walkerJSON(1, 1, "b")}, {"UCCounter", JSONValue(4)}}}, fully);
    Entity unreadable = world.spawn();
    world.add(UnresolvedComponents{{{"UCWalker", bad}}}, unreadable);

    // Counts resolved entries, not entities: one on the first entity and two on the second. The
    // unregistered and the unreadable entry add nothing.
    EXPECT_EQ(world.resolveUnresolvedComponents(), 3);
    EXPECT_EQ(world.get<Walker>(partly), (Walker{2.5f, 3, "a"}));
    EXPECT_EQ(rawOf(world, partly), (std::map<std::string, JSONValue>{{"UCNotRegistered", JSONValue(7)}}));
    EXPECT_EQ(world.get<Counter>(fully), Counter{4});
    // Once its last entry is resolved, the raw component itself is removed.
    EXPECT_FALSE(world.has<UnresolvedComponents>(fully));
    // Data that does not read stays exactly as it was.
    EXPECT_EQ(rawOf(world, unreadable), (std::map<std::string, JSONValue>{{"UCWalker", bad}}));
    EXPECT_FALSE(world.has<Walker>(unreadable));
}

struct OrderA {
    static constexpr std::string_view componentName = "UCOrderA";
    int64_t n = 0;
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(n); }
    static OrderA decode(Decoder& decoder) { return {decoder.singleValueContainer().decode<int64_t>()}; }
};
struct OrderB {
    static constexpr std::string_view componentName = "UCOrderB";
    int64_t n = 0;
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(n); }
    static OrderB decode(Decoder& decoder) { return {decoder.singleValueContainer().decode<int64_t>()}; }
};

TEST_F(UnresolvedComponentsTest, EntriesResolveInAscendingNameOrder) {
    // Both the registration and the entries below name B first, so finding A first can come only
    // from sorting by name.
    ComponentRegistry::registerTypes<OrderB, OrderA>();
    World world;
    Entity e = world.spawn();
    world.add(UnresolvedComponents{{{"UCOrderB", JSONValue(2)}, {"UCOrderA", JSONValue(1)}}}, e);
    world.resolveUnresolvedComponents();
    // The stores are made as the entries resolve.
    std::vector<const ComponentType*> types = world.componentTypes(e);
    // Both entries resolved, so the raw component is gone and just the two typed ones remain.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], &componentType<OrderA>());
    EXPECT_EQ(types[1], &componentType<OrderB>());
}

// Gives six entities one kind of trouble each, resolves them in a single call and checks the
// report together with what stayed raw. Two entities share UCWalker and two share UCWide, which
// shows what is handled per name and what per entity.
TEST_F(UnresolvedComponentsTest, ResolvingWithDefaultsResetsUnreadableFields) {
    World world;
    Entity wrongType = world.spawn();
    Entity missing = world.spawn();
    Entity tooMany = world.spawn();
    Entity sameName = world.spawn();
    Entity strict = world.spawn();
    Entity unknown = world.spawn();
    world.add(UnresolvedComponents{{{"UCWalker", walkerJSON("fast", 3, "w")}}}, wrongType);
    world.add(UnresolvedComponents{{{"UCWalker", JSONObject{{"label", "m"}}}}}, missing);
    JSONObject sixteenBad;
    for (int i = 0; i < 16; ++i) sixteenBad.set("f" + std::to_string(i), "bad");
    world.add(UnresolvedComponents{{{"UCWide", sixteenBad}}}, tooMany);
    // Same name as the entry before but broken in another way: a number has no fields, so no reset
    // can help. It comes second, so its message must not replace the first.
    world.add(UnresolvedComponents{{{"UCWide", JSONValue(5)}}}, sameName);
    world.add(UnresolvedComponents{{{"UCCounter", "seven"}}}, strict);
    world.add(UnresolvedComponents{{{"UCNotRegistered", JSONValue(1)}}}, unknown);

    std::map<std::string, int> asked;
    // Called with a component name to supply a default value. An empty answer means there is none,
    // and the entry is then decoded as it stands.
    ComponentResolveReport report = world.resolveUnresolvedComponents([&](const std::string& name) {
        ++asked[name];
        if (name == "UCWalker") return std::optional<AnyComponent>(Walker{9, 8, "default"});
        if (name == "UCWide") return std::optional<AnyComponent>(Wide{});
        return std::optional<AnyComponent>();
    });

    // Only the unreadable speed "fast" is replaced, by the 9 of the default; steps 3 and label "w"
    // come from the raw data.
    EXPECT_EQ(world.get<Walker>(wrongType), (Walker{9, 3, "w"}));
    // A member the raw data lacks takes the default without counting as reset.
    EXPECT_EQ(world.get<Walker>(missing), (Walker{9, 8, "m"}));
    // The two Walker entities; the other four entries stay raw.
    EXPECT_EQ(report.resolved, 2);
    EXPECT_EQ(report.resetFields,
              (std::map<std::string, std::set<std::string>>{{"UCWalker", {"movement.speed"}}}));
    // Sixteen bad fields fail after fifteen resets; the first entity's message is kept.
    EXPECT_EQ(rawOf(world, tooMany), (std::map<std::string, JSONValue>{{"UCWide", sixteenBad}}));
    // Resetting f0 to f14 uses up the fifteen resets, so the next attempt stops at f15 and its
    // message is reported.
    EXPECT_EQ(report.failures.at("UCWide"), "expected an integer at 'f15'");
    EXPECT_EQ(rawOf(world, sameName), (std::map<std::string, JSONValue>{{"UCWide", JSONValue(5)}}));
    // Without a default the entry is read strictly.
    EXPECT_EQ(report.failures.at("UCCounter"), "expected an integer");
    EXPECT_EQ(rawOf(world, strict), (std::map<std::string, JSONValue>{{"UCCounter", "seven"}}));
    // Names that stayed raw are listed once each, whether the type is unknown or the data failed.
    // Only the latter have an entry in failures.
    EXPECT_EQ(report.unresolvedNames, (std::set<std::string>{"UCCounter", "UCNotRegistered", "UCWide"}));
    // The default is requested once per name even when two entities carry it, and never for an
    // unregistered name.
    EXPECT_EQ(asked, (std::map<std::string, int>{{"UCCounter", 1}, {"UCWalker", 1}, {"UCWide", 1}}));
    EXPECT_FALSE(world.has<UnresolvedComponents>(wrongType));
}

TEST_F(UnresolvedComponentsTest, TolerantDecodingWithoutOrWithBase) {
    const ComponentType& walker = componentType<Walker>();
    JSONValue base = JSONValue::encoding(Walker{5, 6, "base"});

    // Without a base there is nothing to take replacements from, so the first bad field ends the
    // decoding.
    TolerantDecoding strict = World::decodeTolerantly(walker, walkerJSON("x", 1, "a"), std::nullopt);
    ASSERT_FALSE(strict.succeeded());
    try {
        // The failure is kept as an exception pointer, so it has to be thrown again to look at it.
        // Any other exception type would escape and fail the test.
        std::rethrow_exception(strict.error);
    } catch (const DecodingError& e) {
        EXPECT_EQ(World::describe(e), "expected a number at 'movement.speed'");
    }

    // A bad element resets its whole array; here a bad nested value resets its member.
    TolerantDecoding reset = World::decodeTolerantly(walker, walkerJSON(1.5, "x", 7), base);
    ASSERT_TRUE(reset.succeeded());
    // Speed 1.5 is readable and stays. Steps "x" becomes 6 and label 7 becomes "base", each taken
    // from the base value.
    EXPECT_EQ(*reset.value->as<Walker>(), (Walker{1.5f, 6, "base"}));
    EXPECT_EQ(reset.resetFields, (std::set<std::string>{"label", "movement.steps"}));

    // A top-level value of the wrong shape has no field to reset.
    EXPECT_FALSE(World::decodeTolerantly(walker, JSONValue(3), base).succeeded());
}

TEST_F(UnresolvedComponentsTest, CountsRawNamesPerEntity) {
    World world;
    EXPECT_TRUE(world.unresolvedComponentCounts().empty());
    for (int i = 0; i < 2; ++i) world.add(UnresolvedComponents{{{"A", JSONValue(i)}}}, world.spawn());
    world.add(UnresolvedComponents{{{"B", JSONValue()}}}, world.spawn());
    // The number is that of entities holding the name, whatever the values are: A holds 0 and 1 on
    // two entities and counts as 2.
    EXPECT_EQ(world.unresolvedComponentCounts(), (std::map<std::string, int64_t>{{"A", 2}, {"B", 1}}));
}

// Checks the readable message and the path to the affected field for each kind of decoding error.
TEST(WorldDiagnostics, DescribesDecodingErrorsWithTheirPaths) {
    struct Case {
        DecodingError error;
        std::string description;
        std::vector<std::string> path;
    };
    CodingPath nested{CodingKey("transform"), CodingKey("position"), CodingKey::index(1)};
    // The description names the full path, but codingPath ends before the first array index. So
    // transform.position.1 gives transform and position, and 0.a gives nothing, since it begins
    // with an index. A missing key appears in the message but not in the path.
    std::vector<Case> cases{
        {DecodingError::typeMismatch("a number", nested, "x"), "expected a number at 'transform.position.1'",
         {"transform", "position"}},
        {DecodingError::keyNotFound(CodingKey("speed"), {}, "x"), "missing field 'speed'", {}},
        {DecodingError::valueNotFound("an integer", {CodingKey::index(0), CodingKey("a")}, "x"), "missing an integer value at '0.a'",
         {}},
        {DecodingError::dataCorrupted({CodingKey("id")}, "Bad entity id 'q'"), "Bad entity id 'q' at 'id'", {"id"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(World::describe(c.error), c.description);
        EXPECT_EQ(World::codingPath(c.error), c.path) << c.description;
    }
    // Exceptions that are not decoding errors are described by their own message and have no path.
    std::runtime_error other("something else");
    EXPECT_EQ(World::describe(other), "something else");
    EXPECT_TRUE(World::codingPath(other).empty());
}

// MARK: Access by name and detaching

TEST(DynamicComponentAccess, FirstStoreOfANameAnswers) {
    World world;
    // The first twin is added first, so its store is the older one and answers for the shared
    // name.
    Entity e = world.spawn(FirstTwin{1});
    world.add(SecondTwin{2}, e);
    std::optional<AnyComponent> found = world.component("UCTwin", e);
    ASSERT_TRUE(found && found->as<FirstTwin>());
    EXPECT_EQ(found->as<FirstTwin>()->n, 1);
    // Removal by name follows the same rule as lookup and leaves the second twin alone.
    world.removeComponent("UCTwin", e);
    EXPECT_FALSE(world.has<FirstTwin>(e));
    EXPECT_TRUE(world.has<SecondTwin>(e));
    // Only the first store answers, even when it no longer holds the entity.
    EXPECT_FALSE(world.component("UCTwin", e));
}

// One entity holds a typed Counter and three raw entries, one with the Counter's name and one with
// the name of the raw component itself. The removals build on each other, so their order matters.
TEST(DynamicComponentAccess, TypedAndRawEntriesOfOneName) {
    ComponentRegistry::registerTypes<Counter>();
    World world;
    Entity e = world.spawn(Counter{3});
    world.add(UnresolvedComponents{{{"UCCounter", JSONValue(9)}, {"UnresolvedComponents", JSONValue(1)},
                                    {"Other", JSONValue(2)}}},
              e);

    std::optional<HeldComponent> held = world.heldComponent("UCCounter", e);
    ASSERT_TRUE(held && held->value());
    EXPECT_EQ(held->name(), "UCCounter");
    // The typed value 3 wins over the raw 9 of the same name.
    EXPECT_EQ(held->value()->as<Counter>()->n, 3);

    // This name answers with the whole raw component, not with the raw entry that happens to be
    // called the same.
    std::optional<AnyComponent> raw = world.component("UnresolvedComponents", e);
    ASSERT_TRUE(raw && raw->as<UnresolvedComponents>());
    EXPECT_EQ(raw->as<UnresolvedComponents>()->components.size(), 3u);

    // Takes away the typed component and also the raw entry of that name. Otherwise the 9 would
    // still be in the map compared below.
    world.removeComponent("UCCounter", e);
    EXPECT_FALSE(world.has<Counter>(e));
    // The name of the raw-data component removes only a raw entry of that name.
    world.removeComponent("UnresolvedComponents", e);
    EXPECT_EQ(rawOf(world, e), (std::map<std::string, JSONValue>{{"Other", JSONValue(2)}}));

    held = world.heldComponent("Other", e);
    // With no typed component of this name, the raw entry answers as a detached one that offers
    // its JSON.
    ASSERT_TRUE(held && held->isDetached());
    EXPECT_EQ(*held->json(), JSONValue(2));
    // This was the last raw entry, so the component holding it goes as well.
    world.removeComponent("Other", e);
    EXPECT_FALSE(world.has<UnresolvedComponents>(e));

    // For a despawned entity, lookups by name answer nothing and removal does nothing.
    Entity gone = world.spawn(Counter{1});
    world.despawn(gone);
    EXPECT_FALSE(world.component("UCCounter", gone));
    EXPECT_FALSE(world.heldComponent("UCCounter", gone));
    world.removeComponent("UCCounter", gone);
}

// Detaching turns typed components into raw JSON and drops their stores; resolving must bring back
// equal values.
TEST(DetachComponents, DetachedComponentsResolveToEqualValues) {
    ComponentRegistry::registerTypes<Walker, Counter>();
    World world;
    std::vector<Entity> walkers;
    // Halves are exact in a float, so the values can be compared for equality after the trip
    // through JSON.
    for (int i = 0; i < 3; ++i) walkers.push_back(world.spawn(Walker{float(i) + 0.5f, i, "w" + std::to_string(i)}));
    world.add(UnresolvedComponents{{{"UCWalker", JSONValue("old")}, {"Keep", JSONValue(1)}}}, walkers[0]);
    world.add(Counter{5}, walkers[1]);
    world.store<Wide>(); // a store without components

    EXPECT_EQ(world.detachComponents({"NoStoreHasThis"}), 0);
    // The three Walkers are counted; the empty Wide store adds nothing but is dropped too. The raw
    // component is named as well and still keeps its store, since detached data is put there.
    EXPECT_EQ(world.detachComponents({"UCWalker", "UCWide", "UnresolvedComponents"}), 3);
    EXPECT_FALSE(world.existingStore<Walker>());
    EXPECT_FALSE(world.existingStore<Wide>());
    EXPECT_TRUE(world.existingStore<UnresolvedComponents>());
    EXPECT_EQ(world.get<Counter>(walkers[1]), Counter{5});
    // After detaching, component() no longer finds the value because it answers with typed ones.
    // heldComponent, used below, still does.
    EXPECT_FALSE(world.component("UCWalker", walkers[1]));
    // The detached tree replaces a raw entry of its name; other entries stay.
    EXPECT_EQ(rawOf(world, walkers[0]),
              (std::map<std::string, JSONValue>{{"Keep", JSONValue(1)},
                                                {"UCWalker", JSONValue::encoding(Walker{0.5f, 0, "w0"})}}));
    std::optional<HeldComponent> held = world.heldComponent("UCWalker", walkers[2]);
    ASSERT_TRUE(held && held->isDetached());

    EXPECT_EQ(world.resolveUnresolvedComponents(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(world.get<Walker>(walkers[size_t(i)]), (Walker{float(i) + 0.5f, i, "w" + std::to_string(i)}));
    // The replaced entry was consumed by resolving, and "Keep" stays because no type of that name
    // is registered.
    EXPECT_EQ(rawOf(world, walkers[0]), (std::map<std::string, JSONValue>{{"Keep", JSONValue(1)}}));
}

// Detaching is all or nothing. One entity that cannot be encoded must keep every store and raw
// entry as it was, including those of the other type named in the call.
TEST(DetachComponents, EncodingFailureLeavesTheWorldUnchanged) {
    World world;
    Entity a = world.spawn(Fragile{1}, Counter{1});
    Entity b = world.spawn(Fragile{-1});
    // Shares its name with the component that fails, so it would be overwritten if the new entries
    // were written before all encoding had succeeded.
    world.add(UnresolvedComponents{{{"UCFragile", JSONValue(0)}}}, b);
    // Lists the world's component types, then for each entity its types and raw entries. The raw
    // values here are integers, which the dereference of asInt relies on.
    auto state = [&] {
        std::vector<std::string> out;
        for (const ComponentType* t : world.registeredComponentTypes()) out.push_back(t->name);
        for (Entity e : {a, b}) {
            for (const ComponentType* t : world.componentTypes(e)) out.push_back(t->name);
            for (const auto& [name, json] : rawOf(world, e)) out.push_back(name + "=" + std::to_string(*json.asInt()));
        }
        return out;
    };
    std::vector<std::string> before = state();
    EXPECT_THROW(world.detachComponents({"UCFragile", "UCCounter"}), EncodingError);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(world.get<Fragile>(b)->n, -1);
}

// Passes that convert between typed and raw components must stop while a query runs. The world
// holds no raw data, so the check has to come before any look for work.
TEST(WorldIterationDeathTest, RawComponentPassesStopInsideAQuery) {
    auto inQuery = [](auto call) {
        World world;
        // Without an entity to visit, the query would never make the call and nothing would stop.
        world.spawn(Counter{1});
        world.query<Counter>([&](Entity, const Counter&) { call(world); });
    };
    EXPECT_DEATH(inQuery([](World& w) { w.resolveUnresolvedComponents(); }), "query");
    // The null argument selects the overload that takes a function for defaults; it must stop
    // before that function is used.
    EXPECT_DEATH(inQuery([](World& w) { w.resolveUnresolvedComponents(nullptr); }), "query");
    EXPECT_DEATH(inQuery([](World& w) { w.detachComponents({"UCCounter"}); }), "query");
}

} // namespace
} // namespace quarn
