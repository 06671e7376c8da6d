// The engine's BC7 and BC6H decoders against the GPU's own: blocks are
// uploaded to a Vulkan texture, fetched texel by texel in a compute shader
// and compared bit for bit. Random blocks reach every mode, partition,
// rotation and index layout. Skipped where no Vulkan device samples BC.
#include "CodecFixtures.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

// Mesa's software Vulkan driver keeps a few allocations for the life of the
// process; the leak checker reads this list when it runs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }

namespace {

std::vector<uint32_t> readSpirv(const char* name) {
    std::ifstream in(std::string(QUARN_TEST_SHADER_BUNDLE) + "/Shaders/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

#define VK_CHECK(call) ASSERT_EQ((call), VK_SUCCESS) << #call

/// A minimal compute-only Vulkan context for the comparison.
class GPUDecoder {
public:
    bool open() {
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        if (vkCreateInstance(&info, nullptr, &instance_) != VK_SUCCESS) return false;
        uint32_t count = 1;
        if (vkEnumeratePhysicalDevices(instance_, &count, &physical_) < 0 || count == 0) return false;
        uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, props.data());
        family_ = UINT32_MAX;
        for (uint32_t i = 0; i < families; ++i)
            if (props[i].queueFlags & VK_QUEUE_COMPUTE_BIT) {
                family_ = i;
                break;
            }
        if (family_ == UINT32_MAX) return false;
        const float priority = 1;
        VkDeviceQueueCreateInfo queue{};
        queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue.queueFamilyIndex = family_;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        VkDeviceCreateInfo device{};
        device.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        device.queueCreateInfoCount = 1;
        device.pQueueCreateInfos = &queue;
        if (vkCreateDevice(physical_, &device, nullptr, &device_) != VK_SUCCESS) return false;
        vkGetDeviceQueue(device_, family_, 0, &queue_);
        return true;
    }

    /// One context for the whole run, never torn down: unloading the driver
    /// at exit would leave its few process-lifetime allocations looking like
    /// leaks to the leak checker.
    static GPUDecoder* shared() {
        static GPUDecoder* decoder = [] {
            auto* d = new GPUDecoder;
            if (!d->open()) d->failed_ = true;
            return d;
        }();
        return decoder->failed_ ? nullptr : decoder;
    }

    bool samples(VkFormat format) const {
        VkFormatProperties p;
        vkGetPhysicalDeviceFormatProperties(physical_, format, &p);
        return p.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    }

    /// The texels the GPU decodes from `blocks` (a width x 4 image).
    void decode(VkFormat format, const std::vector<uint8_t>& blocks, uint32_t width, std::vector<float>& texels) {
        const uint32_t height = 4;
        const VkDeviceSize outSize = VkDeviceSize(width) * height * 16;
        VkBuffer staging = buffer(blocks.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        VkDeviceMemory stagingMemory = bind(staging);
        VkBuffer output = buffer(outSize, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
        VkDeviceMemory outputMemory = bind(output);
        void* mapped = nullptr;
        vkMapMemory(device_, stagingMemory, 0, VK_WHOLE_SIZE, 0, &mapped);
        std::memcpy(mapped, blocks.data(), blocks.size());
        vkUnmapMemory(device_, stagingMemory);

        VkImageCreateInfo imageInfo{};

        imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = format;
        imageInfo.extent = {width, height, 1};
        imageInfo.mipLevels = imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        VkImage image;
        VK_CHECK(vkCreateImage(device_, &imageInfo, nullptr, &image));
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, image, &req);
        VkDeviceMemory imageMemory = allocate(req, 0);
        vkBindImageMemory(device_, image, imageMemory, 0);
        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = format;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view;
        VK_CHECK(vkCreateImageView(device_, &viewInfo, nullptr, &view));
        VkSamplerCreateInfo samplerInfo{};
        samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        VkSampler sampler;
        VK_CHECK(vkCreateSampler(device_, &samplerInfo, nullptr, &sampler));

        VkDescriptorSetLayoutBinding bindings[2] = {
            {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
        VkDescriptorSetLayoutCreateInfo layoutInfo{};
        layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        layoutInfo.bindingCount = 2;
        layoutInfo.pBindings = bindings;
        VkDescriptorSetLayout setLayout;
        VK_CHECK(vkCreateDescriptorSetLayout(device_, &layoutInfo, nullptr, &setLayout));
        VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 8};
        VkPipelineLayoutCreateInfo pipelineLayoutInfo{};
        pipelineLayoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        pipelineLayoutInfo.setLayoutCount = 1;
        pipelineLayoutInfo.pSetLayouts = &setLayout;
        pipelineLayoutInfo.pushConstantRangeCount = 1;
        pipelineLayoutInfo.pPushConstantRanges = &range;
        VkPipelineLayout pipelineLayout;
        VK_CHECK(vkCreatePipelineLayout(device_, &pipelineLayoutInfo, nullptr, &pipelineLayout));
        const std::vector<uint32_t> code = readSpirv("fetch_texels.comp.spv");
        ASSERT_FALSE(code.empty());
        VkShaderModuleCreateInfo moduleInfo{};
        moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        moduleInfo.codeSize = code.size() * 4;
        moduleInfo.pCode = code.data();
        VkShaderModule module;
        VK_CHECK(vkCreateShaderModule(device_, &moduleInfo, nullptr, &module));
        VkComputePipelineCreateInfo pipelineInfo{};
        pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        pipelineInfo.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                              VK_SHADER_STAGE_COMPUTE_BIT, module, "main", nullptr};
        pipelineInfo.layout = pipelineLayout;
        VkPipeline pipeline;
        VK_CHECK(vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline));

        VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}};
        VkDescriptorPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        poolInfo.maxSets = 1;
        poolInfo.poolSizeCount = 2;
        poolInfo.pPoolSizes = sizes;
        VkDescriptorPool pool;
        VK_CHECK(vkCreateDescriptorPool(device_, &poolInfo, nullptr, &pool));
        VkDescriptorSetAllocateInfo setInfo{};
        setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        setInfo.descriptorPool = pool;
        setInfo.descriptorSetCount = 1;
        setInfo.pSetLayouts = &setLayout;
        VkDescriptorSet set;
        VK_CHECK(vkAllocateDescriptorSets(device_, &setInfo, &set));
        VkDescriptorImageInfo imageDescriptor{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkDescriptorBufferInfo bufferDescriptor{output, 0, outSize};
        VkWriteDescriptorSet writes[2] = {};
        writes[0].sType = writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[0].dstSet = writes[1].dstSet = set;
        writes[0].descriptorCount = writes[1].descriptorCount = 1;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[0].pImageInfo = &imageDescriptor;
        writes[1].dstBinding = 1;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[1].pBufferInfo = &bufferDescriptor;
        vkUpdateDescriptorSets(device_, 2, writes, 0, nullptr);

        VkCommandPoolCreateInfo commandPoolInfo{};

        commandPoolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        commandPoolInfo.queueFamilyIndex = family_;
        VkCommandPool commandPool;
        VK_CHECK(vkCreateCommandPool(device_, &commandPoolInfo, nullptr, &commandPool));
        VkCommandBufferAllocateInfo commandInfo{};
        commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        commandInfo.commandPool = commandPool;
        commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        commandInfo.commandBufferCount = 1;
        VkCommandBuffer commands;
        VK_CHECK(vkAllocateCommandBuffers(device_, &commandInfo, &commands));
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        vkBeginCommandBuffer(commands, &begin);
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.image = image;
        barrier.subresourceRange = viewInfo.subresourceRange;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &barrier);
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {width, height, 1};
        vkCmdCopyBufferToImage(commands, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout, 0, 1, &set, 0, nullptr);
        const int32_t push[2] = {int32_t(width), int32_t(height)};
        vkCmdPushConstants(commands, pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, 8, push);
        vkCmdDispatch(commands, (width * height + 63) / 64, 1, 1);
        VkMemoryBarrier done{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_SHADER_WRITE_BIT,
                             VK_ACCESS_HOST_READ_BIT};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &done,
                             0, nullptr, 0, nullptr);
        vkEndCommandBuffer(commands);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        VK_CHECK(vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE));
        VK_CHECK(vkQueueWaitIdle(queue_));
        texels.resize(size_t(width) * height * 4);
        vkMapMemory(device_, outputMemory, 0, VK_WHOLE_SIZE, 0, &mapped);
        std::memcpy(texels.data(), mapped, texels.size() * 4);
        vkUnmapMemory(device_, outputMemory);

        vkDestroyCommandPool(device_, commandPool, nullptr);
        vkDestroyDescriptorPool(device_, pool, nullptr);
        vkDestroyPipeline(device_, pipeline, nullptr);
        vkDestroyShaderModule(device_, module, nullptr);
        vkDestroyPipelineLayout(device_, pipelineLayout, nullptr);
        vkDestroyDescriptorSetLayout(device_, setLayout, nullptr);
        vkDestroySampler(device_, sampler, nullptr);
        vkDestroyImageView(device_, view, nullptr);
        vkDestroyImage(device_, image, nullptr);
        vkFreeMemory(device_, imageMemory, nullptr);
        vkDestroyBuffer(device_, staging, nullptr);
        vkFreeMemory(device_, stagingMemory, nullptr);
        vkDestroyBuffer(device_, output, nullptr);
        vkFreeMemory(device_, outputMemory, nullptr);
    }

