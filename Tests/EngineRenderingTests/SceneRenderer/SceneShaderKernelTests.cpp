// The renderer's shared shader includes run in compute kernels on the Vulkan
// device (lavapipe in CI, validation on) over tables of cases, against the
// C++ twins.
#include "EngineAssets/Meshes/Skin.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include <cmath>
#include <cstring>

using namespace quarn;
using namespace quarn::test;

namespace {

// Runs shader code in compute kernels over tables of cases and compares each result with the C++
// calculation of the same case. A test packs its cases into storage buffers with upload(), and
// run() binds them, dispatches the kernel and returns its vectors. The order of the buffers and
// the layout of the case structs must match what the kernel reads. Results are compared within a
// tolerance, as the two sides may round differently.
class SceneShaderKernelTest : public VulkanTest {
protected:
    /// Runs `name` over `count` cases with `inputs` at storage 0, 1, … and
    /// `results` vectors at the next storage slot.
    std::vector<vec4> run(const char* name, std::vector<std::shared_ptr<GPUBuffer>> inputs, size_t count,
                          size_t results) {
        auto pipeline = device->makeComputePipeline(
            ComputePipelineDescriptor{ShaderSource::loadCompute(name, bundle()), std::nullopt});
        auto output = device->makeBuffer(int64_t(results * sizeof(vec4)), BufferUsage::storage);
        std::vector<vec4> values(results);
        EXPECT_TRUE(device->beginFrame({4, 4}));
        auto pass = device->beginComputePass(name);
        pass->setPipeline(pipeline);
        for (size_t i = 0; i < inputs.size(); ++i) pass->setStorageBuffer(inputs[i], int64_t(i));
        // The output takes the slot right after the last input, so adding an input moves it and
        // the kernel's binding has to follow.
        pass->setStorageBuffer(output, int64_t(inputs.size()));
        pass->setPushConstants(std::array<uint32_t, 4>{uint32_t(count), 0, 0, 0});
        pass->dispatch(ComputeSize(int64_t(count), 1, 1), *pipeline);
        device->endPass();
        // The callback fills `values` by reference, so the vector must not be read before the
        // frame has ended and the device is idle.
        device->readBack(output, 0, int64_t(results * sizeof(vec4)),
                         [&](std::vector<uint8_t> bytes) { std::memcpy(values.data(), bytes.data(), bytes.size()); });
        device->endFrame();
        device->waitIdle();
        return values;
    }
    template <typename T>
    std::shared_ptr<GPUBuffer> upload(const std::vector<T>& values) {
        return device->makeBuffer(values, BufferUsage::storage);
    }
};

// Copied to the GPU as raw bytes, so field order matters. The w of `position` carries the case's
// time.
struct WindCase {
    vec4 position;
    vec4 plant;
    vec4 axis;
    vec4 wind;
    Mat4 model;
};

// Offsets of plants placed, scaled and turned, under calm, breezy and
// stormy winds, at or below the root and high above it, equal the C++.
TEST_F(SceneShaderKernelTest, WindSwayOffsetsEqualTheCPU) {
    struct Input {
        vec3 position;
        MaterialWind plant;
        Wind wind;
        Mat4 model;
        float time;
    };
    std::vector<Input> inputs;
    // The last plant has a zero axis and a tiny third value, and the last wind has no horizontal
    // part, so both sides must agree on degenerate input too. The third wind's strength of 25 lies
    // beyond the limit.
    const MaterialWind plants[] = {MaterialWind{}, MaterialWind(3, 2, 2.5f, {0, -0.5f, 0}, {0, 2, 0}),
                                   MaterialWind(0.5f, 4, 0.5f, {0.2f, 0, 0}, {1, 1, 0}),
                                   MaterialWind(9, 9, 0.001f, {0, 0, 0}, {0, 0, 0})};
    const Wind winds[] = {Wind::calm, Wind({1, 0, 0.35f}, 0.5f, 0.5f), Wind({-1, 3, 2}, 25, 1),
                          Wind({0, 1, 0}, 1, -2)};
    const Mat4 models[] = {Mat4::identity, Mat4::translation({4, 0, -7}) * Mat4::scale({2, 2, 2}),
                           Mat4::translation({-3, 1, 2}) * Mat4::rotation(1.1f, {0, 1, 0}) *
                               Mat4::scale({1, 3, 0.5f})};
    const vec3 positions[] = {{0, 0, 0}, {0.3f, 0.8f, -0.2f}, {-0.5f, 2.5f, 0.4f}, {0.1f, -1, 0}};
    float time = 0.25f;
    for (const auto& plant : plants)
        for (const auto& wind : winds)
            for (const auto& model : models)
                for (const auto& p : positions) {
                    inputs.push_back({p, plant, wind, model, time});
                    // Gives each case its own time, kept under 600: 0.25 is followed by 3.725 and
                    // then 9.6325.
                    time = std::fmod(time * 1.7f + 3.3f, 600.0f);
                }
    std::vector<WindCase> cases;
    for (const Input& in : inputs) {
        // The kernel gets the packed and limited block, while the C++ side below gets the raw
        // plant and wind, so the comparison covers the packing as well.
        WindUniforms block(MaterialUniforms{}, in.plant, WindState{in.wind, in.time, in.time});
        cases.push_back({vec4(in.position, in.time), block.plant, block.axis, block.wind, in.model});
    }
    std::vector<vec4> gpu = run("wind_sway_table", {upload(cases)}, cases.size(), cases.size());
    int64_t moving = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Input& in = inputs[i];
        vec3 cpu = WindSway::offset(in.position, in.plant, in.wind, in.model, in.time);
        if (length(cpu) > 1e-4f) ++moving;
        vec3 g = gpu[i].xyz();
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_NEAR(g[lane], cpu[lane], 2e-4f + 1e-3f * std::fabs(cpu[lane])) << "case " << i << " lane " << lane;
    }
    // Two sides that both return zero would agree on everything. With 4 × 4 × 3 × 4 = 192 cases,
    // more than 48 have to move.
    EXPECT_GT(moving, int64_t(inputs.size() / 4)) << "the table exercises real sway";
}

