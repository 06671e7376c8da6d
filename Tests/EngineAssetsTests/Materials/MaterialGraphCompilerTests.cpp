/*
 * Checks the path from a material graph to shaders: GraphBuilder turns the graph into a
 * MaterialIR, emitters and SPIRVSplicer put its code into prebuilt templates, and
 * MaterialGraphCompiler caches the result by shape. Spliced modules are run through spirv-val, and
 * one body is compared opcode by opcode. Numbers and textures stay outside the shader, so graphs
 * that differ in those alone share one cached set, and the cache tests count on it. Other tests
 * break a copied template bundle and expect a warning and no program.
 */
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Materials/SPIRVSplicer.h"
#include "EngineAssets/Materials/ShaderEmitters.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

using Fields = std::map<std::string, JSONValue, std::less<>>;
using CompileError = MaterialGraphCompiler::CompileError;

MaterialGraphNode graphNode(std::string id, std::string type, Fields fields = {}) {
    return MaterialGraphNode(std::move(id), std::move(type), std::nullopt, std::move(fields));
}

const fs::path& shaderFolder() {
    static const fs::path folder = ResourceBundle::engineResources().root() / "Shaders";
    return folder;
}

std::vector<uint32_t> templateWords(const std::string& name) {
    // SPIR-V is a stream of 32-bit words. Copying the bytes with memcpy avoids reading a char
    // buffer through a uint32_t pointer that may be misaligned; the words come out in the host's
    // byte order.
    std::string bytes = test::readText(shaderFolder() / (name + ".frag.spv"));
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::vector<uint32_t> wordsOf(const SPIRVSplicer& splicer) {
    // The inverse of parsing: the header words, then the instructions in order. It lets a test
    // edit parsed instructions and feed the module back in.
    std::vector<uint32_t> words = splicer.header;
    for (const auto& in : splicer.instructions) words.insert(words.end(), in.words.begin(), in.words.end());
    return words;
}

std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// spirv-val's verdict on a module, with its message.
std::string validation(const std::vector<uint8_t>& bytes) {
    test::TemporaryFolder folder;
    fs::path file = folder.path() / "module.spv";
    test::writeText(file, std::string(bytes.begin(), bytes.end()));
    fs::path log = folder.path() / "log.txt";
    // Both output streams go to the log. An exit status of 0 yields an empty string, so comparing
    // with "" passes and a failure prints the validator's own message.
    std::string command = std::string(QUARN_SPIRV_VAL) + " --target-env vulkan1.3 '" + file.string() + "' > '" +
                          log.string() + "' 2>&1";
    int status = std::system(command.c_str());
    return status == 0 ? std::string() : "spirv-val: " + test::readText(log);
}

std::optional<AssetReference> someTexture(const std::string& text) {
    // A resolver that knows the names starting with t. The hash makes ta and tb different
    // references and gives the same name the same reference within a run.
    if (text.empty() || text[0] != 't') return std::nullopt;
    AssetID id{};
    id.low = std::hash<std::string>()(text);
    return AssetReference(id);
}

// A bundle holding copies of the engine's templates, to be broken one at a time.
struct TemplateBundle {
    test::TemporaryFolder folder;
    TemplateBundle() {
        fs::create_directories(shaders());
        for (const char* name : {"mesh_graph", "mesh_graph_depth", "decal_graph"})
            for (const char* ext : {".frag.metal", ".frag.spv"})
                fs::copy_file(shaderFolder() / (std::string(name) + ext), shaders() / (std::string(name) + ext));
    }
    fs::path shaders() const { return folder.path() / "Shaders"; }
    ResourceBundle bundle() const { return ResourceBundle(folder.path()); }
    void write(const std::string& file, const std::string& text) const { test::writeText(shaders() / file, text); }
    std::string read(const std::string& file) const { return test::readText(shaders() / file); }
};

MaterialGraph numberGraph(double number) {
    // Multiplies uv.x by the number. The number is not part of the generated code, so the graphs
    // for 2 and 3 have the same shape.
    return MaterialGraph({graphNode("m", "math", {{"op", JSONValue("multiply")}, {"a", JSONValue("uv.x")}, {"b", JSONValue(number)}})},
                         {{"baseColor", JSONValue("m")}});
}

} // namespace

