/*
 * Pins the behavior tree model: the table of node kinds and their parameters, the way a node reads
 * its parameters, the lookups and walks over a tree, and the file form. File tests decode text
 * with fromFileData() and often write it back with fileData(), since what was read must be
 * writable and read the same again. Lookups and walks have to cope with trees that are not valid,
 * such as ones with duplicate ids, cycles or children that do not exist.
 */
#include "EngineAssets/BehaviorTree/BehaviorTree.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace quarn;

namespace {

BehaviorTree behaviorFile(std::string_view text) { return BehaviorTree::fromFileData(text); }

// A file that cannot be opened gives an empty string instead of an error, so callers have to check
// for that.
std::string behaviorFixture(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/BehaviorTrees/" + name);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

TEST(BehaviorNodeKind, TwentyKindsInFourCategoriesWithTheirParameters) {
    const auto& kinds = EnumText<BehaviorNodeKind>::allCases;
    ASSERT_EQ(kinds.size(), 20u);
    std::string names;
    for (BehaviorNodeKind kind : kinds) {
        names += std::string(name(kind)) + " ";
        EXPECT_EQ(EnumText<BehaviorNodeKind>::fromName(name(kind)), kind);
        EXPECT_FALSE(doc(kind).empty());
        // Leaves are exactly the kinds from canSeeTarget onward, so the order of the enum carries
        // meaning. A new kind that takes children has to stand before canSeeTarget for this to
        // hold.
        EXPECT_EQ(isLeaf(kind), kind >= BehaviorNodeKind::canSeeTarget);
    }
    // The joined names fix both spelling and order, and files store kinds by these names.
    EXPECT_EQ(names, "sequence selector parallel invert repeat cooldown succeed canSeeTarget withinRange "
                     "healthBelow checkBlackboard moveTo patrol chase flee attack wait playAnimation "
                     "setBlackboard custom ");
    EXPECT_EQ(EnumText<BehaviorNodeKind>::fromName("Sequence"), std::nullopt);
    EXPECT_EQ(category(BehaviorNodeKind::cooldown), BehaviorNodeCategory::decorator);
    EXPECT_EQ(category(BehaviorNodeKind::checkBlackboard), BehaviorNodeCategory::condition);
    EXPECT_EQ(category(BehaviorNodeKind::custom), BehaviorNodeCategory::action);
    EXPECT_TRUE(params(BehaviorNodeKind::invert).empty());
    EXPECT_TRUE(params(BehaviorNodeKind::succeed).empty());

    std::size_t total = 0;
    for (BehaviorNodeKind kind : kinds) total += params(kind).size();
    // The total changes whenever a parameter is added or dropped, even in a kind the checks below
    // do not look at.
    EXPECT_EQ(total, 51u);
    // Numbers default to doubles, the position to integers, the values to null.
    const BehaviorParamSpec* range = param(BehaviorNodeKind::canSeeTarget, "range");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->type, BehaviorParamType::number);
    EXPECT_TRUE(range->defaultValue.isDouble());
    EXPECT_EQ(param(BehaviorNodeKind::moveTo, "position")->defaultValue, (JSONArray{0, 0, 0}));
    // Checked apart from the equality above, which would not necessarily tell 0 from 0.0.
    EXPECT_TRUE(param(BehaviorNodeKind::moveTo, "position")->defaultValue.asArray()->front().isInt());
    EXPECT_TRUE(param(BehaviorNodeKind::checkBlackboard, "value")->defaultValue.isNull());
    EXPECT_EQ(param(BehaviorNodeKind::checkBlackboard, "op")->options,
              (std::vector<std::string>{"==", "!=", "<", "<=", ">", ">=", "set", "unset"}));
    EXPECT_EQ(param(BehaviorNodeKind::chase, "target")->doc,
              "Blackboard key holding the target (an entity name, entity or vector); \"target\" falls back to the "
              "runner's target entity");
    // A parameter the kind does not have gives a null pointer, so the result must be tested before
    // use.
    EXPECT_EQ(param(BehaviorNodeKind::wait, "speed"), nullptr);
    // The enumerator has an underscore because bool is a keyword; the text form has none.
    EXPECT_EQ(EnumText<BehaviorParamType>::name(BehaviorParamType::bool_), "bool");
    EXPECT_EQ(EnumText<BehaviorNodeCategory>::fromName("action"), BehaviorNodeCategory::action);
    // In JSON they are their names, and no other text reads.
    EXPECT_EQ(AssetJSON::decode<BehaviorNodeKind>(JSONValue("playAnimation")), BehaviorNodeKind::playAnimation);
    EXPECT_EQ(AssetJSON::value(BehaviorParamType::points), JSONValue("points"));
    EXPECT_THROW(AssetJSON::decode<BehaviorNodeKind>(JSONValue("Wait")), DecodingError);
    EXPECT_THROW(AssetJSON::decode<BehaviorNodeCategory>(JSONValue(1)), DecodingError);
}

TEST(BehaviorNode, ParametersFallBackToTheKindsDefaults) {
    BehaviorNode sequence("s", BehaviorNodeKind::sequence);
    BehaviorNode selector("t", BehaviorNodeKind::selector);
    // Both kinds have a parameter called memory but with opposite defaults, so the fallback must
    // go by the node's kind.
    EXPECT_TRUE(sequence.boolean("memory"));
    EXPECT_FALSE(selector.boolean("memory"));
    // An unknown type has no parameter table, so there is no default to fall back to: the value is
    // null and the number 0.
    BehaviorNode foo("f", "foo", "", {}, {});
    EXPECT_TRUE(foo.value("memory").isNull());
    EXPECT_EQ(foo.number("range"), 0);

    // Texts holding a number are read as one, while values that are present but unreadable give 0
    // or an empty string: "fast" and true are no numbers, and true is no text either.
    BehaviorNode move("m", BehaviorNodeKind::moveTo, "", {},
                      {{"speed", " 2.5 "}, {"arriveDistance", "fast"}, {"key", true}, {"relative", 2}});
    EXPECT_EQ(move.number("speed"), 2.5);
    EXPECT_EQ(move.number("arriveDistance"), 0);
    EXPECT_EQ(move.number("key"), 0);
    EXPECT_EQ(move.string("key"), "");
    EXPECT_TRUE(move.boolean("relative"));
    // The reader called decides how a value is taken, not the declared type: "Yes" in the numeric
    // range still reads as true. The double 1.0 is no boolean and gives false.
    BehaviorNode look("l", BehaviorNodeKind::canSeeTarget, "", {}, {{"lineOfSight", 1.0}, {"range", "Yes"}});
    EXPECT_FALSE(look.boolean("lineOfSight"));
    EXPECT_TRUE(look.boolean("range"));
    EXPECT_EQ(look.string("target"), "target");

    // The title is the name, or else the id, or else the type, and is empty when all three are.
    EXPECT_EQ(BehaviorNode("", "", "", {}, {}).title(), "");
    EXPECT_EQ(BehaviorNode("", "wait").title(), "wait");
    EXPECT_EQ(BehaviorNode("w", "wait").title(), "w");
    EXPECT_EQ(BehaviorNode("w", "wait", "Rest").title(), "Rest");
    EXPECT_EQ(BehaviorNode::reservedKeys(), (std::set<std::string, std::less<>>{"children", "id", "name", "type"}));
}

TEST(BehaviorTree, LookupsTakeTheFirstMatch) {
    BehaviorTree tree;
    tree.root = "missing";
    // Two nodes share the id a, and the first one wins in every lookup.
    tree.nodes = {{"a", "sequence", "first", {"b"}}, {"b", "wait"}, {"a", "wait", "second"}};
    EXPECT_EQ(tree.index("a"), 0u);
    EXPECT_EQ(tree.node("a")->name, "first");
    EXPECT_EQ(tree.node("zz"), nullptr);
    EXPECT_EQ(tree.parent("b"), "a");
    EXPECT_EQ(tree.parent("a"), std::nullopt);
    // The root field names no node, so a is chosen instead: nothing lists it as a child. Once the
    // field names an existing node, that one is used even though it has a parent.
    EXPECT_EQ(tree.rootID(), "a");
    tree.root = "b";
    EXPECT_EQ(tree.rootID(), "b");

    BehaviorTree loop;
    // Each node is the other's child, so there is none without a parent, and the first node is
    // taken.
    loop.nodes = {{"a", "sequence", "", {"b"}}, {"b", "sequence", "", {"a"}}};
    EXPECT_EQ(loop.rootID(), "a");
    EXPECT_EQ(BehaviorTree().rootID(), std::nullopt);

    BehaviorTree named;
    named.nodes = {{"node", "wait"}, {"node2", "wait"}, {"wait", "wait"}, {"wait3", "wait"}};
    // An empty id starts from "node", and numbering starts at 2 with the lowest free number:
    // "wait" becomes wait2 although wait3 is taken. An id that is free is kept as it is.
    EXPECT_EQ(named.uniqueID(""), "node3");
    EXPECT_EQ(named.uniqueID("wait"), "wait2");
    EXPECT_EQ(named.uniqueID("free"), "free");
}

TEST(BehaviorTree, OutlineAndSubtreeVisitEachIdOnce) {
    BehaviorTree tree;
    // The child list of b leads back to a, ghost has no node, and lone cannot be reached from the
    // root.
    tree.nodes = {{"a", "sequence", "", {"b", "c", "ghost"}}, {"b", "sequence", "", {"a"}}, {"c", "wait"},
                  {"lone", "wait"}};
    tree.root = "a";
    EXPECT_EQ(tree.outline(), (std::vector<BehaviorOutlineEntry>{{"a", 0}, {"b", 1}, {"c", 1}}));
    // The subtree collects ids and not nodes, so it includes ghost, which the outline leaves out.
    // For the same reason an unknown id gives a set holding just itself.
    EXPECT_EQ(tree.subtree("a"), (std::set<std::string, std::less<>>{"a", "b", "c", "ghost"}));
    EXPECT_EQ(tree.subtree("nobody"), (std::set<std::string, std::less<>>{"nobody"}));

    // 100,000 nested sequences: the walks keep their own stacks.
    BehaviorTree deep;
    constexpr int levels = 100000;
    // Builds a single chain from n0 to n99999, where the last node has no child. No root is set,
    // so the outline has to find n0 by itself.
    for (int i = 0; i < levels; ++i)
        deep.nodes.push_back({"n" + std::to_string(i), "sequence", "",
                              i + 1 < levels ? std::vector<std::string>{"n" + std::to_string(i + 1)}
                                             : std::vector<std::string>{}});
    std::vector<BehaviorOutlineEntry> lines = deep.outline();
    ASSERT_EQ(lines.size(), std::size_t(levels));
    EXPECT_EQ(lines.back().depth, levels - 1);
    EXPECT_EQ(deep.subtree("n0").size(), std::size_t(levels));
}

TEST(BehaviorTreeFile, MissingKeysReadAsDefaultsAndAllSixAreWritten) {
    BehaviorTree empty = behaviorFile("{}");
    EXPECT_EQ(empty, BehaviorTree());
    EXPECT_EQ(empty.speed, 3);
    EXPECT_EQ(empty.turnSpeed, 10);
    EXPECT_EQ(empty.tickRate, 0);
    // The whole text is compared because the layout is part of the format: sorted keys, two-space
    // indents, whole numbers without a fraction and a final newline.
    EXPECT_EQ(empty.fileData(), "{\n  \"blackboard\" : {},\n  \"nodes\" : [],\n  \"root\" : \"\",\n"
                                "  \"speed\" : 3,\n  \"tickRate\" : 0,\n  \"turnSpeed\" : 10\n}\n");
    // Null counts as absent for these fields, and an unknown key at the top level is ignored.
    EXPECT_EQ(behaviorFile(R"({"root": null, "nodes": null, "speed": null, "extra": [1]})"), BehaviorTree());

    BehaviorTree bare = behaviorFile(R"({"nodes": [{}, {"type": "wait"}, {"id": "s", "type": "selector"},
                                                  {"type": "foo"}]})");
    ASSERT_EQ(bare.nodes.size(), 4u);
    // A node without a type is a sequence.
    EXPECT_EQ(bare.nodes[0], BehaviorNode("", "sequence", "", {}, {}));
    JSONValue written = JSONValue::parse(bare.fileData());
    const JSONArray& nodes = *written.member("nodes")->asArray();
    // An empty child list is written for sequence and selector but left out for the leaf wait and
    // the unknown type foo. An empty name is left out in all of them.
    EXPECT_EQ(AssetJSON::canonical(nodes[0]), R"({"children":[],"id":"","type":"sequence"})");
    EXPECT_EQ(AssetJSON::canonical(nodes[1]), R"({"id":"","type":"wait"})");
    EXPECT_EQ(AssetJSON::canonical(nodes[2]), R"({"children":[],"id":"s","type":"selector"})");
    EXPECT_EQ(AssetJSON::canonical(nodes[3]), R"({"id":"","type":"foo"})");
}

