/*
 * Records the work of an open render or compute pass into a Vulkan command buffer. Vertex buffers,
 * push constants, viewport and scissor are recorded as soon as they are set, while textures,
 * samplers, uniforms and storage buffers only change a binding table on the CPU. A draw or
 * dispatch calls `flush`, which writes a changed table into a new descriptor set and binds it, so
 * it must run before the draw is recorded. Index data is remembered and bound by each indexed
 * draw. Bytes passed in directly go through the device's ring upload, and a broken rule stops the
 * engine through `vulkanRequire`.
 */
#include "EngineBackends/VulkanPasses.h"

#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineGraphics/CheckedMath.h"

#include <algorithm>

namespace quarn {

namespace {

// The cast gives null for a null pointer as well as for another backend's buffer, so one check
// stops both. The result is borrowed from the caller's shared pointer.
VulkanBuffer& vulkanBuffer(const std::shared_ptr<GPUBuffer>& buffer) {
    auto* b = dynamic_cast<VulkanBuffer*>(buffer.get());
    vulkanRequire(b != nullptr, "A buffer from another device was bound to a Vulkan pass");
    return *b;
}

VulkanTexture& vulkanTexture(const std::shared_ptr<GPUTexture>& texture) {
    auto* t = dynamic_cast<VulkanTexture*>(texture.get());
    vulkanRequire(t != nullptr, "A texture from another device was bound to a Vulkan pass");
    return *t;
}

VulkanSampler& vulkanSampler(const std::shared_ptr<GPUSampler>& sampler) {
    auto* s = dynamic_cast<VulkanSampler*>(sampler.get());
    vulkanRequire(s != nullptr, "A sampler from another device was bound to a Vulkan pass");
    return *s;
}

// Fills only the fields a buffer descriptor reads. The offset turns unsigned here, so a negative
// one has to be refused before the call: -256 would become a huge offset.
VulkanDescriptorTable::Entry bufferEntry(VkDescriptorType type, VkBuffer buffer, int64_t offset, VkDeviceSize range) {
    VulkanDescriptorTable::Entry e;
    e.type = type;
    e.buffer = buffer;
    e.offset = static_cast<VkDeviceSize>(offset);
    e.range = range;
    return e;
}

// Takes no layout, because `write` gives every image descriptor the general layout.
VulkanDescriptorTable::Entry imageEntry(VkDescriptorType type, VkImageView view) {
    VulkanDescriptorTable::Entry e;
    e.type = type;
    e.view = view;
    return e;
}

VulkanDescriptorTable::Entry samplerEntry(VkSampler sampler) {
    VulkanDescriptorTable::Entry e;
    e.type = VK_DESCRIPTOR_TYPE_SAMPLER;
    e.sampler = sampler;
    return e;
}

// The view carries its own buffer, offset and range, so the entry's buffer fields stay empty.
VulkanDescriptorTable::Entry texelEntry(VkBufferView view) {
    VulkanDescriptorTable::Entry e;
    e.type = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    e.texels = view;
    return e;
}

// Stops instead of wrapping: 4294967295 passes, while -1 and 4294967296 end with `what`.
uint32_t u32(int64_t v, const char* what) {
    vulkanRequire(v >= 0 && v <= int64_t(UINT32_MAX), what);
    return static_cast<uint32_t>(v);
}

} // namespace

// Writes the whole table, not just what changed, because a newly allocated set holds nothing from
// the one before. The writes are packed: with only bindings 2 and 15 bound, they land in
// `writes[0]` and `writes[1]`, and `dstBinding` keeps the real numbers.
void VulkanDescriptorTable::write(VkDevice device, VkDescriptorSet set) const {
    // The writes point into the two info arrays until the update call returns. Their fixed size
    // keeps those pointers valid, where a growing vector could move its elements.
    std::array<VkWriteDescriptorSet, bindingCount> writes{};
    std::array<VkDescriptorBufferInfo, bindingCount> buffers{};
    std::array<VkDescriptorImageInfo, bindingCount> images{};
    uint32_t count = 0;
    for (uint32_t b = 0; b < bindingCount; ++b) {
        const Entry& e = entries[b];
        // An entry nobody bound is left out and its descriptor stays undefined. A shader may only
        // use a binding that the pass or the device's defaults have filled.
        if (e.type == VK_DESCRIPTOR_TYPE_MAX_ENUM) continue;
        VkWriteDescriptorSet& w = writes[count];
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = set;
        w.dstBinding = b;
        w.descriptorCount = 1;
        w.descriptorType = e.type;
        if (e.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || e.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
            buffers[count] = {e.buffer, e.offset, e.range};
            w.pBufferInfo = &buffers[count];
        } else if (e.type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER) {
            // Points into the table itself, which works because `e` is a reference. With a copy of
            // the entry, the pointer would dangle after this loop turn.
            w.pTexelBufferView = &e.texels;
        } else {
            // Sampled images, storage images and lone samplers all come here; Vulkan ignores the
            // fields a type has no use for. An image must really be in the general layout when the
            // shader reads it.
            images[count] = {e.sampler, e.view, VK_IMAGE_LAYOUT_GENERAL};
            w.pImageInfo = &images[count];
        }
        count += 1;
    }
    if (count > 0) vkUpdateDescriptorSets(device, count, writes.data(), 0, nullptr);
}

// MARK: - Render pass

VulkanRenderPass::VulkanRenderPass(VulkanRenderDevice& device, VkCommandBuffer commandBuffer, PixelSize targetSize,
                                   OcclusionQueryBatch* occlusion, VkQueryPool occlusionPool,
                                   std::optional<VulkanPassFormat> format)
    : device(device), cb(commandBuffer), size(targetSize), occlusion(occlusion), occlusionPool(occlusionPool),
      format(format), vertexTable(device.renderDefaults), fragmentTable(device.renderDefaults) {
    // Both rectangles are dynamic state, so they are recorded before any draw and the pass starts
    // out covering its whole target.
    setViewport({0, 0, size.width, size.height});
    setScissorRect(std::nullopt);
}

// For a rectangle at y 0 and 600 high, the viewport starts at y 600 with height -600. Clip y +1
// then maps to 600 - 600 = 0, the top row, and -1 maps to 600. Unlike the scissor, the rectangle
// is not clamped to the target.
void VulkanRenderPass::setViewport(PixelRect rect) {
    // Clip space is y-up: the viewport is flipped so +1 lands on the top row.
    VkViewport v{float(rect.x), float(rect.y + rect.height), float(rect.width), -float(rect.height), 0, 1};
    vkCmdSetViewport(cb, 0, 1, &v);
}

void VulkanRenderPass::setPipeline(const std::shared_ptr<RenderPipeline>& pipeline) {
    assertMainThread("RenderPass.setPipeline");
    auto* p = dynamic_cast<VulkanPipeline*>(pipeline.get());
    vulkanRequire(p != nullptr, "A pipeline from another device was set on a Vulkan pass");
    // The state is asked for by the pass's format, so one engine pipeline can serve passes with
    // different attachments. Bindings made earlier stay in the tables, and a pipeline change alone
    // does not make `flush` write new sets.
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p->state(format));
    pipelineSet = true;
}

