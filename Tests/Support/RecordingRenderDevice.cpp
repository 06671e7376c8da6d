/*
 * Plays the part of a graphics device in plain memory: calls are checked, written as text lines
 * into the device's command log, and resources are byte vectors that tests can inspect. The passes
 * hold a reference to the device and share its log, transient rings and occlusion slots. Work runs
 * in the order beginFrame, one pass at a time with endPass, then endFrame; read-backs queued on
 * the way are delivered by a later beginFrame or by waitIdle. Failure counters and outcome
 * scripts, set by the test, make chosen calls throw or yield nothing.
 */
#include "Support/RecordingRenderDevice.h"
#include "EngineGraphics/CheckedMath.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/TextureRegion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace quarn::testing {
namespace {

// Counts calls down to the one that fails. With failAt at 3, two calls pass and leave 1, the third
// reaches 0 and throws; from then on the counter is 0, which means off, so later calls pass.
void countDown(int64_t& failAt, const char* kind) {
    if (failAt > 0 && --failAt == 0) throw GraphicsError(std::string("injected ") + kind + " failure");
}

} // namespace

using detail::precondition;

namespace {

// A value equal to none of the three named stages is logged as none and not refused.
std::string stageName(ShaderStage stage) {
    if (stage == ShaderStage::all) return "all";
    if (stage == ShaderStage::vertex) return "vertex";
    if (stage == ShaderStage::fragment) return "fragment";
    return "none";
}

std::string sizeText(PixelSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Makes a texture of one level whose bytes start at zero. The format works out the byte count, so
// the size must not be negative: the cast to size_t would turn it into a huge allocation.
std::shared_ptr<RecordingTexture> texture(int64_t w, int64_t h, TextureFormat f) {
    auto t = std::make_shared<RecordingTexture>();
    t->w = w;
    t->h = h;
    t->f = f;
    t->levels.push_back({w, h, std::vector<uint8_t>(static_cast<size_t>(f.byteCount(w, h)))});
    return t;
}

} // namespace

// RecordingRenderPass

void RecordingRenderPass::setPipeline(const std::shared_ptr<RenderPipeline>& pipeline) {
    precondition(pipeline != nullptr, "No pipeline");
    if (device.keepsCommands) device.commands.push_back("setPipeline");
    // Set even when the log is off, so a test can look at the last pipeline without keeping
    // commands; boundPipelines grows only together with the log.
    device.lastPipeline = pipeline;
    if (device.keepsCommands) device.boundPipelines.push_back(pipeline);
}

void RecordingRenderPass::setVertexBuffer(const std::shared_ptr<GPUBuffer>&, int64_t offset, int64_t index) {
    precondition(index >= 0 && offset >= 0, "Vertex binding out of range");
    if (device.keepsCommands)
        device.commands.push_back("setVertexBuffer " + std::to_string(offset) + " " + std::to_string(index));
}

// The bytes go into the current slot's ring, so a frame must be open. The offset is logged last,
// after the word at, because windowPassCommands cuts the line there.
void RecordingRenderPass::setVertexData(ByteSpan bytes, int64_t index) {
    TransientBuffer t = device.uploadTransient(bytes);
    if (device.keepsCommands)
        device.commands.push_back("setVertexData " + std::to_string(bytes.size()) + " " + std::to_string(index) +
                                  " at " + std::to_string(t.offset));
}

void RecordingRenderPass::setIndexBuffer(const std::shared_ptr<GPUBuffer>&, IndexType type) {
    // The pass remembers just that an index buffer was set, which is what both indexed draws
    // check. The flag belongs to this pass object, so a new pass starts by its own initial value
    // and not by what an earlier pass bound.
    hasIndexBuffer = true;
    if (device.keepsCommands)
        device.commands.push_back(std::string("setIndexBuffer ") + (type == IndexType::uint16 ? "uint16" : "uint32"));
}

void RecordingRenderPass::setIndexData(ByteSpan bytes, IndexType type) {
    device.uploadTransient(bytes);
    hasIndexBuffer = true;
    if (device.keepsCommands)
        device.commands.push_back("setIndexData " + std::to_string(bytes.size()) +
                                  (type == IndexType::uint16 ? " uint16" : " uint32"));
}

void RecordingRenderPass::setScissorRect(const std::optional<ScissorRect>& rect) {
    // No rectangle means the whole target. A given one is clamped to the size the pass was made
    // with, so the log shows the clamped values and not those the caller passed.
    ScissorRect r = rect ? rect->clamped(size.width, size.height) : ScissorRect{0, 0, size.width, size.height};
    if (device.keepsCommands)
        device.commands.push_back("setScissorRect " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                                  std::to_string(r.width) + " " + std::to_string(r.height));
}

void RecordingRenderPass::setUniformData(ByteSpan bytes) {
    precondition(static_cast<int64_t>(bytes.size()) <= RenderLimits::maxUniformDataSize, "Uniform data too large");
    // Aligned as a uniform buffer offset must be, so the upload lands where setUniformBuffer would
    // also accept a binding.
    device.upload(bytes, RenderLimits::uniformBufferOffsetAlignment);
    if (device.keepsCommands) device.commands.push_back("setUniformData " + std::to_string(bytes.size()));
}

void RecordingRenderPass::setTexture(const std::shared_ptr<GPUTexture>&) {
    if (device.keepsCommands) device.commands.push_back("setTexture 0 fragment with the comparison sampler");
}

void RecordingRenderPass::setUniformBuffer(const std::shared_ptr<GPUBuffer>&, int64_t offset, int64_t index,
                                           ShaderStage stage) {
    precondition(RenderLimits::uniformBufferIndices.contains(index), "Uniform buffer slot out of range");
    // Zero and whole multiples of the alignment pass: with 256, an offset of 512 is accepted and
    // 384 is refused.
    precondition(offset >= 0 && offset % RenderLimits::uniformBufferOffsetAlignment == 0,
                 "Uniform buffer offset is not a multiple of 256");
    if (device.keepsCommands)
        device.commands.push_back("setUniformBuffer " + std::to_string(offset) + " " + std::to_string(index) + " " +
                                  stageName(stage));
}

void RecordingRenderPass::setUniformData(ByteSpan bytes, int64_t index, ShaderStage stage) {
    precondition(RenderLimits::uniformBufferIndices.contains(index), "Uniform buffer slot out of range");
    device.upload(bytes, RenderLimits::uniformBufferOffsetAlignment);
    if (device.keepsCommands)
        device.commands.push_back("setUniformData " + std::to_string(bytes.size()) + " " + std::to_string(index) + " " +
                                  stageName(stage));
}

void RecordingRenderPass::setTexture(const std::shared_ptr<GPUTexture>&, int64_t index, ShaderStage stage) {
    precondition(RenderLimits::textureIndices.contains(index), "Texture slot out of range");
    if (device.keepsCommands) device.commands.push_back("setTexture " + std::to_string(index) + " " + stageName(stage));
}

void RecordingRenderPass::setSampler(const std::shared_ptr<GPUSampler>&, int64_t index, ShaderStage stage) {
    precondition(RenderLimits::textureIndices.contains(index), "Sampler slot out of range");
    if (device.keepsCommands) device.commands.push_back("setSampler " + std::to_string(index) + " " + stageName(stage));
}

void RecordingRenderPass::setPushConstants(ByteSpan bytes) {
    precondition(static_cast<int64_t>(bytes.size()) <= RenderLimits::maxPushConstantSize, "Push constants too large");
    if (device.keepsCommands) device.commands.push_back("setPushConstants " + std::to_string(bytes.size()));
}

void RecordingRenderPass::setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index,
                                           ShaderStage stage) {
    // The buffer is dereferenced for the check, so it must not be null, unlike in the setters here
    // that leave their buffer unread.
    validateStorageBinding(*buffer, offset, index);
    if (device.keepsCommands)
        device.commands.push_back("setStorageBuffer " + std::to_string(offset) + " " + std::to_string(index) + " " +
                                  stageName(stage));
}

