// Every program in the engine's bundle, drawn (or dispatched) on the Vulkan
// device for a few hundred draws with its buffers bound again before each
// draw, as the renderer binds a material: the heap may not grow. Software
// rasterisers that fold uniform values steering a branch or a loop into the
// program build it again at every bind and keep each copy, which loses
// megabytes per draw. Programs are found by listing the bundle, so a new
// one is checked without being named here.
#include "EngineAssets/Materials/SPIRVSplicer.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/RenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_TEST_ASAN 1
#endif
#endif
#ifdef QUARN_TEST_ASAN
// The sanitizer runtime's count; g++ ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <unistd.h>
#endif

using namespace quarn;

namespace {

/// Bytes the process holds now: the sanitizer's count of live heap blocks
/// when it owns the heap (its quarantine keeps freed blocks resident), else
/// the resident set, since the driver allocates on threads of its own whose
/// arenas the main arena's figures leave out.
int64_t heldBytes() {
#ifdef QUARN_TEST_ASAN
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
#endif
}

std::vector<uint8_t> readProgram(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The vertex attributes a SPIR-V vertex program reads: location and
/// component count of every input variable that is not a built-in.
std::vector<std::pair<int64_t, int64_t>> vertexInputs(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    std::map<uint32_t, uint32_t> locations, pointee, vectorSize, inputType;
    std::set<uint32_t> builtIns;
    for (const auto& in : SPIRVSplicer(words).instructions) {
        const auto& w = in.words;
        if (in.opcode == 71 && w.size() >= 4 && w[2] == 30) locations[w[1]] = w[3]; // OpDecorate Location
        if (in.opcode == 71 && w.size() >= 3 && w[2] == 11) builtIns.insert(w[1]);  // OpDecorate BuiltIn
        if (in.opcode == 23 && w.size() >= 4) vectorSize[w[1]] = w[3];              // OpTypeVector
        if (in.opcode == 32 && w.size() >= 4 && w[2] == 1) pointee[w[1]] = w[3];    // OpTypePointer Input
        if (in.opcode == 59 && w.size() >= 4 && w[3] == 1) inputType[w[2]] = w[1];  // OpVariable Input
    }
    std::vector<std::pair<int64_t, int64_t>> found;
    for (const auto& [variable, pointer] : inputType) {
        if (builtIns.count(variable) || !locations.count(variable)) continue;
        const uint32_t type = pointee[pointer];
        found.emplace_back(locations[variable], vectorSize.count(type) ? vectorSize[type] : 1);
    }
    std::sort(found.begin(), found.end());
    return found;
}

/// The program names of one stage in the bundle's shader folder.
std::set<std::string> bundlePrograms(const std::filesystem::path& folder, const std::string& suffix) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > suffix.size() && file.ends_with(suffix))
            names.insert(file.substr(0, file.size() - suffix.size()));
    }
    return names;
}

/// The longest name of `candidates` that `name` starts with, word by word
/// ("mesh_paint_mask" finds "mesh_paint"), else `fallback`.
std::string partnerProgram(const std::string& name, const std::set<std::string>& candidates, const std::string& fallback) {
    std::string best;
    for (const auto& c : candidates)
        if ((name == c || name.starts_with(c + "_")) && c.size() > best.size()) best = c;
    return best.empty() ? fallback : best;
}

class EngineProgramsVulkanTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << *reason << " (CI installs lavapipe: mesa-vulkan-drivers)";
            GTEST_SKIP() << *reason << ": the Vulkan tests need a Vulkan device (lavapipe: mesa-vulkan-drivers)";
        }
        // No validation: the programs are paired by name, not by interface,
        // and the layer's own bookkeeping would blur the count.
        device = std::make_unique<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>(), VulkanDeviceOptions{});
    }
    void TearDown() override {
        if (device) device->shutdown();
    }

    /// Binds every uniform slot of both stages again, as a material bind
    /// does, so the driver sees fresh buffers at each draw.
    static void bindUniforms(RenderPass& pass) {
        pass.setUniformData(ByteSpan(ones.data(), 2048));
        for (int64_t slot = 2; slot < 8; ++slot) {
            // Empty light cells (uniforms 6 and 7 of the lit programs):
            // a cell of ones would send every pixel through 16,256 lights.
            const auto& data = slot >= 6 ? zeros : ones;
            pass.setUniformData(ByteSpan(data.data(), data.size()), slot, ShaderStage::vertex);
            pass.setUniformData(ByteSpan(data.data(), data.size()), slot, ShaderStage::fragment);
        }
        pass.setPushConstants(ByteSpan(zeros.data(), 128));
    }
    static void bindUniforms(ComputePass& pass) {
        for (int64_t slot = 2; slot < 8; ++slot) pass.setUniformData(ByteSpan(ones.data(), ones.size()), slot);
        pass.setPushConstants(ByteSpan(zeros.data(), 128));
    }

    /// Heap bytes gained over `frames` frames of `draw` after a warm-up.
    template <typename Draw>
    int64_t growth(int frames, const Draw& draw) {
        auto run = [&](int n) {
            for (int i = 0; i < n; ++i) {
                if (!device->beginFrame({32, 32})) continue;
                draw();
                device->endFrame();
            }
            device->waitIdle();
        };
        run(8);
        const int64_t before = heldBytes();
        run(frames);
        return heldBytes() - before;
    }

    /// Every uniform reads 1.0: shadows, fog and the checker on, one cascade
    /// and a filter radius of one, so the driver has branches and loops to
    /// fold.
    static inline const std::vector<uint8_t> ones = [] {
        std::vector<float> values(size_t(RenderLimits::maxUniformBufferSize) / 4, 1.0f);
        std::vector<uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    }();
    static inline const std::vector<uint8_t> zeros = std::vector<uint8_t>(ones.size(), 0);
    std::unique_ptr<VulkanRenderDevice> device;
};

