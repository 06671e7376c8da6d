/*
 * Calls the game tools by name and checks what they answer and what they do to a fake host, its
 * world and its input. Most tests share a fixture that binds the host to a GameMCP and reads back
 * either the structured result or the error text. Tools that need frames to pass return a poll
 * instead, so a test alternates host.frame(), which moves the game on, with poll(), which only
 * asks whether the answer is ready. The deadline test that must show the server staying responsive
 * sends JSON-RPC requests through the server's inbox and pumps them itself. The start-up test runs
 * in a forked process and is judged by its exit status and the files it leaves.
 */
#include "Engine/GameMCP.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/World/Name.h"
#include "EngineTests/GameMCPTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <thread>

using namespace quarn;
using quarn::test::FakeGameHost;
using quarn::test::immediate;

namespace {

// gtest builds a new fixture object for each test, so pause state, queued steps, time scale and
// frame count start afresh. Within one test they carry over from call to call, and many expected
// numbers depend on that.
struct GameMCPFixture : ::testing::Test {
    std::shared_ptr<GameMCP> mcp = GameMCP::make();
    FakeGameHost host;
    // The host has no world at this point, which is why scene.hierarchy fails with noWorld in
    // FrameworkErrorTexts. SceneFixture runs this first and then adds a world.
    void SetUp() override { mcp->setHost(&host); }

    // For tools that answer at once. A pending outcome comes back as an error result with the text
    // "(pending)", so structured() reports it as a failure, while errorText() hands that text to
    // the caller's comparison.
    MCPToolResult call(const std::string& name, const JSON& arguments = JSON::object()) {
        return immediate(*mcp, name, arguments);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. The test therefore
    // goes on after a failure, with a null JSON if the result had no structured content.
    JSON structured(const std::string& name, const JSON& arguments = JSON::object()) {
        MCPToolResult r = call(name, arguments);
        EXPECT_FALSE(r.isError) << name << ": " << (r.text.empty() ? "" : r.text[0]);
        return r.structuredContent.value_or(JSON());
    }
    std::string errorText(const std::string& name, const JSON& arguments = JSON::object()) {
        MCPToolResult r = call(name, arguments);
        EXPECT_TRUE(r.isError) << name;
        return r.text.empty() ? "" : r.text[0];
    }
    // Starts a tool that must not answer yet and copies its poll out of the local outcome. If the
    // tool did answer, the failure is recorded and a default-constructed Poll is returned, so a
    // caller should test it before polling.
    MCPToolOutcome::Poll deferred(const std::string& name, const JSON& arguments = JSON::object()) {
        MCPCallContext context = quarn::test::testCallContext();
        MCPToolOutcome outcome = mcp->callTool(name, arguments, context);
        auto* poll = std::get_if<MCPToolOutcome::Poll>(&outcome.value);
        EXPECT_TRUE(poll) << name << " answered at once";
        return poll ? *poll : MCPToolOutcome::Poll();
    }
    // Asks once and runs no frame; nullopt means the call is still pending. The reference matters:
    // repeated polls go to the same callable, so anything it remembers between calls is kept.
    static std::optional<MCPToolResult> poll(MCPToolOutcome::Poll& p) {
        MCPCallContext context = quarn::test::testCallContext();
        return p(context);
    }
};

// A missing key or a value that isn't a number becomes NaN. NaN equals nothing, so the caller's
// EXPECT_EQ fails instead of the test dereferencing a null pointer.
double number(const JSON& object, const char* key) {
    const JSON* v = object.find(key);
    return v ? v->doubleValue().value_or(NAN) : NAN;
}

} // namespace

// ---- The tool table ----

TEST(GameMCPTools, ThirteenToolsInOrderWithObjectSchemasAndHints) {
    auto mcp = GameMCP::make();
    std::vector<MCPTool> tools = mcp->tools();
    // Order is part of what is checked, and the lookups by index further down (tools[4], [6],
    // [10], [12]) rely on it. Inserting a tool means updating those indices too.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"play.state", "Play State"},      {"play.pause", "Pause"},
        {"play.step", "Step"},             {"play.setTimeScale", "Set Time Scale"},
        {"input.inject", "Inject Input"},  {"input.clear", "Clear Input"},
        {"input.state", "Input State"},    {"view.screenshot", "Screenshot"},
        {"stats.get", "Stats"},            {"scene.hierarchy", "Scene Hierarchy"},
        {"entity.find", "Find Entities"},  {"entity.get", "Get Entity"},
        {"component.setField", "Set Field"}};
    const std::set<std::string> readOnly{"play.state",      "input.state", "view.screenshot", "stats.get",
                                         "scene.hierarchy", "entity.find", "entity.get"};
    // Must be an ASSERT, as the loop indexes `expected` by the position in `tools`.
    ASSERT_EQ(tools.size(), expected.size());
    for (size_t i = 0; i < tools.size(); ++i) {
        const MCPTool& t = tools[i];
        EXPECT_EQ(t.name, expected[i].first);
        EXPECT_EQ(t.title, expected[i].second);
        ASSERT_TRUE(t.annotations && t.outputSchema) << t.name;
        bool ro = readOnly.contains(t.name);
        // The first and third flags follow the read-only set and the other two are false for every
        // tool. A new tool that only reads must be added to `readOnly` above, or this fails.
        EXPECT_EQ(*t.annotations, (MCPToolAnnotations{expected[i].second, ro, false, ro, false})) << t.name;
        EXPECT_EQ(*t.inputSchema.find("type"), JSON("object")) << t.name;
        EXPECT_EQ(*t.outputSchema->find("type"), JSON("object")) << t.name;
    }
    // A tool without arguments still has an object schema, with an empty `properties` instead of
    // none.
    EXPECT_EQ(tools[0].inputSchema, JSON::object({{"type", "object"}, {"properties", JSON::object()}}));
    // entity.find has to tell the client about its cap, the same 500 that the find test below runs
    // into.
    EXPECT_NE(tools[10].description.find("500"), std::string::npos);

