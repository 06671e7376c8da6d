/*
 * Exercises a DialogueRunner from the outside: each test builds a small dialogue in memory or
 * loads the shop fixture, starts a runner on it and checks what stands there. Control passes
 * silently through condition, set and event nodes and rests at a line or a choice, until advance()
 * or choose() moves it on. The tests read the outcome from the current state, the variables, the
 * listeners' calls and above all the history, which holds lines, variable changes, choices,
 * events, warnings and the end in the order they happened. start() clears that history, so counts
 * taken from it cover one run.
 */
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace quarn;

namespace dialogue_runner_test {

using Entry = DialogueHistoryEntry;

// Expected texts, prices and node ids in the tests that call this come from the fixture file, so a
// change there must be matched here.
DialogueAsset shop() {
    return DialogueAsset::fromFileData(
        test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "Dialogue" / "shop.dialogue"));
}

// Leaves `type` at its default, which the runner treats as a line. An empty `next` makes it the
// last line: advance() from it finishes the dialogue.
DialogueNode line(std::string id, std::string text, std::string next = {}) {
    DialogueNode node;
    node.id = std::move(id);
    node.text = std::move(text);
    node.next = std::move(next);
    return node;
}

// The base for the other node builders; it fills in only what the node types share, and callers
// add the fields of their own type.
DialogueNode ofType(DialogueNodeType type, std::string id, std::string next = {}) {
    DialogueNode node;
    node.id = std::move(id);
    node.type = type;
    node.next = std::move(next);
    return node;
}

// The changes are applied in the order given, and an empty list is allowed: the node then only
// leads on to `next`.
DialogueNode setNode(std::string id, std::vector<DialogueChange> changes, std::string next = {}) {
    DialogueNode node = ofType(DialogueNodeType::set, std::move(id), std::move(next));
    node.changes = std::move(changes);
    return node;
}

DialogueNode eventNode(std::string id, std::string event, std::string next = {}) {
    DialogueNode node = ofType(DialogueNodeType::event, std::move(id), std::move(next));
    node.event = std::move(event);
    return node;
}

DialogueAsset withNodes(std::vector<DialogueNode> nodes) {
    DialogueAsset d;
    d.nodes = std::move(nodes);
    return d;
}

/// `count` set nodes in a chain, then a line.
DialogueAsset setChain(int count) {
    // A count of 3 gives s0, s1, s2, end and leaves n at 3. A count of 0 gives the line alone. No
    // start is set, so the runner begins at the first node pushed.
    DialogueAsset d;
    for (int i = 0; i < count; ++i)
        d.nodes.push_back(setNode("s" + std::to_string(i), {DialogueChange{.variable = "n", .op = DialogueChange::Operation::add,
                                                                           .value = JSONValue(1)}},
                                  i + 1 < count ? "s" + std::to_string(i + 1) : "end"));
    d.nodes.push_back(line("end", "made it"));
    return d;
}

// Reads the history, so it sees only warnings since the last start() that the history limit has
// not yet dropped.
std::vector<std::string> warnings(const DialogueRunner& runner) {
    std::vector<std::string> found;
    for (const Entry& entry : runner.history())
        if (const auto* w = std::get_if<Entry::Warning>(&entry.value)) found.push_back(w->text);
    return found;
}

// Counts recordings, not distinct nodes: a line that is entered twice counts twice, which the
// replace() test relies on.
std::size_t linesRecorded(const DialogueRunner& runner) {
    return std::size_t(std::count_if(runner.history().begin(), runner.history().end(), [](const Entry& e) {
        return std::holds_alternative<DialogueLine>(e.value);
    }));
}


