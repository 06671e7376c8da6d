#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/ShaderSource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quarn;
using quarn::testing::failure;
using quarn::testing::ScratchFolder;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A SPIR-V module: header, then the given instruction words.
std::vector<uint8_t> module(std::vector<uint32_t> instructions) {
    std::vector<uint32_t> words{0x07230203u, 0x00010600u, 0, 100, 0};
    words.insert(words.end(), instructions.begin(), instructions.end());
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

const ResourceBundle& compiledShaders() {
    static const ResourceBundle bundle{QUARN_TEST_SHADER_BUNDLE};
    return bundle;
}

} // namespace

TEST(ShaderStage, SetAlgebra) {
    EXPECT_EQ(ShaderStage::vertex | ShaderStage::fragment, ShaderStage::all);
    EXPECT_EQ(ShaderStage::all.rawValue, 3);
    ShaderStage s{ShaderStage::vertex};
    s.insert(ShaderStage::fragment);
    s.remove(ShaderStage::vertex);
    EXPECT_EQ(s, ShaderStage::fragment);
    EXPECT_TRUE(ShaderStage::fragment.isSubset(ShaderStage::all));
    EXPECT_TRUE(ShaderStage::vertex.isDisjoint(ShaderStage::fragment));
    EXPECT_TRUE((ShaderStage::vertex & ShaderStage::fragment).isEmpty());
    EXPECT_EQ(ShaderStage::all ^ ShaderStage::vertex, ShaderStage::fragment);
}

TEST(ShaderSource, LoadsTheStagesByFileSuffix) {
    ScratchFolder dir;
    dir.write("Shaders/w.vert.wgsl", "wv");
    dir.write("Shaders/w.frag.wgsl", "wf");
    dir.write("Shaders/both.metal", "combined");
    dir.write("Shaders/both.vert.metal", "vertex");
    dir.write("Shaders/both.frag.metal", "fragment");
    dir.write("Shaders/split.vert.metal", "v");
    dir.write("Shaders/split.frag.metal", "f");
    dir.write("Shaders/split.frag.color0.metal", "c0");
    dir.write("Shaders/split.vert.spv", "SV");
    dir.write("Shaders/lonely.frag.metal", "f");
    dir.write("Shaders/lonely.vert.spv", "SV");
    ResourceBundle bundle(dir.path());

    ShaderSource w = ShaderSource::load("w", bundle);
    EXPECT_EQ(w.wgslVertex, "wv");
    EXPECT_EQ(w.wgslFragment, "wf");
    EXPECT_FALSE(w.metalSource || w.metalFragmentSource || w.spirvVertex || w.spirvFragment);

    ShaderSource both = ShaderSource::load("both", bundle);
    EXPECT_EQ(both.metalSource, "combined");
    EXPECT_EQ(both.metalFragmentSource, std::nullopt);

    ShaderSource split = ShaderSource::load("split", bundle);
    EXPECT_EQ(split.metalSource, "v");
    EXPECT_EQ(split.metalFragmentSource, "f");
    EXPECT_EQ(split.metalFragmentColor0Source, "c0");
    EXPECT_EQ(split.spirvVertex, bytes("SV"));

    ShaderSource lonely = ShaderSource::load("lonely", bundle);
    EXPECT_EQ(lonely.metalSource, std::nullopt);
    EXPECT_EQ(lonely.metalFragmentSource, std::nullopt);

    EXPECT_EQ(failure([&] { ShaderSource::load("missing", bundle); }),
              "No shader named 'missing' found in " + dir.path().string());
}

TEST(ShaderSource, SeparateFragmentNameReplacesTheFragmentFields) {
    ScratchFolder dir;
    dir.write("Shaders/a.vert.spv", "AV");
    dir.write("Shaders/a.frag.spv", "AF");
    dir.write("Shaders/b.metal", "combined only");
    dir.write("Shaders/c.frag.metal", "cf");
    ResourceBundle bundle(dir.path());

    EXPECT_EQ(failure([&] { ShaderSource::load("a", "b", bundle); }),
              "No fragment shader named 'b' found in " + dir.path().string());
    ShaderSource ac = ShaderSource::load("a", "c", bundle);
    EXPECT_EQ(ac.spirvVertex, bytes("AV"));
    EXPECT_EQ(ac.spirvFragment, std::nullopt);  // a's own fragment binary is not kept
    EXPECT_EQ(ac.metalFragmentSource, "cf");
    EXPECT_EQ(failure([&] { ShaderSource::load("nothing", "c", bundle); }),
              "No shader named 'nothing' found in " + dir.path().string());
}

TEST(ShaderSource, LoadsComputeKernels) {
    ScratchFolder dir;
    dir.write("Shaders/k.metal", "kernel");
    dir.write("Shaders/k.comp.metal", "ignored");
    dir.write("Shaders/s.comp.spv", "SPV");
    ResourceBundle bundle(dir.path());
    ShaderSource k = ShaderSource::loadCompute("k", bundle);
    EXPECT_EQ(k.metalComputeSource, "kernel");
    EXPECT_EQ(k.spirvCompute, std::nullopt);
    EXPECT_FALSE(k.metalSource || k.spirvVertex || k.wgslVertex);
    EXPECT_EQ(ShaderSource::loadCompute("s", bundle).spirvCompute, bytes("SPV"));
    EXPECT_EQ(failure([&] { ShaderSource::loadCompute("x", bundle); }),
              "No compute shader named 'x' found in " + dir.path().string());
}

