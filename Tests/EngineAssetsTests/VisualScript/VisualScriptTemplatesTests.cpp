/*
 * Checks the built-in script templates in two passes. The first walks the whole enum and holds
 * each template to the same rules: it survives its file form, its ids and links are consistent,
 * and its name is read back exactly. The second pins down chosen graphs in detail, then runs the
 * validator over every template. No node types are registered here, so the lookups depend on what
 * the registry already holds. A deliberate change to a template's layout, link order or defaults
 * has to be repeated in the expectations.
 */
#include "EngineAssets/VisualScript/VisualScriptAsset.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptTemplates.h"
#include "EngineAssets/VisualScript/VisualScriptValidator.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace quarn;

TEST(VisualScriptTemplates, EveryTemplateIsWholeAndSurvivesItsFile) {
    std::vector<std::string> names;
    for (VisualScriptTemplate kind : EnumText<VisualScriptTemplate>::allCases) {
        const std::string name(EnumText<VisualScriptTemplate>::name(kind));
        names.push_back(name);
        const VisualScriptGraph graph = visualScriptTemplateGraph(kind);
        // Writing the graph out and reading it back must give an equal graph, so a field lost or
        // altered by the file form shows up here.
        EXPECT_EQ(VisualScriptGraph::fromFileData(graph.fileData()), graph) << name;
        EXPECT_TRUE(graph.functions.empty() && graph.comments.empty() && graph.actions.empty()) << name;
        std::set<std::string> ids;
        for (const VisualScriptNode& node : graph.nodes) {
            // insert() reports false in second for an id already in the set, so a duplicate fails
            // and is named. Links find their nodes by id, which is why ids must be unique.
            EXPECT_TRUE(ids.insert(node.id).second) << name << ": " << node.id;
            EXPECT_NE(VisualScriptNodes::definition(node.type), nullptr) << name << ": " << node.type;
        }
        for (const VisualScriptLink& link : graph.links) {
            // Fatal on purpose: the next two checks dereference both ends, so a link text that
            // doesn't parse has to stop the test first.
            ASSERT_TRUE(link.source() && link.target()) << name;
            // Only the node half of the link end is looked up here; a wrong pin name on an
            // existing node passes this check.
            EXPECT_NE(VisualScriptBody(graph).node(link.source()->node), nullptr) << name << ": " << link.from;
            EXPECT_NE(VisualScriptBody(graph).node(link.target()->node), nullptr) << name << ": " << link.to;
        }
        for (const VisualScriptVariable& variable : graph.variables) EXPECT_TRUE(variable.exposed) << name;
        // The added quotes turn the bare name into a JSON string, the form in which the enum is
        // decoded.
        EXPECT_EQ(AssetJSON::decodeFile<VisualScriptTemplate>("\"" + name + "\""), kind);
        std::string upper = name;
        // Raises the first letter, so "spinner" becomes "Spinner". The arithmetic needs a name
        // that starts with a lower-case ASCII letter, as all five do.
        upper[0] = char(upper[0] - 'a' + 'A');
        EXPECT_EQ(EnumText<VisualScriptTemplate>::fromName(upper), std::nullopt) << upper;
        EXPECT_THROW(AssetJSON::decodeFile<VisualScriptTemplate>("\"" + upper + "\""), DecodingError);
    }
    // Names were gathered in enum order, so this fixes both the set and its order; a new template
    // must be added here too.
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "spinner", "mover", "pickup", "timer"}));
}