// Walks one whole conversation and then compares its complete history, so an entry that is extra,
// absent or out of order fails the test even if the single checks on the way pass.
TEST(DialogueRunner, WalksLinesConditionsSetsChoicesAndEvents) {
    const DialogueAsset asset = shop();
    // The map adds starting values to the declared ones: gold keeps its declared 10, and extra
    // exists although this test sets it nowhere else.
    auto runner = std::make_shared<DialogueRunner>(asset, std::map<std::string, DialogueValue>{{"extra", 1}});
    EXPECT_TRUE(runner->isIdle());
    EXPECT_EQ(runner->variables().at("gold"), DialogueValue(10));
    EXPECT_EQ(runner->variables().at("extra"), DialogueValue(1));

    std::vector<DialogueEvent> events;
    int states = 0;
    runner->onEvent([&](const DialogueEvent& e) { events.push_back(e); });
    runner->onStateChange([&](const DialogueRunner::State&) { ++states; });

    runner->start();
    ASSERT_TRUE(runner->line());
    // Copied because advance() replaces the current line, while this one is needed again for the
    // expected history.
    const DialogueLine hello = *runner->line();
    EXPECT_EQ(hello.text, "Welcome, traveller. You have 10 gold.");
    EXPECT_EQ(hello.speakerID, "keeper");
    ASSERT_TRUE(hello.speaker);
    EXPECT_EQ(hello.speaker->name, "Keeper");
    EXPECT_TRUE(hello.hasNext);
    EXPECT_EQ(runner->currentNode(), "hello");

    // met is false: "first" sets it (no value is true) and appends to the title.
    runner->advance();
    const DialogueChoices* ask = runner->choices();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->prompt, "What will it be?");
    // The sword is too dear and the broken condition hides its option; the
    // indices count offered options only.
    ASSERT_EQ(ask->options.size(), 2u);
    // The first number is the one choose() takes; 0 picks the apple below.
    EXPECT_EQ(ask->options[0], (DialogueOption{0, 1, "An apple", "shop.apple", "buy"}));
    EXPECT_EQ(ask->options[1], (DialogueOption{1, 3, "Nothing", "", "bye"}));

    // Out of range changes nothing and records nothing.
    const std::size_t before = runner->history().size();
    // These are the nearest values outside the two valid indices, 0 and 1.
    for (int64_t bad : {int64_t(-1), int64_t(2)}) EXPECT_FALSE(runner->choose(bad)) << bad;
    EXPECT_EQ(runner->history().size(), before);
    runner->advance();  // not a line: nothing
    EXPECT_TRUE(runner->choices());

    // One call goes all the way to the next line: it takes 5 from the 10 gold, sends the event and
    // stops at the farewell.
    EXPECT_TRUE(runner->choose(0));
    ASSERT_TRUE(runner->line());
    EXPECT_EQ(runner->line()->text, "Farewell.");
    EXPECT_FALSE(runner->line()->hasNext);
    // Each typed getter returns an optional, and a name that was never set gives nullopt instead
    // of a default value.
    EXPECT_EQ(runner->number("gold"), 5);
    EXPECT_EQ(runner->text("title"), "traveller!");
    EXPECT_EQ(runner->bool_("met"), true);
    EXPECT_EQ(runner->variable("missing"), std::nullopt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], DialogueEvent("sold", {{"item", JSONValue("apple")}}, "paid"));

    runner->advance();
    EXPECT_TRUE(runner->isFinished());
    EXPECT_FALSE(runner->isActive());
    EXPECT_EQ(runner->currentNode(), std::nullopt);
    // The choice is recorded before the changes it leads to. The broken option condition leaves no
    // Warning here; it only hides its option.
    const std::deque<Entry> expected{
        Entry{hello},
        Entry{Entry::Variable{"met", true}},
        Entry{Entry::Variable{"title", "traveller!"}},
        Entry{Entry::Chose{"ask", "An apple"}},
        Entry{Entry::Variable{"gold", 5}},
        Entry{events[0]},
        Entry{DialogueLine{"bye", "keeper", asset.speaker("keeper"), "Farewell.", "", false}},
        Entry{Entry::Ended{}},
    };
    EXPECT_EQ(runner->history(), expected);
    EXPECT_EQ(states, 4);  // line, choices, line, finished

    // Starting again clears the history but keeps the variables: met now holds.
    runner->start("");
    runner->advance();
    ASSERT_TRUE(runner->line());
    EXPECT_EQ(runner->line()->text, "Back again?");
    // The greeting and this line. A count of 4 would mean that the two lines of the first run had
    // outlived the restart.
    EXPECT_EQ(linesRecorded(*runner), 2u);
}