private:
    VkBuffer buffer(VkDeviceSize size, VkBufferUsageFlags usage) {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = size;
        info.usage = usage;
        VkBuffer b = VK_NULL_HANDLE;
        vkCreateBuffer(device_, &info, nullptr, &b);
        return b;
    }
    VkDeviceMemory bind(VkBuffer b) {
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device_, b, &req);
        VkDeviceMemory memory = allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        vkBindBufferMemory(device_, b, memory, 0);
        return memory;
    }
    VkDeviceMemory allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags) {
        VkPhysicalDeviceMemoryProperties props;
        vkGetPhysicalDeviceMemoryProperties(physical_, &props);
        uint32_t type = 0;
        for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
            if ((req.memoryTypeBits & (1u << i)) && (props.memoryTypes[i].propertyFlags & flags) == flags) {
                type = i;
                break;
            }
        VkMemoryAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        info.allocationSize = req.size;
        info.memoryTypeIndex = type;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        vkAllocateMemory(device_, &info, nullptr, &memory);
        return memory;
    }

    bool failed_ = false;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    uint32_t family_ = 0;
};

float halfToFloat(uint16_t h) {
    const int e = (h >> 10) & 31, m = h & 1023;
    const float magnitude = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(1.0f + float(m) / 1024.0f, e - 15);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// Random blocks with every mode's bits: the first byte's low bits pick the
// mode, so draw it to spread the blocks evenly over the modes.
std::vector<uint8_t> randomBlocks(int count, int modeBits, uint32_t seed,
                                  const std::function<uint8_t(int, uint8_t)>& modeByte) {
    std::mt19937 random(seed);
    std::vector<uint8_t> blocks(size_t(count) * 16);
    for (auto& b : blocks) b = uint8_t(random());
    for (int i = 0; i < count; ++i) blocks[size_t(i) * 16] = modeByte(i % modeBits, blocks[size_t(i) * 16]);
    return blocks;
}

} // namespace

