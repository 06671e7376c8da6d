/*
 * Checks the path from a material graph in JSON form to shader text: a GraphBuilder lowers nodes
 * and output links into a MaterialIR, and the MSL and WGSL emitters print that IR. Most tests
 * describe a small graph with node() and array(), pass it through built(), then look at the
 * builder's ir, outputs, textures and warnings. Results are checked either as exact text or as
 * numbers, by running the IR through IREvaluator in outputValue(). Op ids are indexes into ir.ops,
 * and outputs keep one fixed order, so many expectations depend on the order in which things are
 * added.
 */
#include "EngineAssets/Materials/GraphBuilder.h"
#include "EngineAssets/Materials/ShaderEmitters.h"
#include "EngineAssetsTests/IREvaluator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>

using namespace quarn;
using quarn::test::IREvaluator;
using quarn::test::Lanes;

namespace {

using Fields = std::map<std::string, JSONValue, std::less<>>;
using Output = std::map<std::string, JSONValue, std::less<>>;

// The type is not checked here, so a test can pass an unknown one such as "sparkle" and see the
// builder's warning for it.
MaterialGraphNode node(std::string id, std::string type, Fields fields = {}) {
    return MaterialGraphNode(std::move(id), std::move(type), std::nullopt, std::move(fields));
}

// build() has to run before anything is read from the builder, so tests go through here and get
// one that is already lowered. Without a resolver argument an empty one is passed, which suits
// graphs that name no texture.
GraphBuilder built(MaterialGraph graph, MaterialTextureResolver resolver = {}) {
    GraphBuilder builder(std::move(graph), std::move(resolver));
    builder.build();
    return builder;
}

// The value written to an output variable, evaluated.
Lanes outputValue(const GraphBuilder& b, std::string_view variable, const IREvaluator& eval = {}) {
    for (const auto& [name, value] : b.outputs)
        if (name == variable) return eval.value(b.ir, value);
    // ADD_FAILURE marks the test as failed but does not leave it, so default lanes are returned
    // and the caller's remaining checks still run.
    ADD_FAILURE() << "no output " << variable;
    return {};
}

// A resolver that knows the texture names "t0" to "t9".
std::optional<AssetReference> testTextures(const std::string& text) {
    if (text.size() != 2 || text[0] != 't') return std::nullopt;
    AssetID id{};
    // The id is taken from the second character's code, so "t1" gives 49 and "t2" gives 50. The
    // same name gives the same id each time, which lets the tests tell a shared texture slot from
    // a new one.
    id.low = uint64_t(text[1]);
    return AssetReference(id);
}

// Numbers pass through as doubles, and the list may have any length, so a test can also build
// arrays the builder must refuse, such as five numbers.
JSONValue array(std::initializer_list<double> numbers) {
    JSONArray a;
    for (double n : numbers) a.push_back(JSONValue(n));
    return JSONValue(std::move(a));
}

} // namespace

// add() returns the id of an equal op if there is one. Since -0 == 0 as floats, the second
// constant finds the first, and only the uniform op is new, which leaves two ops. addUniform()
// does the opposite: equal values still get slots 0 and 1, so two numbers in a graph can change
// independently. A slot holds four finite floats: {1, inf, NaN, 4, 5} is stored as {1, 0, 0, 4},
// with the fifth dropped.
TEST(MaterialIR, HashConsesOperationsButNeverUniforms) {
    MaterialIR ir;
    int zero = ir.add(MaterialIR::Kind::constant({0.0f}), 1, {});
    EXPECT_EQ(ir.add(MaterialIR::Kind::constant({-0.0f}), 1, {}), zero);
    EXPECT_NE(ir.add(MaterialIR::Kind::uniform(0), 1, {}), zero);
    EXPECT_EQ(ir.ops.size(), 2u);
    EXPECT_EQ(ir.addUniform({1, 2}), 0);
    EXPECT_EQ(ir.addUniform({1, 2}), 1);
    ir.addUniform({1, INFINITY, NAN, 4, 5});
    EXPECT_EQ(ir.values[2], (std::array<float, 4>{1, 0, 0, 4}));
}