// A step is counted for each node entered, the final line included, so a chain of N set nodes
// needs a bound of at least N + 1.
TEST(DialogueRunner, TheStepBoundEndsLongWalksWithItsWarning) {
    const std::string bound1000 = "stopped after 1000 steps without a line or choice (a loop?)";
    struct Case {
        int chain;
        int64_t bound;
        bool reachesLine;
        std::string warning;
    };
    // With 3 set nodes the line is the fourth step, so a bound of 4 reaches it and 3 does not. A
    // bound of 0 stops before even a lone line, and -5 acts and reads as 0.
    for (const Case& c : std::vector<Case>{{999, 1000, true, ""},
                                           {1000, 1000, false, bound1000},
                                           {3, 4, true, ""},
                                           {3, 3, false, "stopped after 3 steps without a line or choice (a loop?)"},
                                           {0, 0, false, "stopped after 0 steps without a line or choice (a loop?)"},
                                           {0, -5, false, "stopped after 0 steps without a line or choice (a loop?)"}}) {
        DialogueRunner runner(setChain(c.chain));
        runner.maxStepsWithoutStopping = c.bound;
        runner.start();
        EXPECT_EQ(runner.line() != nullptr, c.reachesLine) << c.chain << " / " << c.bound;
        if (c.reachesLine) {
            // Each set node adds 1 to n, so n equal to the chain length shows that no node was
            // left out or run twice.
            EXPECT_EQ(runner.number("n"), c.chain == 0 ? std::nullopt : std::optional<double>(c.chain));
        } else {
            EXPECT_TRUE(runner.isFinished());
            // The warning is recorded after the changes of the walk and just before Ended, so
            // dropping old entries from a long history does not lose it.
            EXPECT_EQ(warnings(runner), std::vector<std::string>{c.warning});
            EXPECT_TRUE(std::holds_alternative<Entry::Ended>(runner.history().back().value));
        }
    }

    // A loop of two set nodes is stopped too.
    DialogueRunner loop(withNodes({setNode("a", {}, "b"), setNode("b", {}, "a")}));
    // maxStepsWithoutStopping is left alone here, so the 1000 in the expected warning is also a
    // check of the default.
    loop.start();
    EXPECT_EQ(warnings(loop), std::vector<std::string>{bound1000});
}

TEST(DialogueRunner, BadConditionsMissingNodesAndEmptyTargetsEndInOrder) {
    // The node gets no condition text. That counts as false rather than as an end: the runner
    // warns, naming the node, and goes on to `elseNext`.
    DialogueNode empty = ofType(DialogueNodeType::condition, "gate", "yes");
    empty.elseNext = "no";
    DialogueRunner runner(withNodes({empty, line("yes", "Yes"), line("no", "No")}));
    runner.start();
    ASSERT_TRUE(runner.line());
    EXPECT_EQ(runner.line()->text, "No");
    ASSERT_EQ(warnings(runner).size(), 1u);
    EXPECT_TRUE(warnings(runner)[0].starts_with("node 'gate': ")) << warnings(runner)[0];
    EXPECT_TRUE(warnings(runner)[0].ends_with("the expression is empty")) << warnings(runner)[0];

    // `at` is the node id passed to start(), with nullopt meaning the asset's own start.
    // `warnings` is the complete list expected, so an empty one demands silence.
    struct Case {
        DialogueAsset asset;
        std::optional<std::string> at;
        std::vector<std::string> warnings;
    };
    DialogueAsset badStart = withNodes({line("a", "A")});
    badStart.start = "gone";
    // One option is hidden by a plain false and the other by an expression that cannot be parsed,
    // so neither way of failing offers an option.
    DialogueNode hidden = ofType(DialogueNodeType::choice, "ask", "after");
    hidden.choices = {DialogueChoice{.text = "x", .next = "a", .condition = "false"},
                      DialogueChoice{.text = "y", .next = "a", .condition = "1 >"}};
    DialogueNode hiddenNoNext = hidden;
    hiddenNoNext.next = "";
    // Missing nodes end the dialogue with a warning, whether named by the asset, the caller or a
    // `next`; there is no fallback to the first node. An empty `next` is an ordinary end and gives
    // none. The end node ignores its `next`, or the last case would stop at line a.
    for (const Case& c : std::vector<Case>{
             {DialogueAsset(), std::nullopt, {"the dialogue has no nodes"}},
             {badStart, std::nullopt, {"there is no node 'gone'"}},
             {withNodes({line("a", "A")}), std::string("nowhere"), {"there is no node 'nowhere'"}},
             {withNodes({setNode("s", {}, "lost")}), std::nullopt, {"there is no node 'lost'"}},
             {withNodes({hiddenNoNext}), std::nullopt, {}},
             {withNodes({ofType(DialogueNodeType::end, "e", "a"), line("a", "A")}), std::nullopt, {}},
         }) {
        DialogueRunner r(c.asset);
        r.start(c.at);
        EXPECT_TRUE(r.isFinished());
        EXPECT_EQ(warnings(r), c.warnings);
        EXPECT_TRUE(std::holds_alternative<Entry::Ended>(r.history().back().value));
    }

    // Every option hidden: the choice node goes on at its next.
    DialogueRunner goesOn(withNodes({hidden, line("after", "After"), line("a", "A")}));
    // The unparsable option condition gives no warning, unlike the condition node's empty
    // expression above.
    goesOn.start();
    ASSERT_TRUE(goesOn.line());
    EXPECT_EQ(goesOn.line()->text, "After");
    EXPECT_TRUE(warnings(goesOn).empty());
}

