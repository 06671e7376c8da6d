/*
 * Checks how a behavior tree is edited, both by JSON batches and by direct calls. A batch is
 * decoded into a BehaviorTreeEdit, and applying() returns the changed tree while the one it was
 * called on keeps its value, even when a step fails. The steps of a batch build on one another:
 * removals come first, then additions, updates and connections, and the root is resolved late
 * enough to see new and renamed ids. The direct operations change the tree in place, so those
 * tests start from a fresh editTree().
 */
#include "EngineAssets/BehaviorTree/BehaviorTree+Edits.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using Ids = std::vector<std::string>;

// The shared starting tree. Node x stands under both r and a, which shows whether an operation
// reaches every parent, and a has no parent itself. The upper-case C sorts before the lower-case
// ids. Tests address x as nodes[1] and C as nodes[2], so the order here matters.
BehaviorTree editTree() {
    BehaviorTree tree;
    tree.root = "r";
    tree.nodes = {{"r", "sequence", "", {"x", "C", "y", "z"}}, {"x", "wait"}, {"C", "wait"}, {"y", "wait"},
                  {"z", "wait"}, {"a", "selector", "", {"x"}}};
    return tree;
}

// Either stage can throw: fromJSON() a DecodingError for a malformed batch, applying() a
// BehaviorTreeEditError for one that does not fit the tree.
BehaviorTree editApplied(const BehaviorTree& tree, std::string_view batch) {
    return tree.applying(BehaviorTreeEdit::fromJSON(batch));
}

// The message of the batch's failure, after checking the tree kept its value.
std::string editError(const BehaviorTree& tree, std::string_view batch) {
    BehaviorTree before = tree;
    // A DecodingError is not caught here and fails the calling test, so a badly written batch
    // cannot pass for a refused edit.
    try {
        (void)editApplied(tree, batch);
    } catch (const BehaviorTreeEditError& error) {
        EXPECT_EQ(tree, before);
        return error.what();
    }
    // An empty text means the batch went through. No expected message is empty, so an unexpected
    // success shows up as a mismatch.
    return "";
}

// The reference points into the tree, which must outlive it, and the id must exist because the
// lookup result is dereferenced unchecked.
const Ids& childrenOf(const BehaviorTree& tree, std::string_view id) { return tree.node(id)->children; }

} // namespace

TEST(BehaviorTreeEdit, JSONFormLeavesAbsentFieldsOut) {
    BehaviorTreeEdit empty;
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(empty)), "{}");
    // Unknown keys are ignored, and a null field reads as an absent one.
    EXPECT_EQ(BehaviorTreeEdit::fromJSON(R"({"other": 1, "root": null})"), empty);

    BehaviorTreeEdit edit;
    edit.removeNodes = Ids{"a"};
    edit.addNodes = std::vector<BehaviorNode>{{"", "wait"}};
    edit.updateNodes = std::map<std::string, JSONValue>{{"b", JSONObject{{"name", "B"}}}};
    edit.connect = std::vector<BehaviorConnection>{{"r", "b", 2}, {"r", "c"}};
    // An empty root is a real value that clears the root. It must survive encoding as something
    // other than an absent root, which leaves the tree's root alone.
    edit.root = "";
    edit.speed = 2.5;
    std::string text = AssetJSON::encode(edit);
    EXPECT_EQ(BehaviorTreeEdit::fromJSON(text), edit);
    // The last connection has no index, so its object must lack that key instead of holding null.
    EXPECT_EQ(AssetJSON::canonical(JSONValue::parse(text).member("connect")->asArray()->back()),
              R"({"child":"c","parent":"r"})");
    EXPECT_THROW(BehaviorTreeEdit::fromJSON(R"({"connect": [{"parent": "r"}]})"), DecodingError);
    EXPECT_THROW(BehaviorTreeEdit::fromJSON(R"({"speed": "quick"})"), DecodingError);
    // A value a file could not hold is refused with the batch.
    std::string deep = std::string(520, '[') + std::string(520, ']');
    EXPECT_THROW(BehaviorTreeEdit::fromJSON(R"({"updateNodes": {"a": {"x": )" + deep + "}}}"), DecodingError);
    EXPECT_THROW(BehaviorTreeEdit::fromJSON(R"({"blackboard": {"x": )" + deep + "}}"), DecodingError);
    EXPECT_NO_THROW(BehaviorTreeEdit::fromJSON(R"({"updateNodes": {"a": {"x": [[1]]}}})"));
}