// Recorded at once, outside the descriptor tables, so it needs no `flush` and stays in force for
// later draws until the slot is bound again.
void VulkanRenderPass::setVertexBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) {
    assertMainThread("RenderPass.setVertexBuffer");
    vulkanRequire(index >= 0 && index <= 2, "Vertex buffer slot outside 0...2");
    VulkanBuffer& b = vulkanBuffer(buffer);
    // The offset must lie strictly inside, so an empty buffer cannot be bound even at offset 0.
    vulkanRequire(offset >= 0 && offset < b.length(), "Vertex buffer offset outside the buffer");
    VkBuffer vb = b.buffer();
    VkDeviceSize o = static_cast<VkDeviceSize>(offset);
    vkCmdBindVertexBuffers(cb, static_cast<uint32_t>(index), 1, &vb, &o);
}

// Uploads the bytes at a 16-byte alignment and binds the place they landed. The unchecked cast
// relies on the ring buffer coming from this same device.
void VulkanRenderPass::setVertexData(ByteSpan bytes, int64_t index) {
    assertMainThread("RenderPass.setVertexData");
    vulkanRequire(index >= 0 && index <= 2, "Vertex buffer slot outside 0...2");
    TransientBuffer t = device.ringUpload(bytes, 16);
    VkBuffer vb = static_cast<VulkanBuffer&>(*t.buffer).buffer();
    VkDeviceSize o = static_cast<VkDeviceSize>(t.offset);
    vkCmdBindVertexBuffers(cb, static_cast<uint32_t>(index), 1, &vb, &o);
}

