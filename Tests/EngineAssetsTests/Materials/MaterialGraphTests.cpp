/*
 * Pins down the material graph's data model without a device: the catalogue of node types, the
 * link texts that join nodes, the JSON form and the built-in presets. The catalogue decides which
 * fields of a node are inputs, and only texts in inputs count as links when the type is known. The
 * preset test at the end combines these parts, following links back to nodes and sending whole
 * graphs through JSON and back.
 */
#include "EngineAssets/Materials/MaterialGraph.h"
#include "EngineAssets/Materials/MaterialGraphNodeType.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using Fields = std::map<std::string, JSONValue, std::less<>>;

// Keeps the catalogue's order, so the comparison below fails on a reordering as well as on a
// missing type.
std::vector<std::string> names(const std::vector<MaterialGraphNodeType>& types) {
    std::vector<std::string> out;
    for (const auto& t : types) out.push_back(t.name);
    return out;
}

} // namespace

TEST(MaterialGraphNodeType, CatalogueHoldsNineteenTypesInOrder) {
    EXPECT_EQ(names(MaterialGraphNodeType::all()),
              (std::vector<std::string>{"color", "value", "vector", "uv", "position", "normal", "viewDir", "vertexColor",
                                        "time", "texture", "triplanar", "noise", "scrollUV", "rotateUV", "math", "blend",
                                        "fresnel", "combine", "remap"}));
    EXPECT_EQ(MaterialGraphNodeType::catalog().size(), 19u);
    // Type lookup is case-sensitive: "noise" is in the catalogue, "Noise" finds nothing. Preset
    // names, tested further down, ignore case.
    EXPECT_EQ(MaterialGraphNodeType::find("Noise"), nullptr);
    EXPECT_EQ(MaterialGraphNodeType::mathOps().size(), 24u);
    EXPECT_EQ(MaterialGraphNodeType::mathOps().back(), "smoothstep");
    EXPECT_EQ(MaterialGraphNodeType::blendModes(),
              (std::vector<std::string>{"mix", "multiply", "add", "subtract", "screen", "overlay"}));

    const auto* fresnel = MaterialGraphNodeType::find("fresnel");
    ASSERT_NE(fresnel, nullptr);
    EXPECT_EQ(fresnel->summary, "(1 - N\u00b7V)^power: bright at grazing angles");
    EXPECT_EQ(fresnel->outputSize, 1);
    EXPECT_EQ(MaterialGraphNodeType::find("remap")->outputSize, 0);
    EXPECT_EQ(MaterialGraphNodeType::find("triplanar")->input("sharpness")->tooltip,
              "Higher: harder transitions between the projections");
}

TEST(MaterialGraphNodeType, InputsAndSettingsAreKeptApart) {
    const auto* texture = MaterialGraphNodeType::find("texture");
    ASSERT_NE(texture, nullptr);
    const auto* uv = texture->input("uv");
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->size, 2);
    // An input can carry both a constant default and a default link; here the link names "uv"
    // while the constant is {0, 0}.
    EXPECT_EQ(uv->defaultValue, (std::vector<float>{0, 0}));
    EXPECT_EQ(uv->defaultLink, std::optional<std::string>("uv"));
    // The same key is found by setting() on the next line. Keeping the two lookups apart is what
    // lets a setting hold plain text without it being taken for a link.
    EXPECT_EQ(texture->input("texture"), nullptr);
    EXPECT_EQ(texture->setting("texture")->tooltip, "An image or .proctex under Assets/, or asset:<id>");

    const auto* noise = MaterialGraphNodeType::find("noise");
    const auto* octaves = noise->setting("octaves");
    ASSERT_NE(octaves, nullptr);
    EXPECT_EQ(octaves->kind, MaterialGraphNodeType::Setting::Kind::integer(1, 8));
    // The default must be stored as a JSON integer, not a double; the next line relies on that
    // when it dereferences asInt().
    EXPECT_TRUE(octaves->defaultValue.isInt());
    EXPECT_EQ(*octaves->defaultValue.asInt(), 4);
    const auto* kind = noise->setting("kind");
    EXPECT_EQ(kind->kind, MaterialGraphNodeType::Setting::Kind::choice({"value", "fbm", "cells"}));
    EXPECT_EQ(kind->defaultValue, JSONValue("value"));
    EXPECT_EQ(MaterialGraphNodeType::find("scrollUV")->input("speed")->defaultValue, (std::vector<float>{0.1f, 0}));
}