// Nothing is rasterized, so a draw that is not empty counts as visible to the query open at that
// moment. Outside a query it changes nothing, and a later empty draw does not take the mark back.
void RecordingRenderPass::drew(int64_t count) {
    if (device.openQuerySlot && count > 0) device.slot().visible[static_cast<size_t>(*device.openQuerySlot)] = true;
}

void RecordingRenderPass::draw(int64_t vertexCount, int64_t instanceCount, int64_t firstVertex) {
    if (device.keepsCommands)
        device.commands.push_back("draw " + std::to_string(vertexCount) + " " + std::to_string(instanceCount) + " " +
                                  std::to_string(firstVertex));
    // Both counts must be positive: 3 vertices with 0 instances draw nothing and leave an open
    // query unseen.
    drew(vertexCount > 0 && instanceCount > 0 ? 1 : 0);
}

void RecordingRenderPass::drawIndexed(int64_t indexCount, int64_t instanceCount, int64_t firstIndex) {
    precondition(hasIndexBuffer, "Indexed draw without an index buffer");
    if (device.keepsCommands)
        device.commands.push_back("drawIndexed " + std::to_string(indexCount) + " " + std::to_string(instanceCount) +
                                  " " + std::to_string(firstIndex));
    drew(indexCount > 0 && instanceCount > 0 ? 1 : 0);
}

