/*
 * Checks the JSON form of a playtest: reading text into a `Playtest`, writing it back, and
 * refusing what doesn't fit. The text reading `Playtest::fromJSON` is held against the structural
 * coding, `jsonDecode` and `jsonEncoding`, and both must agree on values, layout and error
 * wording. `everything()` supplies a fully filled playtest that the round trip, the non-finite
 * number and the file tests start from. `refusal` turns a thrown error into a kind and a text, so
 * tables of cases can compare the two.
 */
#include "Engine/GameMCP.h"
#include "Engine/Playtest/Playtest.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineMCP/JSONSchemaGenerator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

/// The text a reading fails with, with the kind of error it is.
struct Refusal {
    // "playtest", "decoding" or "parse", after the exception type that `refusal` caught.
    std::string kind;
    std::string text;
};

// Returns nothing when `read` finishes without throwing. An exception of another type isn't caught
// here and goes on to the test framework.
template <class Read>
std::optional<Refusal> refusal(Read read) {
    try {
        read();
    } catch (const PlaytestError& e) {
        return Refusal{"playtest", e.what()};
    } catch (const DecodingError& e) {
        return Refusal{"decoding", e.what()};
    } catch (const JSONParseError& e) {
        return Refusal{"parse", e.what()};
    }
    return std::nullopt;
}

/// A playtest that sets every member of every record.
Playtest everything() {
    // As a check these members make no sense together, such as `exists` false beside `equals`.
    // That is fine because this playtest is written, read and counted here, but not run.
    PlaytestAssertion assertion;
    assertion.label = "the door opened";
    assertion.entity = "Level/Door";
    assertion.component = "Door";
    assertion.field = "open";
    assertion.variable = "state";
    assertion.count = PlaytestCountQuery{"Enemy", "Health"};
    assertion.exists = false;
    // The keys are given as b, a and one string holds a slash, so the layout test also covers key
    // order and plain slashes inside a free-form value.
    assertion.equals = JSON::object({{"b", JSON::array({1, 2.5, "x/y"})}, {"a", true}});
    assertion.min = -1.5;
    assertion.max = 3;
    assertion.near = std::vector<double>{0.1, 2, -3};
    assertion.tolerance = 0.25;

    InputStep typing;
    typing.key = Key::space;
    typing.duration = 0.1;
    // 0.1f has no exact binary form, so the written number has to read back as the very same float
    // for the round trip to compare equal.
    typing.mouseTo = vec2(0.1f, 20);
    typing.text = "hi";

    InputStep everyKey;
    everyKey.key = Key::a;
    everyKey.keys = std::vector<Key>{Key::b, Key::enter};
    everyKey.button = MouseButton::right;
    everyKey.down = false;
    everyKey.duration = 2;
    everyKey.mouseTo = vec2(-1.5f, 1e5f);
    everyKey.mouseBy = vec2(3, 4);
    everyKey.scroll = vec2(0, -0.25f);
    // Holds a slash, which is written as it is, next to quotes, which JSON has to escape.
    everyKey.text = "a/\"b\"";
    everyKey.wait = 0.5;

    // Sets the twelve step keys that the key-order check looks for. It has to stay the first step,
    // because that check searches forward from "steps" and other cases spoil `steps[0]`.
    PlaytestStep full;
    full.frames = 3;
    full.dt = 0.02;
    full.action = "jump";
    full.down = true;
    full.duration = 0.5;
    full.value = -0.75;
    full.gamepad = PlaytestGamepadInput{GamepadButton::south, GamepadAxis::leftTrigger, 0.5};
    full.input = std::vector<InputStep>{typing, InputStep::waitFor(0.25), everyKey};
    full.replace = false;
    full.clearInput = true;
    full.assert = assertion;
    full.note = "every key";

    // "fire" has an empty source list, which must come back as an empty list and not vanish.
    std::map<std::string, std::vector<std::string>> actions{{"jump", {"key.space", "pad.south"}}, {"fire", {}}};
    // The frame counts add up to 3 + 0 + 10 + 0 = 13 and only `full` has an assertion; the
    // round-trip test expects both totals.
    Playtest playtest("all", "Scenes/Hub.scene", 1.0 / 30, actions,
                      {full, PlaytestStep(), PlaytestStep::framesStep(10), PlaytestStep::actionStep("jump")});
    return playtest;
}

} // namespace