// Both sides are parsed before comparison, so the whitespace of the written file doesn't matter,
// while the order of nodes and links in their arrays does.
TEST(VisualScriptTemplates, TheGraphsAreExactlyAsLaidOut) {
    // Whole files for two of them: positions, configs, literals and link order.
    EXPECT_EQ(JSONValue::parse(visualScriptTemplateGraph(VisualScriptTemplate::spinner).fileData()), JSONValue::parse(R"({
      "variables": [{"name": "speed", "type": "float", "default": 90, "tooltip": "Degrees per second"}],
      "nodes": [
        {"id": "update", "type": "event.update", "x": 0, "y": 0},
        {"id": "speed", "type": "var.get", "x": 0, "y": 140, "config": {"variable": "speed"}},
        {"id": "mul", "type": "math.multiply", "x": 220, "y": 100},
        {"id": "rotate", "type": "transform.rotate", "x": 440, "y": 0, "inputs": {"axis": [0, 1, 0]}}],
      "links": [{"from": "update.out", "to": "rotate.in"}, {"from": "update.dt", "to": "mul.a"},
                {"from": "speed.value", "to": "mul.b"}, {"from": "mul.result", "to": "rotate.degrees"}]})"));
    EXPECT_EQ(JSONValue::parse(visualScriptTemplateGraph(VisualScriptTemplate::timer).fileData()), JSONValue::parse(R"({
      "nodes": [
        {"id": "timer", "type": "event.timer", "x": 0, "y": 0, "config": {"interval": 1}},
        {"id": "time", "type": "time.elapsed", "x": 0, "y": 140},
        {"id": "fmt", "type": "string.format", "x": 200, "y": 120, "inputs": {"format": "Tick at {a} s"}},
        {"id": "log", "type": "debug.log", "x": 420, "y": 0}],
      "links": [{"from": "timer.out", "to": "log.in"}, {"from": "time.time", "to": "fmt.a"},
                {"from": "fmt.text", "to": "log.message"}]})"));
    // The empty template still has two event nodes; it is empty only in having no links and no
    // variables.
    const VisualScriptGraph empty = visualScriptTemplateGraph(VisualScriptTemplate::empty);
    EXPECT_EQ(empty.nodes, (std::vector<VisualScriptNode>{{"start", "event.start", 0, 0},
                                                          {"update", "event.update", 0, 160}}));
    EXPECT_TRUE(empty.links.empty() && empty.variables.empty());

    const VisualScriptGraph pickup = visualScriptTemplateGraph(VisualScriptTemplate::pickup);
    // Counts the links whose chosen end equals the given text. The member pointer selects the from
    // or the to side, so one lambda serves both directions.
    const auto count = [&](auto member, const char* end) {
        return std::count_if(pickup.links.begin(), pickup.links.end(),
                             [&](const VisualScriptLink& link) { return link.*member == end; });
    };
    // Two links run into the same input, and below two leave the same output, so the pickup graph
    // both joins and branches.
    EXPECT_EQ(count(&VisualScriptLink::to, "send.in"), 2);
    EXPECT_EQ(count(&VisualScriptLink::from, "sound.value"), 2);
    EXPECT_EQ(pickup.links.size(), 10u);
    // Indexes the seventh of the ten links, so inserting or reordering links before it breaks this
    // line even if the wiring is equivalent.
    EXPECT_EQ(pickup.links[6], (VisualScriptLink{"play.out", "send.in"}));
    EXPECT_EQ(pickup.node("play")->y, -80);
    EXPECT_EQ(pickup.node("send")->configString("name"), "pickup");
    EXPECT_EQ(pickup.variables, (std::vector<VisualScriptVariable>{{"sound", VisualScriptType::asset, JSONValue(""),
                                                                    true, "Played on pickup (an audio file or .sfx)"}}));

    const VisualScriptGraph mover = visualScriptTemplateGraph(VisualScriptTemplate::mover);
    // Stops the test on a wrong count, since index 8 below is valid only when there are nine
    // nodes.
    ASSERT_EQ(mover.nodes.size(), 9u);
    EXPECT_EQ(mover.nodes[8], (VisualScriptNode{"move", "transform.translate", 1060, 0}));
    EXPECT_EQ(mover.links.front(), (VisualScriptLink{"update.out", "move.in"}));
    EXPECT_EQ(mover.links.back(), (VisualScriptLink{"dt.result", "move.offset"}));
    EXPECT_EQ(mover.variables[0].defaultValue, JSONValue(4));
    // No link may feed this input, so the mover's dir node gets its y from something other than a
    // wire.
    EXPECT_TRUE(std::none_of(mover.links.begin(), mover.links.end(),
                             [](const VisualScriptLink& link) { return link.to == "dir.y"; }));

    // Wired from the built-in libraries: nothing but info for the validator.
    for (VisualScriptTemplate kind : EnumText<VisualScriptTemplate>::allCases)
        for (const VisualScriptIssue& issue : VisualScriptValidator::validate(visualScriptTemplateGraph(kind)))
            EXPECT_EQ(issue.severity, VisualScriptIssue::Severity::info)
                << EnumText<VisualScriptTemplate>::name(kind) << ": " << issue.description();
}
