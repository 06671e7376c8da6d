#pragma once
// Every number of a component made NaN, infinity and minus infinity in turn,
// read from a scene file and written by a setter. The cases come from the
// component's own reflection, so a numeric field added later is covered too.
#include "EngineCore/Text/FloatText.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quarn::test {

struct NonFiniteField {
    std::string path;
    FieldKind::Case kind;
};

/// The float, vector and quaternion leaves, unset optionals included.
inline void collectNumberFields(const std::vector<FieldDescriptor>& fields, std::vector<NonFiniteField>& out) {
    using Case = FieldKind::Case;
    for (const FieldDescriptor& f : fields) {
        const Case kind = f.kind.kind();
        if (kind == Case::float_ || kind == Case::vec2 || kind == Case::vec3 || kind == Case::vec4 ||
            kind == Case::quat)
            out.push_back({f.path, kind});
        else
            collectNumberFields(f.children, out);
    }
}

/// The field's value with `bad` in its first lane, as JSON and as a setter takes it.
inline std::pair<JSONValue, FieldValue> badValue(FieldKind::Case kind, float bad) {
    using Case = FieldKind::Case;
    switch (kind) {
    case Case::vec2: return {JSONArray{JSONValue(bad), JSONValue(0)}, FieldValue(vec2(bad, 0))};
    case Case::vec3: return {JSONArray{JSONValue(bad), JSONValue(0), JSONValue(0)}, FieldValue(vec3(bad, 0, 0))};
    case Case::vec4:
        return {JSONArray{JSONValue(bad), JSONValue(0), JSONValue(0), JSONValue(1)}, FieldValue(vec4(bad, 0, 0, 1))};
    case Case::quat:
        return {JSONArray{JSONValue(bad), JSONValue(0), JSONValue(0), JSONValue(1)}, FieldValue(Quat(bad, 0, 0, 1))};
    default: return {JSONValue(bad), FieldValue(double(bad))};
    }
}

inline std::string oneComponentScene(const std::string& name, const JSONValue& component) {
    return R"({"format": ")" + SceneFile::format() + R"(", "version": 2, "entities": [{"id": 0, "components": {")" +
           name + R"(": )" + JSONWriter::compact(component) + "}}]}";
}

/// For every number field of `component` and each of NaN, infinity and minus
/// infinity: a scene that holds it loads, the field keeps the value it has
/// when the key is missing, the refusal names the entity, component, field
/// and value; and setting it on an entity holding `component` throws and
/// changes nothing. Answers the fields tried. The type must be registered.
inline std::vector<std::string> expectEveryNumberRefused(const AnyComponent& component) {
    const std::string name = component.type().name;
    const JSONValue json = World::encodeComponent(component);
    std::vector<NonFiniteField> numbers;
    collectNumberFields(fields(component), numbers);
    std::vector<std::string> tried;
    for (const NonFiniteField& field : numbers) {
        tried.push_back(field.path);
        const std::vector<std::string> segments = fieldPathSegments(field.path);
        const std::optional<JSONValue> missing = json.removing(segments);
        const std::string expected =
            JSONWriter::compact(World::encodeComponent(World::decodeComponent(component.type(), missing.value_or(json))));
        auto check = [&](float bad) {
            const std::string badText = shortestFloatText(bad);
            SCOPED_TRACE(name + "." + field.path + " " + badText);
            const auto [badJSON, badField] = badValue(field.kind, bad);
            JSONValue written = json;
            ASSERT_TRUE(written.replace(segments, badJSON));

            World world;
            NonFiniteRefusals refused;
            const std::vector<Entity> top =
                world.load(oneComponentScene(name, written), std::nullopt, EntityIDPolicy::keepUnique(), &refused);
            ASSERT_EQ(top.size(), 1u);
            const std::optional<AnyComponent> loaded = world.component(name, top[0]);
            ASSERT_TRUE(loaded);
            const std::string kept = JSONWriter::compact(World::encodeComponent(*loaded));
            EXPECT_EQ(kept, expected);
            ASSERT_EQ(refused.fields().size(), 1u);
            const std::string& named = refused.fields()[0];
            EXPECT_EQ(named.rfind("entity 0 " + name + "." + field.path + " ", 0), 0u) << named;
            EXPECT_NE(named.find(badText), std::string::npos) << named;

            const Entity held = world.spawn();
            world.add(component, held);
            try {
                world.setField(field.path, name, held, badField);
                ADD_FAILURE() << "the setter took it";
            } catch (const DecodingError& error) {
                EXPECT_NE(std::string(error.what()).find(field.path), std::string::npos) << error.what();
            }
            EXPECT_EQ(JSONWriter::compact(World::encodeComponent(*world.component(name, held))), JSONWriter::compact(json));
        };
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()})
            check(bad);
    }
    return tried;
}

} // namespace quarn::test