TEST(DialogueRunner, ChangesFollowTheOperandAndCurrentValueRules) {
    using Op = DialogueChange::Operation;
    // count and flag have no default and so begin at 0 and false, which the cases below show:
    // count + 4 gives 4, and toggling flag gives true. The name loose is left undeclared, so
    // nothing converts its values.
    DialogueAsset d;
    d.variables = {DialogueVariable{"count", DialogueVariableType::number, std::nullopt},
                   DialogueVariable{"label", DialogueVariableType::text, JSONValue("a")},
                   DialogueVariable{"flag", DialogueVariableType::bool_, std::nullopt}};
    struct Case {
        DialogueChange change;
        std::string variable;
        std::optional<DialogueValue> result;
    };
    // Add joins when the current value is text, so "a" and 2 make "a2". An unset variable counts
    // as 0 in arithmetic, and the text "3" is read as a number: 0 - 3 is -3. Toggle ignores its
    // operand. A plain set with no value, or with an array, stores true.
    for (const Case& c : std::vector<Case>{
             {{.variable = "label", .op = Op::add, .value = JSONValue(2)}, "label", DialogueValue("a2")},
             {{.variable = "loose", .op = Op::add, .value = JSONValue(2.5)}, "loose", DialogueValue(2.5)},
             {{.variable = "loose", .op = Op::subtract, .value = JSONValue("3")}, "loose", DialogueValue(-3)},
             {{.variable = "loose", .op = Op::toggle}, "loose", DialogueValue(true)},
             {{.variable = "flag", .op = Op::toggle, .value = JSONValue(false)}, "flag", DialogueValue(true)},
             {{.variable = "loose"}, "loose", DialogueValue(true)},
             {{.variable = "loose", .value = JSONValue(JSONArray{})}, "loose", DialogueValue(true)},
             {{.variable = "loose", .value = JSONValue("hi")}, "loose", DialogueValue("hi")},
             // The declared type converts what it is given.
             {{.variable = "count", .value = JSONValue("12")}, "count", DialogueValue(12)},
             {{.variable = "count", .op = Op::add, .expression = "count + 4"}, "count", DialogueValue(4)},
             {{.variable = "flag", .value = JSONValue(1)}, "flag", DialogueValue(true)},
             // A failed conversion keeps the value as given.
             {{.variable = "count", .value = JSONValue("many")}, "count", DialogueValue("many")},
         }) {
        // Every case gets its own asset and runner, so each starts from the declared values and
        // not from the previous case's result.
        DialogueAsset declaring = d;
        declaring.nodes = {setNode("s", {c.change}, "end"), line("end", "")};
        DialogueRunner r(declaring);
        r.start();
        EXPECT_EQ(r.variable(c.variable), c.result) << c.change.summary();
    }

    // A broken expression leaves its change out and the node's others apply.
    DialogueRunner r(withNodes({setNode("s",
                                        {DialogueChange{.variable = "x", .expression = "1 +"},
                                         DialogueChange{.variable = "y", .value = JSONValue(3)}},
                                        "end"),
                                line("end", "")}));
    r.start();
    // The change that failed does not create its variable, not even with an empty value.
    EXPECT_EQ(r.variable("x"), std::nullopt);
    EXPECT_EQ(r.variable("y"), DialogueValue(3));
    ASSERT_EQ(warnings(r).size(), 1u);
    EXPECT_TRUE(warnings(r)[0].starts_with("node 's': ")) << warnings(r)[0];
}