// Only remembers the binding. `drawIndexed` and `drawIndexedIndirect` record it, so the last index
// source set before a draw wins.
void VulkanRenderPass::setIndexBuffer(const std::shared_ptr<GPUBuffer>& buffer, IndexType type) {
    assertMainThread("RenderPass.setIndexBuffer");
    index = IndexBinding{vulkanBuffer(buffer).buffer(), 0, type};
}

// Here the remembered offset is the place in the ring, so a draw's first index counts from the
// start of these bytes and not of the ring buffer.
void VulkanRenderPass::setIndexData(ByteSpan bytes, IndexType type) {
    assertMainThread("RenderPass.setIndexData");
    TransientBuffer t = device.ringUpload(bytes, 16);
    index = IndexBinding{static_cast<VulkanBuffer&>(*t.buffer).buffer(), t.offset, type};
}

// No rectangle means the whole target, which also undoes an earlier scissor. The clamp matters
// because Vulkan forbids negative scissor offsets.
void VulkanRenderPass::setScissorRect(const std::optional<ScissorRect>& rect) {
    assertMainThread("RenderPass.setScissorRect");
    ScissorRect r = rect.value_or(ScissorRect{0, 0, size.width, size.height}).clamped(size.width, size.height);
    VkRect2D s{{int32_t(r.x), int32_t(r.y)}, {uint32_t(r.width), uint32_t(r.height)}};
    vkCmdSetScissor(cb, 0, 1, &s);
}

// A stage value holding both flags puts the entry into both tables, and the next `flush` then
// writes two sets.
void VulkanRenderPass::bindStages(ShaderStage stage, uint32_t binding, const VulkanDescriptorTable::Entry& entry) {
    if (stage.contains(ShaderStage::vertex)) vertexTable.set(binding, entry);
    if (stage.contains(ShaderStage::fragment)) fragmentTable.set(binding, entry);
}

// Pass-wide uniforms sit at binding 15 in both stages. Slot uniforms stop at 7, so neither can
// overwrite the other.
void VulkanRenderPass::setUniformData(ByteSpan bytes) {
    assertMainThread("RenderPass.setUniformData");
    vulkanRequire(int64_t(bytes.size()) <= RenderLimits::maxUniformDataSize, "Pass uniforms over 2048 bytes");
    TransientBuffer t = device.ringUpload(bytes, RenderLimits::uniformBufferOffsetAlignment);
    // Vulkan does not allow a uniform range of 0, so empty data is bound with a range of 1.
    auto e = bufferEntry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, static_cast<VulkanBuffer&>(*t.buffer).buffer(), t.offset,
                         std::max<VkDeviceSize>(1, bytes.size()));
    bindStages(ShaderStage::all, 15, e);
}

// Uses texture and sampler slot 0 (bindings 32 and 48), which the numbered setters cannot reach
// because they start at slot 1. The pair is visible to the fragment stage only, with the device's
// comparison sampler.
void VulkanRenderPass::setTexture(const std::shared_ptr<GPUTexture>& texture) {
    assertMainThread("RenderPass.setTexture");
    VulkanTexture& t = vulkanTexture(texture);
    fragmentTable.set(32, imageEntry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, t.view()));
    fragmentTable.set(48, samplerEntry(device.comparisonSampler));
}

// Replaces the same two bindings as the one-argument `setTexture`, so whichever is called last
// before a draw wins.
void VulkanRenderPass::bindSource(VkImageView view, VkSampler sampler) {
    fragmentTable.set(32, imageEntry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, view));
    fragmentTable.set(48, samplerEntry(sampler));
}