TEST(MaterialGraphCompiler, EveryPresetCompilesAndEverySplicedModuleValidates) {
    for (const std::string& name : MaterialGraph::presetNames()) {
        MaterialGraphCompilation c = MaterialGraphCompiler::compile(*MaterialGraph::preset(name));
        EXPECT_TRUE(c.warnings.empty()) << name << ": " << (c.warnings.empty() ? "" : c.warnings[0]);
        ASSERT_TRUE(c.program) << name;
        const MaterialGraphProgram& p = *c.program;
        EXPECT_EQ(validation(p.spirvFragment), "") << name;
        EXPECT_EQ(validation(*p.spirvDepthFragment), "") << name;
        EXPECT_EQ(validation(*p.spirvDecalFragment), "") << name;
        // The key is a hash of the generated surface code alone, and that same code stands inside
        // the Metal texts, as the next two checks confirm.
        EXPECT_EQ(p.key, MaterialGraphCompiler::key(p.code.value()));
        EXPECT_NE(p.metalFragment.find(p.code), std::string::npos);
        EXPECT_NE(p.metalDepthFragment->find(p.code), std::string::npos);
        EXPECT_FALSE(p.wgslFragment);
        EXPECT_FALSE(p.metalFragmentColor0);
        EXPECT_EQ(p.usesTime, name != "basic" && name != "stone") << name;
    }
}

TEST(SPIRVSplicer, IRCasesValidateInEveryTemplate) {
    using Kind = MaterialIR::Kind;
    using Case = Kind::Case;
    // add() returns the node's index, which later nodes use as an operand, so a node has to be
    // added after the ones it reads. The second argument is the number of components.
    MaterialIR ir;
    int uv = ir.add(Kind::input("gUV"), 2, {});
    int pos = ir.add(Kind::input("gPosition"), 3, {});
    int normal = ir.add(Kind::input("gNormal"), 3, {});
    int view = ir.add(Kind::input("gView"), 3, {});
    int color = ir.add(Kind::input("gVertexColor"), 4, {});
    int time = ir.add(Kind::input("gTime"), 1, {});
    int u1 = ir.add(Kind::uniform(0), 1, {});
    int u2 = ir.add(Kind::uniform(1), 2, {});
    int u3 = ir.add(Kind::uniform(2), 3, {});
    int u4 = ir.add(Kind::uniform(3), 4, {});
    int two = ir.add(Kind::constant({2}), 1, {});
    // Negative zero and infinity are easy to lose on the way into a module: -0.0 == 0.0 is true
    // although the bits differ, so constants cannot be told apart by value alone.
    int vec = ir.add(Kind::constant({1, -0.0f, INFINITY}), 3, {});
    std::vector<int> samples;
    for (int slot = 0; slot < 5; ++slot) samples.push_back(ir.add(Kind::texture(slot), 4, {uv}));
    int x = ir.add(Kind::swizzle({0}), 1, {pos});
    int zyx = ir.add(Kind::swizzle({2, 1, 0}), 3, {pos});
    int sum = ir.add(Kind::plain(Case::add), 3, {zyx, vec});
    int diff = ir.add(Kind::plain(Case::subtract), 3, {sum, u3});
    int prod = ir.add(Kind::plain(Case::multiply), 3, {diff, normal});
    int quot = ir.add(Kind::plain(Case::divide), 1, {x, two});
    int neg = ir.add(Kind::plain(Case::negate), 4, {color});
    int d = ir.add(Kind::plain(Case::dot), 1, {prod, view});
    int len = ir.add(Kind::plain(Case::length), 1, {u2});
    int built = ir.add(Kind::plain(Case::construct), 3, {u2, len});
    std::vector<int> calls;
    for (const auto& [name, number] : SPIRVSplicer::glsl()) {
        // length returns a scalar while the loop gives its functions width 3, so it is left out
        // here; Case::length above covers it.
        if (name == "length") continue;
        // The operand count must match GLSL: three for clamp, mix and smoothstep, two for pow,
        // min, max and step, one for the rest. A new function in the table that takes more than
        // one operand has to be added here, or the module will not validate.
        int args = name == "clamp" || name == "mix" || name == "smoothstep" ? 3
                 : name == "pow" || name == "min" || name == "max" || name == "step" ? 2 : 1;
        std::vector<int> operands(size_t(args), built);
        calls.push_back(ir.add(Kind::function(name), 3, operands));
    }
    int mixed = ir.add(Kind::function("mix"), 1, {quot, d, time});
    int rgb = ir.add(Kind::swizzle({0, 1, 2}), 3, {samples[4]});
    int lit = ir.add(Kind::plain(Case::add), 3, {rgb, ir.add(Kind::swizzle({0, 1, 2}), 3, {neg})});
    int alpha = ir.add(Kind::swizzle({3}), 1, {u4});
    std::vector<std::pair<std::string, GraphValue>> outputs = {
        {"gBaseColor", {lit, 3}}, {"gOpacity", {alpha, 1}},    {"gNormalTS", {calls.back(), 3}},
        {"gMetallic", {mixed, 1}}, {"gRoughness", {u1, 1}}, {"gEmissive", {calls.front(), 3}},
        {"gOcclusion", {x, 1}},
    };
    for (const char* name : {"mesh_graph", "mesh_graph_depth", "decal_graph"}) {
        std::vector<uint8_t> bytes = SPIRVSplicer(templateWords(name)).replacingGraphSurface(ir, outputs);
        EXPECT_EQ(validation(bytes), "") << name;
    }
}