// An IR can follow the ops and trace of an earlier one: while each add() matches the recorded step
// it only hands back the recorded id. The test runs one fixed sequence with small variations and
// requires ids, ops, trace and hash equal to those of an IR built from nothing, wherever the two
// sequences part.
TEST(MaterialIR, FollowingAnEarlierIRGivesWhatAFreshOneGives) {
    using Kind = MaterialIR::Kind;
    using Case = Kind::Case;
    // The defaults describe the recorded sequence; each field changes one thing about it. zero and
    // lane alter an op in the middle, extra adds a step past the end, and shorter stops before the
    // last step.
    struct Walk {
        float zero = 0.0f;
        int lane = 0;
        bool extra = false;
        bool shorter = false;
    };
    auto run = [](MaterialIR& ir, Walk w) {
        std::vector<int> results;
        results.push_back(ir.add(Kind::input("gUV"), 2, {}));
        results.push_back(ir.add(Kind::constant({w.zero}), 1, {}));
        results.push_back(ir.add(Kind::swizzle({w.lane}), 1, {results[0]}));
        results.push_back(ir.add(Kind::plain(Case::multiply), 1, {results[2], results[1]}));
        // Adding the same input again makes no new op but does add a trace entry. The default walk
        // therefore records 0, 1, 2, 3, 0, 4: six steps over five ops.
        results.push_back(ir.add(Kind::input("gUV"), 2, {}));
        if (w.shorter) return results;
        results.push_back(ir.add(Kind::function("sin"), 1, {results[3]}));
        if (w.extra) results.push_back(ir.add(Kind::function("cos"), 1, {results[3]}));
        return results;
    };
    // Equal ops, numbers by their bits (-0 and 0 print differently).
    auto sameBits = [](const std::vector<MaterialIR::Op>& a, const std::vector<MaterialIR::Op>& b) {
        // This comparison also settles that both vectors have the same length, so indexing b by
        // a's positions below stays in range. It is not enough alone, because == takes -0 and 0 as
        // equal.
        if (a != b) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t k = 0; k < a[i].kind.numbers.size(); ++k)
                if (std::bit_cast<uint32_t>(a[i].kind.numbers[k]) != std::bit_cast<uint32_t>(b[i].kind.numbers[k]))
                    return false;
        return true;
    };
    MaterialIR followed;
    followed.recordsTrace = true;
    run(followed, {});
    EXPECT_EQ(followed.trace, (std::vector<int>{0, 1, 2, 3, 0, 4}));

    struct Case_ {
        const char* name;
        Walk walk;
        // Whether followedAll() should hold after the walk. It must be false for "one fewer" too:
        // every step taken matched, but a recorded step was left over.
        bool all;
    };
    for (const Case_& c : {Case_{"the same", {}, true}, Case_{"-0 for 0", {-0.0f}, false},
                           Case_{"another lane", {0.0f, 1}, false}, Case_{"one more", {0.0f, 0, true}, false},
                           Case_{"one fewer", {0.0f, 0, false, true}, false}}) {
        MaterialIR fresh;
        fresh.recordsTrace = true;
        std::vector<int> expected = run(fresh, c.walk);
        MaterialIR ir;
        ir.recordsTrace = true;
        // Following needs both parts: the ops say what was added, and the trace says in which
        // order ids came back, repeats included. The recording in followed is only read, so one
        // recording serves every case.
        ir.follow(followed.ops, followed.trace);
        EXPECT_EQ(run(ir, c.walk), expected) << c.name;
        EXPECT_EQ(ir.followedAll(), c.all) << c.name;
        if (c.all) {
            // A walk that matched to its end has stored nothing of its own, so ops is still empty
            // here. This has to be checked before stopFollowing(), after which the ops are
            // present.
            EXPECT_TRUE(ir.ops.empty()) << c.name;
        }
        // From here the IR must stand on its own. The comparisons with fresh come after this call
        // because ops is not filled in while the walk still follows.
        ir.stopFollowing();
        EXPECT_TRUE(sameBits(ir.ops, fresh.ops)) << c.name;
        EXPECT_EQ(ir.trace, fresh.trace) << c.name;
        EXPECT_EQ(ir.codeHash(), fresh.codeHash()) << c.name;
        // Stored as usual once stopped: a repeat is found, a new op appended.
        EXPECT_EQ(ir.add(Kind::input("gUV"), 2, {}), 0) << c.name;
        // Ids are positions in ops, so a new op gets the old count as its id: after the default
        // walk with five ops, "tan" becomes 5.
        EXPECT_EQ(ir.add(Kind::function("tan"), 1, {0}), int(fresh.ops.size())) << c.name;
    }
}

// With no links set, each output reads its default from a uniform slot instead of a literal in the
// shader text. Slots are handed out in output order, from base colour in 0 to occlusion in 6, and
// unused lanes are 0. The golden text pins that order and the swizzle each width needs: .xyz for
// three components, .x for one.
TEST(GraphBuilder, EmptyGraphReadsEveryOutputFromItsOwnSlot) {
    GraphBuilder b = built(MaterialGraph());
    EXPECT_TRUE(b.warnings.empty());
    ASSERT_EQ(b.outputs.size(), 7u);
    EXPECT_EQ(b.ir.values.size(), 7u);
    EXPECT_EQ(b.ir.values[0], (std::array<float, 4>{0.8f, 0.8f, 0.8f, 0}));
    EXPECT_EQ(b.ir.values[4], (std::array<float, 4>{0.5f, 0, 0, 0}));
    EXPECT_EQ(MSLEmitter::body(b.ir, b.outputs),
              "    float3 t0 = graphValues.values[0].xyz;\n"
              "    float t1 = graphValues.values[1].x;\n"
              "    float3 t2 = graphValues.values[2].xyz;\n"
              "    float t3 = graphValues.values[3].x;\n"
              "    float t4 = graphValues.values[4].x;\n"
              "    float3 t5 = graphValues.values[5].xyz;\n"
              "    float t6 = graphValues.values[6].x;\n"
              "    gBaseColor = t0;\n"
              "    gOpacity = t1;\n"
              "    gNormalTS = t2;\n"
              "    gMetallic = t3;\n"
              "    gRoughness = t4;\n"
              "    gEmissive = t5;\n"
              "    gOcclusion = t6;");
}