TEST(PlaytestFile, AnEmptyObjectReadsAsTheDefaultsAndWritesThemBack) {
    Playtest read = Playtest::fromJSON("{}");
    EXPECT_EQ(read.format, "Quarn.Playtest");
    EXPECT_EQ(read.version, 1);
    EXPECT_TRUE(read.steps.empty());
    EXPECT_FALSE(read.name || read.scene || read.dt || read.actions);
    // Members that aren't set are left out instead of being written as null, while the three keys
    // with defaults are written even when the input had none of them.
    EXPECT_EQ(read.json(), "{\n  \"format\" : \"Quarn.Playtest\",\n  \"steps\" : [],\n  \"version\" : 1\n}");
    EXPECT_EQ(read, Playtest(std::nullopt));
    // Null is the same as missing, also for the keys with defaults.
    EXPECT_EQ(Playtest::fromJSON(R"({"format": null, "version": null, "steps": null, "name": null})"), read);
}

// The first case has a wrong tag and a version that is too new, and it must report the tag. The
// tag is compared exactly, so lower case is refused too.
TEST(PlaytestFile, TheTagIsCheckedBeforeTheVersion) {
    struct Case {
        const char* text;
        // Empty when the text has to read without an error.
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"({"format": "Velkor.Playtest", "version": 7})",
         "Not a playtest (format \"Velkor.Playtest\", expected \"Quarn.Playtest\")"},
        {R"({"format": "quarn.playtest"})", "Not a playtest (format \"quarn.playtest\", expected \"Quarn.Playtest\")"},
        {R"({"format": "Quarn.Scene", "version": 1})",
         "Not a playtest (format \"Quarn.Scene\", expected \"Quarn.Playtest\")"},
        {R"({"version": 2})", "Playtest version 2 is newer than this engine reads (1)"},
        {R"({"format": "Quarn.Playtest", "version": 9223372036854775807})",
         "Playtest version 9223372036854775807 is newer than this engine reads (1)"},
        {R"({"version": 1})", std::nullopt},
        {R"({"version": 0})", std::nullopt},
        {R"({"version": -3})", std::nullopt},
    };
    // Only newer versions are refused: 2 and the largest 64-bit integer fail, while 1, 0 and -3
    // read.
    for (const Case& c : cases) {
        std::optional<Refusal> r = refusal([&] { Playtest::fromJSON(c.text); });
        if (c.error) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(r->kind, "playtest") << c.text;
            EXPECT_EQ(r->text, *c.error);
        } else {
            EXPECT_FALSE(r) << c.text << ": " << r->text;
        }
    }
    // An old version number is kept as read, not raised to 1.
    EXPECT_EQ(Playtest::fromJSON(R"({"version": -3})").version, -3);
}