// The slot number is the binding number. An offset of -256 passes the multiple-of-256 test and is
// caught by the range test after it.
void VulkanRenderPass::setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t slot,
                                        ShaderStage stage) {
    assertMainThread("RenderPass.setUniformBuffer");
    vulkanRequire(RenderLimits::uniformBufferIndices.contains(slot), "Uniform slot outside 2...7");
    vulkanRequire(offset % RenderLimits::uniformBufferOffsetAlignment == 0, "Uniform offset not a multiple of 256");
    VulkanBuffer& b = vulkanBuffer(buffer);
    vulkanRequire(offset >= 0 && offset < b.length(), "Uniform offset outside the buffer");
    // Binds up to the buffer's end, cut to what one descriptor may cover. With 100000 bytes,
    // offset 256 and a device limit of 65536, the 99744 bytes left become 65536, and the shader
    // cannot reach the rest.
    VkDeviceSize range = std::min<VkDeviceSize>(VkDeviceSize(b.length() - offset),
                                                device.core->properties.limits.maxUniformBufferRange);
    bindStages(stage, uint32_t(slot), bufferEntry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.buffer(), offset, range));
}

// The data is uploaded at uniform alignment, because the ring offset goes straight into the
// descriptor and must meet the device's offset rule.
void VulkanRenderPass::setUniformData(ByteSpan bytes, int64_t slot, ShaderStage stage) {
    assertMainThread("RenderPass.setUniformData");
    vulkanRequire(RenderLimits::uniformBufferIndices.contains(slot), "Uniform slot outside 2...7");
    // No limit of its own, but one uniform binding cannot exceed the device's range.
    vulkanRequire(bytes.size() <= device.core->properties.limits.maxUniformBufferRange,
            "Uniform data over the device's uniform buffer range");
    TransientBuffer t = device.ringUpload(bytes, RenderLimits::uniformBufferOffsetAlignment);
    bindStages(stage, uint32_t(slot),
               bufferEntry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, static_cast<VulkanBuffer&>(*t.buffer).buffer(),
                           t.offset, std::max<VkDeviceSize>(1, bytes.size())));
}

// Textures start at binding 32, so slot 3 is binding 35. The sampler for a slot is set separately
// and sits 16 higher, at 51.
void VulkanRenderPass::setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t slot, ShaderStage stage) {
    assertMainThread("RenderPass.setTexture");
    vulkanRequire(RenderLimits::textureIndices.contains(slot), "Texture slot outside 1...7");
    bindStages(stage, uint32_t(32 + slot), imageEntry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, vulkanTexture(texture).view()));
}

void VulkanRenderPass::setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t slot, ShaderStage stage) {
    assertMainThread("RenderPass.setSampler");
    vulkanRequire(RenderLimits::textureIndices.contains(slot), "Sampler slot outside 1...7");
    bindStages(stage, uint32_t(48 + slot), samplerEntry(vulkanSampler(sampler).sampler()));
}

// Recorded at once and not kept in a table. The bytes start at offset 0, so a shorter later call
// leaves the tail of a longer earlier one in place.
void VulkanRenderPass::setPushConstants(ByteSpan bytes) {
    assertMainThread("RenderPass.setPushConstants");
    // Vulkan forbids a push of size 0, so empty data is a no-op and the earlier constants stay.
    if (bytes.empty() || !bytes.data()) return;
    vulkanRequire(int64_t(bytes.size()) <= RenderLimits::maxPushConstantSize, "Push constants over 128 bytes");
    vkCmdPushConstants(cb, device.layouts.render, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       uint32_t(bytes.size()), bytes.data());
}

// One slot fills two bindings: slot 2 becomes storage buffer 22 and texel buffer 58. The storage
// range runs from the offset to the buffer's end.
void VulkanRenderPass::setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t slot,
                                        ShaderStage stage) {
    assertMainThread("RenderPass.setStorageBuffer");
    validateStorageBinding(*buffer, offset, slot);
    VulkanBuffer& b = vulkanBuffer(buffer);
    bindStages(stage, uint32_t(20 + slot),
               bufferEntry(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b.buffer(), offset, VK_WHOLE_SIZE));
    // The same words as texels too: a software rasteriser fetches texels a
    // whole vector at a time but storage words lane by lane.
    VkBufferView view = b.texelView(offset);
    // When the buffer gives no texel view for this offset, the placeholder's goes in. This keeps
    // the descriptor valid and removes the view of a buffer bound to the slot earlier.
    bindStages(stage, uint32_t(56 + slot), texelEntry(view ? view : device.placeholderBuffer->texelView(0)));
}