TEST(ShaderSource, NamesNeverLeaveTheShadersFolder) {
    ScratchFolder dir;
    dir.write("secret.vert.spv", "outside");
    dir.write("Shaders/sub/inner.vert.spv", "inner");
    ResourceBundle bundle(dir.path());
    for (const char* name : {"../secret", "sub/inner", "sub\\inner", "..", ""})
        EXPECT_EQ(failure([&] { ShaderSource::load(name, bundle); }),
                  "No shader named '" + std::string(name) + "' found in " + dir.path().string())
            << name;
}

TEST(ShaderSource, UnreadableTextIsAnErrorNamingTheFile) {
    ScratchFolder dir;
    dir.write("Shaders/bad.vert.wgsl", std::string("\xff\xfe", 2));
    ResourceBundle bundle(dir.path());
    std::string message = failure([&] { ShaderSource::load("bad", bundle); });
    EXPECT_NE(message.find("bad.vert.wgsl"), std::string::npos) << message;
}

TEST(ShaderSource, WorkgroupSizeFromHandMadeModules) {
    std::vector<uint32_t> localSize{(6u << 16) | 16u, 4, 17, 8, 8, 1};
    EXPECT_EQ(ShaderSource::workgroupSize(module(localSize)), ComputeSize(8, 8, 1));

    // Other instructions are skipped by their word count.
    std::vector<uint32_t> skipped{(3u << 16) | 16u, 4, 7, (6u << 16) | 16u, 4, 17, 2, 3, 4};
    EXPECT_EQ(ShaderSource::workgroupSize(module(skipped)), ComputeSize(2, 3, 4));

    std::vector<uint8_t> header = module({});
    ASSERT_EQ(header.size(), 20u);
    EXPECT_EQ(ShaderSource::workgroupSize(header), std::nullopt);
    auto odd = module(localSize);
    odd.resize(21);
    EXPECT_EQ(ShaderSource::workgroupSize(odd), std::nullopt);
    auto wrongMagic = module(localSize);
    wrongMagic[0] ^= 1;
    EXPECT_EQ(ShaderSource::workgroupSize(wrongMagic), std::nullopt);
    EXPECT_EQ(ShaderSource::workgroupSize(module({0u, 4, 17, 8, 8, 1})), std::nullopt);                // zero length
    EXPECT_EQ(ShaderSource::workgroupSize(module({(9u << 16) | 16u, 4, 17, 8, 8, 1})), std::nullopt);  // overruns
    // The id form needs constants it can resolve.
    EXPECT_EQ(ShaderSource::workgroupSize(module({(6u << 16) | 331u, 4, 38, 10, 11, 12})), std::nullopt);
}

TEST(ShaderSource, WorkgroupSizeNeverReadsPastTheModule) {
    // The module is the front of a longer buffer; the words past its end
    // would make a size if an instruction's length were trusted.
    struct Case {
        const char* name;
        std::vector<uint32_t> inside, past;
    } cases[] = {
        {"local size cut short", {(6u << 16) | 16u, 4, 17}, {8, 8, 1}},
        {"constant cut short",
         {(6u << 16) | 331u, 4, 38, 10, 11, 12, (4u << 16) | 43u, 1, 10, 16, (4u << 16) | 43u, 1, 11, 1,
          (4u << 16) | 43u, 1, 12},
         {1}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> all = c.inside;
        all.insert(all.end(), c.past.begin(), c.past.end());
        std::vector<uint8_t> buffer = module(all);
        EXPECT_EQ(ShaderSource::workgroupSize(std::span(buffer).first(20 + 4 * c.inside.size())), std::nullopt)
            << c.name;
        EXPECT_TRUE(ShaderSource::workgroupSize(buffer)) << c.name; // whole, the same words do make a size
    }
}

TEST(ShaderSource, WorkgroupSizeFromCompiledShaders) {
    ShaderSource fill = ShaderSource::loadCompute("fill", compiledShaders());
    ASSERT_TRUE(fill.spirvCompute);
    EXPECT_EQ(ShaderSource::workgroupSize(*fill.spirvCompute), ComputeSize(8, 4, 2));
    EXPECT_EQ((ComputePipelineDescriptor{fill, std::nullopt}.resolvedWorkgroupSize()), ComputeSize(8, 4, 2));

    ShaderSource specialised = ShaderSource::loadCompute("specialised", compiledShaders());
    EXPECT_EQ(ShaderSource::workgroupSize(*specialised.spirvCompute), ComputeSize(16, 1, 1));

    ShaderSource tint = ShaderSource::load("tint", compiledShaders());
    ASSERT_TRUE(tint.spirvVertex && tint.spirvFragment);
    EXPECT_EQ(*tint.spirvVertex, readFile(std::filesystem::path(QUARN_TEST_SHADER_BUNDLE) / "Shaders/tint.vert.spv"));
    EXPECT_EQ(ShaderSource::workgroupSize(*tint.spirvVertex), std::nullopt);
}
