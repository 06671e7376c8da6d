/*
 * Declares the Vulkan side of the engine's render and compute passes and the binding table they
 * share. Setters put resources into a table and mark it dirty; the next draw or dispatch turns it
 * into a descriptor set through the private `flush`. A render pass keeps one table for each of its
 * two stages, a compute pass a single one. Both passes borrow the device and command buffer, which
 * must outlive them, and neither begins or ends the command buffer.
 */
#pragma once
#include "EngineBackends/VulkanResources.h"
#include "EngineGraphics/OcclusionQuery.h"
#include "EngineGraphics/RenderDevice.h"

#include <vulkan/vulkan.h>

#include <array>
#include <memory>
#include <optional>

namespace quarn {

// Declared only by name, since the passes here hold just a reference to it.
class VulkanRenderDevice;

/// The resources bound for one stage, by binding number (Shaders/bindings.glsl),
/// written into a fresh descriptor set at the first draw after a change.
struct VulkanDescriptorTable {
    // The highest number in use is a texel buffer in slot 7: 56 + 7 = 63.
    static constexpr uint32_t bindingCount = 64;
    // One binding of any kind. The type decides which of the handles `write` reads; the others are
    // ignored.
    struct Entry {
        // This value marks an entry as unbound, and `write` skips it.
        VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceSize offset = 0;
        VkDeviceSize range = 0;
        VkImageView view = VK_NULL_HANDLE;
        VkSampler sampler = VK_NULL_HANDLE;
        VkBufferView texels = VK_NULL_HANDLE;
    };
    std::array<Entry, bindingCount> entries{};
    // Raised by `set` and lowered by a pass's `flush` once the new set is bound. Copying a table
    // copies the flag too.
    bool dirty = false;

    // The number is not checked, so callers must keep it below 64. Setting an equal entry again
    // still marks the table dirty and costs a new set.
    void set(uint32_t binding, const Entry& entry) {
        entries[binding] = entry;
        dirty = true;
    }
    /// Writes the bound entries into `set`.
    void write(VkDevice device, VkDescriptorSet set) const;
};

/// An open render pass over the frame's command buffer: dynamic rendering
/// begun by the device, bindings mapped to the engine's slots.
class VulkanRenderPass final : public RenderPass {
public:
    using RenderPass::draw;
    using RenderPass::drawIndexed;
    using RenderPass::setIndexData;
    using RenderPass::setPushConstants;
    using RenderPass::setSampler;
    using RenderPass::setStorageBuffer;
    using RenderPass::setTexture;
    using RenderPass::setUniformBuffer;
    using RenderPass::setUniformData;
    using RenderPass::setVertexBuffer;
    using RenderPass::setVertexData;

    // The batch may be null for a pass without occlusion queries; beginning or ending one then
    // stops the engine. The tables start as copies of the device's defaults, so bindings made here
    // do not leak into other passes.
    VulkanRenderPass(VulkanRenderDevice& device, VkCommandBuffer commandBuffer, PixelSize targetSize,
                     OcclusionQueryBatch* occlusion, VkQueryPool occlusionPool,
                     std::optional<VulkanPassFormat> format);

    // Needed before the first draw, but free in order with the other setters.
    void setPipeline(const std::shared_ptr<RenderPipeline>& pipeline) override;
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) override;
    void setVertexData(ByteSpan bytes, int64_t index) override;
    void setIndexBuffer(const std::shared_ptr<GPUBuffer>& buffer, IndexType type) override;
    void setIndexData(ByteSpan bytes, IndexType type) override;
    // No value resets the scissor to the whole target.
    void setScissorRect(const std::optional<ScissorRect>& rect) override;
    void setUniformData(ByteSpan bytes) override;
    void setTexture(const std::shared_ptr<GPUTexture>& texture) override;
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index,
                          ShaderStage stage) override;
    void setUniformData(ByteSpan bytes, int64_t index, ShaderStage stage) override;
    void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index, ShaderStage stage) override;
    void setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t index, ShaderStage stage) override;
    void setPushConstants(ByteSpan bytes) override;
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index,
                          ShaderStage stage) override;
    void draw(int64_t vertexCount, int64_t instanceCount, int64_t firstVertex) override;
    // Needs index data set earlier in this pass, as does the indexed indirect draw.
    void drawIndexed(int64_t indexCount, int64_t instanceCount, int64_t firstIndex) override;
    void drawIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) override;
    void drawIndexedIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) override;
    void beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& set, int64_t index) override;
    void endOcclusionQuery() override;

    /// Sets the viewport to a rectangle of the target (y down from the top).
    void setViewport(PixelRect rect);
    /// Fragment texture 0 with a sampler of the device's own (full-screen passes).
    void bindSource(VkImageView view, VkSampler sampler);

    OcclusionQueryBatch* occlusionBatch() const { return occlusion; }
    PixelSize targetSize() const { return size; }
    VkCommandBuffer commandBuffer() const { return cb; }

private:
    // Puts the entry into the table of each stage that `stage` contains.
    void bindStages(ShaderStage stage, uint32_t binding, const VulkanDescriptorTable::Entry& entry);
    // A new draw method must call this first, or its draw would miss bindings changed since the
    // last one.
    void flush();

    VulkanRenderDevice& device;
    VkCommandBuffer cb;
    PixelSize size;
    OcclusionQueryBatch* occlusion;
    VkQueryPool occlusionPool;
    // Handed to each pipeline to pick the state that fits this pass; it may be empty.
    std::optional<VulkanPassFormat> format;
    // Holds a bare handle and a byte offset, and does not keep the buffer alive.
    struct IndexBinding {
        VkBuffer buffer;
        int64_t offset;
        IndexType type;
    };
    // Empty until index data is set, which is how indexed draws notice that it is missing.
    std::optional<IndexBinding> index;
    bool pipelineSet = false;
    // False until the first draw, which binds both sets whatever the dirty flags say.
    bool setsBound = false;
    // Kept apart so that a change for one stage does not cost a new set for the other.
    VulkanDescriptorTable vertexTable, fragmentTable;
};

/// An open compute pass over the frame's command buffer. Dispatches run one
/// after another: each waits for the writes of the one before.
class VulkanComputePass final : public ComputePass {
public:
    using ComputePass::dispatch;
    using ComputePass::setPushConstants;
    using ComputePass::setStorageBuffer;
    using ComputePass::setUniformData;

    VulkanComputePass(VulkanRenderDevice& device, VkCommandBuffer commandBuffer);

    void setPipeline(const std::shared_ptr<ComputePipeline>& pipeline) override;
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) override;
    void setStorageTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index) override;
    void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index) override;
    void setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t index) override;
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) override;
    void setUniformData(ByteSpan bytes, int64_t index) override;
    void setPushConstants(ByteSpan bytes) override;
    void dispatch(const ComputeSize& groups) override;
    void dispatchIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) override;

private:
    void flush();

    VulkanRenderDevice& device;
    VkCommandBuffer cb;
    // Null until a pipeline is set; dispatches check it.
    std::shared_ptr<VulkanComputePipeline> pipeline;
    VulkanDescriptorTable table;
    // Tells `flush` that an earlier dispatch needs a barrier. It stays true for the rest of the
    // pass.
    bool dispatched = false;
};

} // namespace quarn