TEST(BehaviorTreeEdit, AnEmptyBatchChangesNothing) { EXPECT_EQ(editApplied(editTree(), "{}"), editTree()); }

TEST(BehaviorTreeEdit, FailuresNameTheProblemAndChangeNothing) {
    struct Case {
        const char* batch;
        const char* message;
    };
    // Removals run one by one without merging duplicates, so the second "x" no longer finds its
    // node. The cycle rows put a parent under its own child and a node under itself.
    const Case cases[] = {
        {R"({"removeNodes": ["x", "x"]})", "no node 'x'"},
        {R"({"updateNodes": {"q": {}}})", "no node 'q'"},
        {R"({"updateNodes": {"x": 3}})", "updateNodes.x must be an object"},
        {R"({"updateNodes": {"x": {"id": ""}}})", "id must be text"},
        {R"({"updateNodes": {"x": {"id": 5}}})", "id must be text"},
        {R"({"updateNodes": {"x": {"id": "y"}}})", "the id 'y' is already used"},
        {R"({"updateNodes": {"x": {"type": null}}})", "type must be text"},
        {R"({"updateNodes": {"x": {"children": "y"}}})", "children must be a list of ids"},
        {R"({"disconnect": [{"parent": "q", "child": "x"}]})", "no node 'q'"},
        {R"({"connect": [{"parent": "q", "child": "x"}]})", "no node 'q'"},
        {R"({"connect": [{"parent": "x", "child": "q"}]})", "no node 'q'"},
        {R"({"connect": [{"parent": "x", "child": "r"}]})", "putting 'r' under 'x' would make a cycle"},
        {R"({"connect": [{"parent": "x", "child": "x"}]})", "putting 'x' under 'x' would make a cycle"},
        {R"({"root": "q"})", "no node 'q'"},
        // Earlier steps succeed on the copy; the failure still drops them.
        {R"({"removeNodes": ["z"], "addNodes": [{"id": "n"}], "speed": 9, "root": "z"})", "no node 'z'"},
    };
    for (const Case& c : cases) EXPECT_EQ(editError(editTree(), c.batch), c.message) << c.batch;
    EXPECT_EQ(BehaviorTreeEditError::cycle("p", "c"), BehaviorTreeEditError::cycle("p", "c"));
    EXPECT_EQ(BehaviorTreeEditError::noNode("a").kind, BehaviorTreeEditError::Kind::noNode);
}

TEST(BehaviorTreeEdit, AddedIdsAreMadeUniqueAndTheBatchFollowsThem) {
    // Removing z first frees its id for the added z. The id a is still taken, so the added node
    // becomes a2, and from then on "a" in this batch means a2 in the update, the connection and
    // the root. Nodes without an id are named after their type, or "node" when that is empty too.
    BehaviorTree tree = editApplied(editTree(), R"({
        "removeNodes": ["z"],
        "addNodes": [{"id": "z", "type": "wait"}, {"id": "a", "type": "sequence", "children": ["b", "x"]},
                     {"id": "b", "type": "wait"}, {"type": "wait"}, {"type": "wait"}, {"id": "", "type": ""},
                     {"id": "", "type": ""}],
        "updateNodes": {"a": {"name": "New"}},
        "connect": [{"parent": "r", "child": "a"}],
        "root": "a"})");
    Ids ids;
    for (const BehaviorNode& n : tree.nodes) ids.push_back(n.id);
    EXPECT_EQ(ids, (Ids{"r", "x", "C", "y", "a", "z", "a2", "b", "wait", "wait2", "node", "node2"}));
    // An added node may list a child that is added after it, as a2 does with b. Listing x here
    // does not take it away from its other parents.
    EXPECT_EQ(childrenOf(tree, "a2"), (Ids{"b", "x"}));
    EXPECT_EQ(tree.node("a2")->name, "New");
    // The a that was there before keeps its empty name, because the update went to a2.
    EXPECT_EQ(tree.node("a")->name, "");
    EXPECT_EQ(childrenOf(tree, "a"), (Ids{"x"}));
    EXPECT_EQ(childrenOf(tree, "r"), (Ids{"x", "C", "y", "a2"}));
    EXPECT_EQ(tree.root, "a2");
}