TEST(MaterialGraphLink, ParsesLinkTexts) {
    struct Case {
        const char* text;
        std::optional<MaterialGraphLink> link;
    };
    using L = MaterialGraphLink;
    // The part after the last dot is a swizzle only if it is one to four lower-case letters from
    // xyzw or rgba, which may be mixed: "n.xg" gives {0, 1}. Otherwise the whole text is the node
    // id, so "wave.sin" and "x.rgbaa" stay uncut. In "a.b.x" only the last dot splits, leaving
    // "a.b" as the id.
    const Case cases[] = {
        {"base.rgb", L("base", std::vector<int>{0, 1, 2})},
        {"pos.y", L("pos", std::vector<int>{1})},
        {"a.b.x", L("a.b", std::vector<int>{0})},
        {"wave.sin", L("wave.sin")},
        {"node.", L("node.")},
        {"x.XY", L("x.XY")},
        {"x.rgbaa", L("x.rgbaa")},
        {"x.wzyx", L("x", std::vector<int>{3, 2, 1, 0})},
        {"n.xg", L("n", std::vector<int>{0, 1})},
        {"  ", std::nullopt},
        {"", std::nullopt},
        {"\t\u00a0wave.x\u3000 ", L("wave", std::vector<int>{0})},
        // Line breaks are not trimmed.
        {"\nwave", L("\nwave")},
        {"w .x", L("w ", std::vector<int>{0})},
    };
    // Blank texts must give no link at all. Tabs, no-break spaces and ideographic spaces are
    // trimmed from the ends, but a space inside stays part of the id, as in "w .x".
    for (const Case& c : cases) EXPECT_EQ(MaterialGraphLink::parse(c.text), c.link) << c.text;
    // The description is rebuilt from component indices, so rgb comes back as xyz: the link is the
    // same, its spelling is not.
    EXPECT_EQ(MaterialGraphLink::parse("base.rgb")->description(), "base.xyz");
    EXPECT_EQ(MaterialGraphLink("n").description(), "n");
    EXPECT_EQ(MaterialGraphLink::parseSwizzle("xyzwx"), std::nullopt);
    EXPECT_EQ(MaterialGraphLink::parseSwizzle(""), std::nullopt);
}

TEST(MaterialGraphNode, LinksAreInputTextsSorted) {
    MaterialGraphNode math("m", "math", std::nullopt,
                           Fields{{"op", JSONValue("sin")}, {"a", JSONValue(" wave.x ")}, {"b", JSONValue("wave")},
                                  {"c", JSONValue("   ")}, {"extra", JSONValue("other")}});
    // "op" and "extra" hold text but are not inputs of math, and the blank "c" gives no link. "
    // wave.x " is reduced to its node id, so "a" and "b" both yield "wave", and the duplicate is
    // kept.
    EXPECT_EQ(math.links(), (std::vector<std::string>{"wave", "wave"}));
    // "tinted" is not in the catalogue, so no input list can filter its fields: the text in "tint"
    // counts as a link, the number in "n" does not.
    MaterialGraphNode unknown("u", "tinted", std::nullopt, Fields{{"tint", JSONValue("base")}, {"n", JSONValue(2)}});
    EXPECT_EQ(unknown.links(), (std::vector<std::string>{"base"}));
    // A known type is filtered even when it has no such input, so the text in "x" is ignored.
    MaterialGraphNode position("p", "position", std::nullopt, Fields{{"x", JSONValue("base")}});
    EXPECT_TRUE(position.links().empty());
}

TEST(MaterialGraphNode, SubscriptSetsAndRemoves) {
    MaterialGraphNode node("n", "value");
    node.set("value", JSONValue(2));
    EXPECT_EQ(node["value"], JSONValue(2));
    // Setting nullopt removes the field, and reading it then gives nullopt.
    node.set("value", std::nullopt);
    EXPECT_EQ(node["value"], std::nullopt);
}

TEST(MaterialGraph, JSONFormRoundTripsAndReadsLeniently) {
    // Missing members read as empty, yet writing always puts both "nodes" and "output" in the
    // text.
    MaterialGraph empty = MaterialGraph::fromJSON(JSONValue::parse("{}"));
    EXPECT_TRUE(empty.nodes.empty());
    EXPECT_TRUE(empty.output.empty());
    EXPECT_EQ(JSONWriter::compact(empty.toJSON()), R"({"nodes":[],"output":{}})");

    MaterialGraph odd = MaterialGraph::fromJSON(JSONValue::parse(
        R"({"nodes":[{"id":5,"type":"noise","position":"here","scale":2},{"id":"b","type":"value","position":[1,2.5]}],
            "output":{"baseColor":"b"},"extra":1})"));
    ASSERT_EQ(odd.nodes.size(), 2u);
    // A member of the wrong kind is dropped rather than rejected: the number 5 becomes an empty
    // id, and the text "here" becomes no position. Other members, such as "scale", are kept as
    // fields.
    EXPECT_EQ(odd.nodes[0].id, "");
    EXPECT_EQ(odd.nodes[0].position, std::nullopt);
    EXPECT_EQ(odd.nodes[0]["scale"], JSONValue(2));
    EXPECT_EQ(odd.nodes[1].position, (std::array<float, 2>{1, 2.5f}));
    EXPECT_EQ(MaterialGraph::fromJSON(odd.toJSON()), odd);

    // The node's own members win over fields of the same names.
    MaterialGraphNode node("n", "noise");
    node.set("type", JSONValue("math"));
    EXPECT_EQ(JSONWriter::compact(node.toJSON()), R"({"id":"n","type":"noise"})");

    // Leniency ends at the containers: the root and "output" must be objects, and "nodes" an array
    // of objects.
    for (const char* bad : {R"({"nodes":{}})", R"({"nodes":[1]})", R"({"output":[]})", "[]"})
        EXPECT_THROW(MaterialGraph::fromJSON(JSONValue::parse(bad)), DecodingError) << bad;
}