void RecordingRenderPass::drawIndirect(const std::shared_ptr<GPUBuffer>&, int64_t offset) {
    if (device.keepsCommands) device.commands.push_back("drawIndirect " + std::to_string(offset));
    // The real counts lie in the buffer, which is not read here, so an indirect draw is taken to
    // have drawn something.
    drew(1);
}

void RecordingRenderPass::drawIndexedIndirect(const std::shared_ptr<GPUBuffer>&, int64_t offset) {
    precondition(hasIndexBuffer, "Indexed draw without an index buffer");
    if (device.keepsCommands) device.commands.push_back("drawIndexedIndirect " + std::to_string(offset));
    drew(1);
}

void RecordingRenderPass::beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& set, int64_t index) {
    auto& s = device.slot();
    // The batch hands out the slot first; should it throw, neither the visibility list nor the
    // open slot has been touched. The slot, not the caller's index, is what drew marks and what
    // beginFrame looks up.
    int64_t slot = s.batch.begin(set, index);
    // Makes room up to the slot, with new entries unseen until a draw marks them: slot 2 makes the
    // list three long.
    s.visible.resize(static_cast<size_t>(slot + 1), false);
    device.openQuerySlot = slot;
    if (device.keepsCommands)
        device.commands.push_back("beginOcclusionQuery " + std::to_string(index) + " slot " + std::to_string(slot));
}

void RecordingRenderPass::endOcclusionQuery() {
    device.slot().batch.end();
    // From here on draws no longer mark a slot, until the next query begins.
    device.openQuerySlot.reset();
    if (device.keepsCommands) device.commands.push_back("endOcclusionQuery");
}

// RecordingComputePass

void RecordingComputePass::setPipeline(const std::shared_ptr<ComputePipeline>& pipeline) {
    precondition(pipeline != nullptr, "No pipeline");
    // Remembered for dispatch and dispatchIndirect, which refuse to run before a pipeline is set.
    hasPipeline = true;
    if (device.keepsCommands)
        device.commands.push_back("setComputePipeline " + pipeline->workgroupSize().description());
}

void RecordingComputePass::setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) {
    validateStorageBinding(*buffer, offset, index);
    if (device.keepsCommands)
        device.commands.push_back("setStorageBuffer " + std::to_string(offset) + " " + std::to_string(index));
}

void RecordingComputePass::setStorageTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index) {
    precondition(RenderLimits::storageTextureIndices.contains(index), "Storage texture slot out of range");
    // A null texture, or one of another class, comes out of the cast as null and is refused with
    // the same message as a texture made without storage.
    auto recorded = std::dynamic_pointer_cast<RecordingTexture>(texture);
    precondition(recorded && recorded->storage, "Not a storage texture");
    if (device.keepsCommands) device.commands.push_back("setStorageTexture " + std::to_string(index));
}

void RecordingComputePass::setTexture(const std::shared_ptr<GPUTexture>&, int64_t index) {
    precondition(RenderLimits::textureIndices.contains(index), "Texture slot out of range");
    if (device.keepsCommands) device.commands.push_back("setTexture " + std::to_string(index));
}

void RecordingComputePass::setSampler(const std::shared_ptr<GPUSampler>&, int64_t index) {
    precondition(RenderLimits::textureIndices.contains(index), "Sampler slot out of range");
    if (device.keepsCommands) device.commands.push_back("setSampler " + std::to_string(index));
}

void RecordingComputePass::setUniformBuffer(const std::shared_ptr<GPUBuffer>&, int64_t offset, int64_t index) {
    precondition(RenderLimits::uniformBufferIndices.contains(index), "Uniform buffer slot out of range");
    precondition(offset >= 0 && offset % RenderLimits::uniformBufferOffsetAlignment == 0,
                 "Uniform buffer offset is not a multiple of 256");
    if (device.keepsCommands)
        device.commands.push_back("setUniformBuffer " + std::to_string(offset) + " " + std::to_string(index));
}

