// Vulkan drivers and the validation layer are unloaded when the process's
// last instance goes away, and lavapipe leaves a few small allocations
// behind at that point, which the leak checker then reports from an unknown
// module. One instance kept for the whole test run keeps them loaded, so
// those allocations stay reachable and only leaks of our own are reported.
#include <vulkan/vulkan.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DriversStayLoaded : public ::testing::Environment {
public:
    void SetUp() override {
        const char* layer = "VK_LAYER_KHRONOS_validation";
        uint32_t count = 0;
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> layers(count);
        vkEnumerateInstanceLayerProperties(&count, layers.data());
        bool validation = false;
        for (const auto& l : layers) validation = validation || std::string(l.layerName) == layer;
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, "tests", 0, "tests", 0, VK_API_VERSION_1_3};
        VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, nullptr, 0, &app, validation ? 1u : 0u,
                                  &layer, 0, nullptr};
        if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) instance = VK_NULL_HANDLE;
    }
    // Deliberately never destroyed: see above.
    static inline VkInstance instance = VK_NULL_HANDLE;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DriversStayLoaded);

} // namespace
