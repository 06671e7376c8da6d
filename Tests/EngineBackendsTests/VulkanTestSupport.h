#pragma once
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Files/ResourceBundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::test {

/// A device on the first Vulkan GPU (lavapipe in CI) with validation on:
/// any validation message fails the test. Without a device the test is
/// skipped, except under CI, where lavapipe is installed and must be found.
class VulkanTest : public ::testing::Test {
protected:
    virtual int64_t requestedSampleCount() const { return 1; }

    void SetUp() override {
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << *reason << " (CI installs lavapipe: mesa-vulkan-drivers)";
            GTEST_SKIP() << *reason << ": the Vulkan tests need a Vulkan device (lavapipe: mesa-vulkan-drivers)";
        }
        presenter = std::make_shared<OffscreenPresenter>();
        VulkanDeviceOptions options;
        options.sampleCount = requestedSampleCount();
        options.validation = true;
        options.validationHandler = [this](const std::string& message) {
            std::lock_guard<std::mutex> guard(lock);
            messages.push_back(message);
            std::fprintf(stderr, "Vulkan validation: %s\n", message.c_str());
        };
        device = std::make_unique<VulkanRenderDevice>(presenter, options);
    }

    void TearDown() override {
        if (device) {
            device->shutdown();
            device.reset();
        }
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& m : messages) ADD_FAILURE() << "Vulkan validation: " << m;
    }

#ifdef QUARN_TEST_SHADER_BUNDLE
    // The device tests' own shaders; other suites use the engine bundle.
    static const ResourceBundle& bundle() {
        static const ResourceBundle b{QUARN_TEST_SHADER_BUNDLE};
        return b;
    }
    static ShaderSource shader(const char* vertex, const char* fragment) {
        return ShaderSource::load(vertex, fragment, bundle());
    }
#endif

    /// RGBA of pixel (x, y), row 0 at the top.
    static std::array<int, 4> pixel(const Image& image, int64_t x, int64_t y) {
        const uint8_t* p = image.pixels().data() + (y * image.width() + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    std::shared_ptr<OffscreenPresenter> presenter;
    std::unique_ptr<VulkanRenderDevice> device;
    std::mutex lock;
    std::vector<std::string> messages;
};

using LiveObjectCounts = std::vector<std::pair<std::string_view, int64_t>>;

/// The kinds whose live counts differ between two readings of one device
/// (the same kinds in the same order), as "kind: before -> after" lines;
/// empty when every kind agrees.
inline std::string liveObjectChanges(const LiveObjectCounts& before, const LiveObjectCounts& after) {
    std::string changes;
    for (size_t i = 0; i < after.size(); ++i) {
        int64_t was = i < before.size() ? before[i].second : 0;
        if (was != after[i].second)
            changes += std::string(after[i].first) + ": " + std::to_string(was) + " -> " +
                       std::to_string(after[i].second) + "\n";
    }
    return changes;
}

/// Two floats of position and four of colour.
struct ColoredVertex {
    float x, y;
    float r, g, b, a;
};

inline VertexLayout coloredLayout() {
    return {sizeof(ColoredVertex),
            {{0, VertexFormat::float2, 0}, {1, VertexFormat::float4, 8}}};
}

} // namespace quarn::test
