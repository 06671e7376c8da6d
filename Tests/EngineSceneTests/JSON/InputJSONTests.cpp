/*
 * Tests the JSON forms of input bindings and of scripted input steps. Bindings go through
 * inputBindingsJSON and inputBindingsFromJSON, which work on text, while steps go through the
 * value encoder and decoder, which work on a tree. Both parts check that values survive the way
 * out and back, then run tables of bad documents and compare the resulting DecodingError. Bindings
 * must have all their lists present, whereas a step may hold any subset of its fields.
 */
#include "EngineCore/Input/InputStep.h"
#include "EngineScene/JSON/InputBindingsJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {
// The parse result is dereferenced unchecked, so the text must name a source that exists.
InputSource src(const char* text) { return *InputSource::parse(text); }

// Gives back the error by value so that a test can look at its kind, key and description. Only
// DecodingError is caught; another exception type leaves the function and reaches the test.
DecodingError bindingsError(const std::string& json) {
    try {
        inputBindingsFromJSON(json);
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "read without error: " << json;
    // There is no error to return at this point, so the throw ends the calling test after the
    // failure has been recorded.
    throw std::logic_error("no error");
}

// Holds both forms of an axis and of a vector binding, source or stick beside composite, and a
// button with no bindings at all, which has to survive as an empty list.
InputBindings sampleMap() {
    InputBindings map;
    map.buttons = {{"jump", {src("key.space"), src("pad.south")}}, {"fire", {}}};
    map.axes = {{"turn", {AxisBinding::composite(src("key.a"), src("key.d")),
                          AxisBinding::source(src("axis.rightStickX-"))}}};
    map.vectors = {{"move", {VectorBinding::stick(GamepadStick::left),
                             VectorBinding::composite(src("key.w"), src("key.s"), src("key.a"), src("mouse.right"))}}};
    return map;
}
} // namespace

TEST(InputBindingsJSON, WritesSortedMembersAndReadsBack) {
    InputBindings map = sampleMap();
    std::string json = inputBindingsJSON(map);
    EXPECT_EQ(inputBindingsFromJSON(json), map);
    EXPECT_EQ(inputBindingsJSON(map), json);
    // Gives the offset of the first occurrence, so comparing two offsets checks the order in which
    // members were written.
    auto at = [&](const char* text) { return json.find(text); };
    EXPECT_LT(at("\"axes\""), at("\"buttons\""));
    EXPECT_LT(at("\"buttons\""), at("\"vectors\""));
    EXPECT_LT(at("\"bindings\""), at("\"name\""));
    // The colon is part of the search because the stick binding written earlier has "left" as a
    // value; without it that value would be found instead of the composite's member.
    EXPECT_LT(at("\"down\""), at("\"left\" :"));
    EXPECT_LT(at("\"right\""), at("\"up\""));
    EXPECT_NE(at("\"axis.rightStickX-\""), std::string::npos);
    EXPECT_NE(at("\n"), std::string::npos); // pretty-printed

    InputBindings empty;
    EXPECT_EQ(inputBindingsFromJSON(inputBindingsJSON(empty)), empty);
    // Empty lists still have to be there: the table below shows that leaving one out is an error.
    EXPECT_EQ(inputBindingsFromJSON(R"({"vectors":[],"axes":[],"buttons":[]})"), InputBindings());
    // Reading ignores unknown members and does not depend on order.
    EXPECT_EQ(inputBindingsFromJSON(R"({"axes":[{"bindings":[{"source":{"input":"key.q"},"note":1}],"name":"t"}],
                                      "buttons":[],"vectors":[],"version":2})")
                  .axes[0]
                  .bindings[0],
              AxisBinding::source(src("key.q")));
}

TEST(InputBindingsJSON, ReadErrorsTable) {
    using K = DecodingError::Kind;
    struct Case {
        std::string json;
        K kind;
        std::string detail; // the missing key, or the debug description
    } cases[] = {
        {R"({"buttons":[],"axes":[]})", K::keyNotFound, "vectors"},
        {R"({})", K::keyNotFound, "buttons"},
        {R"({"buttons":[{"name":"a"}],"axes":[],"vectors":[]})", K::keyNotFound, "bindings"},
        {R"({"buttons":[],"axes":[{"name":"t","bindings":[{"composite":{"negative":"key.a"}}]}],"vectors":[]})",
         K::keyNotFound, "positive"},
        {R"({"buttons":[],"axes":[{"name":"t","bindings":[{"source":{"input":"key.a"},"composite":{}}]}],"vectors":[]})",
         K::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"buttons":[],"axes":[],"vectors":[{"name":"m","bindings":[{"comment":"none"}]}]})", K::typeMismatch,
         "Invalid number of keys found, expected one."},
        {R"({"buttons":[{"name":"a","bindings":["key.a.b"]}],"axes":[],"vectors":[]})", K::dataCorrupted,
         "Unknown input source \"key.a.b\""},
        {R"({"buttons":[{"name":"a","bindings":["axis.leftStickX+-"]}],"axes":[],"vectors":[]})", K::dataCorrupted,
         "Unknown input source \"axis.leftStickX+-\""},
        {R"({"buttons":[],"axes":[],"vectors":[{"name":"m","bindings":[{"stick":{"stick":"up"}}]}]})",
         K::dataCorrupted, ""},
        {R"({"buttons":3,"axes":[],"vectors":[]})", K::typeMismatch, ""},
        {R"({"buttons":[{"name":7,"bindings":[]}],"axes":[],"vectors":[]})", K::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        DecodingError e = bindingsError(c.json);
        EXPECT_EQ(e.kind, c.kind) << c.json;
        // A missing key is checked through the error's key, other kinds through their description.
        // A row with an empty detail checks the kind alone.
        if (c.kind == K::keyNotFound) {
            // The key is optional and is dereferenced next, so the test must stop here when it is
            // absent.
            ASSERT_TRUE(e.key) << c.json;
            EXPECT_EQ(e.key->stringValue, c.detail) << c.json;
        } else if (!c.detail.empty()) {
            EXPECT_EQ(e.debugDescription, c.detail) << c.json;
        }
    }
    // Text that breaks off is reported with the parser's own ParseError, so this case stands
    // outside the table, whose helper expects a DecodingError.
    EXPECT_THROW(inputBindingsFromJSON("{\"buttons\":"), JSONValueParser::ParseError);
}