TEST(PlaytestFile, BadInputIsRefusedWithTheSameTextByBothReadings) {
    struct Case {
        std::string text;
        const char* kind;
        // A fragment to be found anywhere in the message. The empty one matches any text, so the
        // parse cases compare the kind alone.
        const char* error;
    };
    // The brackets balance, so it is the nesting of 600 arrays that makes this a parse error and
    // not the syntax.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // A decoding message ends with the path to the bad value, keys and array indexes joined by
    // dots: 'steps.0.input.0.keys.1' is the second entry of `keys` in the first input of the first
    // step.
    const Case cases[] = {
        {R"({"steps": [{"frames": 2.5}]})", "decoding", "does not fit in a 64-bit integer. at 'steps.0.frames'"},
        {R"({"steps": [{"frames": 9223372036854775808}]})", "decoding", "does not fit in a 64-bit integer."},
        {R"({"steps": [{"action": "jump", "down": 1}]})", "decoding", "expected true or false at 'steps.0.down'"},
        {R"({"steps": [{"gamepad": {"button": "triangle"}}]})", "decoding",
         "Cannot initialize GamepadButton from invalid string value triangle at 'steps.0.gamepad.button'"},
        {R"({"steps": [{"gamepad": {"axis": "LeftStickX"}}]})", "decoding", "invalid string value LeftStickX"},
        {R"({"steps": [{"input": [{"key": "nokey"}]}]})", "decoding", "at 'steps.0.input.0.key'"},
        {R"({"steps": [{"input": [{"keys": ["a", "nokey"]}]}]})", "decoding", "nokey at 'steps.0.input.0.keys.1'"},
        {R"({"steps": [{"input": [{"mouseTo": [1]}]}]})", "decoding",
         "Expected vector with exactly 2 elements. at 'steps.0.input.0.mouseTo'"},
        {R"({"steps": [{"input": [{"mouseBy": [1, "x"]}]}]})", "decoding", "expected a number at 'steps.0.input.0.mouseBy.1'"},
        {R"({"steps": [{"input": [{"scroll": [1e39, 0]}]}]})", "decoding", "does not fit in a 32-bit float."},
        {R"({"steps": [{"input": [{"text": 3}]}]})", "decoding", "expected a string at 'steps.0.input.0.text'"},
        {R"({"steps": [{"input": [{"wait": "x"}]}]})", "decoding", "expected a number at 'steps.0.input.0.wait'"},
        {R"({"steps": [{"input": [{"button": "left", "down": 1}]}]})", "decoding", "expected true or false"},
        {R"({"steps": [{"input": [{"key": "a"}, 7]}]})", "decoding", "at 'steps.0.input.1'"},
        {R"({"steps": [{"assert": {"near": [1, "2"]}}]})", "decoding", "expected a number at 'steps.0.assert.near.1'"},
        {R"({"steps": [{"assert": []}]})", "decoding", "at 'steps.0.assert'"},
        {R"({"steps": {}})", "decoding", "at 'steps'"},
        {R"({"actions": {"jump": "key.space"}})", "decoding", "at 'actions.jump'"},
        {R"({"version": "1"})", "decoding", "expected an integer at 'version'"},
        {R"({"name": 3})", "decoding", "expected a string at 'name'"},
        {"[]", "decoding", "expected a JSON object"},
        {R"({"dt": 1e400})", "parse", ""},
        {R"({"steps": [{"frames": 3})", "parse", ""},
        {"{\"steps\": " + deep + "}", "parse", ""},
        {"", "parse", ""},
    };
    for (const Case& c : cases) {
        std::optional<Refusal> file = refusal([&] { Playtest::fromJSON(c.text); });
        ASSERT_TRUE(file) << c.text;
        EXPECT_EQ(file->kind, c.kind) << c.text << ": " << file->text;
        EXPECT_NE(file->text.find(c.error), std::string::npos) << c.text << ": " << file->text;
        // Parse failures are left out of this comparison, since `jsonDecode` works on a tree that
        // has already been parsed.
        if (file->kind == "decoding") {
            // The structural coding, as tool arguments read it, words it alike.
            std::optional<Refusal> coded = refusal([&] { jsonDecode<Playtest>(JSON::parse(c.text)); });
            // Has to stop the test on failure, because the next line dereferences `coded`.
            ASSERT_TRUE(coded) << c.text;
            EXPECT_EQ(coded->text, file->text);
        }
    }
}