// A change is recorded and told only if the value, after conversion to the declared type, differs
// from the one held.
TEST(DialogueRunner, SetVariableRecordsAndTellsOnlyRealChanges) {
    DialogueAsset d;
    d.variables = {DialogueVariable{"gold", DialogueVariableType::number, JSONValue(3)}};
    DialogueRunner runner(d);
    std::vector<std::pair<std::string, DialogueValue>> heard;
    runner.onVariableChange([&](const std::string& n, const DialogueValue& v) { heard.emplace_back(n, v); });

    runner.setVariable("gold", DialogueValue("3"));   // converts to 3: unchanged
    runner.setVariable("gold", DialogueValue(-0.0));   // a different number
    runner.setVariable("gold", DialogueValue(0.0));   // 0 equals -0
    runner.setVariable("nan", DialogueValue(std::nan("")));
    runner.setVariable("nan", DialogueValue(std::nan("")));  // NaN never equals itself
    // The three are gold becoming -0 and both NaN settings. NaN is unequal even to itself, so
    // repeating it counts as a change each time.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].first, "gold");
    EXPECT_EQ(runner.history().size(), 3u);

    // In name order, each through setVariable.
    heard.clear();
    runner.setVariables({{"b", 2}, {"a", 1}, {"gold", 0}});
    // gold is not heard because it still holds -0, which equals the 0 given. The order is a, b
    // although the call lists b first.
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, DialogueValue>>{{"a", 1}, {"b", 2}}));

    // Silent, and undeclared names go.
    heard.clear();
    const std::size_t recorded = runner.history().size();
    runner.resetVariables();
    // a, b and nan were never declared, so they vanish, while gold returns to its default of 3.
    EXPECT_EQ(runner.variables(), (std::map<std::string, DialogueValue>{{"gold", 3}}));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(runner.history().size(), recorded);
}

// The runner finds its place in the new asset by the id of the node shown; what happens next
// depends on whether that node is still there and has changed.
TEST(DialogueRunner, ReplaceReentersTheShownNodeOrEnds) {
    DialogueAsset first = withNodes({line("a", "Old", "b"), line("b", "B")});
    DialogueRunner runner(first);
    runner.start();
    // Registered after start(), so the count covers only what replace() itself causes.
    int states = 0;
    runner.onStateChange([&](const DialogueRunner::State&) { ++states; });

    // An equal asset does not enter the node again: no listener is called and no second line is
    // recorded.
    runner.replace(first);
    EXPECT_EQ(states, 0);
    EXPECT_EQ(linesRecorded(runner), 1u);

    DialogueAsset changed = first;
    // The text uses a variable that the same replacement declares, so the new default must be in
    // place before the line is filled in; otherwise {extra} would stay as written.
    changed.nodes[0].text = "New {extra}";
    changed.variables = {DialogueVariable{"extra", DialogueVariableType::text, JSONValue("x")}};
    runner.replace(changed);
    ASSERT_TRUE(runner.line());
    EXPECT_EQ(runner.line()->text, "New x");
    EXPECT_EQ(linesRecorded(runner), 2u);
    EXPECT_EQ(runner.variable("extra"), DialogueValue("x"));

    // Values held stay as they are.
    runner.setVariable("extra", DialogueValue("held"));
    DialogueAsset redeclared = changed;
    redeclared.variables[0].defaultValue = JSONValue("y");
    // The new default "y" applies only to a runner that does not yet hold the variable, so
    // progress survives an edit of the asset.
    runner.replace(redeclared);
    EXPECT_EQ(runner.variable("extra"), DialogueValue("held"));

    DialogueAsset deleted = withNodes({line("b", "B")});
    // The runner still shows node a, which this asset lacks. It finishes without a warning,
    // whereas walking to an absent node gives one.
    runner.replace(deleted);
    EXPECT_TRUE(runner.isFinished());
    EXPECT_TRUE(warnings(runner).empty());
    EXPECT_EQ(runner.dialogue(), deleted);

    // While nothing shows, only the asset changes.
    runner.replace(first);
    EXPECT_TRUE(runner.isFinished());
    EXPECT_EQ(runner.dialogue(), first);
}

