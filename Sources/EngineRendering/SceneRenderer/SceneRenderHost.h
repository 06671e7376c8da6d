#pragma once
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineAssets/PostProcessing/PostProcessing.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineGraphics/DebugDraw.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/RenderQuality.h"
#include "EngineGraphics/RenderResolution.h"

#include <array>
#include <memory>
#include <optional>

namespace quarn {

/// What the scene renderer reads of the program that hosts it (the engine),
/// in the order the renderer uses it. Main thread only.
class SceneRenderHost {
public:
    virtual ~SceneRenderHost();

    virtual std::shared_ptr<RenderDevice> device() const = 0;
    virtual RenderQuality quality() const = 0;
    virtual DebugDraw& debugDraw() = 0;
    /// The scene's size in pixels this frame.
    virtual PixelSize renderSize() const = 0;
    /// Render width over height; 1 for a size without height.
    virtual float aspectRatio() const = 0;
    /// Linear RGBA of the scene pass's clear.
    virtual std::array<float, 4> clearColor() const = 0;
    virtual void setClearColor(std::array<float, 4> color) = 0;
    /// 1 clears to far; 0 means reversed depth.
    virtual float clearDepth() const = 0;
    virtual void setClearDepth(float depth) = 0;
    /// The frame's post-processing look; none means no post-processing.
    virtual std::optional<PostProcessSettings> postProcess() const = 0;
    virtual void setPostProcess(std::optional<PostProcessSettings> settings) = 0;
    /// The host's post-processing chain, if it has one.
    virtual std::shared_ptr<PostProcessor> postProcessor() const = 0;
    /// The projection moved by this frame's temporal jitter; the host keeps
    /// the unjittered one for the upscaler.
    virtual Mat4 jittered(const Mat4& projection) = 0;
};

} // namespace quarn