void RecordingComputePass::setUniformData(ByteSpan bytes, int64_t index) {
    precondition(RenderLimits::uniformBufferIndices.contains(index), "Uniform buffer slot out of range");
    precondition(static_cast<int64_t>(bytes.size()) <= RenderLimits::maxUniformBufferSize, "Uniform data too large");
    device.upload(bytes, RenderLimits::uniformBufferOffsetAlignment);
    if (device.keepsCommands)
        device.commands.push_back("setUniformData " + std::to_string(bytes.size()) + " " + std::to_string(index));
}

void RecordingComputePass::setPushConstants(ByteSpan bytes) {
    precondition(static_cast<int64_t>(bytes.size()) <= RenderLimits::maxPushConstantSize, "Push constants too large");
    // The log line holds just the size, so the bytes are copied here for tests that check the
    // values.
    if (device.keepsCommands) device.computePushConstants.emplace_back(bytes.begin(), bytes.end());
    if (device.keepsCommands) device.commands.push_back("setPushConstants " + std::to_string(bytes.size()));
}

void RecordingComputePass::dispatch(const ComputeSize& groups) {
    precondition(hasPipeline, "Dispatch without a pipeline");
    // A count below 1 on any axis makes an empty dispatch, which leaves no line: 8 by 0 by 1
    // returns here. The pipeline check comes before it, so even an empty dispatch needs a
    // pipeline.
    if (groups.x < 1 || groups.y < 1 || groups.z < 1) return;
    if (device.keepsCommands) device.commands.push_back("dispatch " + groups.description());
}

void RecordingComputePass::dispatchIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) {
    precondition(hasPipeline, "Dispatch without a pipeline");
    // Checks the buffer and offset only; the group counts inside are not read here, so the line is
    // logged whatever they are.
    validateDispatchIndirect(*buffer, offset);
    if (device.keepsCommands) device.commands.push_back("dispatchIndirect " + std::to_string(offset));
}

// RecordingRenderDevice

RecordingRenderDevice::RecordingRenderDevice()
    : comparisonSampler(std::make_shared<RecordingSampler>(SamplerDescriptor())) {
    // Each slot owns a ring, so resetting one at beginFrame leaves the other slots' uploads alone.
    // The ring gets a chunk together with a pointer to its bytes; that pointer holds only while
    // the chunk's vector is not resized.
    for (auto& s : slots)
        s.ring = std::make_unique<TransientRing<std::shared_ptr<RecordingBuffer>>>([](int64_t size) {
            auto chunk = std::make_shared<RecordingBuffer>(std::vector<uint8_t>(static_cast<size_t>(size)));
            return std::make_pair(chunk, chunk->bytes.data());
        });
}

// Loads the shader at once and keeps its code, which makePipeline compares with that of each
// descriptor. The failure is reported under the fragment name, or the vertex name when there is no
// fragment.
void RecordingRenderDevice::failPipelinesOf(std::string_view vertex, std::optional<std::string_view> fragment,
                                            const ResourceBundle& bundle) {
    ShaderSource source = fragment ? ShaderSource::load(vertex, *fragment, bundle) : ShaderSource::load(vertex, bundle);
    shaderFailures_.push_back({std::string(fragment.value_or(vertex)), std::move(source)});
}

std::shared_ptr<GPUBuffer> RecordingRenderDevice::makeBuffer(ByteSpan bytes, BufferUsage) {
    // Both makeBuffer overloads count down the same counter, so a test's number covers their calls
    // together, in the order they come.
    countDown(failMakeBuffer, "makeBuffer");
    return std::make_shared<RecordingBuffer>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::shared_ptr<GPUBuffer> RecordingRenderDevice::makeBuffer(int64_t length, BufferUsage) {
    countDown(failMakeBuffer, "makeBuffer");
    precondition(length >= 0, "Negative buffer length");
    return std::make_shared<RecordingBuffer>(std::vector<uint8_t>(static_cast<size_t>(length)));
}

void RecordingRenderDevice::updateBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, ByteSpan bytes) {
    precondition(frameOpen && !passOpen, "updateBuffer needs an open frame and no open pass");
    // Must come before the copy, which trusts the offset and size. The cast after it is unchecked
    // too, so the buffer has to be a RecordingBuffer.
    validateBufferUpdate(buffer->length(), offset, static_cast<int64_t>(bytes.size()));
    auto& target = static_cast<RecordingBuffer&>(*buffer);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(target.bytes.data() + offset, bytes.data(), bytes.size());
    if (keepsCommands)
        commands.push_back("updateBuffer " + std::to_string(offset) + " " + std::to_string(bytes.size()));
}

