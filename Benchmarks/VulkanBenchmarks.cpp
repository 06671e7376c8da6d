// The Vulkan device on the machine's first GPU (lavapipe without one):
// an offscreen clear-and-triangle frame at 1280x720 beside a bare Vulkan
// loop drawing the same frame, and the CPU cost of recording draw calls
// through the pass encoder.
#include "Support/SideBySide.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Files/ResourceBundle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

// Both frame loops and all bare attachments take their size from here, so the two sides always
// fill the same number of pixels.
constexpr PixelSize frameSize{1280, 720};

// Wall seconds per frame of the latest bare Vulkan run, which is registered
// first so that the device's frame reports its ratio to it.
double bareFrameSeconds = 0;

// The engine side of the comparison. The device and pipeline are null until open() has returned
// true. The pipeline is declared last, so its reference is released before the device goes.
struct Fixture {
    std::shared_ptr<OffscreenPresenter> presenter = std::make_shared<OffscreenPresenter>();
    std::unique_ptr<VulkanRenderDevice> device;
    std::shared_ptr<RenderPipeline> pipeline;

    // On a machine without usable Vulkan this marks the benchmark as skipped, with the reason, and
    // returns false; the caller must then return without touching the device.
    bool open(benchmark::State& state) {
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            state.SkipWithError(reason->c_str());
            return false;
        }
        device = std::make_unique<VulkanRenderDevice>(presenter);
        pipeline = device->makePipeline(blitDescriptor());
        return true;
    }

    // The blit shader draws one window-covering triangle from the vertex index.
    static PipelineDescriptor blitDescriptor() {
        // There is no vertex layout because the shader works from the vertex index alone, so draws
        // need no vertex buffer, just a count of 3.
        PipelineDescriptor d(ShaderSource::load("blit", ResourceBundle::engineResources(), "Shaders"),
                             VertexLayout::none());
        // No culling and no depth work, the same state that BareVulkan::makePipeline() sets, so
        // both sides ask the GPU for equal work.
        d.cullMode = CullMode::none;
        d.depthTest = false;
        d.depthWrite = false;
        return d;
    }
};

/// The reference: the same frame written directly against Vulkan, with
/// nothing the engine adds. Three frames in flight, each with its fence and
/// command buffer, rendering into one of three images with a colour and a
/// depth attachment (the screen pass has both), the same shader, the same
/// push constants and one texture and sampler in a descriptor set.
class BareVulkan {
public:
    // Builds everything frame() needs, in order of dependence: instance, device, images, layouts,
    // pipeline, then the pools and fence of each target. It ends with one submission that moves
    // the images to their lasting layout. Missing Vulkan gives false; a failure in a checked call
    // throws.
    bool open(benchmark::State& state) {
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            state.SkipWithError(reason->c_str());
            return false;
        }
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        // Dynamic rendering and synchronization2 are core features of 1.3, so asking for this
        // version makes them available without naming extensions.
        app.apiVersion = VK_API_VERSION_1_3;
        VkInstanceCreateInfo ii{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        ii.pApplicationInfo = &app;
        check(vkCreateInstance(&ii, nullptr, &instance));
        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance, &count, nullptr);
        std::vector<VkPhysicalDevice> all(count);
        vkEnumeratePhysicalDevices(instance, &count, all.data());
        // The first device is the fallback, and at() throws if the list is empty. The loop then
        // prefers the first device that reports 1.3: with versions 1.2, 1.3, 1.3 the second is
        // taken.
        physical = all.at(0);
        for (VkPhysicalDevice d : all) {
            VkPhysicalDeviceProperties p;
            vkGetPhysicalDeviceProperties(d, &p);
            if (p.apiVersion >= VK_API_VERSION_1_3) {
                physical = d;
                break;
            }
        }
        float priority = 1;
        // The family index stays 0 from the initialiser. vkGetDeviceQueue and the command pools
        // below also use family 0, so these must change together.
        VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        qi.queueCount = 1;
        qi.pQueuePriorities = &priority;
        // Features are off unless requested through this chained struct. dynamicRendering is what
        // permits vkCmdBeginRendering and a pipeline without a VkRenderPass.
        VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        v13.dynamicRendering = VK_TRUE;
        v13.synchronization2 = VK_TRUE;
        VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        di.pNext = &v13;
        di.queueCreateInfoCount = 1;
        di.pQueueCreateInfos = &qi;
        check(vkCreateDevice(physical, &di, nullptr, &device));
        vkGetDeviceQueue(device, 0, 0, &queue);
        // Must come before the first makeImage(), which searches this table for a memory type.
        vkGetPhysicalDeviceMemoryProperties(physical, &memory);

