#pragma once
#include "EngineBackends/VulkanCore.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/GPUResources.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

/// What a render pass draws into: the key of the per-format pipeline cache.
struct VulkanPassFormat {
    VkFormat color = VK_FORMAT_UNDEFINED;
    int64_t samples = 1;
    /// A second colour attachment of two-channel half-float motion vectors.
    bool motionVectors = false;
    /// A 32-bit float depth attachment.
    bool depth = false;
    bool operator==(const VulkanPassFormat&) const = default;
};

struct VulkanPassFormatHash {
    size_t operator()(const VulkanPassFormat& f) const noexcept {
        size_t h = std::hash<int64_t>()(f.color);
        h = h * 31 + std::hash<int64_t>()(f.samples);
        h = h * 31 + std::hash<bool>()(f.motionVectors);
        return h * 31 + std::hash<bool>()(f.depth);
    }
};

/// A host-visible, coherent buffer, mapped for its whole life.
class VulkanBuffer final : public GPUBuffer {
public:
    VulkanBuffer(std::shared_ptr<VulkanCore> core, VkBuffer buffer, VkDeviceMemory memory, int64_t length,
                 uint8_t* mapped);
    ~VulkanBuffer() override;
    int64_t length() const override { return length_; }

    VkBuffer buffer() const { return buffer_; }
    uint8_t* mapped() const { return mapped_; }
    /// A view of four 32-bit words a texel from `offset` to the end, made on
    /// first use and kept with the buffer; null when the device cannot view
    /// that range (offset off its alignment, or too many texels).
    VkBufferView texelView(int64_t offset);

    /// A zero-filled buffer of `length` bytes, or nothing when Vulkan refuses it.
    static std::shared_ptr<VulkanBuffer> make(const std::shared_ptr<VulkanCore>& core, int64_t length);

private:
    std::shared_ptr<VulkanCore> core;
    VkBuffer buffer_;
    VkDeviceMemory memory;
    int64_t length_;
    uint8_t* mapped_;
    std::vector<std::pair<int64_t, VkBufferView>> texelViews;
};

/// An image with one view over all of its levels, kept in the general
/// layout after creation.
class VulkanTexture final : public GPUTexture {
public:
    struct Spec {
        int64_t width = 1;
        int64_t height = 1;
        VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
        VkImageUsageFlags usage = 0;
        int64_t samples = 1;
        int64_t mipLevels = 1;
        /// Set the contents to zero (colour) or one (depth) after creation.
        bool clear = true;
    };

    VulkanTexture(std::shared_ptr<VulkanCore> core, VkImage image, VkDeviceMemory memory, VkImageView view,
                  const Spec& spec, TextureFormat format);
    ~VulkanTexture() override;

    int64_t width() const override { return spec_.width; }
    int64_t height() const override { return spec_.height; }
    TextureFormat format() const override { return format_; }
    int64_t mipLevelCount() const override { return spec_.mipLevels; }

    VkImage image() const { return image_; }
    VkImageView view() const { return view_; }
    VkFormat vkFormat() const { return spec_.format; }
    int64_t samples() const { return spec_.samples; }
    bool isStorage() const { return (spec_.usage & VK_IMAGE_USAGE_STORAGE_BIT) != 0; }
    bool isDepth() const { return spec_.format == VK_FORMAT_D32_SFLOAT; }
    VkImageAspectFlags aspect() const { return isDepth() ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT; }

    /// Makes the image in the general layout, cleared when the spec asks,
    /// or nothing when Vulkan refuses it.
    static std::shared_ptr<VulkanTexture> make(const std::shared_ptr<VulkanCore>& core, const Spec& spec,
                                               TextureFormat format);

private:
    std::shared_ptr<VulkanCore> core;
    VkImage image_;
    VkDeviceMemory memory;
    VkImageView view_;
    Spec spec_;
    TextureFormat format_;
};

class VulkanSampler final : public GPUSampler {
public:
    VulkanSampler(std::shared_ptr<VulkanCore> core, VkSampler sampler, SamplerDescriptor descriptor);
    ~VulkanSampler() override;
    SamplerDescriptor descriptor() const override { return descriptor_; }
    VkSampler sampler() const { return sampler_; }

private:
    std::shared_ptr<VulkanCore> core;
    VkSampler sampler_;
    SamplerDescriptor descriptor_;
};

class VulkanRenderTarget final : public GPURenderTarget {
public:
    VulkanRenderTarget(std::shared_ptr<VulkanTexture> resolved, std::shared_ptr<VulkanTexture> msaa,
                       std::shared_ptr<VulkanTexture> depth, VulkanPassFormat format)
        : resolved(std::move(resolved)), msaa(std::move(msaa)), depth(std::move(depth)), format(format) {}
    int64_t width() const override { return resolved->width(); }
    int64_t height() const override { return resolved->height(); }
    int64_t sampleCount() const override { return msaa ? msaa->samples() : 1; }
    std::shared_ptr<GPUTexture> texture() const override { return resolved; }

    const std::shared_ptr<VulkanTexture> resolved;
    const std::shared_ptr<VulkanTexture> msaa;
    const std::shared_ptr<VulkanTexture> depth;
    const VulkanPassFormat format;
};

/// The layouts every engine pipeline shares (see Shaders/bindings.glsl).
struct VulkanLayouts {
    VkDescriptorSetLayout vertexSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout fragmentSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout computeSet = VK_NULL_HANDLE;
    VkPipelineLayout render = VK_NULL_HANDLE;
    VkPipelineLayout compute = VK_NULL_HANDLE;
};

/// A render pipeline with its state for its own pass format and, for screen
/// pipelines, variants built on first use in passes of other formats.
class VulkanPipeline final : public RenderPipeline {
public:
    struct Build {
        std::shared_ptr<VulkanCore> core;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkShaderModule vertex = VK_NULL_HANDLE;
        VkShaderModule fragment = VK_NULL_HANDLE;
        PipelineDescriptor descriptor;
    };
    VulkanPipeline(Build build, VkPipeline state, std::optional<VulkanPassFormat> format);
    ~VulkanPipeline() override;

    /// The pipeline to bind in a pass of `format`, made on first use for a
    /// screen pipeline in any pass with depth, or a colour pipeline at
    /// another sample count of its format; any other stops the program.
    VkPipeline state(const std::optional<VulkanPassFormat>& format);
    const std::optional<VulkanPassFormat>& format() const { return format_; }
    int64_t variantCount() const { return static_cast<int64_t>(variants.size()); }

    /// Builds a pipeline state of the descriptor for a pass format (none:
    /// depth only); throws GraphicsError when Vulkan refuses it.
    static VkPipeline buildState(const Build& build, const std::optional<VulkanPassFormat>& format);

private:
    Build build;
    VkPipeline state_;
    std::optional<VulkanPassFormat> format_;
    std::unordered_map<VulkanPassFormat, VkPipeline, VulkanPassFormatHash> variants;
};

class VulkanComputePipeline final : public ComputePipeline {
public:
    VulkanComputePipeline(std::shared_ptr<VulkanCore> core, VkShaderModule module, VkPipeline state,
                          ComputeSize size)
        : core(std::move(core)), module(module), state(state), size(size) {}
    ~VulkanComputePipeline() override;
    ComputeSize workgroupSize() const override { return size; }

    const std::shared_ptr<VulkanCore> core;
    const VkShaderModule module;
    const VkPipeline state;

private:
    ComputeSize size;
};

} // namespace quarn