std::shared_ptr<GPUTexture> RecordingRenderDevice::makeTexture(const TextureDescriptor& d) {
    countDown(failMakeTexture, "makeTexture");
    // Checks the size as it was asked for, before the next line raises a width or height below 1
    // to 1; without storage, 0 by 5 simply becomes 1 by 5.
    if (d.storage) d.validateStorage(maxSize);
    auto t = texture(std::max<int64_t>(d.width, 1), std::max<int64_t>(d.height, 1), d.format);
    t->storage = d.storage;
    return t;
}

std::shared_ptr<GPUTexture> RecordingRenderDevice::makeTexture(const std::vector<TextureMipLevel>& levels,
                                                               TextureFormat format) {
    countDown(failMakeTexture, "makeTexture");
    // Has to run before the first level is read for the texture's size. The levels are then copied
    // whole, pixels included.
    format.validateLevels(levels, maxSize);
    auto t = std::make_shared<RecordingTexture>();
    t->w = levels[0].width;
    t->h = levels[0].height;
    t->f = format;
    t->levels = levels;
    return t;
}

void RecordingRenderDevice::updateTexture(const std::shared_ptr<GPUTexture>& gpu, const TextureRegion& r,
                                          int64_t mipLevel, ByteSpan bytes) {
    countDown(failUpdateTexture, "updateTexture");
    auto& t = static_cast<RecordingTexture&>(*gpu);
    // The level index, the region and the byte count are checked here, before they serve as an
    // index and as memcpy arguments.
    t.f.validateUpdate(r, mipLevel, static_cast<int64_t>(bytes.size()), t.w, t.h, t.mipLevelCount());
    TextureMipLevel& level = t.levels[static_cast<size_t>(mipLevel)];
    int64_t block = t.f.blockSize();
    int64_t rowBytes = t.f.bytesPerRow(r.width), levelRow = t.f.bytesPerRow(level.width);
    // Counts rows of blocks, rounding up. With blocks of 4, a region at y 8 and 6 high has (6 + 3)
    // / 4 = 2 rows and starts at block row 2. Source rows lie tightly packed, while the target
    // steps by the full row of the level.
    int64_t rows = (r.height + block - 1) / block;
    for (int64_t row = 0; row < rows; ++row)
        std::memcpy(level.pixels.data() + (r.y / block + row) * levelRow + t.f.bytesPerRow(r.x),
                    bytes.data() + row * rowBytes, static_cast<size_t>(rowBytes));
}

std::shared_ptr<GPUSampler> RecordingRenderDevice::makeSampler(const SamplerDescriptor& descriptor) {
    // The countdown comes before the cache, so asking again for a sampler already made counts as a
    // call too.
    countDown(failMakeSampler, "makeSampler");
    return samplerCache.sampler(descriptor, [](const SamplerDescriptor& d) -> std::shared_ptr<GPUSampler> {
        return std::make_shared<RecordingSampler>(d);
    });
}

std::shared_ptr<RenderPipeline> RecordingRenderDevice::makePipeline(const PipelineDescriptor& descriptor) {
    countDown(failMakePipeline, "makePipeline");
    // Both stages must match the stored code for the failure to strike, so a pipeline sharing just
    // the vertex shader is still made. Shaders are matched by their code, not by the name in the
    // message.
    for (const ShaderFailure& failure : shaderFailures_)
        if (descriptor.shader.spirvVertex == failure.source.spirvVertex &&
            descriptor.shader.spirvFragment == failure.source.spirvFragment)
            throw GraphicsError("injected makePipeline failure for '" + failure.name + "'");
    auto p = std::make_shared<RecordingPipeline>();
    p->descriptor = descriptor;
    return p;
}

// Consults no failure counter or shader failure, so failMakePipeline counts render pipelines
// alone.
std::shared_ptr<ComputePipeline> RecordingRenderDevice::makeComputePipeline(const ComputePipelineDescriptor& d) {
    auto p = std::make_shared<RecordingComputePipeline>();
    p->size = d.resolvedWorkgroupSize();
    return p;
}

TransientBuffer RecordingRenderDevice::uploadTransient(ByteSpan bytes) { return upload(bytes, 16); }