TEST(BehaviorTreeEdit, UpdatesApplyInKeyOrder) {
    BehaviorTree tree = editTree();
    // Gives x a parameter and a name, so that the nulls in the batch have something to clear.
    tree.nodes[1].params["speed"] = 2;
    tree.nodes[1].name = "Old";
    // "b" < "x"; within one object "children" < "id" < "name" < "type".
    BehaviorTree updated = editApplied(tree, R"({"updateNodes": {
        "x": {"type": "Thing", "name": null, "id": "X", "children": ["y", 4, true, "z"], "speed": null, "fov": [1]},
        "C": {"id": "c2", "name": "renamed"}}})");
    // The keys after "id" must still reach the same node although it is called X by then. In the
    // children list the 4 and true are dropped, leaving y and z. The null removes the speed
    // parameter, and the unreserved key fov becomes a new one.
    const BehaviorNode* x = updated.node("X");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->type, "Thing");
    EXPECT_EQ(x->name, "");
    EXPECT_EQ(x->children, (Ids{"y", "z"}));
    EXPECT_EQ(x->params, (std::map<std::string, JSONValue>{{"fov", JSONArray{1}}}));
    // Renaming rewrites the id in every parent's list. Setting children through an update does not
    // move them, so y and z stay under r as well.
    EXPECT_EQ(childrenOf(updated, "r"), (Ids{"X", "c2", "y", "z"}));
    EXPECT_EQ(childrenOf(updated, "a"), (Ids{"X"}));
    EXPECT_EQ(updated.node("c2")->name, "renamed");

    // Upper-case keys sort first: "B" renames to "c" before "a" wants "c".
    BehaviorTree order;
    order.nodes = {{"a", "wait"}, {"B", "wait"}};
    EXPECT_EQ(editError(order, R"({"updateNodes": {"a": {"id": "c"}, "B": {"id": "c"}}})"), "the id 'c' is already used");

    // The root can be given by its new id because renames are done before it is looked up.
    BehaviorTree rooted = editApplied(editTree(), R"({"updateNodes": {"r": {"id": "top"}}, "root": "top"})");
    EXPECT_EQ(rooted.root, "top");
}

TEST(BehaviorTreeEdit, DisconnectConnectBlackboardAndRates) {
    BehaviorTree tree = editTree();
    tree.blackboard = {{"hp", 3}, {"gone", 1}};
    // Disconnecting a child that is not there passes silently, unlike an unknown parent.
    // Connecting z under a also takes it from r. A null removes a blackboard key and is ignored
    // for a missing one.
    BehaviorTree changed = editApplied(tree, R"({
        "disconnect": [{"parent": "r", "child": "y"}, {"parent": "r", "child": "ghost"}],
        "connect": [{"parent": "a", "child": "z", "index": 0}],
        "blackboard": {"gone": null, "missing": null, "new": [1, 2, 3]},
        "speed": 1.5, "turnSpeed": -2, "tickRate": 30})");
    EXPECT_EQ(childrenOf(changed, "r"), (Ids{"x", "C"}));
    EXPECT_EQ(childrenOf(changed, "a"), (Ids{"z", "x"}));
    EXPECT_EQ(changed.blackboard, (std::map<std::string, JSONValue>{{"hp", 3}, {"new", JSONArray{1, 2, 3}}}));
    EXPECT_EQ(changed.speed, 1.5);
    EXPECT_EQ(changed.turnSpeed, -2);
    EXPECT_EQ(changed.tickRate, 30);
    EXPECT_EQ(editApplied(tree, R"({"root": ""})").root, "");
}