TEST(GraphBuilder, SmallGraphGoldenBodies) {
    // The literal 2 takes slot 0, since the base colour is lowered first, and is spread to three
    // components to match tex.rgb. The emissive pair sits in slot 5 and gets a constant 0 as its
    // third component. The texture node has no uv field, so it samples at gUV.
    MaterialGraph graph({node("tex", "texture", {{"texture", JSONValue("t2")}}),
                         node("tint", "math", {{"op", JSONValue("multiply")}, {"a", JSONValue("tex.rgb")}, {"b", JSONValue(2)}})},
                        {{"baseColor", JSONValue("tint")}, {"emissive", array({1, 0})}, {"opacity", JSONValue(1)}});
    GraphBuilder b = built(graph, testTextures);
    EXPECT_TRUE(b.warnings.empty());
    // Both expected bodies come from the same IR, so t0 to t13 mean the same in each and only the
    // syntax differs. Adding or reordering an op in the builder renumbers the lines after it and
    // changes both texts.
    const char* metal =
        "    float2 t0 = gUV;\n"
        "    float4 t1 = baseColorMap.sample(materialSampler, t0);\n"
        "    float3 t2 = t1.xyz;\n"
        "    float t3 = graphValues.values[0].x;\n"
        "    float3 t4 = float3(t3, t3, t3);\n"
        "    float3 t5 = t2 * t4;\n"
        "    float t6 = graphValues.values[1].x;\n"
        "    float3 t7 = graphValues.values[2].xyz;\n"
        "    float t8 = graphValues.values[3].x;\n"
        "    float t9 = graphValues.values[4].x;\n"
        "    float2 t10 = graphValues.values[5].xy;\n"
        "    float t11 = 0.0;\n"
        "    float3 t12 = float3(t10, t11);\n"
        "    float t13 = graphValues.values[6].x;\n"
        "    gBaseColor = t5;\n"
        "    gOpacity = t6;\n"
        "    gNormalTS = t7;\n"
        "    gMetallic = t8;\n"
        "    gRoughness = t9;\n"
        "    gEmissive = t12;\n"
        "    gOcclusion = t13;";
    EXPECT_EQ(MSLEmitter::body(b.ir, b.outputs), metal);
    const char* wgsl =
        "    let t0: vec2<f32> = gUV;\n"
        "    let t1: vec4<f32> = textureSample(baseColorMap, materialSampler, t0);\n"
        "    let t2: vec3<f32> = t1.xyz;\n"
        "    let t3: f32 = graphValues.values[0].x;\n"
        "    let t4: vec3<f32> = vec3<f32>(t3, t3, t3);\n"
        "    let t5: vec3<f32> = t2 * t4;\n"
        "    let t6: f32 = graphValues.values[1].x;\n"
        "    let t7: vec3<f32> = graphValues.values[2].xyz;\n"
        "    let t8: f32 = graphValues.values[3].x;\n"
        "    let t9: f32 = graphValues.values[4].x;\n"
        "    let t10: vec2<f32> = graphValues.values[5].xy;\n"
        "    let t11: f32 = 0.0;\n"
        "    let t12: vec3<f32> = vec3<f32>(t10, t11);\n"
        "    let t13: f32 = graphValues.values[6].x;\n"
        "    gBaseColor = t5;\n"
        "    gOpacity = t6;\n"
        "    gNormalTS = t7;\n"
        "    gMetallic = t8;\n"
        "    gRoughness = t9;\n"
        "    gEmissive = t12;\n"
        "    gOcclusion = t13;";
    EXPECT_EQ(WGSLEmitter::body(b.ir, b.outputs), wgsl);
    EXPECT_EQ(b.textures.size(), 1u);
}