TEST(SPIRVSplicer, SplicedBodyDetails) {
    std::vector<uint32_t> words = templateWords("mesh_graph");
    SPIRVSplicer splicer(words);
    // Parsing and writing back must be the identity, or the edited templates in later tests would
    // differ in more than the edit.
    EXPECT_EQ(wordsOf(splicer), words);

    // Two uses of 2.0 and one of 0.0 beside the integer 0 of the uniform index.
    MaterialIR ir;
    using Kind = MaterialIR::Kind;
    int u4 = ir.add(Kind::uniform(0), 4, {});
    int u1 = ir.add(Kind::uniform(1), 1, {});
    int u3 = ir.add(Kind::uniform(2), 3, {});
    int two = ir.add(Kind::constant({2}), 1, {});
    int zero = ir.add(Kind::constant({0}), 1, {});
    int twos = ir.add(Kind::plain(Kind::Case::construct), 3, {two, two, zero});
    int product = ir.add(Kind::plain(Kind::Case::multiply), 3, {u3, twos});
    std::vector<std::pair<std::string, GraphValue>> outputs = {
        {"gBaseColor", {product, 3}}, {"gOpacity", {u1, 1}}, {"gNormalTS", {u3, 3}}, {"gMetallic", {zero, 1}},
        {"gRoughness", {two, 1}},     {"gEmissive", {u3, 3}}, {"gOcclusion", {ir.add(Kind::swizzle({3}), 1, {u4}), 1}},
    };
    SPIRVSplicer result(wordsOf(splicer.replacingGraphSurface(ir, outputs)));
    EXPECT_EQ(validation(splicer.replacingGraphSurface(ir, outputs)), "");

    bool lastIDDefined = false;
    std::map<uint32_t, int> floatConstants; // bits -> count among new constants
    std::vector<uint16_t> body;
    bool inSurface = false;
    uint32_t surfaceID = 0;
    std::set<std::string> names;
    for (const auto& in : result.instructions) {
        // Opcode 5 is OpName: word 1 is the named id and the text starts at word 2. This pass has
        // to finish first, because the next one needs the id of graphSurface to find its body. The
        // name is matched up to the bracket since the debug name goes on after it.
        if (in.opcode == 5) {
            std::string name = SPIRVSplicer::string(std::span(in.words).subspan(2));
            names.insert(name);
            if (name.rfind("graphSurface(", 0) == 0) surfaceID = in.words[1];
        }
    }
    for (const auto& in : result.instructions) {
        // spirv-val holds every id below the bound; the last one is used.
        uint32_t last = result.header[3] - 1;
        // Word 3 of the header is the id bound, one more than the highest id. Where an instruction
        // has a result type, its result id sits in word 2, but OpLabel (248) has no type and keeps
        // it in word 1. OpStore (62) has no result at all; its word 2 is the stored value and must
        // not count as a definition.
        if ((in.opcode == 248 && in.words[1] == last) || (in.opcode != 248 && in.opcode != 62 && in.words.size() >= 3 && in.words[2] == last))
            lastIDDefined = true;
        // OpFunction (54) opens the body and OpFunctionEnd (56) closes it. Neither is collected,
        // because the earlier branches take them, so body starts with the label.
        if (in.opcode == 54 && in.words[2] == surfaceID) inSurface = true;
        else if (in.opcode == 56) inSurface = false;
        else if (inSurface) body.push_back(in.opcode);
        // OpConstant (43) has its id in word 2 and its bits in word 3. Ids from the template's old
        // bound upwards were added by the splice; lower ones are the template's own constants.
        if (in.opcode == 43 && in.words[2] >= splicer.header[3]) floatConstants[in.words[3]]++;
    }
    EXPECT_TRUE(lastIDDefined);
    EXPECT_GT(result.header[3], splicer.header[3]);
    // 2.0 once; float 0.0 and the integers 0, 1, 2 share bit patterns 0, 1, 2
    // with no float, so bit pattern 0 appears twice: float 0.0 and int 0.
    uint32_t twoBits = 0x40000000;
    EXPECT_EQ(floatConstants[twoBits], 1);
    EXPECT_EQ(floatConstants[0], 2);
    // Body: label; uniform 4 = chain, load; uniform 1 = chain, load, extract;
    // uniform 3 = chain, load, shuffle; construct; multiply; extract; 7 stores; return.
    std::vector<uint16_t> expected = {248, 65, 61, 65, 61, 81, 65, 61, 79, 80, 133, 81, 62, 62, 62, 62, 62, 62, 62, 253};
    // The numbers are SPIR-V opcodes: 248 label, 65 access chain, 61 load, 81 extract, 79 shuffle,
    // 80 construct, 133 float multiply, 62 store, 253 return. Uniforms are stored as vec4, so the
    // scalar one needs an extract after the load and the three-component one a shuffle. Constants
    // add nothing to the body.
    EXPECT_EQ(body, expected);
    // The old body's locals lose their names; globals keep theirs.
    EXPECT_FALSE(names.count("sampled"));
    EXPECT_FALSE(names.count("value"));
    EXPECT_TRUE(names.count("gBaseColor"));
    EXPECT_TRUE(names.count("t")); // a local of another function stays
}