    // The two overrides: a two-float vector and a free JSON value.
    const JSON* mouse = tools[6].outputSchema->find("properties")->find("mouse");
    ASSERT_TRUE(mouse);
    EXPECT_EQ(*mouse, JSON::object({{"type", "array"},
                                    {"items", JSON::object({{"type", "number"}})},
                                    {"minItems", 2},
                                    {"maxItems", 2},
                                    {"description", "[x, y]"}}));
    const JSON* value = tools[12].inputSchema.find("properties")->find("value");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, JSON::object({{"description", "Any JSON value."}}));
    // Key and button names are enumerations of every case, in case order.
    const JSON* buttons = tools[6].outputSchema->find("properties")->find("buttons")->find("items");
    EXPECT_EQ(*buttons, JSON::object({{"type", "string"}, {"enum", JSON::array({"left", "right", "middle"})}}));
    const JSON* step = tools[4].inputSchema.find("properties")->find("steps")->find("items");
    ASSERT_TRUE(step && step->find("properties"));
    const JSON* key = step->find("properties")->find("key");
    ASSERT_TRUE(key && key->find("enum"));
    // Only the count is compared with allKeys(), so adding a key needs no change here as long as
    // the schema follows.
    EXPECT_EQ(key->find("enum")->arrayValue()->size(), allKeys().size());
    EXPECT_EQ(mcp->server().info.name, "quarn-game");
    EXPECT_EQ(mcp->server().info.title, "Quarn Game");
    EXPECT_EQ(mcp->server().info.version, "0.1.0");
    // 27 is the length of the expected opening; the rest of the instructions can be reworded
    // freely.
    EXPECT_EQ(mcp->server().instructions->substr(0, 27), "Drives a running Quarn game");
}

// Three kinds of error text are told apart: an unknown tool, arguments that don't decode ("Invalid
// arguments for ..."), and a tool that ran and refused ("<tool> failed: ..."). The rfind(prefix,
// 0) == 0 form is a starts-with test, used where the tail of the message isn't pinned down.
TEST_F(GameMCPFixture, FrameworkErrorTexts) {
    EXPECT_EQ(errorText("no.such"), "No tool 'no.such'");
    EXPECT_EQ(errorText("play.setTimeScale").rfind("Invalid arguments for 'play.setTimeScale': ", 0), 0u);
    EXPECT_EQ(errorText("play.step", JSON::object({{"frames", "three"}})).rfind("Invalid arguments for 'play.step': ", 0),
              0u);
    // An unknown key name is already rejected while decoding. A step that decodes but makes no
    // sense, such as a negative wait, gets the "failed:" form instead, as the injection test
    // shows.
    EXPECT_EQ(errorText("input.inject", JSON::object({{"steps", JSON::array({JSON::object({{"key", "nokey"}})})}}))
                  .rfind("Invalid arguments for 'input.inject': ", 0),
              0u);
    // The host has no world here either, yet the missing field is what gets reported: arguments
    // are decoded before the world is looked up.
    EXPECT_EQ(errorText("entity.get"), "Invalid arguments for 'entity.get': missing field 'entity'");
    EXPECT_EQ(errorText("scene.hierarchy"), "scene.hierarchy failed: " + std::string(GameMCP::noWorld));

    mcp->setHost(nullptr);
    for (const char* name : {"play.state", "play.pause", "play.step", "input.inject", "input.clear", "input.state",
                             "view.screenshot", "stats.get"}) {
        // input.inject gets an empty `steps` list so that its arguments decode and the missing
        // host is what makes it fail.
        JSON args = std::string(name) == "input.inject" ? JSON::object({{"steps", JSON::array()}}) : JSON::object();
        EXPECT_EQ(errorText(name, args), std::string(name) + " failed: The game isn't running");
    }
    // The scale's bounds are checked before the engine.
    EXPECT_EQ(errorText("play.setTimeScale", JSON::object({{"scale", 101}})),
              "play.setTimeScale failed: `scale` must be between 0 and 100");
}

TEST_F(GameMCPFixture, NonObjectArgumentsReadAsEmptyAndResultsCarryTheValueTwice) {
    // Null, an array and a string all count as an empty object, and an unknown key is ignored.
    // Because play.state changes nothing, all four calls must give the same answer.
    for (const JSON& args : {JSON(), JSON::array({1, 2}), JSON("x"), JSON::object({{"unknown", 1}})}) {
        MCPToolResult r = call("play.state", args);
        ASSERT_FALSE(r.isError) << args.text();
        ASSERT_TRUE(r.structuredContent);
        ASSERT_EQ(r.text.size(), 1u);
        EXPECT_EQ(r.text[0], r.structuredContent->prettyText());
        EXPECT_EQ(*r.structuredContent,
                  JSON::object({{"paused", false}, {"timeScale", 1.0}, {"frames", 0}, {"time", 0.0},
                                {"inputPending", 0}, {"inputSeconds", 0.0}, {"world", false}, {"pendingSteps", 0}}));
    }
}

// ---- Play control ----

TEST_F(GameMCPFixture, PauseTogglesOrSets) {
    // Without an argument each call flips the state: false to true, then back to false. The third
    // call passes false while already false, which shows that an explicit value sets and doesn't
    // toggle.
    EXPECT_EQ(*structured("play.pause").find("paused"), JSON(true));
    EXPECT_EQ(*structured("play.pause").find("paused"), JSON(false));
    EXPECT_EQ(*structured("play.pause", JSON::object({{"paused", false}})).find("paused"), JSON(false));
    host.steps = 2;
    EXPECT_EQ(*structured("play.pause", JSON::object({{"paused", true}})).find("paused"), JSON(true));
    EXPECT_EQ(host.steps, 2); // pausing leaves requested steps alone
}