TEST(BehaviorTreeFile, ParametersStandInTheNodeObject) {
    BehaviorTree tree = behaviorFile(R"({"nodes": [{"id": "w", "type": "wait", "name": null, "memory": false,
        "params": {"seconds": 2}, "note": null, "deep": [[1, {"a": "b"}]]}], "blackboard": {"hp": 3, "tag": "x"}})");
    const BehaviorNode& w = tree.nodes[0];
    // The four are memory, params, note and deep. A null name counts as absent, but a null under
    // an unreserved key is kept as a parameter.
    EXPECT_EQ(w.params.size(), 4u);
    EXPECT_EQ(w.params.at("memory"), JSONValue(false));
    EXPECT_EQ(w.params.at("params"), JSONValue(JSONObject{{"seconds", 2}}));
    EXPECT_TRUE(w.params.at("note").isNull());
    // The key "params" has no special meaning. Its object stays one value and is not unpacked into
    // the node.
    EXPECT_FALSE(w.params.count("seconds"));
    EXPECT_EQ(tree.blackboard.at("tag"), JSONValue("x"));
    EXPECT_EQ(behaviorFile(tree.fileData()), tree);

    // Reserved keys set by code are never written as parameters.
    BehaviorTree coded;
    // If these were written, "other" would clash with the node's real id in the same object.
    coded.nodes = {{"a", "wait", "", {}, {{"id", "other"}, {"type", 3}, {"seconds", 2}}}};
    BehaviorTree read = behaviorFile(coded.fileData());
    EXPECT_EQ(read.nodes[0].id, "a");
    EXPECT_EQ(read.nodes[0].params, (std::map<std::string, JSONValue>{{"seconds", 2}}));
}