// A template looked through once serves many splices: nothing of one
// splice (its constants, its ids) may reach the next.
TEST(SPIRVSplicer, ATemplateSplicesManyBodiesAlike) {
    std::vector<uint32_t> words = templateWords("mesh_graph");
    SPIRVTemplate shared(words);
    // lava comes first and last, so its second splice has to match a fresh one although other
    // bodies went through the shared template in between.
    for (const std::string_view name : {"lava", "basic", "water", "lava"}) {
        GraphBuilder b(*MaterialGraph::preset(name), {});
        b.build();
        std::vector<uint8_t> fresh = SPIRVSplicer(words).replacingGraphSurface(b.ir, b.outputs);
        EXPECT_EQ(shared.replacingGraphSurface(b.ir, b.outputs), fresh) << name;
        EXPECT_EQ(SPIRVTemplate(SPIRVSplicer(words)).replacingGraphSurface(b.ir, b.outputs), fresh) << name;
    }
}

TEST(SPIRVSplicer, ErrorsNameTheProblem) {
    std::vector<uint32_t> words = templateWords("mesh_graph");
    auto error = [](auto&& body) -> std::string {
        // Gives the message as a value so that tables can compare it. "no error" stands for a body
        // that returned; exceptions of other types pass through and fail the test.
        try {
            body();
        } catch (const CompileError& e) {
            return e.what();
        }
        return "no error";
    };
    // Even an empty graph has outputs for the surface variables, so splicing it looks up the types
    // and variables that the cases below remove.
    GraphBuilder empty(MaterialGraph(), {});
    empty.build();
    auto splice = [&](const std::vector<uint32_t>& w) { return SPIRVSplicer(w).replacingGraphSurface(empty.ir, empty.outputs); };
    // Edits the template: drops instructions matching `drop`, or renames one debug name.
    auto edited = [&](auto&& drop) {
        SPIRVSplicer s(words);
        std::vector<SPIRVSplicer::Instruction> kept;
        for (auto& in : s.instructions)
            if (!drop(in)) kept.push_back(in);
        s.instructions = kept;
        return wordsOf(s);
    };
    auto named = [&](const SPIRVSplicer::Instruction& in, std::string_view prefix) {
        return in.opcode == 5 && SPIRVSplicer::string(std::span(in.words).subspan(2)).rfind(prefix, 0) == 0;
    };
    std::vector<uint32_t> reversed = words;
    // The SPIR-V magic number 0x07230203 with its bytes reversed, as a module of the other byte
    // order would start.
    reversed[0] = 0x03022307;
    std::vector<uint32_t> overrun = words;
    overrun.back() = overrun.back();
    // An instruction's first word holds its word count in the upper half and the opcode in the
    // lower. This one claims five words and is the last in the module, so it runs past the end.
    overrun.push_back(0x00050000 | 5);

    struct Case {
        const char* expected;
        std::function<void()> body;
    };
    // The bare five-word header is refused as not SPIR-V. A word of 0 has a word count of 0, which
    // would never advance a parser, and so counts as malformed. The removed opcodes are 26, the
    // sampler type, and 32, pointer types, where word 2 is the storage class and 12 means
    // StorageBuffer.
    const Case cases[] = {
        {"not SPIR-V", [&] { SPIRVSplicer(std::vector<uint32_t>(words.begin(), words.begin() + 5)); }},
        {"not SPIR-V", [&] { SPIRVSplicer{reversed}; }},
        {"malformed SPIR-V", [&] { SPIRVSplicer{overrun}; }},
        {"malformed SPIR-V", [&] { auto w = words; w.push_back(0); SPIRVSplicer{w}; }},
        {"template SPIR-V: no graphSurface function", [&] { splice(edited([&](auto& in) { return named(in, "graphSurface("); })); }},
        {"template SPIR-V: missing types", [&] { splice(edited([](auto& in) { return in.opcode == 26; })); }},
        {"template SPIR-V: no StorageBuffer vec4 pointer",
         [&] { splice(edited([](auto& in) { return in.opcode == 32 && in.words[2] == 12; })); }},
        {"template SPIR-V: no variable materialSampler", [&] { splice(edited([&](auto& in) { return named(in, "materialSampler"); })); }},
        {"template SPIR-V: no variable gOcclusion", [&] { splice(edited([&](auto& in) { return named(in, "gOcclusion"); })); }},
        {"template SPIR-V: graphSurface has no body", [&] {
             // The name stays but is pointed at the id 0xfffff, which belongs to no function, so
             // the search by name succeeds and the search for the body fails.
             SPIRVSplicer s(words);
             for (auto& in : s.instructions)
                 if (named(in, "graphSurface(")) in.words[1] = 0xfffff;
             splice(wordsOf(s));
         }},
    };
    for (const Case& c : cases) EXPECT_EQ(error(c.body), c.expected);

    // Errors that depend on the code: a texture without its sampled-image
    // type, and a function the extended set lacks.
    MaterialIR ir;
    // The empty graph samples no texture, so the missing sampled-image type (opcode 27) shows only
    // once a node reads one.
    int uv = ir.add(MaterialIR::Kind::input("gUV"), 2, {});
    int sample = ir.add(MaterialIR::Kind::texture(1), 4, {uv});
    std::vector<std::pair<std::string, GraphValue>> outputs = {{"gOpacity", {ir.add(MaterialIR::Kind::swizzle({0}), 1, {sample}), 1}}};
    EXPECT_EQ(error([&] { SPIRVSplicer(edited([](auto& in) { return in.opcode == 27; })).replacingGraphSurface(ir, outputs); }),
              "template SPIR-V: no sampled image type");
    MaterialIR tan;
    tan.add(MaterialIR::Kind::function("tan"), 1, {tan.add(MaterialIR::Kind::constant({1}), 1, {})});
    EXPECT_EQ(error([&] { SPIRVSplicer(words).replacingGraphSurface(tan, {}); }),
              "template SPIR-V: no GLSL.std.450 function tan");
}