// The frame count defaults to 1 and is clamped to 1..600, so 0 and -5 run one frame and 1000 runs
// 600. The host starts unpaused and the answer says paused, so the call itself pauses the game.
TEST_F(GameMCPFixture, StepRunsClampedFramesAndAnswersAfterTheLast) {
    struct Case {
        JSON args;
        int64_t frames;
    };
    const std::vector<Case> cases{{JSON::object(), 1},
                                  {JSON::object({{"frames", 0}}), 1},
                                  {JSON::object({{"frames", -5}}), 1},
                                  {JSON::object({{"frames", 3}}), 3},
                                  {JSON::object({{"frames", 1000}}), 600}};
    for (const Case& c : cases) {
        // host.frames keeps growing across the cases, so each answer is measured from here. For
        // the last case `before` is 6 and the answer must say 606.
        int64_t before = host.frames;
        auto p = deferred("play.step", c.args);
        ASSERT_TRUE(p);
        // The steps are on the host as soon as the call returns. The count equals this case's
        // alone only because the previous case ran its steps to the end.
        EXPECT_EQ(host.steps, c.frames);
        int64_t stepped = 0;
        std::optional<MCPToolResult> answer;
        // Polls before each frame, so `stepped` counts exactly the frames the answer needed. The
        // longest case takes 601 rounds; the limit of 700 turns an answer that never comes into a
        // failed assertion instead of a hang.
        for (int guard = 0; guard < 700 && !answer; ++guard) {
            answer = poll(p);
            if (!answer) {
                host.frame();
                ++stepped;
            }
        }
        ASSERT_TRUE(answer) << c.args.text();
        EXPECT_EQ(stepped, c.frames) << c.args.text();
        EXPECT_EQ(*answer->structuredContent->find("paused"), JSON(true));
        EXPECT_EQ(*answer->structuredContent->find("frames"), JSON(before + c.frames));
    }
    // A further paused frame holds the game.
    host.frame();
    // 606 in total: the extra frame adds nothing, since the last play.step left the host paused
    // with no steps to spend.
    EXPECT_EQ(host.frames, 1 + 1 + 1 + 3 + 600);
}

// Steps from separate calls add up, 3 + 3 = 6, and neither call answers until the whole queue has
// run. So `a` is still pending after frame 5 although its own three frames were over at frame 3.
TEST_F(GameMCPFixture, TwoStepCallsShareTheirFramesAndAGoneGameEndsThem) {
    auto a = deferred("play.step", JSON::object({{"frames", 3}}));
    auto b = deferred("play.step", JSON::object({{"frames", 3}}));
    for (int i = 0; i < 5; ++i) {
        host.frame();
        EXPECT_FALSE(poll(a));
        EXPECT_FALSE(poll(b));
    }
    host.frame();
    EXPECT_EQ(*poll(a)->structuredContent->find("frames"), JSON(6));
    EXPECT_EQ(*poll(b)->structuredContent->find("frames"), JSON(6));

    auto c = deferred("play.step");
    // Detaching the host ends a pending call with an error at its next poll, with no need to wait
    // for the deadline.
    mcp->setHost(nullptr);
    EXPECT_EQ(poll(c)->text[0], "The game went away");
    mcp->setHost(&host);
    auto d = deferred("play.step");
    // Drops the fixture's reference while `d` lives on. A poll that kept the GameMCP alive would
    // still be pending here, so it has to notice that the object is gone.
    mcp.reset();
    EXPECT_EQ(poll(d)->text[0], "The game went away");
}

// Past the deadline a call says how far its frames got: a slow renderer is
// not a window that draws nothing, and the rest of the steps still run.
TEST_F(GameMCPFixture, AStepPastItsDeadlineSaysHowManyRanAndTheRestGoOn) {
    // In seconds, shortened so that the 60 ms sleep below is enough to pass it.
    mcp->stepDeadline = 0.05;
    // The first poll proves that the frames run so far didn't complete the call. The sleep comes
    // after it, so the deadline has passed whether it is counted from the call or from the first
    // poll.
    auto pastDeadline = [&](MCPToolOutcome::Poll& p) {
        EXPECT_FALSE(poll(p));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        std::optional<MCPToolResult> answer = poll(p);
        EXPECT_TRUE(answer && answer->isError);
        return answer && !answer->text.empty() ? answer->text[0] : std::string();
    };
    // `run` makes the calls and returns the timeout text; `pendingAfter` is how many steps must
    // still be queued afterwards, since timing out ends the call but not its steps.
    struct Case {
        const char* what;
        std::function<std::string()> run;
        std::string answer;
        int64_t pendingAfter;
    };
    std::vector<Case> cases{
        {"no frame runs", [&] { auto p = deferred("play.step", JSON::object({{"frames", 5}})); return pastDeadline(p); },
         "Stepping timed out (is the window minimized?)", 5},
        {"4 of 10 run",
         [&] {
             auto p = deferred("play.step", JSON::object({{"frames", 10}}));
             for (int i = 0; i < 4; ++i) host.frame();
             return pastDeadline(p);
         },
         "Ran 4 of 10 steps in 0.05 s; the other 6 go on (play.state shows the steps still pending)", 6},
        {"behind an earlier call",
         [&] {
             // Steps are spent in the order they were asked for. Of 15 queued, 12 frames run: 10
             // go to `first` and 2 to `p`, leaving 3. Counting all 12 frames for `p` would wrongly
             // call it finished.
             auto first = deferred("play.step", JSON::object({{"frames", 10}}));
             auto p = deferred("play.step", JSON::object({{"frames", 5}}));
             for (int i = 0; i < 12; ++i) host.frame();
             return pastDeadline(p);
         },
         "Ran 2 of 5 steps in 0.05 s; the other 3 go on (play.state shows the steps still pending)", 3},
        {"resumed",
         [&] {
             auto p = deferred("play.step", JSON::object({{"frames", 3}}));
             // play.step paused the game and this resumes it. The four frames that follow then use
             // up no steps, so all 3 stay pending and the message names the resume rather than the
             // window.
             structured("play.pause", JSON::object({{"paused", false}}));
             for (int i = 0; i < 4; ++i) host.frame();
             return pastDeadline(p);
         },
         "Stepping timed out: the game was resumed, so its steps wait until it is paused again", 3},
    };
    for (const Case& c : cases) {
        // Drops what the previous case left queued; those steps would otherwise run ahead of this
        // case's and change both its message and its pending count.
        host.steps = 0;
        EXPECT_EQ(c.run(), c.answer) << c.what;
        EXPECT_EQ(*structured("play.state").find("pendingSteps"), JSON(c.pendingAfter)) << c.what;
    }
    // The steps left over still run.
    host.paused = true;
    for (int i = 0; i < 3; ++i) host.frame();
    EXPECT_EQ(*structured("play.state").find("pendingSteps"), JSON(0));
}