// The writer sorts the members of objects but must leave lists of sources as they are, because
// their order is part of a binding's value.
TEST(InputBindingsJSON, OrderOfSourcesMatters) {
    InputBindings a, b;
    a.buttons = {{"jump", {src("key.space"), src("pad.south")}}};
    b.buttons = {{"jump", {src("pad.south"), src("key.space")}}};
    EXPECT_NE(a, b);
    EXPECT_NE(inputBindingsJSON(a), inputBindingsJSON(b));
}

TEST(InputStepJSON, ReadsAnySubsetAndWritesOnlyPresentFields) {
    auto steps = JSONValueDecoder().decode<std::vector<InputStep>>(JSONValue::parse(R"([
        {"key": "a", "comment": "ignored"},
        {"keys": ["a", "b"], "duration": 0.5},
        {"button": "left", "down": true},
        {"mouseTo": [100, 50], "wait": 0.1},
        {"mouseBy": [-1.5, 2], "scroll": [0, 3], "text": "hi"}
    ])"));
    ASSERT_EQ(steps.size(), 5u);
    // A default step with only the key set. Equality with it shows that the other fields stayed
    // absent and that the unknown "comment" left no trace.
    InputStep a;
    a.key = Key::a;
    EXPECT_EQ(steps[0], a);
    EXPECT_EQ(steps[1].keys, (std::vector<Key>{Key::a, Key::b}));
    EXPECT_EQ(steps[1].duration, 0.5);
    EXPECT_EQ(steps[2].button, MouseButton::left);
    EXPECT_EQ(steps[2].down, true);
    EXPECT_EQ(steps[3].mouseTo, vec2(100, 50));
    EXPECT_EQ(steps[3].wait, 0.1);
    EXPECT_EQ(steps[4].mouseBy, vec2(-1.5f, 2));
    EXPECT_EQ(steps[4].scroll, vec2(0, 3));
    EXPECT_EQ(steps[4].text, "hi");

    JSONValue written = JSONValueEncoder().encode(steps);
    EXPECT_EQ(JSONValueDecoder().decode<std::vector<InputStep>>(written), steps);
    // Absent fields are left out altogether, not written as null; otherwise this object would have
    // further members.
    EXPECT_EQ(JSONValueEncoder().encode(a), JSONValue::parse(R"({"key":"a"})"));
    EXPECT_EQ(JSONValueEncoder().encode(steps[3]), JSONValue::parse(R"({"mouseTo":[100,50],"wait":0.1})"));
}

TEST(InputStepJSON, UnknownNamesAndWrongLaneCountsAreCorruptedData) {
    struct Case {
        const char* json;
        const char* message; // empty: only the kind is checked
    } cases[] = {
        {R"({"key": "Escape"})", ""},
        {R"({"keys": ["a", "num10"]})", ""},
        {R"({"button": "back"})", ""},
        {R"({"mouseBy": [1, 2, 3]})", "Expected vector with exactly 2 elements."},
        {R"({"mouseTo": [1]})", "Expected vector with exactly 2 elements."},
        {R"({"scroll": []})", "Expected vector with exactly 2 elements."},
    };
    for (const auto& c : cases) {
        try {
            JSONValueDecoder().decode<InputStep>(JSONValue::parse(c.json));
            ADD_FAILURE() << c.json;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted) << c.json;
            // Tests the first character, which is the terminator for an empty message.
            if (*c.message) {
                // Searched for rather than compared whole, because what() also carries the place
                // of the error after the description.
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
    // A script fails as a whole.
    EXPECT_THROW(JSONValueDecoder().decode<std::vector<InputStep>>(JSONValue::parse(R"([{"mouseBy": [1, 2, 3]}])")),
                 DecodingError);
}