TEST(MaterialGraphCompiler, NumbersAndTexturesShareOneShaderSet) {
    MaterialGraphCompiler compiler(ResourceBundle::engineResources());
    // numberGraph(2) and numberGraph(3) generate the same code; the number travels in the
    // program's values. So they share key and SPIR-V while the programs themselves compare
    // unequal.
    auto a = compiler.compiling(numberGraph(2));
    auto b = compiler.compiling(numberGraph(3));
    ASSERT_TRUE(a.program && b.program);
    EXPECT_EQ(compiler.cacheCount(), 1u);
    EXPECT_EQ(a.program->key, b.program->key);
    EXPECT_EQ(a.program->spirvFragment, b.program->spirvFragment);
    EXPECT_NE(*a.program, *b.program);
    EXPECT_EQ(*a.program, *compiler.compiling(numberGraph(2)).program);

    auto textured = [&](const char* name) {
        return compiler.compiling(MaterialGraph({graphNode("t", "texture", {{"texture", JSONValue(name)}})},
                                                {{"baseColor", JSONValue("t")}}),
                                  someTexture);
    };
    auto ta = textured("ta");
    auto tb = textured("tb");
    EXPECT_EQ(ta.program->key, tb.program->key);
    EXPECT_NE(*ta.program, *tb.program);
    // One set for the number graphs and one for the two textures: the texture references are kept
    // apart from the shader just as the numbers are.
    EXPECT_EQ(compiler.cacheCount(), 2u);

    // Without a resolver only asset references name textures.
    auto plain = compiler.compiling(MaterialGraph({graphNode("t", "texture", {{"texture", JSONValue("rock.png")}})},
                                                  {{"baseColor", JSONValue("t")}}));
    EXPECT_EQ(plain.warnings, std::vector<std::string>{"node 't': no texture 'rock.png'"});

    // A graph with no slot still has one zero vector; a cycle still compiles.
    MaterialGraph sources({}, {{"baseColor", JSONValue("normal")}, {"opacity", JSONValue("time")}, {"normal", JSONValue("normal")},
                               {"metallic", JSONValue("time")},  {"roughness", JSONValue("time")},
                               {"emissive", JSONValue("position")}, {"occlusion", JSONValue("time")}});
    auto noSlots = compiler.compiling(sources);
    // The outputs read built-in inputs, so no number needs a slot; one zero vector stands in so
    // that values is not empty.
    EXPECT_EQ(noSlots.program->values, (std::vector<std::array<float, 4>>{{0, 0, 0, 0}}));
    EXPECT_TRUE(noSlots.program->usesTime);
    // a reads b and b reads a, so following the inputs without a check would recurse forever.
    auto cycle = compiler.compiling(MaterialGraph(
        {graphNode("a", "math", {{"a", JSONValue("b")}}), graphNode("b", "sparkle", {{"x", JSONValue("a")}})}, {{"baseColor", JSONValue("a")}}));
    EXPECT_TRUE(cycle.program);
    EXPECT_EQ(cycle.warnings.size(), 1u);
}