TEST(ShaderEmitters, LiteralsAndExpressions) {
    const std::pair<float, const char*> literals[] = {
        {1, "1.0"},       {0.5f, "0.5"},    {17.31f, "17.3099995"}, {0.0001f, "9.99999975e-05"},
        {-0.0f, "-0.0"},  {INFINITY, "0.0"}, {NAN, "0.0"},          {1e20f, "1.00000002e+20"},
        {-3, "-3.0"},     {0.1f, "0.100000001"},
    };
    for (const auto& [value, text] : literals) EXPECT_EQ(MSLEmitter::literal(value), text) << value;
    // Spread over every exponent and sign: the text is "%.9g" by snprintf.
    for (uint64_t bits = 0; bits < (uint64_t(1) << 32); bits += 40009) {
        float value = std::bit_cast<float>(uint32_t(bits));
        if (!std::isfinite(value)) continue;
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.9g", double(value));
        std::string expected = printed;
        // "%.9g" prints 3 as "3", which reads as an integer in shader code, so ".0" is added. Text
        // with a point or an exponent, such as "1e+10", is already a float and stays as it is.
        if (expected.find_first_of(".en") == std::string::npos) expected += ".0";
        ASSERT_EQ(MSLEmitter::literal(value), expected) << bits;
    }
    EXPECT_EQ(MSLEmitter::swizzleText({0, 1, 0}), "xyx");

    // A hand-made IR covers forms the small graph lacks: a four-component uniform is read without
    // a swizzle, texture slot 2 prints as normalMap, and an infinite constant prints as 0.0. With
    // an empty output list the body holds only the temporaries.
    MaterialIR ir;
    int v = ir.add(MaterialIR::Kind::constant({1, 0}), 2, {});
    int u = ir.add(MaterialIR::Kind::uniform(3), 4, {});
    ir.add(MaterialIR::Kind::texture(2), 4, {v});
    ir.add(MaterialIR::Kind::plain(MaterialIR::Kind::Case::negate), 4, {u});
    ir.add(MaterialIR::Kind::constant({INFINITY}), 1, {});
    EXPECT_EQ(MSLEmitter::body(ir, {}),
              "    float2 t0 = float2(1.0, 0.0);\n"
              "    float4 t1 = graphValues.values[3];\n"
              "    float4 t2 = normalMap.sample(materialSampler, t0);\n"
              "    float4 t3 = -t1;\n"
              "    float t4 = 0.0;");
    EXPECT_EQ(WGSLEmitter::body(ir, {}),
              "    let t0: vec2<f32> = vec2<f32>(1.0, 0.0);\n"
              "    let t1: vec4<f32> = graphValues.values[3];\n"
              "    let t2: vec4<f32> = textureSample(normalMap, materialSampler, t0);\n"
              "    let t3: vec4<f32> = -t1;\n"
              "    let t4: f32 = 0.0;");
}