// The bytes stay in the current slot's ring until beginFrame comes round to that slot and resets
// it; the returned chunk and offset tell where they lie.
TransientBuffer RecordingRenderDevice::upload(ByteSpan bytes, int64_t alignment) {
    precondition(frameOpen, "uploadTransient needs an open frame");
    auto a = slot().ring->upload(bytes, alignment);
    return {a.chunk, a.offset, static_cast<int64_t>(bytes.size())};
}

bool RecordingRenderDevice::beginFrame(PixelSize fb, std::optional<PixelSize> renderSize) {
    precondition(!frameOpen, "beginFrame while a frame is open");
    // Each call uses up one scripted outcome, and an empty script means normal frames. A failure
    // or a none leaves before the frame number moves, so no frame is open, no read-back is
    // delivered and a capture request keeps waiting.
    if (!beginFrameScript.empty()) {
        Outcome outcome = beginFrameScript.front();
        beginFrameScript.pop_front();
        if (outcome == Outcome::failure) throw GraphicsError("injected beginFrame failure");
        if (outcome == Outcome::none) {
            if (keepsCommands) commands.push_back("beginFrame none");
            return false;
        }
    }
    if (fb.width < 1 || fb.height < 1) return false;
    // Advanced before the read-backs are looked at, since their age is measured against it.
    frameNumber += 1;
    // The GPU has finished the frame that last used this slot.
    Slot& s = slot();
    // The results must be read before the list is cleared on the next line.
    s.batch.resolve([&](int64_t i) { return s.visible[static_cast<size_t>(i)]; });
    s.visible.clear();
    s.ring->reset();
    // Runs before the frame is marked open, so completions see no open frame, and one that uploads
    // or begins a pass is refused.
    deliverReadbacks(false);
    frameOpen = true;
    framebuffer = fb;
    sceneSize = renderSize.value_or(fb);
    // Fixed for the whole frame: a change to hdr in the middle takes effect at the next
    // beginFrame, and beginSceneOutputPass goes by this copy.
    hdrFrame = hdr;
    frameHDR = hdr ? texture(sceneSize.width, sceneSize.height, TextureFormat::rgba16Float) : nullptr;
    // The request moves into this frame and is cleared, so one request captures one frame.
    captureTaken = capture;
    capture = false;
    scenePassEnded = false;
    if (keepsCommands)
        commands.push_back("beginFrame " + sizeText(fb) + (renderSize ? " render " + sizeText(*renderSize) : ""));
    return true;
}

// The passes share this gate. Their log line is written after it, so a refused pass leaves no
// trace in the log.
void RecordingRenderDevice::openPass() {
    precondition(frameOpen && !passOpen, "A pass needs an open frame and no other open pass");
    passOpen = true;
}

std::shared_ptr<RenderPass> RecordingRenderDevice::beginDepthPass(const std::shared_ptr<GPUTexture>& target,
                                                                  float) {
    // Tested before the pass opens, so a refusal does not leave the device with a pass open.
    precondition(target->format().isDepth(), "Depth pass into a colour texture");
    openPass();
    if (keepsCommands) commands.push_back("beginDepthPass " + sizeText({target->width(), target->height()}));
    return std::make_shared<RecordingRenderPass>(*this, PixelSize{target->width(), target->height()});
}

void RecordingRenderDevice::copyDepth(const std::shared_ptr<GPUTexture>& source, const PixelRect& region,
                                      const std::shared_ptr<GPUTexture>& destination, int64_t x, int64_t y) {
    precondition(frameOpen && !passOpen, "copyDepth needs an open frame and no open pass");
    precondition(source->format().isDepth() && destination->format() == source->format(),
                 "copyDepth needs two depth textures of one format");
    // The copy is checked and logged, but no pixels move. A line reads copyDepth 64x32 8,0 to
    // 0,16: the size, the source corner, then the target corner.
    precondition(copyFits(*source, region, *destination, x, y), "copyDepth reaches outside its textures");
    if (keepsCommands)
        commands.push_back("copyDepth " + sizeText({region.width, region.height}) + " " + std::to_string(region.x) +
                           "," + std::to_string(region.y) + " to " + std::to_string(x) + "," + std::to_string(y));
}

std::shared_ptr<GPURenderTarget> RecordingRenderDevice::makeRenderTarget(const RenderTargetDescriptor& d) {
    countDown(failMakeRenderTarget, "makeRenderTarget");
    d.validate(maxSize);
    // Counted after the injected failure and the validation, so only targets that passed both are
    // included.
    renderTargetsMade += 1;
    auto t = std::make_shared<RecordingRenderTarget>();
    t->descriptor = d;
    t->samples = d.multisampled ? samples : 1;
    t->color = texture(d.width, d.height, d.format);
    return t;
}