// Each fragment program with the vertex program it is named after (else
// the full-screen one), and each vertex program with its fragment program.
TEST_F(EngineProgramsVulkanTest, DrawingWithEveryProgramKeepsTheHeapFlat) {
    const std::filesystem::path folder = ResourceBundle::engineResources().root() / "Shaders";
    const auto vertices = bundlePrograms(folder, ".vert.spv");
    const auto fragments = bundlePrograms(folder, ".frag.spv");
    ASSERT_TRUE(vertices.count("post") && fragments.count("blit")) << folder;
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto& f : fragments) pairs.emplace(partnerProgram(f, vertices, "post"), f);
    for (const auto& v : vertices) pairs.emplace(v, partnerProgram(v, fragments, "blit"));

    std::string summary;
    for (const auto& [vertex, fragment] : pairs) {
        SCOPED_TRACE(vertex + ".vert + " + fragment + ".frag");
        ShaderSource source;
        source.spirvVertex = readProgram(folder / (vertex + ".vert.spv"));
        source.spirvFragment = readProgram(folder / (fragment + ".frag.spv"));
        VertexLayout layout;
        const auto inputs = vertexInputs(*source.spirvVertex);
        for (const auto& [location, components] : inputs)
            layout.attributes.push_back({location, VertexFormat(std::clamp<int64_t>(components, 1, 4) - 1),
                                         int64_t(layout.attributes.size()) * 16});
        layout.stride = int64_t(layout.attributes.size()) * 16;
        std::vector<float> stream(std::max<size_t>(layout.attributes.size(), 1) * 4 * 3, 0.25f);
        std::shared_ptr<RenderPipeline> pipeline;
        try {
            PipelineDescriptor d(source, layout);
            d.cullMode = CullMode::none;
            d.depthTest = false;
            pipeline = device->makePipeline(d);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "no pipeline: " << error.what();
            continue;
        }
        const int64_t grown = growth(60, [&] {
            auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
            for (int draw = 0; draw < 3; ++draw) {
                // The pipeline is set again for each draw, as the renderer
                // sets it for each batch.
                pass->setPipeline(pipeline);
                bindUniforms(*pass);
                if (!inputs.empty())
                    pass->setVertexData(ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size() * 4), 0);
                pass->draw(3, 1, 0);
            }
        });
        summary += " " + fragment + "/" + vertex + " " + std::to_string(grown / 1024) + " KiB;";
        EXPECT_LT(grown, 4 << 20) << "the heap grew by " << grown << " bytes over 180 draws";
    }
    std::printf("heap growth over 180 draws:%s\n", summary.c_str());
}

TEST_F(EngineProgramsVulkanTest, DispatchingEveryComputeProgramKeepsTheHeapFlat) {
    const std::filesystem::path folder = ResourceBundle::engineResources().root() / "Shaders";
    const auto kernels = bundlePrograms(folder, ".comp.spv");
    ASSERT_FALSE(kernels.empty()) << folder;
    for (const auto& kernel : kernels) {
        SCOPED_TRACE(kernel + ".comp");
        std::shared_ptr<ComputePipeline> pipeline;
        try {
            pipeline = device->makeComputePipeline(ShaderSource::loadCompute(kernel, ResourceBundle::engineResources()));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "no pipeline: " << error.what();
            continue;
        }
        const int64_t grown = growth(60, [&] {
            auto pass = device->beginComputePass("programs");
            pass->setPipeline(pipeline);
            for (int dispatch = 0; dispatch < 3; ++dispatch) {
                bindUniforms(*pass);
                pass->dispatch(ComputeSize(1, 1, 1));
            }
        });
        EXPECT_LT(grown, 4 << 20) << "the heap grew by " << grown << " bytes over 180 dispatches";
    }
}

} // namespace