TEST(GraphBuilder, OutputValuesAreWidenedAndLinked) {
    // One number fills every component of a wider output, so 0.5 becomes (0.5, 0.5, 0.5). A pair
    // is padded with 0 instead, so [1, 0] becomes (1, 0, 0).
    GraphBuilder b = built(MaterialGraph({}, {{"baseColor", JSONValue(0.5)}, {"emissive", array({1, 0})}}));
    Lanes base = outputValue(b, "gBaseColor");
    EXPECT_EQ((std::array<float, 3>{base[0], base[1], base[2]}), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    Lanes emissive = outputValue(b, "gEmissive");
    EXPECT_EQ((std::array<float, 3>{emissive[0], emissive[1], emissive[2]}), (std::array<float, 3>{1, 0, 0}));

    // "uv" is the built-in source until a node takes the name.
    GraphBuilder source = built(MaterialGraph({}, {{"baseColor", JSONValue("uv.xy")}}));
    EXPECT_EQ(source.ir.ops[0].kind, MaterialIR::Kind::input("gUV"));
    GraphBuilder hidden =
        built(MaterialGraph({node("uv", "vector", {{"value", array({9, 8, 7, 6})}})}, {{"baseColor", JSONValue("uv.xy")}}));
    Lanes v = outputValue(hidden, "gBaseColor");
    EXPECT_EQ((std::array<float, 3>{v[0], v[1], v[2]}), (std::array<float, 3>{9, 8, 0}));

    // A scalar takes any swizzle.
    GraphBuilder scalar = built(MaterialGraph({node("n", "value", {{"value", JSONValue(3)}})}, {{"baseColor", JSONValue("n.xxx")}}));
    EXPECT_TRUE(scalar.warnings.empty());
    EXPECT_EQ(outputValue(scalar, "gBaseColor")[2], 3);
}

// Each case compares the complete warning list, so an extra, missing or reordered message fails as
// well as a changed word.
TEST(GraphBuilder, EveryWarningText) {
    struct Case {
        MaterialGraph graph;
        std::vector<std::string> warnings;
    };
    auto tex = [](std::string id, std::string name) { return node(std::move(id), "texture", {{"texture", JSONValue(name)}}); };
    auto sum = [](std::vector<std::string> ids) {
        // A chain of adds that reads every listed node, so all are evaluated.
        std::vector<MaterialGraphNode> nodes;
        // Each sum takes the previous one as a and the next listed node as b, so with "a", "b",
        // "c" the chain is s1 = a + b, s2 = s1 + c. The nodes are reached in list order, which
        // decides who gets a texture slot first.
        std::string previous = ids[0];
        for (size_t i = 1; i < ids.size(); ++i) {
            std::string id = "s" + std::to_string(i);
            nodes.push_back(node(id, "math", {{"a", JSONValue(previous)}, {"b", JSONValue(ids[i])}}));
            previous = id;
        }
        return std::make_pair(nodes, previous);
    };
    auto [adds, last] = sum({"a", "b", "c", "d", "e", "f", "g"});
    // Textures t1 to t5 fill the five slots by node f, with c sharing the slot of a. Node g brings
    // a sixth texture and is named in the warning; h brings a seventh and must not add a second
    // message.
    std::vector<MaterialGraphNode> seven = {tex("a", "t1"), tex("b", "t2"), tex("c", "t1"), tex("d", "t3"),
                                            tex("e", "t4"), tex("f", "t5"), tex("g", "t6")};
    seven.push_back(tex("h", "t7"));
    adds.push_back(node("s7", "math", {{"a", JSONValue(last)}, {"b", JSONValue("h")}}));
    seven.insert(seven.end(), adds.begin(), adds.end());

    // Faults in the node list, such as a missing id, a repeated id or an unknown type, are
    // reported before those found while outputs are read. Components count from 0, so "n.w" is
    // component 3. A boolean counts as a number, which is why the metallic output draws no
    // message, and a texture name is quoted with its surrounding blanks removed.
    std::vector<Case> cases = {
        {MaterialGraph({}, {{"albedo", JSONValue(1)}}),
         {"unknown output 'albedo' (outputs: baseColor, opacity, normal, metallic, roughness, emissive, occlusion)"}},
        {MaterialGraph({node("a", "math", {{"a", JSONValue("b")}}), node("b", "math", {{"a", JSONValue("a")}})},
                       {{"baseColor", JSONValue("a")}}),
         {"node 'a' is part of a cycle; the link is ignored"}},
        {MaterialGraph(seven, {{"baseColor", JSONValue("s7")}}),
         {"more than 5 different textures; node 'g' and later ones draw white"}},
        {MaterialGraph({node("n", "normal")}, {{"baseColor", JSONValue("n.w")}}),
         {"output 'baseColor': 'n.w' reads component 3 of a 3-component value"}},
        {MaterialGraph({node("v", "value", {{"value", array({1, 2, 3, 4, 5})}}), node("w", "value", {{"value", JSONValue(JSONObject())}})},
                       {{"baseColor", JSONValue("v")}, {"opacity", JSONValue("w")}, {"metallic", JSONValue(true)},
                        {"roughness", JSONValue(JSONArray())}}),
         {"node 'v' input 'value': expected a number, 2-4 numbers or a link, got [1,2,3,4,5]",
          "node 'w' input 'value': expected a number, 2-4 numbers or a link, got {}",
          "output 'roughness': expected a number, 2-4 numbers or a link, got []"}},
        {MaterialGraph({node("", "value"), node("x", "value"), node("x", "color"), node("y", "sparkle")},
                       {{"baseColor", JSONValue("missing")}}),
         {"a value node has no id", "duplicate node id 'x': the first one is used", "node 'y': unknown type 'sparkle'",
          "output 'baseColor': no node 'missing'"}},
        {MaterialGraph({node("a", "texture"), node("b", "texture", {{"texture", JSONValue(" nothing\t")}}),
                        node("s", "math", {{"a", JSONValue("a")}, {"b", JSONValue("b")}})},
                       {{"baseColor", JSONValue("s")}}),
         {"node 'a' has no texture", "node 'b': no texture 'nothing'"}},
        {MaterialGraph({node("m", "math", {{"op", JSONValue("tan")}}), node("b", "blend", {{"mode", JSONValue("burn")}}),
                        node("n", "noise", {{"kind", JSONValue("Cells")}}),
                        node("s", "math", {{"a", JSONValue("m")}, {"b", JSONValue("b")}}),
                        node("s2", "math", {{"a", JSONValue("s")}, {"b", JSONValue("n")}})},
                       {{"baseColor", JSONValue("s2")}}),
         {"node 'm': unknown math op 'tan' (ops: add, subtract, multiply, divide, min, max, power, mod, step, dot, "
          "length, normalize, sin, cos, abs, floor, fract, sqrt, oneMinus, negate, saturate, clamp, lerp, smoothstep)",
          "node 'b': unknown blend mode 'burn' (modes: mix, multiply, add, subtract, screen, overlay)",
          "node 'n': unknown noise kind 'Cells' (kinds: value, fbm, cells)"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        GraphBuilder b = built(cases[i].graph, testTextures);
        EXPECT_EQ(b.warnings, cases[i].warnings) << "case " << i;
        // A bad link or node does not stop the build: all seven outputs must still be written, so
        // the shader stays complete.
        EXPECT_EQ(b.outputs.size(), 7u);
    }
    // The texture case: t1 is shared, five textures fill the slots.
    GraphBuilder b = built(cases[2].graph, testTextures);
    EXPECT_EQ(b.textures.size(), 5u);
}

TEST(GraphBuilder, InputReadingRules) {
    IREvaluator eval;
    // A blank text reads as absent (the default link), null as the default value.
    GraphBuilder blank = built(MaterialGraph({node("n", "texture", {{"texture", JSONValue("t1")}, {"uv", JSONValue("  ")}})},
                                             {{"baseColor", JSONValue("n")}}),
                               testTextures);
    EXPECT_EQ(blank.ir.ops[0].kind, MaterialIR::Kind::input("gUV"));
    GraphBuilder null = built(MaterialGraph({node("n", "texture", {{"texture", JSONValue("t1")}, {"uv", JSONValue()}})},
                                            {{"baseColor", JSONValue("n")}}),
                              testTextures);
    // The first op reads uniform slot 0 where the blank text gave gUV, so a null uv samples at one
    // fixed point. That is a valid choice, hence no warning.
    EXPECT_EQ(null.ir.ops[0].kind, MaterialIR::Kind::uniform(0));
    EXPECT_TRUE(null.warnings.empty());

    // combine pads z = 0 and w = 1; true reads as 1.
    GraphBuilder combine = built(MaterialGraph(
        {node("c", "combine", {{"x", JSONValue(2)}, {"y", JSONValue(true)}})}, {{"baseColor", JSONValue("c.zw")}}));
    Lanes zw = outputValue(combine, "gBaseColor");
    EXPECT_EQ(zw[0], 0);
    EXPECT_EQ(zw[1], 1);

    // Widths: remap follows its value, fresnel is one component.
    GraphBuilder remap = built(MaterialGraph(
        {node("r", "remap", {{"value", array({0.5, 1})}, {"outMax", JSONValue(4)}}), node("f", "fresnel")},
        {{"baseColor", JSONValue("r")}, {"opacity", JSONValue("f")}}));
    // Two arguments mean the result was still a pair when it reached the output and was joined
    // with a single fill. Then 0.5 and 1, scaled from 0...1 to 0...4, give 2 and 4.
    EXPECT_EQ(remap.ir.ops[size_t(remap.outputs[0].second.id)].args.size(), 2u); // (x, y) filled with 0
    Lanes r = outputValue(remap, "gBaseColor");
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 4);

    // Two graphs that differ only in a number share their ops.
    auto graph = [](double n) {
        return MaterialGraph({node("m", "math", {{"a", JSONValue(n)}, {"b", JSONValue("uv.x")}})}, {{"baseColor", JSONValue("m")}});
    };
    GraphBuilder one = built(graph(1));
    GraphBuilder two = built(graph(2));
    // Numbers live in ir.values and ops refer only to slots, so changing 1 to 2 leaves the ops and
    // the shader text alone.
    EXPECT_EQ(one.ir.ops, two.ir.ops);
    EXPECT_NE(one.ir.values, two.ir.values);
    EXPECT_EQ(MSLEmitter::body(one.ir, one.outputs), MSLEmitter::body(two.ir, two.outputs));

    // A time node that feeds nothing is never evaluated.
    GraphBuilder unused = built(MaterialGraph({node("t", "time")}, {}));
    for (const auto& op : unused.ir.ops) EXPECT_NE(op.kind, MaterialIR::Kind::input("gTime"));
}

TEST(GraphBuilder, MathTableOnConstants) {
    struct Case {
        const char* op;
        float a, b, c, expected;
    };
    // Some rows pin choices that differ from plain C++. power takes a negative base as 0, so -2
    // squared gives 0. mod follows floor: -1 - 3 * floor(-1/3) = 2, where fmod would give -1. step
    // has its edge in a, so (2, 3) gives 1. smoothstep takes the edges from a and b and the
    // position from c: 0.5 * 0.5 * (3 - 2 * 0.5) = 0.5. An empty op means add, without a warning.
    const Case cases[] = {
        {"add", 2, 3, 0, 5},          {"subtract", 2, 3, 0, -1},     {"multiply", 2, 3, 0, 6},
        {"divide", 3, 2, 0, 1.5f},    {"min", 2, 3, 0, 2},           {"max", 2, 3, 0, 3},
        {"power", -2, 2, 0, 0},       {"power", 3, 2, 0, 9},         {"mod", 7, 3, 0, 1},
        {"mod", -1, 3, 0, 2},         {"step", 2, 3, 0, 1},          {"step", 3, 2, 0, 0},
        {"dot", 2, 3, 0, 6},          {"length", -2, 0, 0, 2},       {"normalize", -5, 0, 0, 1},
        {"sin", 0, 0, 0, 0},          {"cos", 0, 0, 0, 1},           {"abs", -4, 0, 0, 4},
        {"floor", 1.5f, 0, 0, 1},     {"fract", 1.25f, 0, 0, 0.25f}, {"sqrt", 9, 0, 0, 3},
        {"oneMinus", 0.25f, 0, 0, 0.75f}, {"negate", 2, 0, 0, -2},  {"saturate", 2, 0, 0, 1},
        {"clamp", 5, 0, 2, 2},        {"lerp", 2, 4, 0.5f, 3},       {"smoothstep", 0, 1, 0.5f, 0.5f},
        {"", 2, 3, 0, 5},
    };
    for (const Case& c : cases) {
        MaterialGraph graph({node("m", "math", {{"op", JSONValue(c.op)}, {"a", JSONValue(double(c.a))},
                                                {"b", JSONValue(double(c.b))}, {"c", JSONValue(double(c.c))}})},
                            {{"opacity", JSONValue("m")}});
        GraphBuilder b = built(graph);
        EXPECT_TRUE(b.warnings.empty()) << c.op;
        EXPECT_FLOAT_EQ(outputValue(b, "gOpacity")[0], c.expected) << c.op;
    }
    // length of a scalar is abs; normalize of a scalar is the constant 1; dot of scalars multiplies.
    GraphBuilder len = built(MaterialGraph({node("m", "math", {{"op", JSONValue("length")}})}, {{"opacity", JSONValue("m")}}));
    // outputs[1] is gOpacity in the fixed output order, and its value id indexes ops directly.
    EXPECT_EQ(len.ir.ops[size_t(len.outputs[1].second.id)].kind, MaterialIR::Kind::function("abs"));
    // sin never reads b, so a bad b says nothing.
    GraphBuilder sin = built(MaterialGraph({node("m", "math", {{"op", JSONValue("sin")}, {"b", JSONValue(JSONObject())}})},
                                           {{"opacity", JSONValue("m")}}));
    EXPECT_TRUE(sin.warnings.empty());
}

TEST(GraphBuilder, BlendTableOnConstants) {
    struct Case {
        const char* mode;
        float a, b, factor, expected;
    };
    // The factor moves from a to the blended colour, so 0 gives back a. screen is 1 - 0.5 * 0.5 =
    // 0.75. overlay chooses its formula by a: at 0.25 it is 2 * 0.25 * 0.5 = 0.25, and at 0.75
    // with b = 0.25 it is 1 - 2 * 0.25 * 0.75 = 0.625. The unknown mode "burn" falls back to mix,
    // which at factor 1 gives b.
    const Case cases[] = {
        {"mix", 0.2f, 0.6f, 0.5f, 0.4f},       {"multiply", 0.5f, 0.5f, 1, 0.25f},
        {"add", 0.25f, 0.5f, 1, 0.75f},        {"subtract", 0.75f, 0.5f, 1, 0.25f},
        {"screen", 0.5f, 0.5f, 1, 0.75f},      {"overlay", 0.25f, 0.5f, 1, 0.25f},
        {"overlay", 0.75f, 0.5f, 1, 0.75f},    {"overlay", 0.75f, 0.25f, 1, 0.625f},
        {"multiply", 0.5f, 0.5f, 0, 0.5f},     {"burn", 0.2f, 0.6f, 1, 0.6f},
    };
    for (const Case& c : cases) {
        MaterialGraph graph({node("m", "blend", {{"mode", JSONValue(c.mode)}, {"a", JSONValue(double(c.a))},
                                                 {"b", JSONValue(double(c.b))}, {"factor", JSONValue(double(c.factor))}})},
                            {{"opacity", JSONValue("m")}});
        GraphBuilder b = built(graph);
        // Unlike the math table, warnings are not checked here, because the "burn" row produces
        // one.
        EXPECT_FLOAT_EQ(outputValue(b, "gOpacity")[0], c.expected) << c.mode;
    }
    // Default a and b are three components; the blend keeps the wider width.
    GraphBuilder wide = built(MaterialGraph({node("m", "blend", {{"b", array({1, 0})}})}, {{"baseColor", JSONValue("m")}}));
    EXPECT_EQ(wide.ir.ops[size_t(wide.outputs[0].second.id)].size, 3);
}

TEST(GraphBuilder, NodeLowering) {
    IREvaluator eval;
    // rotateUV by a quarter turn about the default centre.
    eval.inputs["gUV"] = {1, 0.5f, 0, 0};
    GraphBuilder rotate = built(MaterialGraph({node("r", "rotateUV", {{"angle", JSONValue(M_PI / 2)}})},
                                              {{"baseColor", JSONValue("r")}}));
    Lanes turned = outputValue(rotate, "gBaseColor", eval);
    // The point (1, 0.5) lies (0.5, 0) from the centre (0.5, 0.5). A quarter turn makes that (0,
    // 0.5), so the result is (0.5, 1). The tolerance is needed because the cosine of a rounded
    // pi/2 is not exactly 0.
    EXPECT_NEAR(turned[0], 0.5f, 1e-6);
    EXPECT_NEAR(turned[1], 1.0f, 1e-6);

    // A normal map unpacks to -1...1 with 1 in w.
    GraphBuilder normal = built(MaterialGraph({node("n", "texture", {{"texture", JSONValue("t1")}, {"normalMap", JSONValue(true)}})},
                                              {{"baseColor", JSONValue("n.xyzw")}, {"opacity", JSONValue("n.w")}}),
                                testTextures);
    Lanes unpacked = outputValue(normal, "gBaseColor");
    // Unpacking is 2x - 1, so 0.25, 0.5 and 0.75 become -0.5, 0 and 0.5.
    EXPECT_EQ((std::array<float, 3>{unpacked[0], unpacked[1], unpacked[2]}), (std::array<float, 3>{-0.5f, 0, 0.5f}));
    EXPECT_EQ(outputValue(normal, "gOpacity")[0], 1);
    // Without a texture a sampler draws white.
    GraphBuilder white = built(MaterialGraph({node("n", "triplanar")}, {{"opacity", JSONValue("n.y")}}));
    EXPECT_EQ(outputValue(white, "gOpacity")[0], 1);
    GraphBuilder triplanar = built(MaterialGraph({node("n", "triplanar", {{"texture", JSONValue("t3")}})},
                                                 {{"baseColor", JSONValue("n")}}),
                                   testTextures);
    Lanes projected = outputValue(triplanar, "gBaseColor");
    EXPECT_FLOAT_EQ(projected[0], 0.25f); // weights sum to 1 over identical samples

    // fbm octaves: one floor per octave's value noise.
    auto floors = [](const JSONValue& octaves) {
        GraphBuilder b = built(MaterialGraph({node("n", "noise", {{"kind", JSONValue("fbm")}, {"octaves", octaves}})},
                                             {{"opacity", JSONValue("n")}}));
        int count = 0;
        // Counting works because each octave samples at a different point, so its floor op is not
        // merged with another octave's.
        for (const auto& op : b.ir.ops) count += op.kind == MaterialIR::Kind::function("floor");
        return count;
    };
    // Octaves are unrolled while the graph is built, so the count must be a plain number then. It
    // is held to 1...8, a fraction is cut off (2.9 gives 2), and text that is no number gives the
    // default of 4.
    EXPECT_EQ(floors(JSONValue(0)), 1);
    EXPECT_EQ(floors(JSONValue(20)), 8);
    EXPECT_EQ(floors(JSONValue(2.9)), 2);
    EXPECT_EQ(floors(JSONValue("three")), 4);

    // Noise stays in 0...1 over a spread of points, for every kind.
    for (const char* kind : {"value", "fbm", "cells"}) {
        GraphBuilder b = built(MaterialGraph({node("n", "noise", {{"kind", JSONValue(kind)}})}, {{"opacity", JSONValue("n")}}));
        for (int i = 0; i < 40; ++i) {
            // The graph is built once per kind; only the evaluator's input changes from point to
            // point, replacing the value the rotation check left there.
            eval.inputs["gUV"] = {float(i) * 0.173f, float(i) * 0.311f, 0, 0};
            float v = outputValue(b, "gOpacity", eval)[0];
            EXPECT_GE(v, 0.0f) << kind;
            EXPECT_LE(v, 1.0f) << kind;
        }
    }

    // Two noise nodes with the same inputs share every operation.
    auto noiseOps = [](int count) {
        // The scale is a link and not a number because each number gets its own uniform slot,
        // which would keep the two nodes' ops apart.
        std::vector<MaterialGraphNode> nodes = {node("a", "noise", {{"scale", JSONValue("uv.x")}})};
        std::string read = "a";
        if (count == 2) {
            nodes.push_back(node("b", "noise", {{"scale", JSONValue("uv.x")}}));
            nodes.push_back(node("s", "math", {{"op", JSONValue("max")}, {"a", JSONValue("a")}, {"b", JSONValue("b")}}));
            read = "s";
        }
        return built(MaterialGraph(nodes, {{"opacity", JSONValue(read)}})).ir.ops.size();
    };
    // The one extra op is the max that joins the two nodes; the second noise node finds each of
    // its ops already present.
    EXPECT_EQ(noiseOps(2), noiseOps(1) + 1);
}

TEST(GraphBuilder, LargeGraphsReadTheFirstNodeOfAnID) {
    // Past a few dozen nodes links are looked up by id; a repeat appended
    // last must still lose to the first node of its id.
    std::vector<MaterialGraphNode> nodes;
    for (int i = 0; i < 40; ++i)
        nodes.push_back(node("n" + std::to_string(i), "math",
                             {{"op", JSONValue("abs")}, {"a", JSONValue(i == 39 ? "uv.x" : "n" + std::to_string(i + 1))}}));
    // This link has no target, so the lookup by id is also checked for a name it cannot find.
    nodes.push_back(node("m", "math", {{"a", JSONValue("nope")}}));
    std::vector<MaterialGraphNode> repeated = nodes;
    repeated.push_back(node("n5", "math", {{"op", JSONValue("sin")}, {"a", JSONValue("uv.y")}}));
    Output output = {{"opacity", JSONValue("n0")}, {"metallic", JSONValue("m")}};
    GraphBuilder plain = built(MaterialGraph(nodes, output));
    GraphBuilder b = built(MaterialGraph(repeated, output));
    EXPECT_EQ(b.warnings, (std::vector<std::string>{"duplicate node id 'n5': the first one is used",
                                                    "node 'm' input 'a': no node 'nope'"}));
    // If the repeat won, n5 would read uv.y through sin and cut the chain short, so equal text
    // shows the first n5 was used.
    EXPECT_EQ(MSLEmitter::body(b.ir, b.outputs), MSLEmitter::body(plain.ir, plain.outputs));
}

TEST(GraphBuilder, DeepChainsAreCutAtTheDepthLimit) {
    std::vector<MaterialGraphNode> nodes;
    // The last node links to one that does not exist, yet no warning about it is expected: the
    // chain is cut at n256, before the end is reached. The message spells out 256, so it has to
    // change together with maxLinkDepth.
    for (size_t i = 0; i < GraphBuilder::maxLinkDepth + 5; ++i)
        nodes.push_back(node("n" + std::to_string(i), "math",
                             {{"op", JSONValue("abs")}, {"a", JSONValue("n" + std::to_string(i + 1))}}));
    GraphBuilder b = built(MaterialGraph(nodes, {{"opacity", JSONValue("n0")}}));
    EXPECT_EQ(b.warnings, std::vector<std::string>{"node 'n256' is more than 256 links deep; the link is ignored"});
    EXPECT_EQ(b.outputs.size(), 7u);
}