TEST(GPUBlockDecode, BC7MatchesTheGPUBitForBit) {
    GPUDecoder* device = GPUDecoder::shared();
    if (!device || !device->samples(VK_FORMAT_BC7_UNORM_BLOCK)) GTEST_SKIP() << "no Vulkan device samples BC7";
    GPUDecoder& gpu = *device;
    const int count = 2048;
    std::vector<uint8_t> blocks = randomBlocks(count, 8, 1, [](int mode, uint8_t b) {
        return uint8_t(((b << (mode + 1)) | (1u << mode)) & 0xFF);
    });
    // Then what the encoder makes of the fixtures, alpha included.
    const auto alpha = quarn::testing::alphaFixture(64);
    std::vector<uint8_t> encoded(16 * 16 * 16);
    tc_bc7_encode(alpha.pixels.data(), 64, 64, 0, 16, 1, 1, encoded.data());
    blocks.insert(blocks.end(), encoded.begin(), encoded.end());
    const uint32_t width = uint32_t(blocks.size() / 16) * 4;
    std::vector<float> gpuTexels;
    gpu.decode(VK_FORMAT_BC7_UNORM_BLOCK, blocks, width, gpuTexels);
    if (HasFatalFailure()) return;
    std::vector<uint8_t> ours(size_t(width) * 4 * 4);
    ASSERT_EQ(tc_bc7_decode(blocks.data(), int32_t(width), 4, ours.data()), 1);
    int mismatches = 0;
    for (size_t i = 0; i < ours.size() && mismatches < 10; ++i) {
        const int expected = int(std::lround(gpuTexels[i] * 255.0f));
        if (ours[i] != expected) {
            const size_t texel = i / 4, block = (texel % width) / 4;
            ADD_FAILURE() << "block " << block << " (mode byte " << int(blocks[block * 16]) << ") texel " << texel
                          << " channel " << i % 4 << ": ours " << int(ours[i]) << ", GPU " << expected;
            ++mismatches;
        }
    }
}