// A step whose frames never come (a window that renders none) times out, and
// the server answers every call after it: each at once, a further step at
// its own deadline, its frames queued behind the first's.
TEST_F(GameMCPFixture, AStepThatCannotFinishLeavesTheServerAnsweringEveryLaterCall) {
    mcp->stepDeadline = 0.05;
    std::map<int64_t, JSON> answers;
    // Files each reply under its request id, so the checks don't depend on the order of arrival:
    // the timed-out step may well answer after calls sent later. Messages without an id are
    // ignored.
    MCPMemoryConnection client(mcp->server().inbox, [&](const JSON& m) {
        if (const JSON* id = m.find("id")) answers[id->intValue().value_or(-1)] = m;
    });
    // Hides the fixture's call() on purpose of scope: this one only sends a request, and its reply
    // shows up in `answers` once the server has been pumped.
    auto call = [&](int64_t id, const std::string& name, JSON arguments = JSON::object()) {
        client.send(JSON::object({{"jsonrpc", "2.0"},
                                  {"id", id},
                                  {"method", "tools/call"},
                                  {"params", JSON::object({{"name", name}, {"arguments", arguments}})}}));
    };
    // Pumps without host.frame(), so no game frame runs and queued steps can't advance. `count` is
    // the total number of replies so far, not of new ones. After 2 s the loop gives up and leaves
    // the failure to the caller's ASSERT on the size.
    auto pumpUntil = [&](size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (answers.size() < count && std::chrono::steady_clock::now() < deadline) {
            mcp->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    auto result = [&](int64_t id) -> const JSON& {
        // Static because the lambda returns a reference, which must stay valid when there is no
        // result.
        static const JSON none;
        const JSON* r = answers[id].find("result");
        return r ? *r : none;
    };
    // Falls back to the whole message when there is no text content, so a failed comparison shows
    // what the server did send.
    auto text = [&](int64_t id) {
        const JSON* content = result(id).find("content");
        if (!content || !content->arrayValue() || content->arrayValue()->empty()) return answers[id].text();
        const JSON* t = content->arrayValue()->front().find("text");
        return t && t->stringPointer() ? *t->stringPointer() : answers[id].text();
    };
    call(0, "play.step", JSON::object({{"frames", 1000}}));
    pumpUntil(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(text(0), "Stepping timed out (is the window minimized?)");

    // The position decides the id, which is index + 1: the further play.step is 4, scene.hierarchy
    // is 8 and the closing play.state is 10. Reordering this list means changing the ids checked
    // below.
    const std::vector<std::pair<std::string, JSON>> later{
        {"play.state", JSON::object()},
        {"input.state", JSON::object()},
        {"stats.get", JSON::object()},
        {"play.step", JSON::object({{"frames", 1}})},
        {"input.inject", JSON::object({{"steps", JSON::array({JSON::object({{"key", "w"}})})}})},
        {"input.clear", JSON::object()},
        {"play.setTimeScale", JSON::object({{"scale", 2}})},
        {"scene.hierarchy", JSON::object()},
        {"play.pause", JSON::object({{"paused", true}})},
        {"play.state", JSON::object()},
    };
    for (size_t i = 0; i < later.size(); ++i) call(int64_t(i + 1), later[i].first, later[i].second);
    pumpUntil(1 + later.size());
    ASSERT_EQ(answers.size(), 1 + later.size());
    for (const auto& [id, answer] : answers) {
        // Even a failing tool must answer with a JSON-RPC result; the failure is in its `isError`.
        ASSERT_TRUE(answer.find("result")) << answer.text();
        const JSON* isError = result(id).find("isError");
        // 0 and 4 are the two steps that time out, and 8 fails because the host has no world. The
        // remaining calls must succeed.
        EXPECT_EQ(isError && *isError == JSON(true), id == 0 || id == 4 || id == 8) << text(id);
    }
    EXPECT_EQ(text(4), "Stepping timed out (is the window minimized?)");
    // The first request was clamped from 1000 to 600 and the later one adds 1. None has run and
    // neither timeout removed any, hence 601.
    EXPECT_EQ(*result(10).find("structuredContent")->find("pendingSteps"), JSON(601));
}

TEST_F(GameMCPFixture, TimeScaleBounds) {
    // Both ends of the range are allowed.
    for (double ok : {0.0, 1.0, 100.0}) EXPECT_EQ(number(structured("play.setTimeScale", JSON::object({{"scale", ok}})), "timeScale"), ok);
    for (double bad : {100.5, -0.1})
        EXPECT_EQ(errorText("play.setTimeScale", JSON::object({{"scale", bad}})),
                  "play.setTimeScale failed: `scale` must be between 0 and 100");
    // 100 was the last accepted value, so the two refused calls left the scale alone.
    EXPECT_EQ(host.scale, 100);
    // At 0 frames still count while game time stands.
    structured("play.setTimeScale", JSON::object({{"scale", 0}}));
    host.frame();
    host.frame();
    JSON s = structured("play.state");
    EXPECT_EQ(*s.find("frames"), JSON(2));
    EXPECT_EQ(number(s, "time"), 0);
}

// ---- Input ----

TEST_F(GameMCPFixture, InjectSchedulesAfterWhatIsThereOrReplacesIt) {
    // Paused with no steps, so that nothing injected starts playing while the queue is being
    // measured.
    host.paused = true;
    JSON hold = JSON::object({{"steps", JSON::array({JSON::object({{"key", "w"}, {"duration", 2}})})}});
    // `seconds` is the length of the whole queue, not of this call: 2, then 4 once the second hold
    // is appended, then 2 again when `replace` discards both.
    EXPECT_EQ(number(structured("input.inject", hold), "seconds"), 2);
    EXPECT_EQ(number(structured("input.inject", hold), "seconds"), 4);
    JSON replacing = hold;
    replacing.set("replace", JSON(true));
    JSON r = structured("input.inject", replacing);
    EXPECT_EQ(number(r, "seconds"), 2);
    // How many events a step turns into isn't fixed here, so the count is kept and compared with
    // itself after a frame that must play nothing.
    int64_t pending = *r.find("pending")->intValue();
    EXPECT_GT(pending, 0);
    // Paused without steps: nothing plays.
    host.frame();
    EXPECT_EQ(*structured("play.state").find("inputPending"), JSON(pending));
    // One step is enough to play the press of `w`. Its hold lasts 2 seconds, so the key is still
    // down when the state is read.
    host.steps = 1;
    host.frame();
    JSON state = structured("input.state");
    EXPECT_EQ(*state.find("keys"), JSON::array({"w"}));
    EXPECT_EQ(*state.find("injectedKeys"), JSON::array({"w"}));

    JSON cleared = structured("input.clear");
    EXPECT_EQ(*cleared.find("inputPending"), JSON(0));
    // Clearing lets go of held keys at once; no frame runs between the two calls.
    EXPECT_EQ(*structured("input.state").find("injectedKeys"), JSON::array());

    // A bad step is the script's own message, and nothing of the call is queued.
    JSON bad = JSON::object(
        {{"steps", JSON::array({JSON::object({{"key", "a"}}), JSON::object({{"wait", -1}})})}});
    // Steps are numbered from zero, so the negative wait, second in the list, is "step 1". The
    // valid first step must not be queued either: a call is taken whole or not at all.
    EXPECT_EQ(errorText("input.inject", bad).rfind("input.inject failed: step 1", 0), 0u);
    EXPECT_EQ(host.player.pendingCount(), 0u);
}

TEST_F(GameMCPFixture, InputStateOrdersKeysByDeclarationAndInjectedKeysByName) {
    // `down` presses without releasing, so the keys and the button are still held when the state
    // is read three frames later. The keys are given out of order to show that the answer sorts
    // them.
    JSON steps = JSON::array({JSON::object({{"keys", JSON::array({"space", "b", "a"})}, {"down", true}}),
                              JSON::object({{"button", "right"}, {"down", true}}),
                              JSON::object({{"mouseTo", JSON::array({10, 20})}})});
    structured("input.inject", JSON::object({{"steps", steps}}));
    for (int i = 0; i < 3; ++i) host.frame();
    JSON state = structured("input.state");
    EXPECT_EQ(*state.find("keys"), JSON::array({"a", "b", "space"}));
    // For these three keys both orders come out the same, so this pair of checks would not notice
    // the two being swapped.
    EXPECT_EQ(*state.find("injectedKeys"), JSON::array({"a", "b", "space"}));
    EXPECT_EQ(*state.find("buttons"), JSON::array({"right"}));
    EXPECT_EQ(*state.find("mouse"), JSON::array({10.0, 20.0}));
}

// The engine's window writes the real pointer before the pump and injection
// puts its own back after it: the tool must show the one the game gets.
TEST_F(GameMCPFixture, InputStateShowsTheInjectedPointerTheGameSees) {
    host.windowPointer = vec2(640, 360);
    // Reads the pointer from inside the host's pump, the moment when the window's value could show
    // through. The hook refers to the local `mouse`, so it has to be removed before returning or a
    // later frame would write to a dead variable.
    auto midFrameMouse = [&] {
        JSON mouse;
        host.duringPump = [&] { mouse = *structured("input.state").find("mouse"); };
        host.frame();
        host.duringPump = nullptr;
        return mouse;
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        JSON mouse;
    };
    auto inject = [&](const char* key, double x, double y) {
        // `key`, `x` and `y` are copied because the returned function runs after inject() has
        // returned. The step call gives the injection three frames to play and leaves the game
        // paused for the readings.
        return [&, key, x, y] {
            structured("input.inject",
                       JSON::object({{"steps", JSON::array({JSON::object({{key, JSON::array({x, y})}})})}}));
            auto p = deferred("play.step", JSON::object({{"frames", 3}}));
            for (int i = 0; i < 3; ++i) host.frame();
            EXPECT_TRUE(poll(p));
        };
    };
    // The cases build on one another: mouseBy starts from the first case's pointer, giving 200 + 5
    // = 205 and 150 - 10 = 140, and clearing hands the pointer back to the window's 640, 360.
    std::vector<Case> cases{
        {"mouseTo", inject("mouseTo", 200, 150), JSON::array({200.0, 150.0})},
        {"mouseBy", inject("mouseBy", 5, -10), JSON::array({205.0, 140.0})},
        {"cleared", [&] { structured("input.clear"); }, JSON::array({640.0, 360.0})},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(midFrameMouse().text(), c.mouse.text()) << c.what;
        EXPECT_EQ(structured("input.state").find("mouse")->text(), c.mouse.text()) << c.what << " between frames";
        EXPECT_EQ(host.liveInput.mousePosition, vec2(float(c.mouse.arrayValue()->at(0).doubleValue().value()),
                                                     float(c.mouse.arrayValue()->at(1).doubleValue().value())))
            << c.what << " as the game reads it";
    }
}

// ---- View and stats ----

TEST(GameMCPImage, DownsampleSizesAndBlockMeans) {
    Image wide(1280, 720, std::vector<uint8_t>(1280 * 720 * 4, 0));
    struct Case {
        std::optional<int64_t> maxSize;
        int64_t w, h;
    };
    // No limit, zero, a negative limit and one at or above the width leave the image as it is; it
    // is never enlarged. Otherwise the height follows in proportion and is rounded: 720 * 1000 /
    // 1280 = 562.5 gives 563.
    for (const Case& c : std::vector<Case>{{std::nullopt, 1280, 720},
                                          {0, 1280, 720},
                                          {-1, 1280, 720},
                                          {1280, 1280, 720},
                                          {5000, 1280, 720},
                                          {640, 640, 360},
                                          {1000, 1000, 563},
                                          {1, 1, 1}}) {
        Image out = GameMCP::downsampled(wide, c.maxSize);
        EXPECT_EQ(out.width(), c.w) << c.maxSize.value_or(-99);
        EXPECT_EQ(out.height(), c.h) << c.maxSize.value_or(-99);
    }
    // 2x2 blocks average with integer division, alpha too.
    Image square(2, 2, {0, 10, 20, 255, 1, 11, 21, 255, 2, 12, 22, 0, 4, 13, 23, 1});
    // The channel sums are 7, 46, 86 and 511; divided by 4 and truncated they give 1, 11, 21 and
    // 127.
    EXPECT_EQ(GameMCP::downsampled(square, 1).pixels(), (std::vector<uint8_t>{1, 11, 21, 127}));
    // A very wide image keeps at least one row.
    Image strip(100, 1, std::vector<uint8_t>(400, 9));
    // In proportion the height would be 0.1 and round to 0, which is no valid picture, so it is
    // held at 1.
    Image thin = GameMCP::downsampled(strip, 10);
    EXPECT_EQ(thin.width(), 10);
    EXPECT_EQ(thin.height(), 1);
}

TEST_F(GameMCPFixture, ScreenshotAnswersFromTheNextFrame) {
    host.image = Image(1280, 720, std::vector<uint8_t>(1280 * 720 * 4, 7));
    host.paused = true; // a paused game still renders
    auto p = deferred("view.screenshot", JSON::object({{"maxSize", 640}}));
    EXPECT_FALSE(poll(p));
    host.frame();
    std::optional<MCPToolResult> r = poll(p);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isError);
    EXPECT_EQ(r->text, std::vector<std::string>{"640x360 screenshot"});
    ASSERT_EQ(r->images.size(), 1u);
    EXPECT_EQ(r->images[0].mimeType, "image/png");
    // The first four bytes of the PNG signature, enough to show that the data is encoded and not
    // raw pixels.
    EXPECT_EQ(std::vector<uint8_t>(r->images[0].data.begin(), r->images[0].data.begin() + 4),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(*r->structuredContent, JSON::object({{"width", 640}, {"height", 360}}));

    // Without an image the call still waits for its frame, and only then reports that the frame
    // can't be read.
    host.image.reset();
    auto none = deferred("view.screenshot");
    host.frame();
    EXPECT_EQ(poll(none)->text[0], "This backend can't read the frame back");
    EXPECT_EQ(errorText("view.screenshot", JSON::object({{"maxSize", 1.5}})).rfind("Invalid arguments for 'view.screenshot': ", 0), 0u);
}

TEST_F(GameMCPFixture, StatsRoundAndLeaveOutWhatIsAbsent) {
    // The host measures in seconds and the tool reports milliseconds to three decimals: 0.0166667
    // s becomes 16.6667 and then 16.667.
    host.frameStats.fps = 59.96;
    host.frameStats.frameTime = 0.0166667;
    host.frameStats.updateTime = 0.0012345;
    host.frameStats.renderTime = 0.0000005; // half a microsecond rounds away from zero
    host.frameStats.drawCalls = 12;
    host.frameStats.triangles = 3400;
    JSON s = structured("stats.get");
    EXPECT_EQ(number(s, "fps"), 60);
    EXPECT_EQ(number(s, "frameMilliseconds"), 16.667);
    EXPECT_EQ(number(s, "updateMilliseconds"), 1.235);
    EXPECT_EQ(number(s, "renderMilliseconds"), 0.001);
    // Values the host doesn't have are missing keys, not nulls or zeros. gpuPasses differs: it is
    // present but empty.
    EXPECT_FALSE(s.find("gpuMilliseconds"));
    EXPECT_FALSE(s.find("entities"));
    EXPECT_FALSE(s.find("descriptorPools"));
    EXPECT_EQ(*s.find("gpuPasses"), JSON::object());
    EXPECT_EQ(*s.find("backend"), JSON("vulkan"));
    EXPECT_EQ(*s.find("device"), JSON("Fake device"));

    host.frameStats.gpuTime = 0.002;
    // Passes that share a name are added together: 0.5 ms + 0.25 ms gives 0.75 for "shadow".
    host.frameStats.gpuPassTimes = {{"shadow", 0.0005}, {"main", 0.001}, {"shadow", 0.00025}};
    host.hostWorld = std::make_shared<World>();
    host.hostWorld->spawn();
    s = structured("stats.get");
    EXPECT_EQ(number(s, "gpuMilliseconds"), 2);
    EXPECT_EQ(*s.find("gpuPasses"), JSON::object({{"main", 1.0}, {"shadow", 0.75}}));
    EXPECT_EQ(*s.find("entities"), JSON(1));
}

// ---- Scene and entities ----

namespace {

// A component the tools can reach by name. The encoded keys are what entity.get shows and what
// setField paths refer to, so encode and decode must use the same ones.
struct Mover {
    static constexpr std::string_view componentName = "Mover";
    // A vector rather than a fixed type, so that paths can index into it and the value can be
    // replaced by an array.
    std::vector<double> position{0, 0, 0};
    double speed = 1;
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(position, "position");
        c.encode(speed, "speed");
    }
    static Mover decode(Decoder& decoder) {
        auto c = decoder.container();
        // The values fill the members in declaration order, so swapping the fields above means
        // swapping these too.
        return {c.decode<std::vector<double>>("position"), c.decode<double>("speed")};
    }
};

// A small tree: `tower` with a Mover, `boss` as its child, and `plain`, a root with no name and no
// components added. Both names contain "Tower", which the find filters rely on.
struct SceneFixture : GameMCPFixture {
    std::shared_ptr<World> world = std::make_shared<World>();
    Entity tower, boss, plain;
    void SetUp() override {
        // The base must run first to attach the host; the world is then put on it.
        GameMCPFixture::SetUp();
        host.hostWorld = world;
        tower = world->spawn(Name("Tower"), Mover{});
        boss = world->spawn(Name("Tower boss"));
        world->setParent(boss, tower);
        plain = world->spawn();
    }
    // The slot form of an entity, index then generation: index 3 with generation 1 is "3v1".
    static std::string text(Entity e) { return std::to_string(e.index) + "v" + std::to_string(e.generation); }
};

} // namespace

TEST_F(SceneFixture, HierarchyListsRootsWithNamesComponentsAndChildren) {
    JSON h = structured("scene.hierarchy");
    const JSON::Array& roots = *h.find("entities")->arrayValue();
    // Three entities but two roots, as `boss` appears only under its parent.
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(*roots[0].find("entity"), JSON(text(tower)));
    EXPECT_EQ(*roots[0].find("components"), JSON::array({"Name", "Mover"}));
    const JSON& child = (*roots[0].find("children")->arrayValue())[0];
    EXPECT_EQ(*child.find("name"), JSON("Tower boss"));
    // An entity without a name has no `name` key, while one without children still has an empty
    // list.
    EXPECT_FALSE(roots[1].find("name"));
    EXPECT_EQ(*roots[1].find("children"), JSON::array());

    // With an identifier the 32-digit form is written; the slot form still resolves.
    world->setAssignsEntityIDs(true);
    // Spawned after identifiers were switched on, so it has one. idString() then prefers the
    // identifier, and entity() accepts either form.
    Entity withID = world->spawn(Name("Player"));
    std::string id = GameMCP::idString(withID, *world);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(GameMCP::entity(id, *world), withID);
    EXPECT_EQ(GameMCP::entity(text(withID), *world), withID);
}

TEST_F(SceneFixture, EntityTextForms) {
    std::string t = text(boss);
    std::string doubled = std::to_string(boss.index) + "vv" + std::to_string(boss.generation);
    // A doubled separator is tolerated, but there must be exactly two numbers: the list below
    // fails on a name, a single number, a third number and an empty string.
    EXPECT_EQ(GameMCP::entity(doubled, *world), boss);
    for (std::string bad : {std::string("Tower"), "v" + std::to_string(boss.index), t + "v1", std::string("")})
        EXPECT_THROW(GameMCP::entity(bad, *world), GameMCPError) << bad;
    world->despawn(plain);
    Entity reused = world->spawn();
    // The check that follows is worth something only if the slot was reused. The old text then has
    // the right index but a stale generation, and must not resolve to the new entity.
    EXPECT_EQ(reused.index, plain.index);
    EXPECT_EQ(errorText("entity.get", JSON::object({{"entity", text(plain)}})),
              "entity.get failed: No entity '" + text(plain) + "' (see scene.hierarchy)");
}

TEST_F(SceneFixture, FindFiltersByNameAnyCaseAndComponentAndStopsAt500) {
    auto found = [&](JSON args) {
        std::vector<std::string> out;
        // Kept in a variable because the loop walks an array inside it; a temporary could be
        // destroyed before the loop runs.
        JSON answer = structured("entity.find", args);
        for (const JSON& e : *answer.find("entities")->arrayValue())
            out.push_back(*e.find("entity")->stringPointer());
        return out;
    };
    EXPECT_EQ(found(JSON::object({{"name", "BOSS"}})), std::vector<std::string>{text(boss)});
    // Both filters must match: "tower" alone fits two entities, and only one of them has a Mover.
    EXPECT_EQ(found(JSON::object({{"name", "tower"}, {"component", "Mover"}})), std::vector<std::string>{text(tower)});
    EXPECT_TRUE(found(JSON::object({{"component", "Nothing"}})).empty());
    EXPECT_TRUE(found(JSON::object({{"name", "Player"}})).empty());
    EXPECT_EQ(found(JSON::object()).size(), 3u);
    world->spawnMany(600, Name("many"));
    // 603 entities match, and the list stops at 500 without an error.
    EXPECT_EQ(found(JSON::object()).size(), 500u);
}

TEST_F(SceneFixture, GetShowsComponentsParentAndChildren) {
    JSON info = structured("entity.get", JSON::object({{"entity", text(tower)}}));
    EXPECT_EQ(*info.find("entity"), JSON(text(tower)));
    EXPECT_EQ(*info.find("name"), JSON("Tower"));
    EXPECT_FALSE(info.find("parent"));
    // Children are listed here as identifiers only, unlike the nested entries of scene.hierarchy.
    EXPECT_EQ(*info.find("children"), JSON::array({text(boss)}));
    EXPECT_EQ(*info.find("components")->find("Mover"),
              JSON::object({{"position", JSON::array({0.0, 0.0, 0.0})}, {"speed", 1.0}}));
    JSON child = structured("entity.get", JSON::object({{"entity", text(boss)}}));
    EXPECT_EQ(*child.find("parent"), JSON(text(tower)));

    // A component JSON cannot hold is left out of entity.get and refused by setField.
    world->add(Mover{{0, NAN, 0}, 1}, tower);
    info = structured("entity.get", JSON::object({{"entity", text(tower)}}));
    EXPECT_FALSE(info.find("components")->find("Mover"));
    // The path names `speed`, which is a valid number, but the NaN in `position` still makes the
    // call fail: the component as a whole has to be expressible as JSON.
    EXPECT_EQ(errorText("component.setField", JSON::object({{"entity", text(tower)},
                                                              {"component", "Mover"},
                                                              {"path", "speed"},
                                                              {"value", 2}}))
                  .rfind("component.setField failed: ", 0),
              0u);
}

TEST_F(SceneFixture, SetFieldReplacesByPathOrLeavesTheWorldUntouched) {
    auto set = [&](const std::string& path, JSON value) {
        return call("component.setField",
                    JSON::object({{"entity", text(tower)}, {"component", "Mover"}, {"path", path}, {"value", value}}));
    };
    MCPToolResult whole = set("position", JSON::array({1, 2, 3}));
    ASSERT_FALSE(whole.isError) << whole.text[0];
    EXPECT_EQ(world->get<Mover>(tower)->position, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(set("position.1", 5).isError);
    // An index may carry a plus sign: "+2" is read as 2.
    EXPECT_FALSE(set("position.+2", 7).isError);
    EXPECT_EQ(world->get<Mover>(tower)->position, (std::vector<double>{1, 5, 7}));
    // The answer is what entity.get says next.
    EXPECT_EQ(*whole.structuredContent->find("entity"), JSON(text(tower)));
    JSON answer = *set("speed", 4).structuredContent;
    EXPECT_EQ(answer, structured("entity.get", JSON::object({{"entity", text(tower)}})));

    // In turn: one past the end, which doesn't append, a negative index, an empty path, a path of
    // separators only, an unknown field, and a step into a number. All get the same message,
    // quoting the path as given.
    for (const char* path : {"position.3", "position.-1", "", "..", "nothing", "speed.x"})
        EXPECT_EQ(set(path, 1).text[0], "component.setField failed: Mover has no field '" + std::string(path) + "'")
            << path;
    // The path exists but the value doesn't decode as the field's type, so this counts as bad
    // arguments and not as a missing field.
    std::string wrongKind = set("position", "far").text[0];
    EXPECT_EQ(wrongKind.rfind("Invalid arguments for 'component.setField': ", 0), 0u) << wrongKind;
    // Holds after every refused call above: a failed set must not leave a partly changed
    // component.
    EXPECT_EQ(world->get<Mover>(tower)->position, (std::vector<double>{1, 5, 7}));
    EXPECT_EQ(world->get<Mover>(tower)->speed, 4);
    EXPECT_EQ(call("component.setField",
                   JSON::object({{"entity", text(boss)}, {"component", "Mover"}, {"path", "speed"}, {"value", 1}}))
                  .text[0],
              "component.setField failed: " + text(boss) + " has no Mover");
}

// ---- Start-up ----

TEST(GameMCPStart, HTTPStartsOnceAndHandsTheTokenOverOnlyInTheFile) {
    quarn::test::TemporaryFolder folder;
    std::filesystem::path errors = folder.path() / "stderr.txt";
    // Runs in a child process whose error output ends up in a file, so the start-up line can be
    // compared exactly.
    int status = quarn::test::forkAndWait(
        [&] {
            auto mcp = GameMCP::make();
            mcp->configFolder = folder.path() / "config";
            // Starting in the off mode must not use up the one start: the HTTP start after it
            // still has to work. Port 0 lets the system pick a free port, which is why the address
            // is read back from the config file.
            mcp->start(EngineMCPMode::off());
            mcp->start(EngineMCPMode::http(0));
            auto first = mcp->http();
            mcp->start(EngineMCPMode::http(0));
            // gtest failures recorded in the child wouldn't reach the parent, so each check has
            // its own exit code. _exit also skips the exit handlers and static destructors
            // inherited from the test program.
            if (!first || mcp->http() != first || mcp->stdio()) _exit(3);
            if (mcp->stdioClientDisconnected()) _exit(4);
            mcp->stopHTTP();
            _exit(0);
        },
        errors);
    ASSERT_TRUE(quarn::test::exitedCleanly(status)) << status;
    std::filesystem::path file = folder.path() / "config" / "mcp.json";
    // Readable and writable by the owner alone, because the file holds the token.
    EXPECT_EQ(quarn::test::modeOf(file), 0600u);
    JSON config = JSON::parse(quarn::test::readText(file));
    std::string token = *config.find("token")->stringPointer();
    std::string url = *config.find("url")->stringPointer();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string line = quarn::test::readText(errors);
    // Comparing the whole output also shows that neither the off mode nor the second HTTP start
    // printed anything.
    EXPECT_EQ(line, "MCP: Streamable HTTP on " + url + " (token in " + file.string() + ")\n");
    EXPECT_EQ(line.find(token), std::string::npos);
}