TEST(DialogueRunner, StopAndListenersDuringDispatch) {
    DialogueRunner runner(withNodes({eventNode("e", "ping", "a"), line("a", "A")}));
    runner.start();
    ASSERT_TRUE(runner.line());
    // Stopping differs from finishing: the runner becomes idle and no Ended entry is written.
    runner.stop();
    EXPECT_TRUE(runner.isIdle());
    EXPECT_EQ(runner.currentNode(), std::nullopt);
    EXPECT_FALSE(std::holds_alternative<Entry::Ended>(runner.history().back().value));

    // A listener that stops the runner wins over the event node's next.
    int late = 0;
    // start() sends the event before it moves on, so the stop happens in the middle of the walk.
    // The runner has to notice this after the dispatch, or it would go on to line a.
    const DialogueListener stopper = runner.onEvent([&](const DialogueEvent&) {
        runner.stop();
        runner.onEvent([&](const DialogueEvent&) { ++late; });
    });
    EXPECT_EQ(stopper.id, 1);
    runner.start();
    EXPECT_TRUE(runner.isIdle());
    EXPECT_EQ(late, 0);  // added during the dispatch

    // One counter for all three kinds; removal by id from every map.
    const DialogueListener state = runner.onStateChange([](const DialogueRunner::State&) {});
    const DialogueListener variable = runner.onVariableChange([](const std::string&, const DialogueValue&) {});
    // Ids begin at 1 and 2 went to the listener added during the dispatch, so the next two are 3
    // and 4.
    EXPECT_EQ(state.id, 3);
    EXPECT_EQ(variable.id, 4);
    runner.removeListener(stopper);
    // An id that no listener has is ignored.
    runner.removeListener(DialogueListener{99});
    runner.start();
    EXPECT_TRUE(runner.line());
    // With the stopper gone the walk reaches the line, and the listener added in the earlier
    // dispatch hears its first event.
    EXPECT_EQ(late, 1);

    // A listener that removes itself while running is fine.
    DialogueListener self{};
    int calls = 0;
    // The lambda holds `self` by reference, because the id is known only when onStateChange()
    // returns. It is assigned before the first state change can call the lambda.
    self = runner.onStateChange([&](const DialogueRunner::State&) {
        ++calls;
        runner.removeListener(self);
    });
    runner.stop();
    runner.start();
    // stop() makes the one call, which removes the listener, so start() no longer reaches it.
    EXPECT_EQ(calls, 1);
}

TEST(DialogueRunner, HistoryKeepsTheLatestEntriesUpToItsLimit) {
    // Variables can be set and recorded on a runner that has no nodes and was never started.
    DialogueRunner runner(DialogueAsset{});
    runner.historyLimit = 2;
    for (int i = 1; i <= 5; ++i) runner.setVariable("v", DialogueValue(i));
    // Five recordings under a limit of 2 leave the values 4 and 5: the oldest entries go first.
    EXPECT_EQ(runner.history(), (std::deque<Entry>{Entry{Entry::Variable{"v", 4}}, Entry{Entry::Variable{"v", 5}}}));
    // Lowering the limit trims at the next recording only.
    runner.historyLimit = 1;
    EXPECT_EQ(runner.history().size(), 2u);
    runner.setVariable("v", DialogueValue(6));
    EXPECT_EQ(runner.history(), (std::deque<Entry>{Entry{Entry::Variable{"v", 6}}}));
    // A limit of 0 keeps nothing: the next recording drops the entry for 6 and its own as well.
    runner.historyLimit = 0;
    runner.setVariable("v", DialogueValue(7));
    EXPECT_TRUE(runner.history().empty());
}

TEST(DialogueRunner, LocalizationByKeyThenPlaceholders) {
    DialogueRunner runner(shop());
    // The table is looked up by the text's key, and placeholders are filled afterwards, so a
    // translation can hold its own: "Salut {title}" becomes "Salut traveller".
    runner.useLocalization({{"shop.hello", "Salut {title}"}, {"shop.apple", "Une pomme"}});
    runner.start();
    EXPECT_EQ(runner.line()->text, "Salut traveller");
    runner.advance();
    EXPECT_EQ(runner.choices()->options[0].text, "Une pomme");
    // An empty key skips the table. A placeholder with no variable behind it stays as written,
    // braces included.
    EXPECT_EQ(runner.localized("{gold} and {nobody}", ""), "10 and {nobody}");
    // No key, or no answer, keeps the source.
    runner.localize = [](const std::string&, const std::string&) { return std::nullopt; };
    // The table above had an answer for this key, but the function now assigned to `localize`
    // takes its place and gives none. The source text is still filled in.
    EXPECT_EQ(runner.localized("Plain {gold}", "shop.hello"), "Plain 10");
}