// Every draw calls this before recording itself. Each changed table gets a new set, since draws
// already recorded still read the old one and it must not be rewritten under them. After a change
// of one fragment texture, only set 1 is replaced and set 0 stays bound.
void VulkanRenderPass::flush() {
    vulkanRequire(pipelineSet, "Draw without a pipeline");
    VkDevice d = device.core->device;
    // Both sets are bound from the first draw on: some drivers read every set
    // below the highest bound one.
    if (!setsBound) {
        // Marks the tables even if the pass bound nothing, so the device's defaults reach the
        // first draw.
        vertexTable.dirty = fragmentTable.dirty = true;
        setsBound = true;
    }
    if (vertexTable.dirty) {
        VkDescriptorSet set = device.allocateSet(device.layouts.vertexSet);
        vertexTable.write(d, set);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, device.layouts.render, 0, 1, &set, 0, nullptr);
        vertexTable.dirty = false;
    }
    if (fragmentTable.dirty) {
        VkDescriptorSet set = device.allocateSet(device.layouts.fragmentSet);
        fragmentTable.write(d, set);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, device.layouts.render, 1, 1, &set, 0, nullptr);
        fragmentTable.dirty = false;
    }
}

// The counts go through `u32`, so a negative or oversized value stops the engine instead of
// wrapping.
void VulkanRenderPass::draw(int64_t vertexCount, int64_t instanceCount, int64_t firstVertex) {
    assertMainThread("RenderPass.draw");
    flush();
    vkCmdDraw(cb, u32(vertexCount, "Vertex count out of range"), u32(instanceCount, "Instance count out of range"),
              u32(firstVertex, "First vertex out of range"), 0);
}

// The sum of byte offsets is thrown away: it is computed only for its overflow check. With 16-bit
// indices bound at byte 64, first index 10 reads from byte 64 + 10 * 2 = 84. The GPU does that
// addition itself, so the binding keeps the plain offset.
void VulkanRenderPass::drawIndexed(int64_t indexCount, int64_t instanceCount, int64_t firstIndex) {
    assertMainThread("RenderPass.drawIndexed");
    vulkanRequire(index.has_value(), "Indexed draw without index data");
    (void)detail::checkedAdd(index->offset, detail::checkedMul(firstIndex, index->type.size()));
    flush();
    vkCmdBindIndexBuffer(cb, index->buffer, VkDeviceSize(index->offset),
                         index->type == IndexType::uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(cb, u32(indexCount, "Index count out of range"), u32(instanceCount, "Instance count out of range"),
                     u32(firstIndex, "First index out of range"), 0, 0);
}

// A record is four 32-bit words, 16 bytes. In a 64-byte buffer the last valid offset is 48, since
// 52 + 16 = 68 runs past the end. The counts are read by the GPU, so they are not checked here.
void VulkanRenderPass::drawIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) {
    assertMainThread("RenderPass.drawIndirect");
    VulkanBuffer& b = vulkanBuffer(buffer);
    vulkanRequire(offset >= 0 && offset % 4 == 0 && offset + 16 <= b.length(), "Indirect draw record outside the buffer");
    flush();
    vkCmdDrawIndirect(cb, b.buffer(), VkDeviceSize(offset), 1, 16);
}