TEST(MaterialGraphCompiler, CacheEmptiesWholeWhenFull) {
    MaterialGraphCompiler compiler(ResourceBundle::engineResources());
    // Graph k reads the k-th distinct swizzle chain, so every body differs.
    auto graph = [](int k) {
        std::vector<MaterialGraphNode> nodes;
        std::string previous = "uv";
        // The shape is a chain of k / 16 + 1 sin nodes plus swizzle k % 16. k = 0 gives one sin
        // and x; k = 17 gives two and y; k = 257 gives seventeen and y. No two k share both parts,
        // so no two graphs share code.
        for (int i = 0; i <= k / 16; ++i) {
            std::string id = "n" + std::to_string(i);
            nodes.push_back(graphNode(id, "math", {{"op", JSONValue("sin")}, {"a", JSONValue(previous + ".x")}}));
            previous = id;
        }
        const char* swizzles[] = {"x", "y", "xx", "xy", "yx", "yy", "xxx", "xxy", "xyx", "xyy", "yxx", "yxy", "yyx", "yyy", "xxxx", "yyyy"};
        nodes.push_back(graphNode("last", "math", {{"op", JSONValue("abs")}, {"a", JSONValue(std::string("uv.") + swizzles[k % 16])}}));
        nodes.push_back(graphNode("out", "math", {{"a", JSONValue(previous)}, {"b", JSONValue("last")}}));
        return MaterialGraph(nodes, {{"baseColor", JSONValue("out")}});
    };
    // k runs from 0 to 256, which makes 257 distinct sets, and all of them stay.
    for (int k = 0; k < 257; ++k) ASSERT_TRUE(compiler.compiling(graph(k)).program);
    EXPECT_EQ(compiler.cacheCount(), 257u);
    compiler.compiling(graph(0));
    EXPECT_EQ(compiler.cacheCount(), 257u);
    // The next new shape finds the cache over its limit: the old sets go, then this one is stored,
    // leaving 1. The hit just before added nothing and so emptied nothing.
    compiler.compiling(graph(257));
    EXPECT_EQ(compiler.cacheCount(), 1u);
    // Emptied whole: the set graph 0 found a moment ago is built again.
    compiler.compiling(graph(0));
    EXPECT_EQ(compiler.cacheCount(), 2u);
}

TEST(MaterialGraphCompiler, GraphsAlikeButForTheirNumbersCompileAsAlone) {
    // Alike in every text, so each walk follows the set the other made, and
    // must part from it where the operations do.
    auto fbm = [](int octaves, double scale) {
        return MaterialGraph({graphNode("n", "noise", {{"kind", JSONValue("fbm")}, {"octaves", JSONValue(octaves)},
                                                  {"scale", JSONValue(scale)}})},
                             {{"baseColor", JSONValue("n")}, {"roughness", JSONValue(0.5)}});
    };
    MaterialGraphCompiler compiler(ResourceBundle::engineResources());
    std::vector<MaterialGraph> graphs = {fbm(3, 4), fbm(5, 4), fbm(3, 2), fbm(2, 4), fbm(5, 1)};
    for (const MaterialGraph& graph : graphs) {
        // A compiler of its own has an empty cache, so alone cannot have been shaped by the graphs
        // before it.
        MaterialGraphCompilation alone = MaterialGraphCompiler(ResourceBundle::engineResources()).compiling(graph);
        MaterialGraphCompilation c = compiler.compiling(graph);
        ASSERT_TRUE(c.program && alone.program);
        EXPECT_EQ(c.program->code.value(), alone.program->code.value());
        EXPECT_EQ(*c.program, *alone.program);
        EXPECT_EQ(c.program->spirvFragment.value(), alone.program->spirvFragment.value());
        EXPECT_EQ(c.warnings, alone.warnings);
    }
    // Octaves of 3, 5 and 2 occur, so there are three shapes; fbm(3, 2) and fbm(5, 1) differ from
    // earlier graphs in scale alone and reuse their sets.
    EXPECT_EQ(compiler.cacheCount(), 3u);
}