TEST(BehaviorTreeFile, WrongTypesFailTheWholeFile) {
    struct Case {
        const char* text;
        const char* path;
    };
    // The paths count list elements from zero, so nodes.1.id is the id of the second node. An
    // error in the top-level value itself has an empty path.
    const Case cases[] = {
        {R"({"nodes": [{"id": "a", "children": "a"}]})", "nodes.0.children"},
        {R"({"nodes": [{}, {"id": 4}]})", "nodes.1.id"},
        {R"({"nodes": [{"children": ["a", 1]}]})", "nodes.0.children.1"},
        {R"({"nodes": {}})", "nodes"},
        {R"({"nodes": [7]})", "nodes.0"},
        {R"({"root": 1})", "root"},
        {R"({"speed": "fast"})", "speed"},
        {R"({"blackboard": []})", "blackboard"},
        {R"([])", ""},
    };
    for (const Case& c : cases) {
        try {
            behaviorFile(c.text);
            // Reached when the text was read without an error, which would otherwise let the row
            // pass unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(codingPathText(error.codingPath), c.path) << c.text;
        }
    }
    // Broken JSON raises a different exception from a wrong type, so a caller has to handle both.
    EXPECT_THROW(behaviorFile("{"), JSONValueParser::ParseError);
}

TEST(BehaviorTreeFile, NonFiniteNumbersAndTextsSurvive) {
    // JSON has no literal for these numbers, so they are stored as texts. In a numeric field such
    // as speed the word becomes a number, while in a text field such as root it stays a word.
    BehaviorTree tree = behaviorFile(R"({"speed": "inf", "tickRate": "nan", "root": "nan",
                                         "nodes": [{"id": "inf", "type": "wait", "seconds": "-inf"}]})");
    EXPECT_TRUE(std::isinf(tree.speed));
    EXPECT_TRUE(std::isnan(tree.tickRate));
    EXPECT_EQ(tree.root, "nan");
    EXPECT_EQ(tree.nodes[0].id, "inf");
    EXPECT_EQ(tree.nodes[0].number("seconds"), -INFINITY);
    // Reading the written form once more shows that infinity is saved in a way the reader accepts,
    // and that the id "inf" is not turned into a number.
    BehaviorTree again = behaviorFile(tree.fileData());
    EXPECT_TRUE(std::isinf(again.speed));
    EXPECT_EQ(again.nodes[0].id, "inf");
}