std::shared_ptr<RenderPass> RecordingRenderDevice::beginPass(const std::shared_ptr<GPURenderTarget>& target,
                                                             std::array<float, 4> clearColor, float,
                                                             const std::string& label) {
    openPass();
    if (keepsCommands) commands.push_back("beginPass " + label);
    // The clear colour stands for the target's contents: draws do not change it, and readBack
    // builds its image from it.
    static_cast<RecordingRenderTarget&>(*target).lastClear = clearColor;
    return std::make_shared<RecordingRenderPass>(*this, PixelSize{target->width(), target->height()});
}

std::shared_ptr<ComputePass> RecordingRenderDevice::beginComputePass(const std::string& label) {
    openPass();
    if (keepsCommands) commands.push_back("beginComputePass " + label);
    return std::make_shared<RecordingComputePass>(*this);
}

std::shared_ptr<RenderPass> RecordingRenderDevice::beginScreenPass(std::array<float, 4> clearColor, float) {
    lastScreenClear = clearColor;
    openPass();
    if (keepsCommands) commands.push_back("beginScreenPass " + sizeText(sceneSize));
    // Tells endPass that this is the scene pass, and lets beginWindowPass close it unasked.
    scenePassOpen = true;
    return std::make_shared<RecordingRenderPass>(*this, sceneSize);
}

std::shared_ptr<RenderPass> RecordingRenderDevice::beginSceneOutputPass(const std::string& label) {
    // Goes by the HDR setting taken at beginFrame, and needs the screen pass of this same frame to
    // have ended, as beginFrame clears that mark.
    precondition(hdrFrame && scenePassEnded, "Scene output pass without an ended HDR scene pass");
    openPass();
    if (keepsCommands) commands.push_back("beginSceneOutputPass " + label);
    return std::make_shared<RecordingRenderPass>(*this, sceneSize);
}

std::shared_ptr<RenderPass> RecordingRenderDevice::beginWindowPass() {
    // As on the real device, the window pass takes over from an open scene pass.
    if (passOpen && scenePassOpen) endPass();
    // Only a scene pass is closed on the way; with another kind of pass still open, this refuses.
    openPass();
    if (keepsCommands) commands.push_back("beginWindowPass " + sizeText(framebuffer));
    return std::make_shared<RecordingRenderPass>(*this, framebuffer);
}

void RecordingRenderDevice::endPass() {
    precondition(passOpen, "endPass without an open pass");
    // Looks for an occlusion query left open while the pass still counts as open.
    slot().batch.checkClosed();
    passOpen = false;
    // Must be read before the next line clears the flag, or beginSceneOutputPass could never
    // begin.
    if (scenePassOpen) scenePassEnded = true;
    scenePassOpen = false;
    if (keepsCommands) commands.push_back("endPass");
}

std::optional<Image> RecordingRenderDevice::endFrame() {
    // Ending with no frame open does nothing and uses up no scripted outcome.
    if (!frameOpen) return std::nullopt;
    if (passOpen) endPass();
    // Closed before a scripted failure can throw, so the next beginFrame is accepted after it.
    frameOpen = false;
    if (keepsCommands) commands.push_back("endFrame");
    Outcome outcome = Outcome::normal;
    if (!endFrameScript.empty()) {
        outcome = endFrameScript.front();
        endFrameScript.pop_front();
    }
    if (outcome == Outcome::failure) throw GraphicsError("injected endFrame failure");
    std::optional<Image> image;
    // Fills the picture with the low byte of the frame number, so a test can tell which frame it
    // came from: frame 258 gives bytes of 2. A scripted none yields no picture.
    if (captureTaken && outcome == Outcome::normal)
        image = Image(framebuffer.width, framebuffer.height,
                      std::vector<uint8_t>(static_cast<size_t>(framebuffer.width * framebuffer.height * 4),
                                           uint8_t(frameNumber & 0xff)));
    if (captureDelay <= 0) return image;
    // With a delay of 2, the picture of frame 5 is queued as due at 7 and returned by the endFrame
    // of frame 7. At most one is returned per call, oldest first, even when the present frame took
    // none.
    if (image) lateCaptures.emplace_back(frameNumber + captureDelay, std::move(*image));
    if (lateCaptures.empty() || lateCaptures.front().first > frameNumber) return std::nullopt;
    Image due = std::move(lateCaptures.front().second);
    lateCaptures.pop_front();
    return due;
}

