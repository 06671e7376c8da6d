#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/SceneError.h"
#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn {

enum class Mood { calm, angry };
template <> struct EnumText<Mood> {
    static constexpr std::array<Mood, 2> allCases{Mood::calm, Mood::angry};
    static std::string_view name(Mood m) { return m == Mood::calm ? "calm" : "angry"; }
    static std::optional<Mood> fromName(std::string_view t) {
        if (t == "calm") return Mood::calm;
        if (t == "angry") return Mood::angry;
        return std::nullopt;
    }
};

namespace {

struct Inner {
    float gain = 0;
    void encode(Encoder& encoder) const { encoder.container().encode(gain, "gain"); }
    static Inner decode(Decoder& decoder) { return {decoder.container().decode<float>("gain")}; }
    bool operator==(const Inner&) const = default;
};

struct Track {
    float frequency = 0;
    void encode(Encoder& encoder) const { encoder.container().encode(frequency, "frequency"); }
    static Track decode(Decoder& decoder) { return {decoder.container().decode<float>("frequency")}; }
};

struct Mover {
    static constexpr std::string_view componentName = "RFMover";
    static FieldHintTable fieldHints() {
        return {{"tracks.*.frequency", FieldHints{.step = 0.5}},
                {"tracks.0.frequency", FieldHints{.step = 2}},
                {"speed", FieldHints{.range = {{0, 10}}}}};
    }

    vec3 position{1, 2, 3};
    float speed = 1.5f;
    std::vector<std::string> tags{"a", "b"};
    int32_t count = 4;
    std::optional<float> boost;
    std::optional<Inner> inner;
    Mood mood = Mood::calm;
    uint64_t big = UINT64_MAX;
    std::vector<Track> tracks{{1}, {2}};
    EntityRef target;
    Quat turn;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(position, "position");
        c.encode(speed, "speed");
        c.encode(tags, "tags");
        c.encode(count, "count");
        c.encodeIfPresent(boost, "boost");
        c.encodeIfPresent(inner, "inner");
        c.encode(mood, "mood");
        c.encode(big, "big");
        c.encode(tracks, "tracks");
        c.encode(target, "target");
        c.encode(turn, "turn");
    }
    static Mover decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Mover m;
        m.position = c.decode<vec3>("position");
        // Speeds are kept within 0 to 10.
        m.speed = std::clamp(c.decode<float>("speed"), 0.0f, 10.0f);
        m.tags = c.decode<std::vector<std::string>>("tags");
        m.count = c.decode<int32_t>("count");
        m.boost = c.decodeIfPresent<float>("boost");
        m.inner = c.decodeIfPresent<Inner>("inner");
        m.mood = c.decode<Mood>("mood");
        m.big = c.decode<uint64_t>("big");
        m.tracks = c.decode<std::vector<Track>>("tracks");
        m.target = c.decode<EntityRef>("target");
        m.turn = c.decode<Quat>("turn");
        return m;
    }
};

// Writes itself as one number.
struct Scalar {
    static constexpr std::string_view componentName = "RFScalar";
    double v = 0;
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(v); }
    static Scalar decode(Decoder& decoder) { return {decoder.singleValueContainer().decode<double>()}; }
};

const FieldDescriptor& named(const std::vector<FieldDescriptor>& list, const std::string& name) {
    for (const FieldDescriptor& d : list)
        if (d.name == name) return d;
    throw std::runtime_error("no descriptor " + name);
}