TEST(MaterialGraphCompiler, BrokenTemplatesGiveAWarningAndNoProgram) {
    const std::string prefix = "the material graph shader couldn't be built: ";
    struct Case {
        std::function<void(TemplateBundle&)> breakIt;
        std::string expected;
    };
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        // The text must be there: if find returns npos, replace throws std::out_of_range, so a
        // template whose wording has changed fails the test instead of slipping through unbroken.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each entry damages one file and names the resulting message. A trailing x makes the SPIR-V
    // file's length no multiple of four, and that is reported like a missing file. The 24 letters
    // have a fitting length but do not start with the magic number, so they come out as not
    // SPIR-V.
    std::vector<Case> cases = {
        {[](TemplateBundle& b) { fs::remove(b.shaders() / "decal_graph.frag.spv"); },
         "mesh_graph / mesh_graph_depth / decal_graph .frag.metal / .spv missing from the engine's resources"},
        {[](TemplateBundle& b) { b.write("mesh_graph_depth.frag.spv", b.read("mesh_graph_depth.frag.spv") + "x"); },
         "mesh_graph / mesh_graph_depth / decal_graph .frag.metal / .spv missing from the engine's resources"},
        {[&](TemplateBundle& b) { b.write("mesh_graph.frag.metal", replace(b.read("mesh_graph.frag.metal"), "sampler materialSampler,", "sampler s,")); },
         "graphSurface in the template MSL doesn't take materialSampler"},
        {[&](TemplateBundle& b) { b.write("decal_graph.frag.metal", replace(b.read("decal_graph.frag.metal"), "void graphSurface(", "void surface(")); },
         "no function graphSurface in the template MSL"},
        {[](TemplateBundle& b) { b.write("mesh_graph.frag.metal", "void graphSurface(graphValues) ;"); },
         "no body for graphSurface in the template MSL"},
        {[](TemplateBundle& b) { b.write("mesh_graph.frag.metal", "void graphSurface() { {"); }, "unbalanced braces in graphSurface"},
        {[](TemplateBundle& b) { b.write("mesh_graph.frag.spv", "abcdefghijklmnopqrstuvwx"); }, "not SPIR-V"},
        {[](TemplateBundle& b) {
             std::string spv = b.read("decal_graph.frag.spv");
             // These four bytes are the little-endian word 0x00090000, an instruction that claims
             // nine words and has one. The length 4 is given because the literal starts with a
             // zero byte and would otherwise make an empty string.
             b.write("decal_graph.frag.spv", spv + std::string("\x00\x00\x09\x00", 4));
         },
         "malformed SPIR-V"},
        {[](TemplateBundle& b) {
             // Rename the debug name "gUV" so no variable carries it.
             std::string spv = b.read("mesh_graph_depth.frag.spv");
             // The terminating zero is part of the search, so a longer name that starts with gUV
             // does not match, and the replacement has the same length, so no word shifts.
             std::string from("gUV\0", 4);
             spv.replace(spv.find(from), 4, std::string("gUW\0", 4));
             b.write("mesh_graph_depth.frag.spv", spv);
         },
         "template SPIR-V: no variable gUV"},
    };
    MaterialGraph graph = *MaterialGraph::preset("lava");
    for (const Case& c : cases) {
        TemplateBundle bundle;
        c.breakIt(bundle);
        MaterialGraphCompiler compiler(bundle.bundle());
        MaterialGraphCompilation result = compiler.compiling(graph);
        EXPECT_FALSE(result.program) << c.expected;
        EXPECT_EQ(result.warnings, std::vector<std::string>{prefix + c.expected});
        // A failed build leaves no entry behind, so a later compile cannot find a half-built set.
        EXPECT_EQ(compiler.cacheCount(), 0u);
    }

    // A failed load is kept, never retried.
    std::atomic<int> loads = 0;
    MaterialGraphCompiler failing([&]() -> MaterialGraphCompiler::Template {
        ++loads;
        throw CompileError("gone");
    });
    EXPECT_EQ(failing.compiling(graph).warnings.back(), prefix + "gone");
    EXPECT_EQ(failing.compiling(graph).warnings.back(), prefix + "gone");
    EXPECT_EQ(loads.load(), 1);
}

TEST(MaterialGraphCompiler, OptionalTemplates) {
    // WGSL comes all three or not at all; the color0 variant on its own.
    const std::string wgsl =
        "var<private> gUV: vec2<f32>;\n var graphValues: G;\n var materialSampler: sampler;\n var gTime: f32;\n"
        " var gBaseColor: vec3<f32>;\n var gOcclusion: f32;\n var baseColorMap: T;\n var metallicRoughnessMap: T;\n"
        " var normalMap: T;\n var occlusionMap: T;\n var emissiveMap: T;\nfn graphSurface_u0028_() {\n    old();\n}\n";
    MaterialGraph graph = *MaterialGraph::preset("basic");
    {
        TemplateBundle two;
        two.write("mesh_graph.frag.wgsl", wgsl);
        two.write("decal_graph.frag.wgsl", wgsl);
        // Two of the three WGSL templates count as none, so the program is built without WGSL
        // instead of failing.
        auto p = MaterialGraphCompiler(two.bundle()).compiling(graph).program;
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->wgslFragment || p->wgslDepthFragment || p->wgslDecalFragment);
        EXPECT_FALSE(p->metalFragmentColor0);
    }
    TemplateBundle all;
    for (const char* name : {"mesh_graph", "mesh_graph_depth", "decal_graph"}) all.write(std::string(name) + ".frag.wgsl", wgsl);
    all.write("mesh_graph.frag.color0.metal", all.read("mesh_graph.frag.metal"));
    auto c = MaterialGraphCompiler(all.bundle()).compiling(graph);
    ASSERT_TRUE(c.program);
    // The expected body comes from the emitter run on the same graph, so this checks the splice
    // and not the emitted code.
    GraphBuilder b(graph, {});
    b.build();
    std::string body = WGSLEmitter::body(b.ir, b.outputs);
    std::string expected = wgsl;
    // Ten characters are the four blanks and old(); without the line break, so the break and the
    // closing brace remain.
    expected.replace(expected.find("    old();"), 10, body);
    EXPECT_EQ(*c.program->wgslDecalFragment, expected);
    EXPECT_NE(c.program->metalFragmentColor0->find(c.program->code), std::string::npos);
}