        for (auto& target : targets) {
            target.color = makeImage(VK_FORMAT_B8G8R8A8_SRGB, frameSize, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
        }
        // One depth image serves all three targets, since each frame clears it on load and does
        // not keep the result. The colour and depth formats must match those named in
        // makePipeline().
        depth = makeImage(VK_FORMAT_D32_SFLOAT, frameSize, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
        texture = makeImage(VK_FORMAT_R8G8B8A8_UNORM, {1, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
        VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        si.magFilter = si.minFilter = VK_FILTER_LINEAR;
        check(vkCreateSampler(device, &si, nullptr, &sampler));

        // Bindings 32 and 48 must agree with the shader and with the writes in frame(). Both are
        // visible to the fragment stage alone.
        VkDescriptorSetLayoutBinding bindings[2] = {
            {32, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
            {48, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
        VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        // At this point the struct still has a binding count of zero, so this creates the empty
        // layout for set 0. The next lines fill in the same struct for set 1.
        check(vkCreateDescriptorSetLayout(device, &li, nullptr, &emptySetLayout));
        li.bindingCount = 2;
        li.pBindings = bindings;
        check(vkCreateDescriptorSetLayout(device, &li, nullptr, &setLayout));
        VkDescriptorSetLayout sets[2] = {emptySetLayout, setLayout};
        // 128 bytes is the smallest push constant limit Vulkan guarantees, so the range fits any
        // device. The constants pushed in frame() must fit within it.
        VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 128};
        VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        pli.setLayoutCount = 2;
        pli.pSetLayouts = sets;
        pli.pushConstantRangeCount = 1;
        pli.pPushConstantRanges = &push;
        check(vkCreatePipelineLayout(device, &pli, nullptr, &layout));
        // Needs the pipeline layout created just above.
        makePipeline();

        // A frame allocates two sets, the empty one and one holding a single image and a single
        // sampler. The pool is reset before each allocation, so these sizes are enough however
        // many frames run.
        VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 3}, {VK_DESCRIPTOR_TYPE_SAMPLER, 3}};
        VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        dpi.maxSets = 2;
        dpi.poolSizeCount = 2;
        dpi.pPoolSizes = sizes;
        // No flag for resetting single buffers is set, because frame() resets the whole pool
        // instead.
        VkCommandPoolCreateInfo cpi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        for (auto& target : targets) {
            check(vkCreateDescriptorPool(device, &dpi, nullptr, &target.descriptors));
            check(vkCreateCommandPool(device, &cpi, nullptr, &target.pool));
            VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
            ai.commandPool = target.pool;
            ai.commandBufferCount = 1;
            check(vkAllocateCommandBuffers(device, &ai, &target.commands));
            VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
            // Fences start signalled so that the first wait on each target in frame() returns at
            // once. Unsignalled, that wait would never end, as nothing has been submitted yet.
            fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
            check(vkCreateFence(device, &fi, nullptr, &target.fence));
        }
        // Every image in the general layout once, as the engine keeps them.
        Target& first = targets[0];
        begin(first.commands);
        for (const auto& t : targets) toGeneral(first.commands, t.color.image, VK_IMAGE_ASPECT_COLOR_BIT);
        toGeneral(first.commands, depth.image, VK_IMAGE_ASPECT_DEPTH_BIT);
        toGeneral(first.commands, texture.image, VK_IMAGE_ASPECT_COLOR_BIT);
        vkEndCommandBuffer(first.commands);
        // A fence must be unsignalled when it is handed to vkQueueSubmit, and this one was created
        // signalled.
        vkResetFences(device, 1, &first.fence);
        submit(first);
        // Waiting here leaves the fence signalled again, so frame() can start with target 0 like
        // any other, and the command buffer is no longer in use when its pool is reset.
        vkWaitForFences(device, 1, &first.fence, VK_TRUE, UINT64_MAX);
        return true;
    }

    // Lets a timed round include the GPU work that is still queued.
    void waitIdle() { vkDeviceWaitIdle(device); }

    // Records and submits one frame on the next target and returns without waiting for the GPU to
    // finish it. Targets are used in the order 0, 1, 2, 0, so the fourth call waits for the first
    // frame, and at most three frames are in flight.
    void frame(const BlitConstants& constants) {
        Target& t = targets[next];
        next = (next + 1) % targets.size();
        // The pools below may be reset only when the GPU has finished with what was allocated from
        // them, so the wait has to come first.
        vkWaitForFences(device, 1, &t.fence, VK_TRUE, UINT64_MAX);
        vkResetCommandPool(device, t.pool, 0);
        vkResetDescriptorPool(device, t.descriptors, 0);
        begin(t.commands);
        // Set 0 is bound too, empty: lavapipe reads every set below the highest bound one.
        VkDescriptorSetLayout layouts[2] = {emptySetLayout, setLayout};
        VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        ai.descriptorPool = t.descriptors;
        ai.descriptorSetCount = 2;
        ai.pSetLayouts = layouts;
        VkDescriptorSet sets[2]{};
        check(vkAllocateDescriptorSets(device, &ai, sets));
        // Only set 1 has bindings to write; set 0 is allocated just to be bound.
        VkDescriptorSet set = sets[1];
        // The layout named here must be the one the image is really in, which is the general
        // layout that open() put it in.
        VkDescriptorImageInfo image{VK_NULL_HANDLE, texture.view, VK_IMAGE_LAYOUT_GENERAL};
        VkDescriptorImageInfo samplerInfo{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL};
        VkWriteDescriptorSet writes[2]{};
        for (auto& w : writes) {
            w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            w.dstSet = set;
            w.descriptorCount = 1;
        }
        writes[0].dstBinding = 32;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        writes[0].pImageInfo = &image;
        writes[1].dstBinding = 48;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
        writes[1].pImageInfo = &samplerInfo;
        vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);

        VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        color.imageView = t.color.view;
        color.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // The same clear colour as the engine's screen pass in the benchmark below.
        color.clearValue.color = {{0.1f, 0.2f, 0.3f, 1}};
        VkRenderingAttachmentInfo depthInfo{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depthInfo.imageView = depth.view;
        depthInfo.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        depthInfo.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        // Nothing reads depth after the pass, so its contents need not be written back.
        depthInfo.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        depthInfo.clearValue.depthStencil = {1, 0};
        VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
        ri.renderArea = {{0, 0}, {uint32_t(frameSize.width), uint32_t(frameSize.height)}};
        ri.layerCount = 1;
        ri.colorAttachmentCount = 1;
        ri.pColorAttachments = &color;
        ri.pDepthAttachment = &depthInfo;
        vkCmdBeginRendering(t.commands, &ri);
        // A negative height turns the y axis up. The viewport starts at y = 720 with height -720,
        // so clip y = 1 lands on row 0 and clip y = -1 on row 720.
        VkViewport viewport{0, float(frameSize.height), float(frameSize.width), -float(frameSize.height), 0, 1};
        // Viewport and scissor are dynamic in the pipeline, so every command buffer has to set
        // them before its draw.
        vkCmdSetViewport(t.commands, 0, 1, &viewport);
        VkRect2D scissor{{0, 0}, {uint32_t(frameSize.width), uint32_t(frameSize.height)}};
        vkCmdSetScissor(t.commands, 0, 1, &scissor);
        vkCmdBindPipeline(t.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vkCmdBindDescriptorSets(t.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 2, sets, 0, nullptr);
        // The stage flags must cover both stages, as the layout's push constant range does.
        vkCmdPushConstants(t.commands, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(constants), &constants);
        vkCmdDraw(t.commands, 3, 1, 0, 0);
        vkCmdEndRendering(t.commands);
        vkEndCommandBuffer(t.commands);
        // Reset only now, just before the submission that will signal it. If the set allocation
        // above throws, the fence stays signalled and a later wait on it cannot hang.
        vkResetFences(device, 1, &t.fence);
        submit(t);
    }

    // If open() found no usable Vulkan, there is no device and nothing below runs. Otherwise the
    // GPU must be idle first, since up to three frames may still be using these objects. Children
    // go before the device and the device before the instance; destroying a pool also frees the
    // command buffer or sets taken from it.
    ~BareVulkan() {
        if (!device) return;
        vkDeviceWaitIdle(device);
        for (auto& t : targets) {
            destroy(t.color);
            vkDestroyFence(device, t.fence, nullptr);
            vkDestroyCommandPool(device, t.pool, nullptr);
            vkDestroyDescriptorPool(device, t.descriptors, nullptr);
        }
        destroy(depth);
        destroy(texture);
        vkDestroySampler(device, sampler, nullptr);
        vkDestroyPipeline(device, pipeline, nullptr);
        vkDestroyPipelineLayout(device, layout, nullptr);
        vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
        vkDestroyDescriptorSetLayout(device, emptySetLayout, nullptr);
        vkDestroyDevice(device, nullptr);
        vkDestroyInstance(instance, nullptr);
    }

private:
    // Each image has a memory allocation of its own, bound at offset 0, so the three handles are
    // created and destroyed together.
    struct Image {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
    };
    // What one frame in flight owns. The fence tells when the pools and the colour image may be
    // used again.
    struct Target {
        Image color;
        VkFence fence = VK_NULL_HANDLE;
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkDescriptorPool descriptors = VK_NULL_HANDLE;
    };

    // Turns a failed call into an exception that carries the result's name, so setup code can run
    // straight on without testing each step.
    static void check(VkResult r) {
        if (r != VK_SUCCESS) throw GraphicsError(std::string("Vulkan reference: ") + vulkanResultName(r));
    }

    // Creates the image, gives it memory and then a view, in that order, because a view can only
    // be made once memory is bound. The image starts in the undefined layout, and open() moves it
    // to the general one.
    Image makeImage(VkFormat format, PixelSize size, VkImageUsageFlags usage) {
        Image out;
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {uint32_t(size.width), uint32_t(size.height), 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = usage;
        check(vkCreateImage(device, &info, nullptr, &out.image));
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device, out.image, &req);
        VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        alloc.allocationSize = req.size;
        // Bit i of memoryTypeBits says whether type i may hold the image, and the first allowed
        // type is taken: bits 0110 give type 1. No host access is asked for, because the images
        // are never mapped.
        for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
            if (req.memoryTypeBits & (1u << i)) {
                alloc.memoryTypeIndex = i;
                break;
            }
        check(vkAllocateMemory(device, &alloc, nullptr, &out.memory));
        check(vkBindImageMemory(device, out.image, out.memory, 0));
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = out.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        // The aspect follows from the format, and D32 is the one format treated as depth. Another
        // depth format would have to be added to this test.
        vi.subresourceRange = {format == VK_FORMAT_D32_SFLOAT ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                              : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                               0, 1, 0, 1};
        check(vkCreateImageView(device, &vi, nullptr, &out.view));
        return out;
    }

    // The view refers to the image and the image to its memory, so they are released in that
    // order.
    void destroy(Image& i) {
        vkDestroyImageView(device, i.view, nullptr);
        vkDestroyImage(device, i.image, nullptr);
        vkFreeMemory(device, i.memory, nullptr);
    }

    // Every buffer is recorded anew before each submission, which is what the one-time flag
    // promises the driver.
    static void begin(VkCommandBuffer cb) {
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &bi);
    }

    // Naming the old layout as undefined lets the driver discard the contents, so this fits only
    // images that hold nothing yet, as in open().
    static void toGeneral(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect) {
        imageBarrier(cb, image, aspect, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    }

    // The fence must be unsignalled on entry and is signalled when the commands finish. No
    // semaphores are needed, as there is one queue and nothing is presented.
    void submit(Target& t) {
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &t.commands;
        check(vkQueueSubmit(queue, 1, &si, t.fence));
    }

    // Expects the device and the pipeline layout to exist. It loads the same "blit" shader as
    // Fixture::blitDescriptor().
    void makePipeline() {
        ShaderSource source = ShaderSource::load("blit", ResourceBundle::engineResources(), "Shaders");
        VkShaderModule modules[2]{};
        // The pointers refer into the local source, which stays alive for the whole method. Both
        // optionals must hold SPIR-V code.
        const std::vector<uint8_t>* codes[2] = {&*source.spirvVertex, &*source.spirvFragment};
        for (int i = 0; i < 2; ++i) {
            // Vulkan takes SPIR-V as aligned 32-bit words, so the bytes are copied into a word
            // vector, rounded up: 10 bytes would give (10 + 3) / 4 = 3 words, with the last two
            // bytes zero.
            std::vector<uint32_t> words((codes[i]->size() + 3) / 4);
            std::memcpy(words.data(), codes[i]->data(), codes[i]->size());
            VkShaderModuleCreateInfo mi{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
            mi.codeSize = words.size() * 4;
            mi.pCode = words.data();
            check(vkCreateShaderModule(device, &mi, nullptr, &modules[i]));
        }
        VkPipelineShaderStageCreateInfo stages[2]{};
        for (int i = 0; i < 2; ++i) {
            stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
            stages[i].module = modules[i];
            stages[i].pName = "main";
        }
        // Left empty, because the vertex shader needs no attributes.
        VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        // The counts are required even though the rectangles themselves are dynamic and set in
        // frame().
        viewport.viewportCount = viewport.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1;
        VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        // All fields but the type stay zero, so depth test and depth write are both off.
        VkPipelineDepthStencilStateCreateInfo depthState{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
        VkPipelineColorBlendAttachmentState blend{};
        // 0xF is the red, green, blue and alpha bits together. The zeroed mask would write no
        // colour at all, while the zeroed blend flag rightly leaves blending off.
        blend.colorWriteMask = 0xF;
        VkPipelineColorBlendStateCreateInfo blendState{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        blendState.attachmentCount = 1;
        blendState.pAttachments = &blend;
        VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamics;
        VkFormat colorFormat = VK_FORMAT_B8G8R8A8_SRGB;
        // Takes the place of a render pass: the attachment formats are chained in here and must
        // match the images frame() renders to. Depth is named although it is unused, because the
        // pass has a depth attachment.
        VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachmentFormats = &colorFormat;
        rendering.depthAttachmentFormat = VK_FORMAT_D32_SFLOAT;
        VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        info.pNext = &rendering;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &vertexInput;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depthState;
        info.pColorBlendState = &blendState;
        info.pDynamicState = &dynamic;
        info.layout = layout;
        // The result is kept and checked only after the shader modules are destroyed, so they are
        // released on failure too. A finished pipeline no longer needs them.
        VkResult r = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
        for (VkShaderModule m : modules) vkDestroyShaderModule(device, m, nullptr);
        check(r);
    }

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory{};
    std::array<Target, 3> targets;
    size_t next = 0;
    Image depth, texture;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout emptySetLayout = VK_NULL_HANDLE, setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
};

// Setup in open() lies outside the timed loop. The loop is paced by the fences in frame(), so over
// many iterations the wall time per frame settles at the slower of CPU and GPU.
void BM_ClearAndTriangleFrame1280x720BareVulkan(benchmark::State& state) {
    BareVulkan bare;
    if (!bare.open(state)) return;
    BlitConstants constants(frameSize, frameSize);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bare.frame(constants);
    // The library may call this function several times with growing iteration counts. Each call
    // overwrites the value, so the last one is what the device benchmark reads.
    bareFrameSeconds = bench::secondsSince(start) / double(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Time spent waiting on a fence hardly shows on a CPU clock, so wall time is the measure. Process
// CPU time also counts work done on other threads of the process, as a software driver does.
BENCHMARK(BM_ClearAndTriangleFrame1280x720BareVulkan)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Times the engine's frame alone first, then opens a bare loop beside it and times short rounds of
// each in turn.
void BM_ClearAndTriangleFrame1280x720(benchmark::State& state) {
    Fixture f;
    if (!f.open(state)) return;
    auto scene = f.device->makeTexture({TextureMipLevel{1, 1, {255, 128, 0, 255}}}, TextureFormat::rgba8Unorm);
    auto sampler = f.device->makeSampler(SamplerDescriptor());
    BlitConstants constants(frameSize, frameSize);
    // The timed loop and the alternating rounds share this one lambda, so both measure exactly the
    // same frame.
    auto frame = [&] {
        f.device->beginFrame(frameSize);
        auto pass = f.device->beginScreenPass({0.1f, 0.2f, 0.3f, 1}, 1);
        pass->setPipeline(f.pipeline);
        pass->setTexture(scene, 1);
        pass->setSampler(sampler, 1);
        pass->setPushConstants(constants);
        pass->draw(3, 1);
        f.device->endFrame();
    };
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) frame();
    double perFrame = bench::secondsSince(start) / double(state.iterations());
    f.device->waitIdle();
    // The value is still 0 if the bare benchmark did not run, for instance when a filter left it
    // out. The counter is then omitted instead of dividing by zero.
    if (bareFrameSeconds > 0) state.counters["ratio_to_bare"] = perFrame / bareFrameSeconds;
    // "ratio": rounds of frames alternating with the bare loop, both open at
    // once, so the two meet the same load; the median of the rounds.
    BareVulkan bare;
    if (bare.open(state)) {
        std::vector<double> ratios;
        // Nine rounds of 20 frames per side. Each side ends with waitIdle() inside its own timing,
        // so its queued GPU work is not charged to the other. The median of nine is the fifth in
        // order, so a few disturbed rounds do not move it.
        for (int round = 0; round < 9; ++round) {
            auto ours = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i) frame();
            f.device->waitIdle();
            double oursSeconds = bench::secondsSince(ours);
            auto reference = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i) bare.frame(constants);
            bare.waitIdle();
            ratios.push_back(oursSeconds / bench::secondsSince(reference));
        }
        state.counters["ratio"] = bench::medianOf(ratios);
        state.counters["aim_ratio"] = 1.3;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // The pass times stay on: the last frame's GPU time as the device reports it.
    state.counters["gpu_ms"] = f.device->gpuFrameTime().value_or(0) * 1e3;
}
BENCHMARK(BM_ClearAndTriangleFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Each iteration is one frame with 10,000 pairs of push constants and draw, all in one pass with a
// single pipeline bind, so those pairs make up nearly all of the recording.
void BM_TenThousandDrawCalls(benchmark::State& state) {
    Fixture f;
    if (!f.open(state)) return;
    // A 1x1 target keeps the GPU to its per-draw cost; the CPU column is recording.
    auto target = f.device->makeRenderTarget({1, 1, false, TextureFormat::rgba8Srgb, true});
    struct Push {
        float value[4];
    };
    for (auto _ : state) {
        f.device->beginFrame({1, 1});
        auto pass = f.device->beginPass(target, {0, 0, 0, 1}, 1, "draws");
        pass->setPipeline(f.pipeline);
        for (int i = 0; i < 10000; ++i) {
            // The value changes with i, so every draw carries different constants and none repeats
            // the one before it.
            pass->setPushConstants(Push{{float(i), 0, 0, 0}});
            pass->draw(3, 1);
        }
        f.device->endFrame();
    }
    // Outside the timed loop: lets the GPU finish before the target and the fixture are destroyed.
    f.device->waitIdle();
    // Counts draws, not frames, so the item rate reads as draw calls per second.
    state.SetItemsProcessed(state.iterations() * 10000);
}
// The GPU's share makes each frame far longer than its recording: the wall
// clock and a fixed number of frames keep the run to about a second, and the
// CPU column stays the cost of recording on the calling thread.
BENCHMARK(BM_TenThousandDrawCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

} // namespace