TEST(MaterialGraph, EqualityAndUniqueIDs) {
    MaterialGraph a({MaterialGraphNode("node", "value"), MaterialGraphNode("t", "time")}, {});
    // An empty base falls back to "node". That id is taken, and numbering starts at 2, giving
    // "node2".
    EXPECT_EQ(a.uniqueID(""), "node2");
    a.nodes.push_back(MaterialGraphNode("t2", "time"));
    // Both "t" and "t2" are taken by now, so the count goes on to 3. A free base such as "noise"
    // comes back unchanged.
    EXPECT_EQ(a.uniqueID("t"), "t3");
    EXPECT_EQ(a.uniqueID("noise"), "noise");
    EXPECT_EQ(a.index("t2"), std::optional<std::size_t>(2));

    MaterialGraph b = a;
    std::swap(b.nodes[0], b.nodes[1]);
    // Node order is part of equality, while the order in which output entries are given is not, as
    // c and d show.
    EXPECT_NE(a, b);
    MaterialGraph c({}, {{"opacity", JSONValue(1)}, {"baseColor", JSONValue("x")}});
    MaterialGraph d({}, {{"baseColor", JSONValue("x")}, {"opacity", JSONValue(1)}});
    EXPECT_EQ(c, d);
}

TEST(MaterialGraph, PresetsFollowTheStoredNumberRule) {
    EXPECT_EQ(MaterialGraph::presetNames(),
              (std::vector<std::string>{"basic", "lava", "water", "hologram", "stone", "pulse"}));
    EXPECT_EQ(MaterialGraph::preset("marble"), std::nullopt);
    EXPECT_EQ(MaterialGraph::preset(""), std::nullopt);
    auto water = MaterialGraph::preset("Water");
    ASSERT_TRUE(water);
    EXPECT_EQ(water->nodes.size(), 12u);
    EXPECT_EQ(MaterialGraph::preset("LAVA")->nodes.size(), 7u);

    JSONValue json = water->toJSON();
    const JSONObject* output = json.member("output")->asObject();
    std::vector<std::string> keys;
    for (const auto& m : *output) keys.push_back(m.key);
    // The output is written with its keys in sorted order.
    EXPECT_EQ(keys, (std::vector<std::string>{"baseColor", "metallic", "normal", "opacity", "roughness"}));
    // A whole number is stored as a JSON integer, a fraction as a double.
    EXPECT_TRUE(output->find("metallic")->isInt());
    ASSERT_TRUE(output->find("roughness")->isDouble());
    // Fractions pass through float first, so the stored double is the widened 0.05f and not the
    // literal 0.05. Likewise 0.45 in "cracks" becomes 0.44999998807907104.
    EXPECT_EQ(output->find("roughness")->asDouble()->value, double(0.05f));
    MaterialGraph lava = *MaterialGraph::preset("lava");
    const MaterialGraphNode* cracks = lava.node("cracks");
    EXPECT_EQ((*cracks)["a"]->asDouble()->value, 0.44999998807907104);

    // A node without a position writes no "position" member; the word appears here only as the
    // type.
    EXPECT_EQ(JSONWriter::compact(MaterialGraph::preset("hologram")->node("pos")->toJSON()),
              R"({"id":"pos","type":"position"})");

    // Every link of every preset names a node of the same preset.
    for (const std::string& name : MaterialGraph::presetNames()) {
        MaterialGraph graph = *MaterialGraph::preset(name);
        for (const auto& node : graph.nodes)
            for (const std::string& link : node.links()) EXPECT_NE(graph.node(link), nullptr) << name << " " << link;
        for (const auto& [key, value] : graph.output) {
            // An output may also be a plain number, which has no node to look up. For texts, parse
            // first strips the swizzle, so that "tex.rgb" would be looked up as "tex".
            if (const std::string* text = value.asString()) {
                EXPECT_NE(graph.node(MaterialGraphLink::parse(*text)->node), nullptr) << name << " " << key;
            }
        }
        EXPECT_EQ(MaterialGraph::fromJSON(graph.toJSON()), graph) << name;
    }
}
