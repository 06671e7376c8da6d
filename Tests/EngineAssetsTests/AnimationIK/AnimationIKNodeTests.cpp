/*
 * Checks how an IK node passes through JSON, which bones it lists and which faults it reports
 * about itself. Decoding is tested from text to node, and encoding from node to canonical text and
 * back, so a default left out on writing has to return on reading. The validation test hands nodes
 * to problems(), with an optional set of bone names and an optional parameter map, and compares
 * the whole message list, order included. The last test pins the text names of the parameter types
 * that such a map holds.
 */
#include "EngineAssets/AnimationIK/AnimationIKNode.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

AnimationIKNode ikNodeFromJSON(std::string_view text) { return AssetJSON::decodeFile<AnimationIKNode>(text); }

} // namespace

TEST(AnimationIKNode, ReadsEveryKeyAsOptionalWithTheTypeNamingTheNode) {
    AnimationIKNode empty = ikNodeFromJSON("{}");
    AnimationIKNode expected;
    // Without a name key the name falls back to the text of the type, so the name is the one field
    // that differs from a default-constructed node. An explicit name wins over the type, as "look"
    // does below.
    expected.name = "twoBoneIK";
    EXPECT_EQ(empty, expected);
    EXPECT_EQ(empty.aimAxis, vec3(0, 0, 1));
    EXPECT_EQ(empty.mask, 0xFFFFFFFFu);
    EXPECT_EQ(ikNodeFromJSON(R"({"type": "aim"})").name, "aim");
    EXPECT_EQ(ikNodeFromJSON(R"({"name": "look", "type": "aim"})").name, "look");
    // A bad kind or a wrong JSON type fails the enclosing value.
    for (const char* bad : {R"([{"type": "aim"}, {"type": "AIM"}])", R"([{"weight": "heavy"}])"})
        EXPECT_THROW(AssetJSON::decodeFile<std::vector<AnimationIKNode>>(bad), DecodingError) << bad;
}

TEST(AnimationIKNode, WritesOnlyTheKeysOfItsKind) {
    struct Case {
        AnimationIKType type;
        const char* json;
    };
    // The canonical text is compared as one string with sorted keys and no spaces, so an extra,
    // missing or misplaced key fails its case.
    const Case cases[] = {
        {AnimationIKType::twoBoneIK, R"({"bones":[],"name":"n","pole":[0,1,0],"type":"twoBoneIK","weight":0.5})"},
        {AnimationIKType::aim,
         R"({"aimAxis":[0,1,0],"bones":[],"maxAngle":60,"name":"n","type":"aim","weight":0.5})"},
        {AnimationIKType::chainIK,
         R"({"bones":[],"iterations":10,"name":"n","tolerance":0.001,"type":"chainIK","weight":0.5})"},
        {AnimationIKType::footPlacement,
         R"({"alignFeet":true,"legs":[],"lockFeet":true,"mask":0,"maxStep":0.5,"name":"n","plantHeight":0.04,"pole":[0,1,0],"rayHeight":0.6,"type":"footPlacement","weight":0.5})"},
    };
    for (const Case& c : cases) {
        AnimationIKNode node;
        node.name = "n";
        node.type = c.type;
        node.weight = 0.5f;
        node.pole = vec3(0, 1, 0);
        // The aim axis and mask get non-default values for every kind, even those that don't use
        // them. A key written for the wrong kind then shows up in the text, and a skipped one is
        // seen after decoding, when the axis is (0, 0, 1) again.
        node.aimAxis = vec3(0, 1, 0);
        node.mask = 0;
        EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(node)), c.json);
        // What the kind does not write comes back as its default.
        AnimationIKNode back = ikNodeFromJSON(AssetJSON::encode(node));
        EXPECT_EQ(back.aimAxis, c.type == AnimationIKType::aim ? vec3(0, 1, 0) : vec3(0, 0, 1));
        EXPECT_EQ(back.mask, c.type == AnimationIKType::footPlacement ? 0u : 0xFFFFFFFFu);
    }
    // A mask with all bits set equals the default, so its key is left out even for foot placement,
    // and decoding still gives an equal node. A mask of 0, as in the table above, is written.
    AnimationIKNode allBits = AnimationIKNode::humanoidFeet("feet");
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(allBits)).find("mask"), std::string::npos);
    EXPECT_EQ(ikNodeFromJSON(AssetJSON::encode(allBits)), allBits);
}

TEST(AnimationIKNode, ListsItsBonesAndBuildsHumanoidFeet) {
    AnimationIKNode feet = AnimationIKNode::humanoidFeet("feet");
    feet.bones = {"spine", "hips"};
    // The node's own bones come first, then each leg from hip to ankle, then the hips that
    // humanoidFeet supplies. Duplicates are kept, so "hips" appears twice.
    EXPECT_EQ(feet.allBones(), (std::vector<std::string>{"spine", "hips", "upperLeg.L", "lowerLeg.L", "foot.L",
                                                         "upperLeg.R", "lowerLeg.R", "foot.R", "hips"}));
    EXPECT_EQ(feet.type, AnimationIKType::footPlacement);
    EXPECT_EQ(AnimationIKNode::boneCount(AnimationIKType::twoBoneIK), 3);
    EXPECT_EQ(AnimationIKNode::boneCount(AnimationIKType::footPlacement), 0);
    // Nullopt means that the kind has no fixed number of bones, unlike the 0 of foot placement,
    // which takes its bones from legs.
    EXPECT_EQ(AnimationIKNode::boneCount(AnimationIKType::aim), std::nullopt);
}