// The indexed record has five words, 20 bytes, so a 64-byte buffer takes offsets up to 44. The
// index buffer is bound here as in `drawIndexed`, because the setters only remember it.
void VulkanRenderPass::drawIndexedIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) {
    assertMainThread("RenderPass.drawIndexedIndirect");
    vulkanRequire(index.has_value(), "Indexed draw without index data");
    VulkanBuffer& b = vulkanBuffer(buffer);
    vulkanRequire(offset >= 0 && offset % 4 == 0 && offset + 20 <= b.length(), "Indirect draw record outside the buffer");
    flush();
    vkCmdBindIndexBuffer(cb, index->buffer, VkDeviceSize(index->offset),
                         index->type == IndexType::uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexedIndirect(cb, b.buffer(), VkDeviceSize(offset), 1, 20);
}

// The batch turns the engine's set and index into a slot of the pass's query pool, and
// `endOcclusionQuery` gets the slot to close from the same batch. Begin and end must therefore
// come in pairs.
void VulkanRenderPass::beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& set, int64_t queryIndex) {
    assertMainThread("RenderPass.beginOcclusionQuery");
    vulkanRequire(occlusion != nullptr, "Occlusion query in a pass without occlusion queries");
    int64_t slot = occlusion->begin(set, queryIndex);
    // Without the precise flag the result only tells zero from non-zero; it is not a dependable
    // sample count.
    vkCmdBeginQuery(cb, occlusionPool, uint32_t(slot), 0);
}

void VulkanRenderPass::endOcclusionQuery() {
    assertMainThread("RenderPass.endOcclusionQuery");
    vulkanRequire(occlusion != nullptr, "Occlusion query in a pass without occlusion queries");
    int64_t slot = occlusion->end();
    vkCmdEndQuery(cb, occlusionPool, uint32_t(slot));
}

// MARK: - Compute pass

VulkanComputePass::VulkanComputePass(VulkanRenderDevice& device, VkCommandBuffer commandBuffer)
    : device(device), cb(commandBuffer), table(device.computeDefaults) {}

// The pass keeps a shared reference, so the pipeline object lives at least until another one is
// set or the pass goes away.
void VulkanComputePass::setPipeline(const std::shared_ptr<ComputePipeline>& p) {
    assertMainThread("ComputePass.setPipeline");
    auto vp = std::dynamic_pointer_cast<VulkanComputePipeline>(p);
    vulkanRequire(vp != nullptr, "A pipeline from another device was set on a Vulkan pass");
    pipeline = vp;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->state);
}

// Uses the same two bindings per slot as the render pass, 20 and 56 upward, with the placeholder
// again standing in for a missing texel view.
void VulkanComputePass::setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t slot) {
    assertMainThread("ComputePass.setStorageBuffer");
    validateStorageBinding(*buffer, offset, slot);
    VulkanBuffer& b = vulkanBuffer(buffer);
    table.set(uint32_t(20 + slot), bufferEntry(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b.buffer(), offset, VK_WHOLE_SIZE));
    VkBufferView view = b.texelView(offset);
    table.set(uint32_t(56 + slot), texelEntry(view ? view : device.placeholderBuffer->texelView(0)));
}

// Storage textures have bindings 40 to 47, just below the samplers at 48, so a slot above 7 would
// overwrite a sampler. Slot 0 is allowed here, unlike for sampled textures.
void VulkanComputePass::setStorageTexture(const std::shared_ptr<GPUTexture>& texture, int64_t slot) {
    assertMainThread("ComputePass.setStorageTexture");
    vulkanRequire(RenderLimits::storageTextureIndices.contains(slot), "Storage texture slot outside 0...7");
    VulkanTexture& t = vulkanTexture(texture);
    vulkanRequire(t.isStorage(), "A texture made without storage was bound as a storage texture");
    table.set(uint32_t(40 + slot), imageEntry(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, t.view()));
}

void VulkanComputePass::setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t slot) {
    assertMainThread("ComputePass.setTexture");
    vulkanRequire(RenderLimits::textureIndices.contains(slot), "Texture slot outside 1...7");
    table.set(uint32_t(32 + slot), imageEntry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, vulkanTexture(texture).view()));
}

void VulkanComputePass::setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t slot) {
    assertMainThread("ComputePass.setSampler");
    vulkanRequire(RenderLimits::textureIndices.contains(slot), "Sampler slot outside 1...7");
    table.set(uint32_t(48 + slot), samplerEntry(vulkanSampler(sampler).sampler()));
}

