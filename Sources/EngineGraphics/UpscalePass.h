#pragma once
#include "EngineGraphics/FSR3Upscaler.h"
#include "EngineGraphics/RenderDevice.h"

#include <memory>
#include <optional>
#include <vector>

namespace quarn {

/// The frame's scene images an upscale reads, all at the render size.
struct UpscaleScene {
    /// The resolved scene colour.
    std::shared_ptr<GPUTexture> resolved;
    /// The same image as 8-bit unsigned-normalised colour without sRGB
    /// conversion (tagged `rgba8Unorm`): the colour input of every method.
    std::shared_ptr<GPUTexture> resolvedUnorm;
    /// 32-bit float depth.
    std::shared_ptr<GPUTexture> depth;
    /// Two 16-bit float channels, previous minus current position in texture
    /// coordinates; only in frames rendered for a temporal method.
    std::shared_ptr<GPUTexture> motion;
};

/// One frame of a platform scaler.
struct PlatformScalerFrame {
    std::shared_ptr<GPUTexture> color, depth, motion, output;
    vec2 jitter;
    vec2 motionVectorScale;
    bool reversedDepth = false;
    bool reset = false;
};

/// A scaler the platform provides; it records into the frame, timed as "upscale".
class PlatformScaler {
public:
    virtual ~PlatformScaler() = default;
    virtual void encode(const PlatformScalerFrame& frame) = 0;
};

/// Where a platform's own spatial and temporal scalers would come from. This
/// one has none, so they are not supported and their fallback runs.
class PlatformScalers {
public:
    virtual ~PlatformScalers() = default;
    virtual bool supportsSpatial() const { return false; }
    virtual bool supportsTemporal() const { return false; }
    /// Nothing when no scaler can be made for the sizes.
    virtual std::unique_ptr<PlatformScaler> makeSpatial(PixelSize input, PixelSize output);
    virtual std::unique_ptr<PlatformScaler> makeTemporal(PixelSize input, PixelSize output);
};

/// What the upscale pass needs of a backend besides its `RenderDevice`: the
/// output textures and the two full-screen render passes.
class UpscaleBackend {
public:
    virtual ~UpscaleBackend() = default;
    virtual RenderDevice& device() = 0;
    /// One output texture of the size for the stage (`rgba16Float` for
    /// `taau`, 8-bit unsigned-normalised colour otherwise), usable as a
    /// render target and sampled; nothing when it cannot be made.
    virtual std::shared_ptr<GPUTexture> makeUpscaleOutput(UpscalerStage stage, PixelSize size) = 0;
    /// A render pass into `output` timed as "upscale" drawing one triangle
    /// with the "fsr_easu" pipeline; false when no pass could be recorded.
    virtual bool drawEasu(const std::shared_ptr<GPUTexture>& input, const std::shared_ptr<GPUTexture>& output,
                          const EasuConstants& constants) = 0;
    /// The same with the "taau" pipeline, reading colour, depth, motion and the previous result.
    virtual bool drawTaau(const UpscaleScene& scene, const std::shared_ptr<GPUTexture>& previous,
                          const std::shared_ptr<GPUTexture>& output, const TaauConstants& constants) = 0;
};

/// Enlarges a scene rendered below the window size with the device's current
/// upscaler, keeping targets and history between frames. A method that cannot
/// run prints " unavailable, using bilinear: " with the reason, switches the
/// device to `bilinear` and answers nothing, so the caller blits. Main thread only.
class UpscalePass {
public:
    struct Targets {
        UpscalerStage stage = UpscalerStage::none;
        /// The render size they were made for.
        PixelSize input;
        /// Two for `taau`, one otherwise, all of the output size.
        std::vector<std::shared_ptr<GPUTexture>> outputs;
        std::unique_ptr<PlatformScaler> spatial;
        std::unique_ptr<PlatformScaler> temporal;
        /// For `taau`: the output holding the latest result.
        size_t current = 0;
        /// A temporal method has produced a frame into these targets.
        bool hasHistory = false;
    };

    explicit UpscalePass(UpscaleBackend& backend,
                         std::unique_ptr<PlatformScalers> scalers = std::make_unique<PlatformScalers>());

    /// The enlarged image of the output size, or nothing: the caller then
    /// blits `resolved`. Otherwise the caller sharpens it into the window with
    /// the "fsr_rcas" pipeline.
    std::shared_ptr<GPUTexture> upscale(const UpscaleScene& scene, PixelSize output);

    /// The targets for the current upscaler's stage, input and output sizes,
    /// rebuilt (losing history) when any of them changed. Throws GraphicsError.
    Targets& ensureTargets(PixelSize input, PixelSize output);

    const std::optional<Targets>& targets() const { return targets_; }
    const FSR3Upscaler* fsr3() const { return fsr3_.get(); }
    const PlatformScalers& platformScalers() const { return *scalers_; }

private:
    std::shared_ptr<GPUTexture> run(const UpscaleScene& scene, PixelSize output);

    UpscaleBackend& backend_;
    std::unique_ptr<PlatformScalers> scalers_;
    std::optional<Targets> targets_;
    std::unique_ptr<FSR3Upscaler> fsr3_;
};

} // namespace quarn

namespace quarn {

/// An upscale backend over any `RenderDevice`: outputs are `rgba16Float`
/// colour targets and both passes go through `beginPass` labelled "upscale".
class DeviceUpscaleBackend final : public UpscaleBackend {
public:
    /// Makes the "fsr_easu", "taau" and "fsr_rcas" pipelines from the engine
    /// bundle's "Shaders" folder; rethrows the first GraphicsError.
    explicit DeviceUpscaleBackend(RenderDevice& device);

    RenderDevice& device() override { return device_; }
    std::shared_ptr<GPUTexture> makeUpscaleOutput(UpscalerStage stage, PixelSize size) override;
    bool drawEasu(const std::shared_ptr<GPUTexture>& input, const std::shared_ptr<GPUTexture>& output,
                  const EasuConstants& constants) override;
    bool drawTaau(const UpscaleScene& scene, const std::shared_ptr<GPUTexture>& previous,
                  const std::shared_ptr<GPUTexture>& output, const TaauConstants& constants) override;

    /// Sharpens `image` into the rectangle of the open pass (colour target
    /// `rgba16Float` unless the pipeline was made for another).
    const std::shared_ptr<RenderPipeline>& rcasPipeline() const { return rcas_; }

private:
    std::shared_ptr<GPURenderTarget> targetOf(const std::shared_ptr<GPUTexture>& texture) const;

    RenderDevice& device_;
    std::shared_ptr<RenderPipeline> easu_, taau_, rcas_;
    struct Made {
        const GPUTexture* texture;
        std::weak_ptr<GPURenderTarget> target;
    };
    std::vector<Made> targets_;
};

} // namespace quarn