// Unknown keys, here "comment" and "extra", are skipped on reading and so are gone after writing.
// A whole number written as 2.0 is accepted for `frames`, where 2.5 is refused.
TEST(PlaytestFile, KeyRulesAndTheWrittenForm) {
    Playtest read = Playtest::fromJSON(R"({
        "comment": "not part of the format",
        "scene": "Levels/Zone 1/Hub.scene",
        "actions": {"b": ["key.b"], "a": ["key.a", "pad.south"]},
        "steps": [
            {"frames": -4},
            {"frames": 2.0, "dt": 1},
            {"assert": {"entity": "Player", "equals": null}},
            {"assert": {"equals": 0}},
            {"assert": {"equals": false}},
            {"assert": {}},
            {"note": "only a note"},
            {"frames": 1, "action": "jump", "extra": [1, 2]}
        ]})");
    ASSERT_EQ(read.steps.size(), 8u);
    EXPECT_EQ(read.frameCount(), 3); // -4 counts as 0
    // Four steps have an `assert`, and the empty `{}` counts as one of them.
    EXPECT_EQ(read.assertionCount(), 4);
    EXPECT_EQ(read.steps[1].frames, 2);
    // A null `equals` reads as no `equals` at all, whereas 0 and false are real values to compare
    // with and are kept.
    EXPECT_FALSE(read.steps[2].assert->equals);
    EXPECT_EQ(read.steps[5].assert, PlaytestAssertion());

    std::string text = read.json();
    EXPECT_EQ(text.find("comment"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    // A backslash would mean that the slashes in the scene path were escaped.
    EXPECT_EQ(text.find('\\'), std::string::npos);
    EXPECT_NE(text.find("\"scene\" : \"Levels/Zone 1/Hub.scene\""), std::string::npos);
    // The actions came in as b, a and are written in key order.
    EXPECT_LT(text.find("\"a\" : ["), text.find("\"b\" : ["));
    EXPECT_NE(text.find("\"assert\" : {}"), std::string::npos);
    EXPECT_NE(text.find("\"equals\" : 0"), std::string::npos);
    EXPECT_NE(text.find("\"equals\" : false"), std::string::npos);
    // The negative count is kept in the text; it is taken as 0 only when frames are summed.
    EXPECT_NE(text.find("\"frames\" : -4"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(Playtest::fromJSON(text), read);
}

TEST(PlaytestFile, EveryMemberRoundTripsInTheMCPLayersLayout) {
    Playtest all = everything();
    std::string text = all.json();
    // Laid out exactly as the MCP layer prints the same tree: keys in byte
    // order at every depth, two blanks per level, slashes as they are.
    EXPECT_EQ(text, JSON::parse(text).prettyText());
    // `json()` and the MCP layer's printing of the encoded tree must give the same bytes, so a
    // change to the layout of one needs the same change in the other.
    EXPECT_EQ(text, jsonEncoding(all).prettyText());
    EXPECT_EQ(Playtest::fromJSON(text), all);
    // The structural coding writes and reads the same document.
    EXPECT_EQ(jsonEncoding(all), JSON::parse(text));
    EXPECT_EQ(jsonDecode<Playtest>(JSON::parse(text)), all);
    EXPECT_EQ(all.frameCount(), 13);
    EXPECT_EQ(all.assertionCount(), 1);

    const std::vector<std::string> keyOrder = {"\"action\"", "\"assert\"", "\"clearInput\"", "\"down\"",
                                               "\"dt\"",     "\"duration\"", "\"frames\"",   "\"gamepad\"",
                                               "\"input\"",  "\"note\"",     "\"replace\"",  "\"value\""};
    // Each search starts at the previous match, so the loop only succeeds when the keys follow one
    // another in this order.
    size_t stepStart = text.find("\"steps\""), at = stepStart;
    for (const std::string& key : keyOrder) {
        // Six blanks are three levels of two: the playtest, the `steps` array and the step. Keys
        // of the same name deeper down, such as `down` in an input, have more blanks and don't
        // match.
        size_t next = text.find("\n      " + key, at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
}

TEST(PlaytestFile, NumbersJSONCannotHoldAreRefusedAndNothingIsWritten) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        // Puts one bad number into the playtest it is given.
        std::function<void(Playtest&)> spoil;
        const char* error;
    };
    // The message names the playtest's own member, also when the number is an element of `near` or
    // sits deep inside `equals`.
    const Case cases[] = {
        {[&](Playtest& p) { p.dt = inf; }, "`dt` is not a finite number"},
        {[&](Playtest& p) { p.steps[0].dt = nan; }, "`dt` is not a finite number"},
        {[&](Playtest& p) { p.steps[0].duration = -inf; }, "`duration` is not a finite number"},
        {[&](Playtest& p) { p.steps[0].gamepad->value = nan; }, "`value` is not a finite number"},
        {[&](Playtest& p) { p.steps[0].assert->near->back() = inf; }, "`near` is not a finite number"},
        {[&](Playtest& p) { p.steps[0].assert->tolerance = nan; }, "`tolerance` is not a finite number"},
        {[&](Playtest& p) { p.steps[0].assert->equals = JSON::object({{"deep", JSON::array({JSON(nan)})}}); },
         "`equals` is not a finite number"},
        {[&](Playtest& p) { (*p.steps[0].input)[0].mouseTo = vec2(std::nanf(""), 0); }, "`mouseTo` is not a finite number"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the bad numbers apart. The lambdas dereference optional
        // members of the first step, which `everything()` has set.
        Playtest spoiled = everything();
        c.spoil(spoiled);
        std::optional<Refusal> r = refusal([&] { spoiled.json(); });
        ASSERT_TRUE(r) << c.error;
        EXPECT_EQ(r->text, c.error);
    }
}

TEST(PlaytestFile, FrameCountSaturatesInsteadOfOverflowing) {
    Playtest huge(std::nullopt);
    // Adding 5 to the largest value would overflow, so the sum stays there. The -7 counts as 0 and
    // doesn't pull it down again.
    huge.steps = {PlaytestStep::framesStep(std::numeric_limits<int64_t>::max()), PlaytestStep::framesStep(5),
                  PlaytestStep::framesStep(-7)};
    EXPECT_EQ(huge.frameCount(), std::numeric_limits<int64_t>::max());
}

TEST(PlaytestFile, ReadsAFileAndPassesTheFileErrorOn) {
    test::TemporaryFolder folder;
    std::filesystem::path path = folder.path() / ("walk" + std::string(Playtest::fileSuffix));
    test::writeText(path, everything().json());
    EXPECT_EQ(Playtest::fromFile(path), everything());
    EXPECT_THROW(Playtest::fromFile(folder.path() / "missing.playtest.json"), FileError);
    // A folder in place of a file is reported as a file error too.
    EXPECT_THROW(Playtest::fromFile(folder.path()), FileError);

    // A file past the cap is refused before it is parsed; one at the cap is
    // read (and here is no JSON).
    std::filesystem::path large = folder.path() / "large.playtest.json";
    test::writeText(large, "");
    // Growing the empty file fills it with zero bytes, one more than the cap allows.
    std::filesystem::resize_file(large, Playtest::largestFile + 1);
    try {
        Playtest::fromFile(large);
        // ADD_FAILURE lets the test go on to the case at the cap, where FAIL would return.
        ADD_FAILURE() << "a file past the cap was read";
    } catch (const FileError& e) {
        EXPECT_EQ(e.reason, "larger than 16 MiB");
        EXPECT_EQ(std::string(e.what()), "couldn't read " + large.string() + ": larger than 16 MiB");
    }
    std::filesystem::resize_file(large, Playtest::largestFile);
    // The parse error shows that the size check let the file through: the cap itself is still
    // allowed.
    EXPECT_THROW(Playtest::fromFile(large), JSONParseError);
}

TEST(PlaytestFile, TheFieldTablesDescribeTheSchemas) {
    JSONSchemaGenerator generator = GameMCP::makeSchemaGenerator();
    generator.describe<GamepadButton>();
    JSON step = generator.schema<PlaytestStep>();
    const JSON* properties = step.find("properties");
    ASSERT_TRUE(properties && properties->isObject()) << step.text();
    // The same twelve keys as in the key-order check above. A new step member changes this number,
    // that list and `everything()`.
    EXPECT_EQ(properties->objectValue()->size(), 12u);
    EXPECT_TRUE(properties->find("assert") && properties->find("input") && properties->find("gamepad"));
    // Passes when "required" is missing or empty: a step may leave out every key.
    EXPECT_FALSE(step.find("required") && !step.find("required")->arrayValue()->empty()) << step.text();
}