// Follows the render pass's rules for offset and range, but there is a single table and so no
// stage to choose.
void VulkanComputePass::setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t slot) {
    assertMainThread("ComputePass.setUniformBuffer");
    vulkanRequire(RenderLimits::uniformBufferIndices.contains(slot), "Uniform slot outside 2...7");
    vulkanRequire(offset % RenderLimits::uniformBufferOffsetAlignment == 0, "Uniform offset not a multiple of 256");
    VulkanBuffer& b = vulkanBuffer(buffer);
    vulkanRequire(offset >= 0 && offset < b.length(), "Uniform offset outside the buffer");
    VkDeviceSize range = std::min<VkDeviceSize>(VkDeviceSize(b.length() - offset),
                                                device.core->properties.limits.maxUniformBufferRange);
    table.set(uint32_t(slot), bufferEntry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.buffer(), offset, range));
}

void VulkanComputePass::setUniformData(ByteSpan bytes, int64_t slot) {
    assertMainThread("ComputePass.setUniformData");
    vulkanRequire(RenderLimits::uniformBufferIndices.contains(slot), "Uniform slot outside 2...7");
    // The 16384 bytes named in the message are also the smallest uniform range Vulkan lets a
    // device report, so the device's own limit needs no check here.
    vulkanRequire(int64_t(bytes.size()) <= RenderLimits::maxUniformBufferSize, "Compute uniforms over 16384 bytes");
    TransientBuffer t = device.ringUpload(bytes, RenderLimits::uniformBufferOffsetAlignment);
    table.set(uint32_t(slot), bufferEntry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                          static_cast<VulkanBuffer&>(*t.buffer).buffer(), t.offset,
                                          std::max<VkDeviceSize>(1, bytes.size())));
}

// Pushes through the compute layout for the compute stage alone; constants set on a render pass
// use another layout.
void VulkanComputePass::setPushConstants(ByteSpan bytes) {
    assertMainThread("ComputePass.setPushConstants");
    if (bytes.empty() || !bytes.data()) return;
    vulkanRequire(int64_t(bytes.size()) <= RenderLimits::maxPushConstantSize, "Push constants over 128 bytes");
    vkCmdPushConstants(cb, device.layouts.compute, VK_SHADER_STAGE_COMPUTE_BIT, 0, uint32_t(bytes.size()),
                       bytes.data());
}

// Runs before each dispatch is recorded: first the barrier against the dispatch before, then a new
// set if a binding changed. An unchanged table keeps its bound set.
void VulkanComputePass::flush() {
    vulkanRequire(pipeline != nullptr, "Dispatch without a pipeline");
    // Dispatches of one pass run in order: each sees the writes of the last.
    if (dispatched) fullBarrier(cb);
    // Set only after the test above, so the first dispatch of the pass records no barrier.
    dispatched = true;
    if (table.dirty) {
        VkDescriptorSet set = device.allocateSet(device.layouts.computeSet);
        table.write(device.core->device, set);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, device.layouts.compute, 0, 1, &set, 0, nullptr);
        table.dirty = false;
    }
}

void VulkanComputePass::dispatch(const ComputeSize& groups) {
    assertMainThread("ComputePass.dispatch");
    vulkanRequire(pipeline != nullptr, "Dispatch without a pipeline");
    // An empty dispatch leaves before `flush`, so it records no barrier and uses up no descriptor
    // set; changed bindings wait for the next real dispatch. The pipeline check comes first and
    // applies to empty dispatches too.
    if (groups.count() < 1) return;
    flush();
    vkCmdDispatch(cb, u32(groups.x, "Workgroup count out of range"), u32(groups.y, "Workgroup count out of range"),
                  u32(groups.z, "Workgroup count out of range"));
}

// The group counts are read by the GPU, so an empty dispatch cannot be skipped here. The full
// barrier in `flush` also covers the indirect read, so an earlier dispatch of the same pass may
// write the counts.
void VulkanComputePass::dispatchIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) {
    assertMainThread("ComputePass.dispatchIndirect");
    vulkanRequire(pipeline != nullptr, "Dispatch without a pipeline");
    validateDispatchIndirect(*buffer, offset);
    VulkanBuffer& b = vulkanBuffer(buffer);
    flush();
    vkCmdDispatchIndirect(cb, b.buffer(), VkDeviceSize(offset));
}

} // namespace quarn
