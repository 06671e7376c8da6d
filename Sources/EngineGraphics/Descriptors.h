#pragma once
#include "EngineGraphics/ComputeSize.h"
#include "EngineGraphics/GraphicsEnums.h"
#include "EngineGraphics/ShaderSource.h"
#include "EngineGraphics/TextureFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quarn {

struct VertexAttribute {
    /// The shader's attribute location.
    int64_t location = 0;
    VertexFormat format = VertexFormat::float4;
    /// Byte offset within one vertex (or instance) record.
    int64_t offset = 0;
    bool operator==(const VertexAttribute&) const = default;
};

struct VertexLayout {
    /// Bytes per record.
    int64_t stride = 0;
    std::vector<VertexAttribute> attributes;
    bool operator==(const VertexLayout&) const = default;

    /// No stream: vertices come from the vertex index alone.
    static VertexLayout none() { return {}; }
};

/// Constant and slope-scaled depth offsets applied while rasterizing.
struct DepthBias {
    float constant = 0;
    float slopeScale = 0;
    bool operator==(const DepthBias&) const = default;
};

/// A render pipeline's description; every field but the first three has
/// its default.
struct PipelineDescriptor {
    ShaderSource shader;
    /// Stream 0, per vertex.
    VertexLayout vertexLayout;
    /// Stream 1, advanced once per instance.
    std::optional<VertexLayout> instanceLayout;
    /// Stream 2, a second per-vertex stream.
    std::optional<VertexLayout> secondVertexLayout;
    PipelineTarget target = PipelineTarget::screen();
    CullMode cullMode = CullMode::back;
    /// When false the depth comparison is `always`.
    bool depthTest = true;
    bool depthWrite = true;
    CompareFunction depthCompare = CompareFunction::less;
    std::optional<DepthBias> depthBias;
    BlendMode blendMode = BlendMode::opaque;
    /// False masks all colour channels.
    bool colorWrites = true;
    /// The fragment program also writes a motion-vector output.
    bool writesMotionVectors = false;
    /// A `depthOnly` pipeline runs its fragment program only with this set.
    bool depthOnlyFragment = false;
    bool alphaToCoverage = false;
    /// Values of the fragment program's specialisation constants 0, 1, ...
    /// in order, 32 bits each (booleans 0 or 1); empty keeps the program's
    /// defaults, and a program that declares none of them ignores them.
    std::vector<uint32_t> fragmentConstants;

    PipelineDescriptor() = default;
    PipelineDescriptor(ShaderSource shader, VertexLayout vertexLayout,
                       std::optional<VertexLayout> instanceLayout = std::nullopt)
        : shader(std::move(shader)), vertexLayout(std::move(vertexLayout)),
          instanceLayout(std::move(instanceLayout)) {}

    /// True exactly when `blendMode` is `alpha`.
    bool alphaBlending() const { return blendMode == BlendMode::alpha; }
    /// True sets `alpha`, false sets `opaque` (whatever the mode was).
    void setAlphaBlending(bool on) { blendMode = on ? BlendMode::alpha : BlendMode::opaque; }
};

struct TextureDescriptor {
    int64_t width = 0;
    int64_t height = 0;
    TextureFormat format = TextureFormat::rgba8Unorm;
    /// Written by compute kernels as well as read.
    bool storage = false;
    bool operator==(const TextureDescriptor&) const = default;

    /// Throws GraphicsError unless the format is a storage format and both
    /// sides lie in 1...maxSize. `storage` itself is not consulted.
    void validateStorage(int64_t maxSize) const;
};

struct SamplerDescriptor {
    SamplerFilter minFilter = SamplerFilter::linear;
    SamplerFilter magFilter = SamplerFilter::linear;
    SamplerMipFilter mipFilter = SamplerMipFilter::none;
    SamplerAddressMode addressMode = SamplerAddressMode::clampToEdge;

    SamplerDescriptor() = default;
    SamplerDescriptor(SamplerFilter minFilter, SamplerFilter magFilter, SamplerMipFilter mipFilter,
                      SamplerAddressMode addressMode)
        : minFilter(minFilter), magFilter(magFilter), mipFilter(mipFilter), addressMode(addressMode) {}
    /// One filter for both minification and magnification.
    SamplerDescriptor(SamplerFilter filter, SamplerMipFilter mipFilter, SamplerAddressMode addressMode)
        : SamplerDescriptor(filter, filter, mipFilter, addressMode) {}
    bool operator==(const SamplerDescriptor&) const = default;
};

struct ComputePipelineDescriptor {
    ShaderSource shader;
    /// Threads per workgroup; nothing asks for the size the program declares.
    std::optional<ComputeSize> workgroupSize;

    /// The set size; else the size the SPIR-V compute code declares; else
    /// throws GraphicsError.
    ComputeSize resolvedWorkgroupSize() const;
};

/// A rectangle in pixels of the pass's target.
struct ScissorRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const ScissorRect&) const = default;

    /// The rectangle moved and cut into a width x height target, always
    /// keeping at least one pixel inside it. Overflow stops the program.
    ScissorRect clamped(int64_t targetWidth, int64_t targetHeight) const;
};

// The records indirect draws and dispatches read from a GPU buffer:
// little-endian, no gaps.

struct DrawIndirectArguments {
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t firstVertex = 0;
    uint32_t firstInstance = 0;
    bool operator==(const DrawIndirectArguments&) const = default;
};

struct DrawIndexedIndirectArguments {
    uint32_t indexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t firstIndex = 0;
    int32_t vertexOffset = 0;
    uint32_t firstInstance = 0;
    bool operator==(const DrawIndexedIndirectArguments&) const = default;
};

struct DispatchIndirectArguments {
    uint32_t groupsX = 0;
    uint32_t groupsY = 0;
    uint32_t groupsZ = 0;
    bool operator==(const DispatchIndirectArguments&) const = default;
};

static_assert(sizeof(DrawIndirectArguments) == 16);
static_assert(sizeof(DrawIndexedIndirectArguments) == 20);
static_assert(offsetof(DrawIndexedIndirectArguments, vertexOffset) == 12);
static_assert(sizeof(DispatchIndirectArguments) == 12);

} // namespace quarn

template <>
struct std::hash<quarn::SamplerDescriptor> {
    size_t operator()(const quarn::SamplerDescriptor& d) const noexcept {
        return size_t(d.minFilter) | size_t(d.magFilter) << 2 | size_t(d.mipFilter) << 4 | size_t(d.addressMode) << 6;
    }
};
