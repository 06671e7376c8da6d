/*
 * Wraps Vulkan buffers, images, samplers and pipelines in objects that own their handles and
 * release them through the core. The factories for buffers and textures build a resource step by
 * step, undo the finished steps when a later one fails, and return null in that case. Destructors
 * destroy nothing themselves: they copy the raw handles into a closure and pass it to the core's
 * retire, because the GPU may still be using them. Each creation and destruction is matched in the
 * core's object counts, so a new path has to adjust both. Render pipelines start with one state
 * and build others on demand when a pass of another format binds them, which is why they keep
 * their shader modules and descriptor for their whole life.
 */
#include "EngineBackends/VulkanResources.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cstring>

namespace quarn {

// MARK: - Buffers

VulkanBuffer::VulkanBuffer(std::shared_ptr<VulkanCore> core, VkBuffer buffer, VkDeviceMemory memory, int64_t length,
                           uint8_t* mapped)
    : core(std::move(core)), buffer_(buffer), memory(memory), length_(length), mapped_(mapped) {}

// The closure must not capture this, since the members are gone by the time it runs; it works on
// copies of the handles.
VulkanBuffer::~VulkanBuffer() {
    VkDevice d = core->device;
    VkBuffer b = buffer_;
    VkDeviceMemory m = memory;
    // The core runs its retirements before it goes, so the counts outlive them.
    VulkanObjectCounts* counts = &core->objects;
    // Views made by texelView belong to the buffer and are retired with it, so a caller must not
    // destroy one or keep it beyond the buffer's life.
    std::vector<VkBufferView> views;
    for (const auto& [offset, view] : texelViews) views.push_back(view);
    core->retire([d, b, m, counts, views = std::move(views)] {
        // The views go first because they refer to the buffer destroyed below.
        for (VkBufferView v : views) {
            vkDestroyBufferView(d, v, nullptr);
            counts->destroyed(VulkanObjectKind::bufferView);
        }
        vkDestroyBuffer(d, b, nullptr);
        // The memory is still mapped here; freeing it unmaps it implicitly, so mapped_ must not be
        // used after this.
        vkFreeMemory(d, m, nullptr);
        counts->destroyed(VulkanObjectKind::buffer);
        counts->destroyed(VulkanObjectKind::deviceMemory);
    });
}

// Returns a view of the buffer from offset to its end, read as four 32-bit unsigned integers per
// element. Views are cached by offset and found by linear search, which suits a buffer asked for
// few distinct offsets. A null handle means that the offset cannot be viewed or that creation
// failed; failures are not cached, so a later call tries again.
VkBufferView VulkanBuffer::texelView(int64_t offset) {
    for (const auto& [at, view] : texelViews)
        if (at == offset) return view;
    const VkPhysicalDeviceLimits& limits = core->properties.limits;
    // At least 1, so that the remainder below never divides by zero.
    int64_t alignment = std::max<int64_t>(1, int64_t(limits.minTexelBufferOffsetAlignment));
    // An offset past the end makes length_ - offset negative, so the check for fewer than 16
    // bytes, the size of one element, refuses it too. The last check keeps the element count
    // within the device's limit.
    if (offset < 0 || offset % alignment != 0 || length_ - offset < 16 ||
        (length_ - offset) / 16 > int64_t(limits.maxTexelBufferElements))
        return VK_NULL_HANDLE;
    VkBufferViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    info.buffer = buffer_;
    info.format = VK_FORMAT_R32G32B32A32_UINT;
    info.offset = VkDeviceSize(offset);
    // Rounded down to whole elements: with a length of 100 and an offset of 32, 68 bytes remain,
    // 68 / 16 is 4, and the view covers 64 bytes. The last 4 bytes cannot be reached through it.
    info.range = VkDeviceSize((length_ - offset) / 16 * 16);
    VkBufferView view = VK_NULL_HANDLE;
    if (vkCreateBufferView(core->device, &info, nullptr, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
    core->objects.made(VulkanObjectKind::bufferView);
    texelViews.emplace_back(offset, view);
    return view;
}

// Makes a zero-filled buffer that stays mapped for its whole life, so the CPU can write to it
// directly. Returns null for a length below 1 and for any failing Vulkan call, with everything
// made up to then destroyed and uncounted.
std::shared_ptr<VulkanBuffer> VulkanBuffer::make(const std::shared_ptr<VulkanCore>& core, int64_t length) {
    if (length < 1) return nullptr;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = static_cast<VkDeviceSize>(length);
    // The usage of the interface is advisory: every buffer may be used every way.
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                 VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                 VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                 VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                 VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    // Exclusive sharing ties the buffer to one queue family at a time; use from a second family
    // would need an ownership transfer.
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (vkCreateBuffer(core->device, &info, nullptr, &buffer) != VK_SUCCESS) return nullptr;
    VulkanObjectCounts& counts = core->objects;
    counts.made(VulkanObjectKind::buffer);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(core->device, buffer, &req);
    // Host-coherent memory makes CPU writes visible to the GPU without explicit flushes, but it
    // does not order them: overwriting bytes that a running submission reads is still a race.
    uint32_t type = core->memoryType(req.memoryTypeBits,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type;
    // The type is tested first, so an allocation is never tried with the index UINT32_MAX, which
    // stands for no matching memory type.
    if (type == UINT32_MAX || vkAllocateMemory(core->device, &alloc, nullptr, &memory) != VK_SUCCESS) {
        vkDestroyBuffer(core->device, buffer, nullptr);
        counts.destroyed(VulkanObjectKind::buffer);
        return nullptr;
    }
    counts.made(VulkanObjectKind::deviceMemory);
    // A failed bind skips the mapping. Either failure ends in the same cleanup, as both handles
    // exist by now.
    if (vkBindBufferMemory(core->device, buffer, memory, 0) != VK_SUCCESS ||
        vkMapMemory(core->device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
        vkDestroyBuffer(core->device, buffer, nullptr);
        vkFreeMemory(core->device, memory, nullptr);
        counts.destroyed(VulkanObjectKind::buffer);
        counts.destroyed(VulkanObjectKind::deviceMemory);
        return nullptr;
    }
    // New memory has undefined contents, so it is cleared here. Only the requested length is
    // cleared; the allocation may be larger, as req.size includes the driver's padding.
    std::memset(mapped, 0, static_cast<size_t>(length));
    // From here the object owns both handles, and its destructor is what releases them.
    return std::make_shared<VulkanBuffer>(core, buffer, memory, length, static_cast<uint8_t*>(mapped));
}

// MARK: - Textures

VulkanTexture::VulkanTexture(std::shared_ptr<VulkanCore> core, VkImage image, VkDeviceMemory memory,
                             VkImageView view, const Spec& spec, TextureFormat format)
    : core(std::move(core)), image_(image), memory(memory), view_(view), spec_(spec), format_(format) {}

// Works as the buffer's destructor does: handles are copied out and destroyed once the core runs
// the retirement. The view goes before the image it was made from.
VulkanTexture::~VulkanTexture() {
    VkDevice d = core->device;
    VkImage i = image_;
    VkImageView v = view_;
    VkDeviceMemory m = memory;
    VulkanObjectCounts* counts = &core->objects;
    core->retire([d, i, v, m, counts] {
        vkDestroyImageView(d, v, nullptr);
        vkDestroyImage(d, i, nullptr);
        vkFreeMemory(d, m, nullptr);
        counts->destroyed(VulkanObjectKind::imageView);
        counts->destroyed(VulkanObjectKind::image);
        counts->destroyed(VulkanObjectKind::deviceMemory);
    });
}

// Makes a single-layer 2D image with its memory and one view over all mip levels, then records its
// first layout transition and optional clear. Returns null for an empty size, a combination the
// device does not support, or a failed step.
std::shared_ptr<VulkanTexture> VulkanTexture::make(const std::shared_ptr<VulkanCore>& core, const Spec& spec,
                                                   TextureFormat format) {
    if (spec.width < 1 || spec.height < 1) return nullptr;
    // D32 is the one format treated as depth here; another depth format would get the colour
    // aspect and the colour clear.
    bool depth = spec.format == VK_FORMAT_D32_SFLOAT;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = spec.format;
    info.extent = {static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height), 1};
    info.mipLevels = static_cast<uint32_t>(spec.mipLevels);
    info.arrayLayers = 1;
    // The Vulkan flag for a sample count has the count as its value, so 4 samples becomes
    // VK_SAMPLE_COUNT_4_BIT. This holds only for powers of two.
    info.samples = static_cast<VkSampleCountFlagBits>(spec.samples);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Transfer use is added to whatever the spec asks for: the clear below needs the image as a
    // transfer destination, and copies out of it need the source bit.
    info.usage = spec.usage | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageFormatProperties props;
    // The device is asked first because creating an image with an unsupported format, usage, size
    // or sample count is invalid use of Vulkan, not something vkCreateImage has to report. The
    // usage checked is the full one, with the transfer bits added above.
    if (vkGetPhysicalDeviceImageFormatProperties(core->physical, info.format, info.imageType, info.tiling, info.usage,
                                                 0, &props) != VK_SUCCESS ||
        (props.sampleCounts & info.samples) == 0 || info.extent.width > props.maxExtent.width ||
        info.extent.height > props.maxExtent.height)
        return nullptr;
    VkImage image = VK_NULL_HANDLE;
    if (vkCreateImage(core->device, &info, nullptr, &image) != VK_SUCCESS) return nullptr;
    VulkanObjectCounts& counts = core->objects;
    counts.made(VulkanObjectKind::image);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(core->device, image, &req);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex =
        core->memoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // On failure only the image exists, so only the image is destroyed and uncounted.
    if (alloc.memoryTypeIndex == UINT32_MAX || vkAllocateMemory(core->device, &alloc, nullptr, &memory) != VK_SUCCESS) {
        vkDestroyImage(core->device, image, nullptr);
        counts.destroyed(VulkanObjectKind::image);
        return nullptr;
    }
    counts.made(VulkanObjectKind::deviceMemory);
    VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = spec.format;
    viewInfo.subresourceRange = {aspect, 0, info.mipLevels, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    // If the bind succeeds and the view fails, view is still null, so image and memory are all
    // there is to undo.
    if (vkBindImageMemory(core->device, image, memory, 0) != VK_SUCCESS ||
        vkCreateImageView(core->device, &viewInfo, nullptr, &view) != VK_SUCCESS) {
        vkDestroyImage(core->device, image, nullptr);
        vkFreeMemory(core->device, memory, nullptr);
        counts.destroyed(VulkanObjectKind::image);
        counts.destroyed(VulkanObjectKind::deviceMemory);
        return nullptr;
    }
    counts.made(VulkanObjectKind::imageView);
    // The texture owns the handles from here on. That is why the early return below needs no
    // cleanup of its own: dropping the pointer runs the destructor, which retires all three
    // objects.
    auto texture = std::make_shared<VulkanTexture>(core, image, memory, view, spec, format);
    // Every image lives in the general layout; new attachments and storage
    // images start cleared so nothing ever samples undefined memory.
    VkCommandBuffer cb = core->beginOneShot();
    if (!cb) return nullptr;
    // Transitioning from the undefined layout discards the contents, which is fine only because
    // the image is new. The barrier must come before the clear, which expects the general layout.
    imageBarrier(cb, image, aspect, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    if (spec.clear) {
        // The clear covers every mip level, not just the largest.
        VkImageSubresourceRange range{aspect, 0, info.mipLevels, 0, 1};
        if (depth) {
            // Depth starts at 1 and colour at 0 in all channels; the two need different Vulkan
            // commands because a depth image cannot be cleared as colour.
            VkClearDepthStencilValue one{1.0f, 0};
            vkCmdClearDepthStencilImage(cb, image, VK_IMAGE_LAYOUT_GENERAL, &one, 1, &range);
        } else {
            VkClearColorValue zero{};
            vkCmdClearColorImage(cb, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        }
    }
    core->submitOneShot(cb);
    return texture;
}

// MARK: - Samplers

VulkanSampler::VulkanSampler(std::shared_ptr<VulkanCore> core, VkSampler sampler, SamplerDescriptor descriptor)
    : core(std::move(core)), sampler_(sampler), descriptor_(descriptor) {}

// The sampler is retired like the other resources, since descriptor sets in submitted work may
// still refer to it.
VulkanSampler::~VulkanSampler() {
    VkDevice d = core->device;
    VkSampler s = sampler_;
    VulkanObjectCounts* counts = &core->objects;
    core->retire([d, s, counts] {
        vkDestroySampler(d, s, nullptr);
        counts->destroyed(VulkanObjectKind::sampler);
    });
}

// MARK: - Pipelines

namespace {

// The switch has no default, so compilers can warn when an enumerator is added without a case; the
// return after it covers values outside the enumeration. The two functions below are built the
// same way.
VkFormat vertexFormat(VertexFormat f) {
    switch (f) {
    case VertexFormat::float_: return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::float2: return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::float3: return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::float4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    }
    return VK_FORMAT_R32G32B32A32_SFLOAT;
}

VkCompareOp compareOp(CompareFunction f) {
    switch (f) {
    case CompareFunction::never: return VK_COMPARE_OP_NEVER;
    case CompareFunction::less: return VK_COMPARE_OP_LESS;
    case CompareFunction::lessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::equal: return VK_COMPARE_OP_EQUAL;
    case CompareFunction::greater: return VK_COMPARE_OP_GREATER;
    case CompareFunction::greaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::always: return VK_COMPARE_OP_ALWAYS;
    }
    return VK_COMPARE_OP_ALWAYS;
}

VkBlendFactor blendFactor(BlendFactor f) {
    switch (f) {
    case BlendFactor::zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::one: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::sourceAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::oneMinusSourceAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::destinationColor: return VK_BLEND_FACTOR_DST_COLOR;
    }
    return VK_BLEND_FACTOR_ONE;
}

} // namespace

// Builds one Vulkan pipeline for the given pass format and counts it; the caller owns the result.
// Without a format it builds a depth-only pipeline: one sample, a depth attachment and no colour
// attachments. Throws GraphicsError when Vulkan refuses. The create structures point at locals of
// this function, so vectors must be completely filled before their data pointers are taken.
VkPipeline VulkanPipeline::buildState(const Build& build, const std::optional<VulkanPassFormat>& format) {
    const PipelineDescriptor& d = build.descriptor;
    bool screen = d.target.kind == PipelineTarget::Kind::screen;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stage.stage = VK_SHADER_STAGE_VERTEX_BIT;
    stage.module = build.vertex;
    stage.pName = "main";
    stages.push_back(stage);
    // Constant i gets the specialization id i and the byte offset 4 * i: three constants have ids
    // 0, 1 and 2 at offsets 0, 4 and 8, with 12 bytes of data. Their order in the descriptor must
    // therefore match the ids in the shader.
    std::vector<VkSpecializationMapEntry> constants;
    for (size_t i = 0; i < d.fragmentConstants.size(); ++i)
        constants.push_back({uint32_t(i), uint32_t(i * sizeof(uint32_t)), sizeof(uint32_t)});
    VkSpecializationInfo specialization{uint32_t(constants.size()), constants.data(),
                                        d.fragmentConstants.size() * sizeof(uint32_t), d.fragmentConstants.data()};
    // A pipeline may have no fragment shader, for example to write depth alone. The constants go
    // to the fragment stage only; the vertex stage was already copied into the list without them.
    if (build.fragment) {
        stage.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stage.module = build.fragment;
        stage.pSpecializationInfo = constants.empty() ? nullptr : &specialization;
        stages.push_back(stage);
    }

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // A missing or empty layout adds nothing, but the other layouts keep their binding numbers:
    // with only vertex and second vertex layouts, the bindings are 0 and 2. Draw code can thus
    // bind each kind of buffer at a fixed number.
    auto addLayout = [&](const std::optional<VertexLayout>& layout, uint32_t binding, VkVertexInputRate rate) {
        if (!layout || layout->attributes.empty()) return;
        bindings.push_back({binding, static_cast<uint32_t>(layout->stride), rate});
        for (const auto& a : layout->attributes)
            attributes.push_back({static_cast<uint32_t>(a.location), binding, vertexFormat(a.format),
                                  static_cast<uint32_t>(a.offset)});
    };
    addLayout(d.vertexLayout, 0, VK_VERTEX_INPUT_RATE_VERTEX);
    addLayout(d.instanceLayout, 1, VK_VERTEX_INPUT_RATE_INSTANCE);
    addLayout(d.secondVertexLayout, 2, VK_VERTEX_INPUT_RATE_VERTEX);
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are fixed here. The rectangles are dynamic state, so a draw needs both set
    // in the command buffer first, and one pipeline serves every target size.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = d.cullMode == CullMode::none    ? VK_CULL_MODE_NONE
                      : d.cullMode == CullMode::front ? VK_CULL_MODE_FRONT_BIT
                                                      : VK_CULL_MODE_BACK_BIT;
    // Clip space is y-up through a flipped viewport, which keeps the winding
    // as seen on screen: counter-clockwise triangles face front.
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1;
    // Without a bias the zeroed structure leaves biasing off.
    if (d.depthBias) {
        raster.depthBiasEnable = VK_TRUE;
        raster.depthBiasConstantFactor = d.depthBias->constant;
        raster.depthBiasSlopeFactor = d.depthBias->slopeScale;
    }

    int64_t samples = format ? format->samples : 1;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(samples);
    // Coverage from alpha is honoured for screen pipelines only; for other targets the
    // descriptor's flag has no effect.
    multisample.alphaToCoverageEnable = screen && d.alphaToCoverage ? VK_TRUE : VK_FALSE;

    bool hasDepth = format ? format->depth : true;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // A pipeline that neither tests nor writes depth leaves the attachment
    // alone: an always-passing test still costs a depth read per fragment.
    depth.depthTestEnable = hasDepth && (d.depthTest || d.depthWrite) ? VK_TRUE : VK_FALSE;
    // Vulkan ignores depth writes while the depth test is off, so a pipeline that only writes
    // depth has the test enabled above and uses the always-passing comparison below.
    depth.depthWriteEnable = hasDepth && d.depthWrite ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = d.depthTest ? compareOp(d.depthCompare) : VK_COMPARE_OP_ALWAYS;

    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> colorFormats;
    // The blend states and colour formats are filled in step, one entry of each per attachment,
    // and must match the attachments of the pass in number and order.
    if (format) {
        VkPipelineColorBlendAttachmentState blend{};
        // 0xF enables all four channels. With colour writes off the attachment is still declared,
        // since the pass has it, but nothing is written.
        blend.colorWriteMask = d.colorWrites ? 0xF : 0;
        // Blending applies to screen pipelines only; a colour pipeline overwrites its target. A
        // blend mode without factors also leaves blending off.
        if (screen) {
            if (auto factors = d.blendMode.factors()) {
                blend.blendEnable = VK_TRUE;
                blend.srcColorBlendFactor = blendFactor(factors->sourceColor);
                blend.dstColorBlendFactor = blendFactor(factors->destinationColor);
                blend.srcAlphaBlendFactor = blendFactor(factors->sourceAlpha);
                blend.dstAlphaBlendFactor = blendFactor(factors->destinationAlpha);
                blend.colorBlendOp = VK_BLEND_OP_ADD;
                blend.alphaBlendOp = VK_BLEND_OP_ADD;
            }
        }
        blends.push_back(blend);
        colorFormats.push_back(format->color);
        // When the pass has a motion attachment, every pipeline used in it must declare it, even
        // one that writes no motion; a mask of 0 then keeps the existing vectors. Motion is never
        // blended, so the two attachments can have different blend states, which requires the
        // device's independent blending.
        if (format->motionVectors) {
            VkPipelineColorBlendAttachmentState motion{};
            motion.colorWriteMask = d.writesMotionVectors && d.colorWrites
                                        ? (VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT)
                                        : 0;
            blends.push_back(motion);
            colorFormats.push_back(VK_FORMAT_R16G16_SFLOAT);
        }
    }
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = static_cast<uint32_t>(blends.size());
    blend.pAttachments = blends.data();

    VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;

    // With dynamic rendering there is no render pass object; this chained structure tells the
    // driver the attachment formats instead. They have to agree with those the pass is begun with.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = static_cast<uint32_t>(colorFormats.size());
    rendering.pColorAttachmentFormats = colorFormats.data();
    // An undefined format declares that the pass has no depth attachment, matching the depth test
    // and writes switched off above.
    rendering.depthAttachmentFormat = hasDepth ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_UNDEFINED;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = build.layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkResult r = vkCreateGraphicsPipelines(build.core->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    if (r != VK_SUCCESS) throw GraphicsError(std::string("Vulkan refused the render pipeline: ") + vulkanResultName(r));
    build.core->objects.made(VulkanObjectKind::pipeline);
    return pipeline;
}

// Takes ownership of the state and of the shader modules in the build, which the destructor
// destroys. The pipeline layout is merely borrowed and must stay valid as long as new variants can
// be built.
VulkanPipeline::VulkanPipeline(Build build, VkPipeline state, std::optional<VulkanPassFormat> format)
    : build(std::move(build)), state_(state), format_(format) {}

// Gathers the first state and all variants, so a pipeline with two variants retires three states.
// The shader modules live this long because state may need them for a new variant at any time.
VulkanPipeline::~VulkanPipeline() {
    VkDevice d = build.core->device;
    std::vector<VkPipeline> states{state_};
    for (auto& [f, p] : variants) states.push_back(p);
    VkShaderModule v = build.vertex, f = build.fragment;
    VulkanObjectCounts* counts = &build.core->objects;
    build.core->retire([d, states, v, f, counts] {
        for (VkPipeline p : states) vkDestroyPipeline(d, p, nullptr);
        vkDestroyShaderModule(d, v, nullptr);
        // The fragment module is null for pipelines without a fragment shader, and the count below
        // drops by 1 instead of 2 to match.
        if (f) vkDestroyShaderModule(d, f, nullptr);
        counts->destroyed(VulkanObjectKind::pipeline, int64_t(states.size()));
        counts->destroyed(VulkanObjectKind::shaderModule, f ? 2 : 1);
    });
}

// Returns the Vulkan pipeline to bind in a pass of the given format. The first state answers for
// its own format and for a pass without one; other formats are looked up among the variants and
// built on first use, which can stall that frame. The handle stays owned by this object.
VkPipeline VulkanPipeline::state(const std::optional<VulkanPassFormat>& format) {
    if (!format || format == format_) return state_;
    if (auto found = variants.find(*format); found != variants.end()) return found->second;
    // Screen pipelines serve any pass with depth; a colour pipeline serves
    // its own colour format at another sample count (the scene output drawn
    // straight into a multisampled window).
    const bool screen = build.descriptor.target.kind == PipelineTarget::Kind::screen && format->depth;
    // For example, a colour pipeline made for one sample is accepted in a pass of the same colour
    // format with 4 samples, but not in one with another colour format, a depth attachment or
    // motion vectors.
    const bool resampled = build.descriptor.target.kind == PipelineTarget::Kind::color && format_ &&
                           format->color == format_->color && !format->depth && !format->motionVectors;
    if (!screen && !resampled)
        engineFatal("A pipeline was bound in a pass of a format it cannot draw into", EngineLog::Category::vulkan);
    VkPipeline made = VK_NULL_HANDLE;
    // A refusal here is fatal, not passed on as when a pipeline is first made, because the binding
    // pass has no other pipeline to draw with.
    try {
        made = buildState(build, format);
    } catch (const GraphicsError& error) {
        engineFatal(std::string("Could not specialise a pipeline for its pass: ") + error.what(),
                    EngineLog::Category::vulkan);
    }
    // Stored only after a successful build, so the map never holds a null pipeline, and the
    // destructor finds each variant here.
    variants.emplace(*format, made);
    return made;
}

// A compute pipeline has a single state and a single module, so its retirement is fixed: one of
// each is destroyed and uncounted.
VulkanComputePipeline::~VulkanComputePipeline() {
    VkDevice d = core->device;
    VkShaderModule m = module;
    VkPipeline p = state;
    VulkanObjectCounts* counts = &core->objects;
    core->retire([d, m, p, counts] {
        vkDestroyPipeline(d, p, nullptr);
        vkDestroyShaderModule(d, m, nullptr);
        counts->destroyed(VulkanObjectKind::pipeline);
        counts->destroyed(VulkanObjectKind::shaderModule);
    });
}

} // namespace quarn