// A state listener that always advances: each advance waits for the state
// change that called it to reach every listener, so a long dialogue walks
// line by line instead of a call nested per line, and every listener sees
// every state in order.
TEST(DialogueRunner, ListenersThatAdvanceDoNotNest) {
    // Large enough that one nested call for each line would be likely to exhaust the stack.
    constexpr int count = 100000;
    DialogueAsset asset;
    for (int i = 0; i < count; ++i)
        asset.nodes.push_back(line("l" + std::to_string(i), "line", i + 1 < count ? "l" + std::to_string(i + 1) : ""));
    DialogueRunner runner(asset);
    std::vector<std::string> seenFirst, seenSecond;
    // Asks to advance before the second listener has heard of this line. If that took effect at
    // once, the second would get the lines late or out of order.
    runner.onStateChange([&](const DialogueRunner::State& state) {
        if (const auto* shown = std::get_if<DialogueLine>(&state)) seenFirst.push_back(shown->node);
        runner.advance();
    });
    runner.onStateChange([&](const DialogueRunner::State& state) {
        if (const auto* shown = std::get_if<DialogueLine>(&state)) seenSecond.push_back(shown->node);
        runner.advance();  // asked twice for one line: it goes on once
    });
    runner.start();
    // The whole dialogue has run inside the single start() call, since each waiting advance is
    // carried out before it returns.
    EXPECT_TRUE(runner.isFinished());
    ASSERT_EQ(seenFirst.size(), std::size_t(count));
    EXPECT_EQ(seenFirst, seenSecond);
    EXPECT_EQ(seenFirst[1], "l1");
    EXPECT_EQ(seenFirst.back(), "l" + std::to_string(count - 1));
    // The lines far outnumber the limit, so the history is exactly full.
    EXPECT_EQ(runner.history().size(), std::size_t(runner.historyLimit));

    // A listener that advances and then stops: the stop comes first, so the
    // waiting advance finds no line.
    DialogueRunner stopping(withNodes({line("a", "A", "b"), line("b", "B")}));
    stopping.onStateChange([&](const DialogueRunner::State& state) {
        // stop() is itself a state change and calls this listener again, so anything but a line
        // must return here.
        if (!std::holds_alternative<DialogueLine>(state)) return;
        stopping.advance();
        stopping.stop();
    });
    stopping.start();
    EXPECT_TRUE(stopping.isIdle());
    // Only A was recorded; had the waiting advance come before the stop, B would be there too.
    EXPECT_EQ(linesRecorded(stopping), 1u);
}


// The state revision is what lets a watcher skip an unchanged conversation:
// it moves with every change a listener hears, stays while nothing changes,
// and no two runners share one past the fresh state.
TEST(DialogueRunner, TheStateRevisionMovesWithEveryChangeAndIsNeverShared) {
    const DialogueAsset asset = withNodes({line("a", "A", "b"), line("b", "B")});
    DialogueRunner runner(asset), other(asset);
    EXPECT_EQ(runner.stateRevision(), 0u) << "a fresh runner is idle at revision 0";
    std::vector<uint64_t> heard;
    runner.onStateChange([&](const DialogueRunner::State&) { heard.push_back(runner.stateRevision()); });
    // Begins with 0 so that returning to the fresh revision fails as a repeat, just like any other
    // revision already seen.
    std::set<uint64_t> seen{0};
    // The steps lead to line a, line b, finished, line a again and idle. Showing line a a second
    // time still needs a new revision, because the revision marks the change and not the content.
    for (auto change : std::vector<std::function<void()>>{[&] { runner.start(); }, [&] { runner.advance(); },
                                                          [&] { runner.advance(); }, [&] { runner.start(); },
                                                          [&] { runner.stop(); }}) {
        const uint64_t before = runner.stateRevision();
        change();
        EXPECT_NE(runner.stateRevision(), before);
        EXPECT_TRUE(seen.insert(runner.stateRevision()).second);
        // `other` is restarted in each round and its revision goes into the same set, so a counter
        // kept separately in each runner would collide with a value already seen.
        other.start();
        EXPECT_TRUE(seen.insert(other.stateRevision()).second) << "another runner's revision is its own";
    }
    // One call for each of the five steps; starting `other` does not reach this runner's listener.
    EXPECT_EQ(heard.size(), 5u);
    const uint64_t still = runner.stateRevision();
    runner.advance();
    EXPECT_EQ(runner.stateRevision(), still) << "advancing an idle runner changes nothing";
}

} // namespace dialogue_runner_test