TEST(AnimationIKNode, ProblemsComeInOrder) {
    using Bones = std::set<std::string, std::less<>>;
    using Parameters = std::map<std::string, AnimationGraphParameterType, std::less<>>;
    auto node = [](AnimationIKType type, std::vector<std::string> bones, float weight = 1) {
        AnimationIKNode n;
        n.name = "n";
        n.type = type;
        n.bones = std::move(bones);
        n.weight = weight;
        return n;
    };
    AnimationIKNode zeroAxis = node(AnimationIKType::aim, {});
    zeroAxis.aimAxis = vec3(0, 0, 0);
    AnimationIKNode noLegs = node(AnimationIKType::footPlacement, {});
    AnimationIKNode badLegs = node(AnimationIKType::footPlacement, {});
    // Messages count legs from 1, so the short second leg is reported as "leg 2". Its single bone
    // is still looked up and gives a second message.
    badLegs.legs = {{"a", "b", "c"}, {"d"}};
    AnimationIKNode looking = node(AnimationIKType::aim, {"head"});
    looking.weightParameter = "look";
    struct Case {
        AnimationIKNode node;
        // Nullopt skips the lookup altogether, while an empty set means that no bone exists and
        // every named one is reported. The parameters below follow the same rule.
        std::optional<Bones> bones;
        std::optional<Parameters> parameters;
        std::vector<std::string> problems;
    };
    // Bone count comes before weight, and weight before missing bones. In the first case two
    // bones, a weight of 2 and a set holding only "c" give four messages in that order. A bone
    // named twice is reported twice, and a NaN weight counts as out of range.
    const Case cases[] = {
        {node(AnimationIKType::twoBoneIK, {"a", "b"}, 2), Bones{"c"}, std::nullopt,
         {"IK node 'n' (twoBoneIK) needs 3 bones (root, middle, end), not 2", "IK node 'n': weight 2.0 is outside 0...1",
          "IK node 'n': no bone 'a'", "IK node 'n': no bone 'b'"}},
        {node(AnimationIKType::twoBoneIK, {"a", "a", "b"}, -0.25f), Bones{}, std::nullopt,
         {"IK node 'n': weight -0.25 is outside 0...1", "IK node 'n': no bone 'a'", "IK node 'n': no bone 'a'",
          "IK node 'n': no bone 'b'"}},
        {node(AnimationIKType::twoBoneIK, {"a", "b", "c"}, std::nanf("")), std::nullopt, std::nullopt,
         {"IK node 'n': weight nan is outside 0...1"}},
        {zeroAxis, std::nullopt, std::nullopt,
         {"IK node 'n' (aim) needs at least one bone", "IK node 'n': aimAxis is zero"}},
        {node(AnimationIKType::chainIK, {"a"}), std::nullopt, std::nullopt,
         {"IK node 'n' (chainIK) needs at least 2 bones (root to tip)"}},
        {noLegs, std::nullopt, std::nullopt, {"IK node 'n' (footPlacement) has no legs"}},
        {badLegs, Bones{"a", "b", "c"}, std::nullopt,
         {"IK node 'n': leg 2 needs 3 bones (hip, knee, ankle), not 1", "IK node 'n': no bone 'd'"}},
        {looking, Bones{"head"}, Parameters{}, {"IK node 'n': weightParameter 'look' doesn't exist"}},
        {looking, std::nullopt, Parameters{{"other", AnimationGraphParameterType::floatValue}},
         {"IK node 'n': weightParameter 'look' doesn't exist"}},
        {looking, std::nullopt, Parameters{{"look", AnimationGraphParameterType::trigger}},
         {"IK node 'n': weightParameter 'look' isn't a float parameter"}},
        {looking, std::nullopt, Parameters{{"look", AnimationGraphParameterType::floatValue}}, {}},
        {looking, Bones{"head"}, std::nullopt, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.node.problems(c.bones, c.parameters), c.problems);
}

TEST(AnimationGraphParameterType, NamesItsCasesInOrder) {
    std::vector<std::string_view> names;
    for (AnimationGraphParameterType type : EnumText<AnimationGraphParameterType>::allCases)
        names.push_back(EnumText<AnimationGraphParameterType>::name(type));
    EXPECT_EQ(names, (std::vector<std::string_view>{"float", "bool", "trigger"}));
    // Lookup by name is case-sensitive.
    EXPECT_EQ(EnumText<AnimationGraphParameterType>::fromName("Float"), std::nullopt);
}