TEST(GPUBlockDecode, BC6HMatchesTheGPUBitForBit) {
    GPUDecoder* device = GPUDecoder::shared();
    if (!device || !device->samples(VK_FORMAT_BC6H_UFLOAT_BLOCK) || !device->samples(VK_FORMAT_BC6H_SFLOAT_BLOCK))
        GTEST_SKIP() << "no Vulkan device samples BC6H";
    GPUDecoder& gpu = *device;
    // The fourteen valid mode numbers, drawn in turn.
    constexpr uint8_t modes[14] = {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0E, 0x12, 0x16, 0x1A, 0x1E, 0x03, 0x07, 0x0B, 0x0F};
    std::vector<uint8_t> blocks = randomBlocks(2048, 14, 2, [&](int mode, uint8_t b) {
        const uint8_t m = modes[mode];
        return m < 2 ? uint8_t((b & 0xFC) | m) : uint8_t((b & 0xE0) | m);
    });
    std::vector<uint16_t> hdr(32 * 32 * 4);
    for (size_t i = 0; i < hdr.size(); ++i)
        hdr[i] = uint16_t(0x2000 + 40 * quarn::testing::naturalFixture(32).pixels[i % (32 * 32 * 4)]);
    std::vector<uint8_t> encoded(8 * 8 * 16);
    tc_bc6h_encode(hdr.data(), 32, 32, 0, 8, 1, encoded.data());
    blocks.insert(blocks.end(), encoded.begin(), encoded.end());
    const uint32_t width = uint32_t(blocks.size() / 16) * 4;
    for (bool isSigned : {false, true}) {
        std::vector<float> gpuTexels;
        gpu.decode(isSigned ? VK_FORMAT_BC6H_SFLOAT_BLOCK : VK_FORMAT_BC6H_UFLOAT_BLOCK, blocks, width, gpuTexels);
        if (HasFatalFailure()) return;
        std::vector<uint16_t> ours(size_t(width) * 4 * 4);
        if (isSigned) tc_bc6h_decode_signed(blocks.data(), int32_t(width), 4, ours.data());
        else tc_bc6h_decode(blocks.data(), int32_t(width), 4, ours.data());
        int mismatches = 0;
        for (size_t i = 0; i < ours.size() && mismatches < 10; ++i) {
            if (i % 4 == 3) continue;
            if (halfToFloat(ours[i]) != gpuTexels[i]) {
                const size_t texel = i / 4, block = (texel % width) / 4;
                ADD_FAILURE() << (isSigned ? "signed" : "unsigned") << " block " << block << " (mode byte "
                              << int(blocks[block * 16] & 0x1F) << ") texel " << texel << " channel " << i % 4
                              << ": ours " << halfToFloat(ours[i]) << ", GPU " << gpuTexels[i];
                ++mismatches;
            }
        }
    }
}
