/*
 * Runs the input, clock and log nodes in small graphs and checks what they read or write. The
 * fixture owns an Input that the nodes see after a test assigns it to host->input; without that
 * step they must fall back to their defaults. read() sets the held keys first and starts a graph
 * afterwards, as starting a graph also runs its first update. The log tests look at the lines
 * collected in logged, except for one that sends them to standard error.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"
#include "EngineCore/Input/Input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quarn::scripttest {

namespace {

using Strings = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so keys, log lines and the graph counter start
// afresh there.
class MiscNodes : public ScriptNodes {
protected:
    /// The output of a reader node of the config, read in an update event
    /// with the keys held (input actions have seen them by then).
    VisualScriptValue read(const std::string& type, const std::string& config, const std::vector<Key>& held,
                           const std::string& output, const std::string& actions = "{}") {
        // A test calls read() many times on the same Input, so the keys of the previous call are
        // released before the new ones are set.
        input->beginFrame();
        input->releaseAll();
        for (Key key : held) input->setKey(key, true);
        // The type, config, output pin and actions are pasted in as text, so config and actions
        // must be complete JSON objects.
        Entity e = start(R"({"variables": [{"name": "out", "type": "any"}], "actions": )" + actions + R"(,
            "nodes": [{"id": "u", "type": "event.update"}, {"id": "m", "type": ")" + type + R"(", "config": )" + config +
                         R"(}, {"id": "set", "type": "t.set", "config": {"name": "out"}}],
            "links": [{"from": "u.out", "to": "set.in"}, {"from": "m.)" + output + R"(", "to": "set.value"}]})");
        // If the variable is missing, variable() gives the text "<no variable>", which then fails
        // the caller's comparison.
        return variable(e, "out");
    }

    // Kept apart from the host at first, which lets a test choose to run without any input source.
    std::shared_ptr<Input> input = std::make_shared<Input>();
};

} // namespace

TEST_F(MiscNodes, KeyReadersMatchExactKeyNamesOnly) {
    host->input = input;
    struct Case {
        std::string type, config;
        std::vector<Key> held;
        VisualScriptValue want;
    };
    // Names are case-sensitive, so "Space" matches nothing, and a number or a missing key reads as
    // not held. An axis adds 1 for its positive key and subtracts 1 for its negative one, so both
    // together give 0. An unknown name counts as a key that is up, leaving the other side working.
    const std::vector<Case> cases{
        {"input.keyDown", R"({"key": "space"})", {Key::space}, true},
        {"input.keyDown", R"({"key": "space"})", {}, false},
        {"input.keyDown", R"({"key": "Space"})", {Key::space}, false},
        {"input.keyDown", R"({"key": 5})", {Key::space}, false},
        {"input.keyDown", R"({})", {Key::space}, false},
        {"input.axis", R"({"positive": "d"})", {Key::d}, 1.0},
        {"input.axis", R"({"positive": "d"})", {}, 0.0},
        {"input.axis", R"({"negative": "a", "positive": "d"})", {Key::a}, -1.0},
        {"input.axis", R"({"negative": "a", "positive": "d"})", {Key::a, Key::d}, 0.0},
        {"input.axis", R"({"negative": "nope", "positive": "d"})", {Key::d}, 1.0},
    };
    for (const Case& c : cases) {
        const VisualScriptValue got = read(c.type, c.config, c.held, c.type == "input.keyDown" ? "down" : "value");
        EXPECT_TRUE(got == c.want) << c.type << " " << c.config << ": " << shown(got);
    }
    // The key options are every key name, in key order.
    const VisualScriptNodeDefinition* keyDown = VisualScriptNodes::definition("input.keyDown");
    // Both the definition and its option list are pointers or optionals, so they are checked
    // before the lines below follow them.
    ASSERT_TRUE(keyDown && keyDown->config.at(0).options);
    EXPECT_EQ(keyDown->config[0].options->size(), allKeys().size());
    EXPECT_EQ(keyDown->config[0].options->front(), std::string(name(allKeys().front())));
}

TEST_F(MiscNodes, MoveInputIsClampedAndNormalised) {
    host->input = input;
    // A diagonal (1, 1) has length sqrt(2), so each part shrinks to 1 / sqrt(2) to give length 1.
    const float half = 1 / std::sqrt(2.0f);
    struct Case {
        std::vector<Key> held;
        vec2 want;
    };
    // Doubled keys are limited to 1 before the length is normalised. For d, right and s the raw
    // sum (2, -1) becomes (1, -1) and then (half, -half); normalising first would give about
    // (0.89, -0.45). Opposite keys leave a zero vector, which must stay zero and not be divided by
    // its length.
    const std::vector<Case> cases{
        {{Key::w}, {0, 1}},
        {{Key::up}, {0, 1}},
        {{Key::w, Key::up}, {0, 1}},
        {{Key::a, Key::w}, {-half, half}},
        {{Key::a, Key::right}, {0, 0}},
        {{Key::d, Key::right}, {1, 0}},
        {{Key::d, Key::right, Key::s}, {half, -half}},
        {{}, {0, 0}},
    };
    for (const Case& c : cases) {
        const vec2 got = read("input.wasd", "{}", c.held, "vector").asVec2();
        EXPECT_NEAR(got.x, c.want.x, 1e-6) << c.held.size();
        EXPECT_NEAR(got.y, c.want.y, 1e-6) << c.held.size();
    }
    // Set ahead of read(), whose beginFrame() and releaseAll() must therefore leave the mouse
    // position alone.
    input->mousePosition = {12, 34};
    EXPECT_TRUE(read("input.mousePosition", "{}", {}, "position") == vec2(12, 34));
}

TEST_F(MiscNodes, ActionsAreTheGraphsOwn) {
    host->input = input;
    // The binding travels inside the graph text. "fly" is not bound there, and the last check
    // passes no actions at all, so the same key and action name then read as not down.
    const std::string jump = R"({"jump": ["key.space"]})";
    EXPECT_TRUE(read("input.actionDown", R"({"action": "jump"})", {Key::space}, "down", jump) == true);
    EXPECT_TRUE(read("input.actionDown", R"({"action": "jump"})", {}, "down", jump) == false);
    EXPECT_TRUE(read("input.actionDown", R"({"action": "fly"})", {Key::space}, "down", jump) == false);
    EXPECT_TRUE(read("input.actionDown", R"({"action": "jump"})", {Key::space}, "down") == false);
}

TEST_F(MiscNodes, WithoutHostInputReadersGiveTheirDefaults) {
    // The keys are down in the fixture's Input, but the host was never given it, so the nodes must
    // not see them.
    input->setKey(Key::space, true);
    input->setKey(Key::w, true);
    input->mousePosition = {5, 5};
    EXPECT_TRUE(read("input.keyDown", R"({"key": "space"})", {Key::space}, "down") == false);
    EXPECT_TRUE(read("input.axis", R"({"positive": "w"})", {Key::w}, "value") == 0.0);
    EXPECT_TRUE(read("input.wasd", "{}", {Key::w}, "vector") == vec2(0, 0));
    EXPECT_TRUE(read("input.mousePosition", "{}", {}, "position") == vec2(0, 0));
}

TEST_F(MiscNodes, ClocksReadTheWorldsTime) {
    // Both numbers are exact in binary, so comparing with == is sound even though delta is a
    // float.
    world.time.delta = 0.25f;
    world.time.elapsed = 3.5;
    EXPECT_TRUE(evaluate("time.delta", "{}", "dt") == 0.25);
    EXPECT_TRUE(evaluate("time.elapsed", "{}", "time") == 3.5);
}

TEST_F(MiscNodes, LogWritesTextBehindTheProgramName) {
    // Node a has no message and logs its default "Hello". Node b holds percent signs that must
    // come out unchanged, so the message may not be used as a format string. Node c is wired to a
    // vector, which is logged as its text with the unset z as 0.
    Entity e = start(R"({"nodes": [{"id": "s", "type": "event.start"}, {"id": "a", "type": "debug.log"},
            {"id": "b", "type": "debug.log", "inputs": {"message": "100% %s %n"}},
            {"id": "c", "type": "debug.log"}, {"id": "v", "type": "vec3.make", "inputs": {"x": 1, "y": 2.5}}],
        "links": [{"from": "s.out", "to": "a.in"}, {"from": "a.out", "to": "b.in"}, {"from": "b.out", "to": "c.in"},
                  {"from": "v.vector", "to": "c.message"}]})");
    (void)e;
    // start() names its programs "graph" plus a running number, so the prefix is built from the
    // same counter.
    const std::string prefix = "[graph" + std::to_string(graphs) + "] ";
    EXPECT_EQ(logged, (Strings{prefix + "Hello", prefix + "100% %s %n", prefix + VisualScriptValue(vec3(1, 2.5f, 0)).asString()}));
}

// Within its step limits a script wraps a variable in an array 20,000 times
// an update; after six updates it logs a value 120,000 arrays deep.
TEST_F(MiscNodes, AValueNestedAsDeepAsAScriptCanMakeItIsLogged) {
    // A loop round reads v, wraps it in a one-item array and stores it back, adding one level.
    // Handling such a value with one nested call per level could exhaust the stack.
    start(R"({"variables": [{"name": "v", "type": "any"}],
        "nodes": [{"id": "u", "type": "event.update"},
                  {"id": "loop", "type": "flow.forLoop", "inputs": {"first": 1, "last": 20000}},
                  {"id": "get", "type": "var.get", "config": {"variable": "v"}},
                  {"id": "wrap", "type": "array.make", "config": {"count": 1}},
                  {"id": "set", "type": "var.set", "config": {"variable": "v"}},
                  {"id": "again", "type": "var.get", "config": {"variable": "v"}},
                  {"id": "log", "type": "debug.log"}],
        "links": [{"from": "u.out", "to": "loop.in"}, {"from": "loop.body", "to": "set.in"},
                  {"from": "get.value", "to": "wrap.item0"}, {"from": "wrap.array", "to": "set.value"},
                  {"from": "loop.done", "to": "log.in"}, {"from": "again.value", "to": "log.message"}]})");
    // start() has already run the first update, so five more make six.
    for (int update = 1; update < 6; ++update) runtime->update();
    ASSERT_EQ(logged.size(), 6u);
    const std::string prefix = "[graph" + std::to_string(graphs) + "] ";
    for (std::size_t i = 0; i < logged.size(); ++i) {
        // The depth grows from 20,000 in the first line to 120,000 in the sixth. The variable's
        // starting value adds no text between the innermost brackets.
        const std::size_t depth = 20000 * (i + 1);
        // Comparing inside EXPECT_TRUE keeps a failure from printing up to 240,000 brackets; the
        // size is reported instead.
        EXPECT_TRUE(logged[i] == prefix + std::string(depth, '[') + std::string(depth, ']'))
            << i << ": " << logged[i].size() << " characters";
    }
}

TEST_F(MiscNodes, LoggedControlBytesReachStandardErrorEscaped) {
    host->log = VisualScriptHost::defaultLog;
    // Capturing has to begin before start(), which already runs the script and writes the line.
    testing::internal::CaptureStderr();
    start(R"({"nodes": [{"id": "s", "type": "event.start"},
            {"id": "a", "type": "debug.log", "inputs": {"message": "red\u001b[31m\u0000end"}}],
        "links": [{"from": "s.out", "to": "a.in"}]})");
    const std::string written = testing::internal::GetCapturedStderr();
    // The escape byte and the zero byte come out as visible text, and the zero byte does not cut
    // off the "end" behind it.
    EXPECT_EQ(written, "[graph1] red\\x1b[31m\\x00end\n");
}

TEST_F(MiscNodes, AFixtureScriptGreetsWhenItsKeyGoesDown) {
    host->input = input;
    std::ifstream file(std::filesystem::path(QUARN_FIXTURES_DIR) / "VisualScripts" / "greeter.vscript", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A file that cannot be opened also reads as empty text, so the test stops here rather than
    // running an empty graph.
    ASSERT_FALSE(text.empty());
    scripted("greeter", VisualScriptGraph::fromFileData(text));
    input->beginFrame();
    runtime->update();
    EXPECT_EQ(logged, Strings{});
    input->beginFrame();
    // Set after beginFrame(), so that the key goes down within this frame.
    input->setKey(Key::space, true);
    runtime->update();
    // The key is still held in this third frame, yet one greeting is expected in total: the script
    // reacts to the press, not to the key being down.
    input->beginFrame();
    runtime->update();
    EXPECT_EQ(logged, Strings{"[greeter] Hello"});
}

} // namespace quarn::scripttest