TEST(MaterialGraphCompiler, TextSplices) {
    // The braces open at 1 and 3 and close at 5 and 7, so starting at the outer one gives 7 and at
    // the inner one 5.
    EXPECT_EQ(MaterialGraphCompiler::matchingBrace("a{b{c}d}e", 1), std::optional<std::size_t>(7));
    EXPECT_EQ(MaterialGraphCompiler::matchingBrace("a{b{c}d}e", 3), std::optional<std::size_t>(5));
    // Comments are not skipped: the brace at 5 closes the one at 0 although it stands after //.
    // Template code must therefore keep braces balanced inside its comments too.
    EXPECT_EQ(MaterialGraphCompiler::matchingBrace("{ // }\n", 0), std::optional<std::size_t>(5));
    EXPECT_EQ(MaterialGraphCompiler::matchingBrace("{{}", 0), std::nullopt);

    // These names have to appear between the function's brackets. A missing one is an error even
    // when the new body, like BODY here, does not use it.
    std::string params = "(graphValues, materialSampler, gUV, gTime, gBaseColor, gOcclusion, baseColorMap, "
                         "metallicRoughnessMap, normalMap, occlusionMap, emissiveMap)";
    EXPECT_EQ(MaterialGraphCompiler::replacingFunctionBody("x void f" + params + " { old { } } y", "f", "BODY"),
              "x void f" + params + " {\nBODY\n} y");
    auto error = [](auto&& body) -> std::string {
        try {
            body();
        } catch (const CompileError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(error([] { MaterialGraphCompiler::replacingFunctionBody("void f(graphValues, materialSampler, gUV) {}", "f", ""); }),
              "f in the template MSL doesn't take gTime");
    EXPECT_EQ(error([] { MaterialGraphCompiler::replacingWGSLFunctionBody("fn g() {}", "f", ""); }),
              "no function f in the template WGSL");
    EXPECT_EQ(error([] { MaterialGraphCompiler::replacingWGSLFunctionBody("fn f() {", "f", ""); }), "unbalanced braces in f");
    // In WGSL the same names are module variables, so they are looked for outside the function.
    // graphValues is declared here, and materialSampler is the next in turn.
    EXPECT_EQ(error([] { MaterialGraphCompiler::replacingWGSLFunctionBody("var graphValues: G;\nfn f() {}", "f", ""); }),
              "the template WGSL has no global materialSampler");

    // Key: FNV-1a 64, lowercase hex without leading zeros.
    EXPECT_EQ(MaterialGraphCompiler::key(""), "cbf29ce484222325");
    EXPECT_EQ(MaterialGraphCompiler::key("a"), "af63dc4c8601ec8c");
}

TEST(MaterialGraphCompiler, ConcurrentCompilesAgree) {
    MaterialGraphCompiler compiler(ResourceBundle::engineResources());
    // One element per thread, created before the threads start, so each writes to its own vector
    // without a lock. The outer vector must not be resized while they run.
    std::vector<std::vector<MaterialGraphCompilation>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (const std::string& name : MaterialGraph::presetNames())
                results[size_t(t)].push_back(compiler.compiling(*MaterialGraph::preset(name)));
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 1; t < 8; ++t) {
        for (size_t i = 0; i < results[0].size(); ++i) {
            ASSERT_TRUE(results[size_t(t)][i].program);
            EXPECT_EQ(*results[size_t(t)][i].program, *results[0][i].program);
            EXPECT_EQ(results[size_t(t)][i].program->spirvFragment, results[0][i].program->spirvFragment);
        }
    }
    // Several threads may ask for the same preset at once, yet one set per preset is left.
    EXPECT_EQ(compiler.cacheCount(), MaterialGraph::presetNames().size());
}

TEST(MaterialGraphCompiler, ProgramsOfOneShapeShareTheirShaders) {
    // A hit hands out the cached set's texts and bytes, never copies of them.
    MaterialGraphCompiler compiler(ResourceBundle::engineResources());
    MaterialGraphCompilation first = compiler.compiling(*MaterialGraph::preset("lava"));
    MaterialGraphCompilation second = compiler.compiling(*MaterialGraph::preset("lava"));
    ASSERT_TRUE(first.program && second.program);
    // Comparing data() pointers proves sharing; comparing contents would pass for copies too.
    EXPECT_EQ(first.program->spirvFragment.data(), second.program->spirvFragment.data());
    EXPECT_EQ(first.program->metalDecalFragment->data(), second.program->metalDecalFragment->data());
    EXPECT_EQ(first.program->code, second.program->code);
    EXPECT_EQ(first.program->key, MaterialGraphCompiler::key(second.program->code.value()));
    EXPECT_EQ(compiler.cacheCount(), 1u);
}