void RecordingRenderDevice::readBack(const std::shared_ptr<GPURenderTarget>& target,
                                     std::function<void(Image)> completion) {
    auto t = std::static_pointer_cast<RecordingRenderTarget>(target);
    // The closure shares ownership of the target, so it lives until delivery, and the clear colour
    // is read at that time. Each pixel gets four bytes, clamped and rounded: 0.5 becomes 128 and
    // 1.7 becomes 255.
    readbacks.push_back({frameNumber, [t, completion = std::move(completion)] {
                             std::vector<uint8_t> px;
                             for (int64_t i = 0; i < t->width() * t->height(); ++i)
                                 for (float c : t->lastClear)
                                     px.push_back(uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)));
                             completion(Image(t->width(), t->height(), std::move(px)));
                         }});
}

void RecordingRenderDevice::readBack(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                                     std::function<void(std::vector<uint8_t>)> completion) {
    validateBufferReadback(*buffer, offset, length);
    auto b = std::static_pointer_cast<RecordingBuffer>(buffer);
    // Shortens the result on purpose, after the full range was checked: with a limit of 16, a
    // request for 64 bytes delivers 16 and one for 8 still delivers 8.
    if (shortBufferReadbacks) length = std::min(length, *shortBufferReadbacks);
    // The bytes are copied at delivery, so an updateBuffer made in between shows in the result.
    readbacks.push_back({frameNumber, [b, offset, length, completion = std::move(completion)] {
                             completion(std::vector<uint8_t>(b->bytes.begin() + offset,
                                                             b->bytes.begin() + offset + length));
                         }});
}

// Supported unless the test listed its kind; other settings of the upscaler play no part.
bool RecordingRenderDevice::supports(const Upscaler& u) const {
    return std::find(unsupportedUpscalers.begin(), unsupportedUpscalers.end(), u.kind) == unsupportedUpscalers.end();
}

bool RecordingRenderDevice::supports(TextureFormat format) const {
    return std::find(unsampledFormats.begin(), unsampledFormats.end(), format) == unsampledFormats.end();
}

void RecordingRenderDevice::waitIdle() {
    if (keepsCommands) commands.push_back("waitIdle");
    // Delivers all that is queued, whatever its age, but only between frames; inside an open frame
    // the call is just logged.
    if (!frameOpen) deliverReadbacks(true);
}

void RecordingRenderDevice::deliverReadbacks(bool all) {
    std::vector<std::function<void()>> ready;
    // Entries are queued in frame order, so looking at the front is enough. With 2 frame slots, a
    // read-back from frame 5 comes due when frame 7 begins, as 5 <= 7 - 2.
    while (!readbacks.empty() && (all || readbacks.front().frame <= frameNumber - frameSlots)) {
        ready.push_back(std::move(readbacks.front().deliver));
        readbacks.pop_front();
    }
    // Called only after the due entries have left the queue, so a completion may queue another
    // read-back without disturbing the loop above; the new one waits for a later delivery.
    for (auto& deliver : ready) deliver();
}

// Runs the body in a window pass of its own frame and returns just the lines the body logged. No
// frame may be open beforehand, the size must be at least 1 by 1, and the device must keep
// commands or the result is empty.
std::vector<std::string> windowPassCommands(RecordingRenderDevice& device, PixelSize size,
                                            const std::function<void(RenderPass&)>& body) {
    device.beginFrame(size);
    auto pass = device.beginWindowPass();
    // Taken after the pass has begun, so the lines of beginFrame and beginWindowPass are left out.
    std::size_t start = device.commands.size();
    std::exception_ptr failure;
    try {
        body(*pass);
    } catch (...) {
        // Held back so that the pass and the frame are closed first; the device can then begin
        // another frame after a body that threw.
        failure = std::current_exception();
    }
    std::vector<std::string> out;
    for (std::size_t i = start; i < device.commands.size(); ++i) {
        std::string line = device.commands[i];
        // Drops the ring offset, which depends on what was uploaded earlier: setVertexData 64 0 at
        // 256 becomes setVertexData 64 0.
        if (auto at = line.find(" at "); at != std::string::npos) line.resize(at);
        out.push_back(line);
    }
    device.endPass();
    device.endFrame();
    // Thrown again once the frame is closed; the collected lines are then lost to the caller.
    if (failure) std::rethrow_exception(failure);
    return out;
}

} // namespace quarn::testing
