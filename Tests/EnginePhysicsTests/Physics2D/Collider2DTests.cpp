/*
 * Reads colliders from JSON, writes them back and compares the result with one stored sample. Most
 * tests copy that sample, change or drop a single key and decode it again, so a failure points at
 * that key. Decoding throws on a missing or wrong value, except that non-finite numbers fall back
 * to defaults when a refusal list is attached to the decoding info.
 */
#include "EnginePhysics/Physics2D/Collider2D.h"

#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quarn;

namespace collider2dTests {

// A collider as scenes and prefab nodes held it when the component was
// still its JSON object: every key written, in the writer's sorted order.
constexpr const char* storedCollider = R"({
 "density": 2.5,
 "friction": 0.25,
 "isOneWay": true,
 "isTrigger": false,
 "layer": 4,
 "mask": 4294967295,
 "offset": [0.5, -1],
 "restitution": 0.125,
 "rotation": 0.75,
 "shape": {"chain": {"isLoop": false, "points": [[0, 0], [4, 0], [4, 2]]}}
})";

// Parsing and writing again removes differences of spacing and number style, so two texts can be
// compared as strings.
std::string canonical(std::string_view text) { return AssetJSON::canonical(JSONValue::parse(text)); }

TEST(Collider2D, ACompleteObjectReadsEveryFieldAndWritesBackUnchanged) {
    const Collider2D collider = AssetJSON::decodeFile<Collider2D>(storedCollider);
    // The offset, the sizes and the factors are all exact in binary, so plain equality holds after
    // reading them as floats.
    EXPECT_EQ(collider, Collider2D(ColliderShape2D::chain({{0, 0}, {4, 0}, {4, 2}}, false), {0.5f, -1}, 0.75f, 0.25f,
                                   0.125f, 2.5f, false, true, 4, 0xFFFFFFFF));
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(collider)), canonical(storedCollider));

    // Shapes of every case, written by hand, survive a load and a save.
    for (const char* shape : {R"({"circle": {"radius": 0.75}})", R"({"capsule": {"halfHeight": 1, "radius": 0.5}})",
                              R"({"edge": {"from": [0, 0], "to": [2, 1]}})", R"({"box": {"halfExtents": [1, 2]}})",
                              R"({"polygon": {"points": [[0, 0], [1, 0], [0, 1]]}})"}) {
        // The object is copied out of a fresh parse, and only its shape is replaced, so the other
        // nine keys stay valid.
        JSONObject object = *JSONValue::parse(storedCollider).asObject();
        object.set("shape", JSONValue::parse(shape));
        const std::string text = AssetJSON::canonical(JSONValue(object));
        const Collider2D read = AssetJSON::decodeFile<Collider2D>(text);
        EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(read)), text) << shape;
    }

    // Equality is field by field, and a NaN equals nothing.
    Collider2D other = collider;
    other.layer = 5;
    EXPECT_NE(other, collider);
    other = collider;
    // The object is compared with itself, which fails only because NaN is unequal to NaN; a
    // shortcut by address would break this.
    other.friction = NAN;
    EXPECT_NE(other, other);
}

TEST(Collider2D, EveryKeyIsRequiredAndShapesNeedOneCase) {
    const JSONValue whole = JSONValue::parse(storedCollider);
    for (const char* key : {"shape", "offset", "rotation", "friction", "restitution", "density", "isTrigger",
                            "isOneWay", "layer", "mask"}) {
        JSONObject missing = *whole.asObject();
        missing.erase(key);
        // Decoding has to throw before the next statement is reached. The kind is checked as well,
        // so that an error of another sort does not pass for a missing key.
        try {
            (void)AssetJSON::decode<Collider2D>(JSONValue(missing));
            ADD_FAILURE() << key;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind, DecodingError::Kind::keyNotFound) << key;
        }
    }
    // In order: two shape cases at once, none at all, a negative layer, a mask one past the
    // largest 32-bit value 4294967295, a number for a flag, and a vector with one coordinate.
    const struct {
        const char* key;
        const char* value;
    } wrong[] = {{"shape", R"({"circle": {"radius": 1}, "box": {"halfExtents": [1, 1]}})"},
                 {"shape", "{}"},
                 {"layer", "-1"},
                 {"mask", "4294967296"},
                 {"isTrigger", "1"},
                 {"offset", "[1]"}};
    for (const auto& c : wrong) {
        JSONObject bad = *whole.asObject();
        bad.set(c.key, JSONValue::parse(c.value));
        EXPECT_THROW((void)AssetJSON::decode<Collider2D>(JSONValue(bad)), DecodingError) << c.key << " " << c.value;
    }
}

TEST(Collider2D, NumbersThatAreNotFiniteAreRefused) {
    const JSONValue whole = JSONValue::parse(storedCollider);
    JSONObject bad = *whole.asObject();
    // Three fields are spoiled, each by one bad number.
    bad.set("friction", "nan");
    bad.set("offset", JSONArray{0, "inf"});
    bad.set("shape", JSONValue::parse(R"({"polygon": {"points": [[0, 0], ["nan", 1]]}})"));
    // Without a refusal list the read fails at the first such field.
    EXPECT_THROW((void)AssetJSON::decode<Collider2D>(JSONValue(bad)), DecodingError);

    // The list must be attached to the info before decoding, because the reader finds it there.
    NonFiniteRefusals refused;
    CodingUserInfo info;
    refused.attach(info);
    const Collider2D read = AssetJSON::decode<Collider2D>(JSONValue(bad), info);
    const Collider2D defaults;
    EXPECT_EQ(read.friction, defaults.friction);
    EXPECT_EQ(read.offset, defaults.offset);
    // One bad point replaces the whole polygon, not just that point, and it counts once.
    EXPECT_EQ(read.shape, defaults.shape);
    EXPECT_EQ(read.density, 2.5f) << "the rest is read";
    EXPECT_EQ(refused.count(), 3);
}

TEST(Collider2D, HintsCoverTheEightEditedFields) {
    const FieldHintTable hints = Collider2D::fieldHints();
    // The stored form has ten keys, so two of them carry no hint.
    EXPECT_EQ(hints.size(), 8u);
    EXPECT_EQ(hints.at("density"), rangeHints(0.001, 100000, 0.1, "kg/m² (the mass of a body is its area times this)"));
    EXPECT_EQ(hints.at("friction"), rangeHints(0, 2, 0.01));
    EXPECT_EQ(hints.at("mask").tooltip, "Layer bits it collides with");
}

} // namespace collider2dTests