// Blends of up to four joints from the skin block's two palettes, joint
// indices at and past the last entry clamped to it, points and directions,
// equal the C++ palette applied entry by entry.
TEST_F(SceneShaderKernelTest, SkinPaletteRowsEqualTheCPU) {
    std::vector<Mat4> current, previous;
    for (int j = 0; j < 128; ++j) {
        float a = 0.05f * float(j);
        current.push_back(Mat4::translation({a, 1 - a, 0.5f * a}) * Mat4::rotation(a, normalize(vec3{1, 2, 3})) *
                          Mat4::scale({1 + 0.01f * float(j), 1, 1}));
        // Built differently from the current palette, so reading the wrong one would show in the
        // results.
        previous.push_back(Mat4::translation({-a, a, 0}) * Mat4::rotation(-2 * a, {0, 1, 0}));
    }
    SkinPose pose(current, previous);
    std::vector<vec4> block;
    SkinPose::uniformBlock(nullptr, &pose, block);
    ASSERT_EQ(block.size(), SkinPose::blockVectors);

    struct SkinCase {
        vec4 position, joints, weights;
    };
    // In the third row joints 128 and 300 clamp to 127, which thus gets a weight of 0.75 in total,
    // with 0.25 left for joint 5. The fourth row has w = 0, a direction, so translations must drop
    // out. In the last row only joint 103 counts.
    std::vector<SkinCase> cases = {
        {{1, 2, 3, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {{-1, 0.5f, 2, 1}, {3, 17, 64, 127}, {0.4f, 0.3f, 0.2f, 0.1f}},
        {{0.25f, -3, 1, 1}, {127, 128, 300, 5}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {{0, 1, 0, 0}, {9, 90, 0, 0}, {0.5f, 0.5f, 0, 0}},
        {{2, -1, 4, 1}, {100, 101, 102, 103}, {0, 0, 0, 1}},
    };
    // Each case yields two vectors, the current palette's at 2i and the previous one's at 2i + 1,
    // so five cases fill ten.
    std::vector<vec4> gpu = run("skin_palette_table", {upload(block), upload(cases)}, cases.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        for (int which = 0; which < 2; ++which) {
            const std::vector<Mat4>& palette = which == 0 ? current : previous;
            vec4 sum(0);
            const SkinCase& c = cases[i];
            for (int k = 0; k < 4; ++k) {
                float joint = k == 0 ? c.joints.x : k == 1 ? c.joints.y : k == 2 ? c.joints.z : c.joints.w;
                float weight = k == 0 ? c.weights.x : k == 1 ? c.weights.y : k == 2 ? c.weights.z : c.weights.w;
                // The joint is clamped while still a float, before it becomes an index, which
                // mirrors the clamp expected of the shader.
                sum = sum + (palette[size_t(std::min(joint, 127.0f))] * c.position) * weight;
            }
            vec3 g = gpu[2 * i + size_t(which)].xyz(), cpu = sum.xyz();
            for (int lane = 0; lane < 3; ++lane)
                EXPECT_NEAR(g[lane], cpu[lane], 1e-4f * (1 + std::fabs(cpu[lane]))) << "case " << i << " palette "
                                                                                    << which << " lane " << lane;
        }
    }
}

} // namespace