std::string failureOf(Mover& m, const std::string& path, const FieldValue& value) {
    try {
        setField(m, path, value);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(Reflection, FieldsFollowTheEncoding) {
    Mover m;
    std::vector<FieldDescriptor> fs = fields(m);
    std::vector<std::string> names;
    for (const FieldDescriptor& d : fs) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"position", "speed", "tags", "count", "boost", "inner", "mood", "big",
                                               "tracks", "target", "turn"}));

    EXPECT_EQ(named(fs, "position").kind, FieldKind::simple(FieldKind::Case::vec3));
    EXPECT_EQ(named(fs, "position").value, FieldValue(vec3{1, 2, 3}));
    EXPECT_EQ(named(fs, "speed").value, FieldValue(1.5));
    EXPECT_EQ(named(fs, "speed").hints, (FieldHints{.range = {{0, 10}}}));
    const FieldDescriptor& tags = named(fs, "tags");
    EXPECT_EQ(tags.kind, FieldKind::simple(FieldKind::Case::array));
    ASSERT_EQ(tags.children.size(), 2u);
    EXPECT_EQ(tags.children[1].name, "1");
    EXPECT_EQ(tags.children[1].path, "tags.1");
    EXPECT_EQ(tags.children[1].value, FieldValue("b"));
    EXPECT_EQ(named(fs, "count").value, FieldValue(int64_t(4)));
    EXPECT_EQ(named(fs, "big").value, FieldValue(int64_t(INT64_MAX)));
    EXPECT_EQ(named(fs, "turn").kind, FieldKind::simple(FieldKind::Case::quat));

    const FieldDescriptor& boost = named(fs, "boost");
    EXPECT_EQ(boost.kind, FieldKind::simple(FieldKind::Case::float_));
    EXPECT_EQ(boost.value, FieldValue::null());
    EXPECT_TRUE(boost.isOptional);
    const FieldDescriptor& inner = named(fs, "inner");
    EXPECT_EQ(inner.kind, FieldKind::simple(FieldKind::Case::unknown));
    EXPECT_TRUE(inner.children.empty());

    const FieldDescriptor& mood = named(fs, "mood");
    EXPECT_EQ(mood.kind, FieldKind::enumeration({"calm", "angry"}));
    EXPECT_EQ(mood.value, FieldValue::enumCase("calm"));

    const FieldDescriptor& target = named(fs, "target");
    EXPECT_EQ(target.kind, FieldKind::simple(FieldKind::Case::string));
    EXPECT_TRUE(target.isEntityReference && target.isOptional);
    EXPECT_EQ(target.value, FieldValue::null());

    // An exact hint key wins over a pattern.
    const FieldDescriptor& tracks = named(fs, "tracks");
    EXPECT_EQ(tracks.children[0].children[0].path, "tracks.0.frequency");
    EXPECT_EQ(tracks.children[0].children[0].hints.step, 2);
    EXPECT_EQ(tracks.children[1].children[0].hints.step, 0.5);
    EXPECT_EQ(tracks.children[1].kind, FieldKind::structure("Track"));
    EXPECT_EQ(ReflectionNode::hints("tracks.12.frequency", Mover::fieldHints()).step, 0.5);
    EXPECT_EQ(ReflectionNode::hints("tracks.x.frequency", Mover::fieldHints()), FieldHints{});

    std::optional<FieldDescriptor> nested = field(m, "tracks.1.frequency");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->value, FieldValue(2.0));
    EXPECT_FALSE(field(m, "tracks.2"));
    EXPECT_FALSE(field(m, "speed."));
}

TEST(Reflection, PresentOptionalsAndReferences) {
    Mover m;
    m.boost = 2;
    m.inner = Inner{0.25f};
    EntityID id(1, 2);
    m.target = EntityRef(id);
    std::vector<FieldDescriptor> fs = fields(m);
    EXPECT_EQ(named(fs, "boost").value, FieldValue(2.0));
    EXPECT_TRUE(named(fs, "boost").isOptional);
    EXPECT_TRUE(named(fs, "inner").isOptional);
    ASSERT_EQ(named(fs, "inner").children.size(), 1u);
    EXPECT_EQ(named(fs, "inner").children[0].path, "inner.gain");
    EXPECT_EQ(named(fs, "target").value, FieldValue(id.description()));
}

