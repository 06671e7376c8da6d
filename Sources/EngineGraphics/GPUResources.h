#pragma once
#include "EngineGraphics/ComputeSize.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/TextureFormat.h"

#include <cstdint>
#include <memory>

namespace quarn {

// The handles a device gives out. They are shared by reference
// (`std::shared_ptr`) and a resource lives as long as anybody holds it.

class GPUBuffer {
public:
    virtual ~GPUBuffer() = default;
    /// Size in bytes.
    virtual int64_t length() const = 0;
};

class GPUTexture {
public:
    virtual ~GPUTexture() = default;
    /// Size of level 0 in pixels.
    virtual int64_t width() const = 0;
    virtual int64_t height() const = 0;
    virtual TextureFormat format() const = 0;
    virtual int64_t mipLevelCount() const = 0;
};

/// An offscreen colour target, optionally with depth and multisampled.
class GPURenderTarget {
public:
    virtual ~GPURenderTarget() = default;
    virtual int64_t width() const = 0;
    virtual int64_t height() const = 0;
    /// 1 for a single-sample target.
    virtual int64_t sampleCount() const = 0;
    /// The single-sample colour texture (the resolved image when
    /// multisampled) that later passes sample.
    virtual std::shared_ptr<GPUTexture> texture() const = 0;
};

class GPUSampler {
public:
    virtual ~GPUSampler() = default;
    /// The sampling state it was made from.
    virtual SamplerDescriptor descriptor() const = 0;
};

/// An opaque compiled render pipeline.
class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
};

class ComputePipeline {
public:
    virtual ~ComputePipeline() = default;
    /// The resolved threads per workgroup of its kernel.
    virtual ComputeSize workgroupSize() const = 0;
};

/// A slice of a shared upload buffer that belongs to one frame.
struct TransientBuffer {
    std::shared_ptr<GPUBuffer> buffer;
    int64_t offset = 0;
    int64_t length = 0;
};

} // namespace quarn