TEST(BehaviorTreeFile, ValuesTooDeepToWriteBackAreRefused) {
    // Builds a file whose single node has a parameter x made of the given number of nested empty
    // arrays.
    auto nested = [](int levels) {
        return R"({"nodes": [{"id": "a", "type": "wait", "x": )" + std::string(levels, '[') + std::string(levels, ']') +
               "}]}";
    };
    // 512 levels are the most a value may have. At 513 the file is refused while reading, and not
    // later when the tree is saved.
    BehaviorTree fits = behaviorFile(nested(512));
    EXPECT_NO_THROW((void)fits.fileData());
    try {
        behaviorFile(nested(513));
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(codingPathText(error.codingPath), "nodes.0.x");
    }
    // Blackboard values are held to a depth limit too, not just node parameters.
    std::string board = R"({"blackboard": {"k": )" + std::string(600, '[') + std::string(600, ']') + "}}";
    EXPECT_THROW(behaviorFile(board), DecodingError);
}

TEST(BehaviorTreeFile, FixtureRoundTripsByteForByte) {
    std::string bytes = behaviorFixture("guard.behavior");
    // Stops here if the fixture could not be read, since an empty text would only produce a
    // confusing parse error.
    ASSERT_FALSE(bytes.empty());
    BehaviorTree tree = behaviorFile(bytes);
    EXPECT_EQ(tree.nodes.size(), 4u);
    // Saving an unchanged tree must leave its file identical, down to key order, spacing and
    // number format.
    EXPECT_EQ(tree.fileData(), bytes);
}
