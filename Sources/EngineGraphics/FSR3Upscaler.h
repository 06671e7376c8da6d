#pragma once
#include "EngineGraphics/RenderDevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

/// One frame's inputs of the temporal upscaler, all at render resolution.
struct FSR3Inputs {
    std::shared_ptr<GPUTexture> color;
    std::shared_ptr<GPUTexture> depth;
    /// Previous minus current position, in texture coordinates.
    std::shared_ptr<GPUTexture> motion;
    /// Per-pixel reactivity; nothing binds a 1-by-1 zero mask.
    std::shared_ptr<GPUTexture> reactive;
    TemporalInputs temporal;
    /// The final sharpening uses the factor 2^-sharpness.
    float sharpness = 0;
    float exposure = 1;
};

// The blocks the upscaler's kernels read: 32-bit fields, laid out for the GPU.

/// Kept from frame to frame.
struct FSR3Constants {
    int32_t renderSize[2] = {0, 0};
    int32_t previousFrameRenderSize[2] = {0, 0};
    int32_t upscaleSize[2] = {0, 0};
    int32_t previousFrameUpscaleSize[2] = {0, 0};
    int32_t maxRenderSize[2] = {0, 0};
    int32_t maxUpscaleSize[2] = {0, 0};
    float deviceToViewDepth[4] = {0, 0, 0, 0};
    float jitter[2] = {0, 0};
    float previousFrameJitter[2] = {0, 0};
    float motionVectorScale[2] = {1, 1};
    float downscaleFactor[2] = {0, 0};
    float motionVectorJitterCancellation[2] = {0, 0};
    float tanHalfFOV = 0;
    float jitterSequenceLength = 0;
    float deltaTime = 0;
    float deltaPreExposure = 1;
    float viewSpaceToMetersFactor = 1;
    float frameIndex = 0;
    float velocityFactor = 1;
    float reactivenessScale = 1;
    float shadingChangeScale = 1;
    float accumulationAddedPerFrame = 0.33333334f;
    float minDisocclusionAccumulation = -0.33333334f;
    float exposure = 1;

    /// Fields compared as their types (floats as floats).
    bool operator==(const FSR3Constants&) const = default;

    /// The block of a frame of render size R and output size O, following
    /// the previous frame's block when there is one and the frame is no reset.
    static FSR3Constants frame(const std::optional<FSR3Constants>& previous, const TemporalInputs& temporal,
                               PixelSize render, PixelSize output, float exposure, bool reset);
};

/// What every kernel but the clear receives as push constants.
struct FSR3PushConstants {
    int32_t renderSize[2] = {0, 0};
    int32_t previousFrameRenderSize[2] = {0, 0};
    int32_t upscaleSize[2] = {0, 0};
    int32_t previousFrameUpscaleSize[2] = {0, 0};
    float deviceToViewDepth[4] = {0, 0, 0, 0};
    float jitter[2] = {0, 0};
    float previousFrameJitter[2] = {0, 0};
    float downscaleFactor[2] = {0, 0};
    float tanHalfFOV = 0;
    float jitterSequenceLength = 0;
    float deltaPreExposure = 0;
    float viewSpaceToMetersFactor = 0;
    float frameIndex = 0;
    float velocityFactor = 0;
    float reactivenessScale = 0;
    float shadingChangeScale = 0;
    float accumulationAddedPerFrame = 0;
    float minDisocclusionAccumulation = 0;
    float exposure = 0;
    uint32_t padding = 0;
    uint32_t passConfig[2] = {0, 0};

    FSR3PushConstants() = default;
    FSR3PushConstants(const FSR3Constants& constants, uint32_t config0, uint32_t config1);
};

/// Mode 0 fills storage texture 0 over `size` with `value`; mode 1 fills
/// storage buffer 0 with `word`, one word per pixel of `size`.
struct FSR3ClearConstants {
    float value[4] = {0, 0, 0, 0};
    uint32_t size[2] = {0, 0};
    uint32_t mode = 0;
    uint32_t word = 0;
};

/// The single-pass downsampler's setup for a render size and a mip limit.
struct FSR3SpdConstants {
    uint32_t mipCount = 0;
    uint32_t workGroupCount = 0;
    uint32_t workGroupOffset[2] = {0, 0};
    uint32_t renderSize[2] = {0, 0};

    FSR3SpdConstants(PixelSize render, int64_t mipLimit);
};

static_assert(sizeof(FSR3Constants) == 152 && offsetof(FSR3Constants, deviceToViewDepth) == 48 &&
              offsetof(FSR3Constants, motionVectorJitterCancellation) == 96 &&
              offsetof(FSR3Constants, tanHalfFOV) == 104 && offsetof(FSR3Constants, exposure) == 148);
static_assert(sizeof(FSR3PushConstants) == 128 && offsetof(FSR3PushConstants, deviceToViewDepth) == 32 &&
              offsetof(FSR3PushConstants, tanHalfFOV) == 72 && offsetof(FSR3PushConstants, exposure) == 112 &&
              offsetof(FSR3PushConstants, passConfig) == 120);
static_assert(sizeof(FSR3ClearConstants) == 32 && offsetof(FSR3ClearConstants, size) == 16 &&
              offsetof(FSR3ClearConstants, mode) == 24 && offsetof(FSR3ClearConstants, word) == 28);

/// A temporal upscaler over any render device's compute passes: a jittered
/// colour image with its depth and motion becomes an output-resolution image,
/// with history kept between frames. Main thread only.
class FSR3Upscaler {
public:
    /// Loads the kernels from the engine bundle's "Shaders" folder and makes
    /// their pipelines and the sampler; rethrows the first GraphicsError.
    explicit FSR3Upscaler(RenderDevice& device);

    /// Records the frame's passes into one compute pass and returns the
    /// `rgba16Float` output of the output size. An error making resources is
    /// rethrown with the previous resources and history kept.
    std::shared_ptr<GPUTexture> encode(const FSR3Inputs& inputs, PixelSize output, RenderDevice& device,
                                       const std::string& label = "upscale");

    /// The block of the last encoded frame.
    const std::optional<FSR3Constants>& constants() const { return constants_; }
    int parity() const { return parity_; }

    /// Sizes of the half-resolution textures: 1 below 4, else half (rounded down).
    static int64_t halfSize(int64_t side) { return side < 4 ? 1 : side / 2; }

private:
    struct Resources;

    std::shared_ptr<ComputePipeline> clear, prepareInputs, prepareInputsReversed, lumaPyramid,
        shadingChangePyramid, shadingChange, prepareReactivity, lumaInstability, accumulate, rcas;
    std::shared_ptr<GPUSampler> linearClamp;
    std::shared_ptr<Resources> resources_;
    std::optional<FSR3Constants> constants_;
    int parity_ = 0;
};

} // namespace quarn