TEST(BehaviorTreeEdit, ConnectPlacesTheChildOnceAtTheClampedPosition) {
    struct Case {
        std::optional<int64_t> index;
        Ids expected;
    };
    // The index refers to the list with C still in it. In x, C, y, z index 3 is the slot before z;
    // taking C out from position 1 shifts that slot to 2, giving x, y, C, z. Indexes outside the
    // list are clamped to its ends.
    const Case cases[] = {
        {3, {"x", "y", "C", "z"}},
        {std::nullopt, {"x", "y", "z", "C"}},
        {99, {"x", "y", "z", "C"}},
        {-5, {"C", "x", "y", "z"}},
        {INT64_MIN, {"C", "x", "y", "z"}},
        {1, {"x", "C", "y", "z"}},
    };
    for (const Case& c : cases) {
        BehaviorTree tree = editTree();
        tree.connect("C", "r", c.index);
        EXPECT_EQ(childrenOf(tree, "r"), c.expected) << c.index.value_or(-1);
    }
    BehaviorTree moved = editTree();
    // Connecting moves the node: x leaves both r and a, so it ends with a single parent.
    moved.connect("x", "C");
    EXPECT_EQ(childrenOf(moved, "r"), (Ids{"C", "y", "z"}));
    EXPECT_EQ(childrenOf(moved, "a"), Ids{});
    EXPECT_EQ(childrenOf(moved, "C"), Ids{"x"});
    // The root now has a parent and can no longer be the root, so the field is cleared.
    moved.connect("r", "a");
    EXPECT_EQ(moved.root, "");
}

TEST(BehaviorTreeEdit, SingleOperations) {
    BehaviorTree tree = editTree();
    // Removing one node keeps its children, which are left without a parent.
    tree.removeNode("r");
    EXPECT_EQ(tree.root, "");
    EXPECT_EQ(tree.nodes.size(), 5u);
    EXPECT_EQ(tree.parent("y"), std::nullopt);

    BehaviorTree renamed = editTree();
    EXPECT_THROW(renamed.renameNode("q", "w"), BehaviorTreeEditError);
    EXPECT_THROW(renamed.renameNode("x", "y"), BehaviorTreeEditError);
    EXPECT_EQ(renamed, editTree());
    renamed.renameNode("r", "root");
    renamed.renameNode("x", "x1");
    EXPECT_EQ(renamed.root, "root");
    EXPECT_EQ(childrenOf(renamed, "a"), Ids{"x1"});

    BehaviorTree pruned = editTree();
    pruned.nodes.push_back({"deep", "wait"});
    // Puts a node two levels below r, so the removal has to go deeper than direct children. It
    // must also drop the leftover reference to x from the list of a, which lies outside the
    // subtree.
    pruned.nodes[2].children = {"deep"};
    pruned.removeSubtree("r");
    Ids left;
    for (const BehaviorNode& n : pruned.nodes) left.push_back(n.id);
    EXPECT_EQ(left, Ids{"a"});
    EXPECT_EQ(childrenOf(pruned, "a"), Ids{});
    EXPECT_EQ(pruned.root, "");

    BehaviorTree empty;
    // The first node of an empty tree becomes its root. A later one with an unknown parent is
    // still added, just unattached.
    EXPECT_EQ(empty.addNode(BehaviorNodeKind::wait), "wait");
    EXPECT_EQ(empty.root, "wait");
    EXPECT_EQ(empty.addNode(BehaviorNodeKind::wait, std::string("nobody")), "wait2");
    EXPECT_EQ(empty.root, "wait");
    EXPECT_EQ(empty.nodes.size(), 2u);
    BehaviorTree grown = editTree();
    EXPECT_EQ(grown.addNode(BehaviorNodeKind::selector, std::string("r"), 0), "selector");
    EXPECT_EQ(childrenOf(grown, "r").front(), "selector");
    EXPECT_EQ(grown.root, "r");

    struct Move {
        std::string id;
        int64_t by;
        Ids expected;
    };
    // A move swaps two siblings rather than shifting those between them: x by 2 trades places with
    // y and gives y, C, x, z. A target outside the list changes nothing, and r has no parent to
    // move within.
    const Move moves[] = {
        {"x", -1, {"x", "C", "y", "z"}}, {"z", 1, {"x", "C", "y", "z"}},      {"x", 2, {"y", "C", "x", "z"}},
        {"y", -1, {"x", "y", "C", "z"}}, {"x", INT64_MAX, {"x", "C", "y", "z"}}, {"z", INT64_MIN, {"x", "C", "y", "z"}},
        {"r", 1, {"x", "C", "y", "z"}},
    };
    for (const Move& m : moves) {
        BehaviorTree t = editTree();
        t.moveNode(m.id, m.by);
        EXPECT_EQ(childrenOf(t, "r"), m.expected) << m.id << " " << m.by;
    }
}