TEST(Reflection, SetFieldConvertsWhatItCanAndRefusesTheRest) {
    Mover m;
    setField(m, "count", FieldValue(3.0));
    EXPECT_EQ(m.count, 3);
    setField(m, "speed", FieldValue(int64_t(7)));
    EXPECT_EQ(m.speed, 7.0f);
    // The decoded value is what is kept.
    setField(m, "speed", FieldValue(25.0));
    EXPECT_EQ(m.speed, 10.0f);
    // An optional the encoding left out is added.
    setField(m, "boost", FieldValue(2.0));
    EXPECT_EQ(m.boost, 2.0f);
    setField(m, "boost", FieldValue::null());
    EXPECT_FALSE(m.boost);
    setField(m, "mood", FieldValue::enumCase("angry"));
    EXPECT_EQ(m.mood, Mood::angry);
    setField(m, "tags.1", FieldValue("z"));
    EXPECT_EQ(m.tags, (std::vector<std::string>{"a", "z"}));
    setField(m, "position", FieldValue(vec3{4, 5, 6}));
    EXPECT_EQ(m.position, (vec3{4, 5, 6}));
    setField(m, "turn", FieldValue(Quat(0, 1, 0, 0)));
    EXPECT_EQ(m.turn.vector, (vec4{0, 1, 0, 0}));
    setField(m, "target", FieldValue("000000000000000a000000000000000b"));
    EXPECT_EQ(m.target, EntityRef(EntityID(10, 11)));
    setField(m, "target", FieldValue(""));
    EXPECT_TRUE(m.target.isNone());

    struct Case {
        std::string path;
        FieldValue value;
        std::string message;
    };
    std::vector<Case> cases{
        {"count", FieldValue(2.5), "Field 'count' expects int"},
        {"count", FieldValue(9223372036854775808.0), "Field 'count' expects int"},
        {"speed", FieldValue::null(), "Field 'speed' expects float"},
        {"speed", FieldValue("fast"), "Field 'speed' expects float"},
        {"boost", FieldValue(true), "Field 'boost' expects optional float"},
        {"mood", FieldValue::enumCase("sad"), "Field 'mood' expects one of calm, angry"},
        {"position", FieldValue(vec2{1, 2}), "Field 'position' expects vec3"},
        {"speed.", FieldValue(1.0), "No field 'speed.'"},
        {".speed", FieldValue(1.0), "No field '.speed'"},
        {"", FieldValue(1.0), "No field ''"},
        {"inner.gain", FieldValue(1.0), "No field 'inner.gain'"},
        {"tags.5", FieldValue("q"), "No field 'tags.5'"},
        {"target", FieldValue("xyz"), "Bad entity id 'xyz' at 'target'"},
        // A count that fits the field kind but not the stored type fails in decoding.
        {"count", FieldValue(int64_t(1) << 40), "Parsed JSON number <1099511627776> does not fit in a 32-bit integer. at 'count'"},
    };
    for (const Case& c : cases) {
        Mover before = m;
        EXPECT_EQ(failureOf(m, c.path, c.value), c.message) << c.path;
        EXPECT_EQ(JSONValue::encoding(m), JSONValue::encoding(before)) << c.path;
    }
}

TEST(Reflection, SingleValueComponentsHaveNoFields) {
    Scalar s{2};
    EXPECT_TRUE(fields(s).empty());
    EXPECT_THROW(setField(s, "v", FieldValue(1.0)), SceneError);
    EXPECT_EQ(s.v, 2);
}

TEST(Reflection, WorldFieldsByComponentName) {
    World world;
    Entity e = world.spawn(Mover{});
    Entity bare = world.spawn();
    Entity gone = world.spawn(Mover{});
    world.despawn(gone);

    std::optional<std::vector<FieldDescriptor>> fs = world.fields("RFMover", e);
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->size(), 11u);
    EXPECT_FALSE(world.fields("RFMover", bare));
    EXPECT_FALSE(world.fields("RFMover", gone));
    EXPECT_FALSE(world.fields("NoSuchType", e));

    world.setField("count", "RFMover", e, FieldValue(int64_t(12)));
    EXPECT_EQ(world.get<Mover>(e)->count, 12);
    JSONValue before = JSONValue::encoding(*world.get<Mover>(e));
    EXPECT_THROW(world.setField("count", "RFMover", e, FieldValue("x")), SceneError);
    EXPECT_EQ(JSONValue::encoding(*world.get<Mover>(e)), before);

    for (auto [name, entity] : {std::pair<std::string, Entity>{"RFMover", gone}, {"RFMover", bare}, {"Nope", e}}) {
        try {
            world.setField("count", name, entity, FieldValue(int64_t(1)));
            FAIL();
        } catch (const SceneError& error) {
            EXPECT_EQ(error, SceneError::noSuchComponent(name));
            EXPECT_EQ(std::string(error.what()), "The entity has no '" + name + "' component");
        }
    }
}

TEST(SceneError, Messages) {
    EXPECT_STREQ(SceneError::unsupportedVersion(5).what(), "Scene file version 5 is newer than this engine supports (2)");
    EXPECT_STREQ(SceneError::componentNameConflict("A").what(),
                 "Several component types are named 'A'; set componentName on one of them");
    EXPECT_STREQ(SceneError::noSuchField("a.b").what(), "No field 'a.b'");
    EXPECT_STREQ(SceneError::typeMismatch("speed", "float").what(), "Field 'speed' expects float");
    EXPECT_STREQ(SceneError::notASceneFile().what(), "Not a scene file");
    EXPECT_STREQ(SceneError::staleParent().what(), "The parent entity is not alive");
}

} // namespace
} // namespace quarn
