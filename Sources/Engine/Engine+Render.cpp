/*
 * Checks and applies the render resolution and upscaler, and derives from them the scene size,
 * aspect ratio and temporal jitter. validate and unsupported return a reason or nothing; the
 * setters log that reason and keep the old value, while the constructor turns it into an error.
 * nextTemporalInputs builds each frame's inputs, and jittered() later completes them with the
 * projection.
 */
#include "Engine/Engine.h"
#include "Engine/EngineTier.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>

namespace quarn {

std::optional<std::string> Engine::validate(const RenderResolution& resolution) const {
    if (resolution.kind == RenderResolution::Kind::scaled && !EngineTiers::usableFactor(resolution.factor))
        return "the scale factor must be finite and within 1x...8x";
    // A resolution without a fixed size of its own has nothing to measure against the limits below
    // and passes.
    auto size = resolution.size();
    if (!size) return std::nullopt;
    int64_t maxSize = device_->maxTextureSize();
    if (maxSize < std::max(size->width, size->height))
        return "exceeds this GPU's maximum texture size of " + std::to_string(maxSize);
    // The device's sample count was settled at its creation, so a resolution that can only afford
    // 2 samples is refused on a 4x device rather than lowering it.
    int64_t samples = device_->sampleCount();
    if (resolution.affordableSampleCount(samples) < samples)
        return "too large for " + std::to_string(samples) +
               "x MSAA (start with this resolution, or lower quality, to reduce MSAA)";
    return std::nullopt;
}

std::optional<std::string> Engine::unsupported(const Upscaler& upscaler) const {
    if (!device_->supports(upscaler)) return "not supported on " + std::string(device_->backend().name());
    if (upscaler.isTemporal() && device_->sampleCount() >= 2)
        return "temporal upscalers need 1x MSAA, and this device was created with " +
               std::to_string(device_->sampleCount()) + "x";
    return std::nullopt;
}

void Engine::setRenderResolution(const RenderResolution& resolution) {
    if (auto reason = validate(resolution)) {
        EngineLog::warning("Render resolution " + resolution.description() + " rejected: " + *reason,
                           EngineLog::Category::engine);
        return;
    }
    renderResolution_ = resolution;
}

void Engine::setUpscaler(const Upscaler& upscaler) {
    if (auto reason = unsupported(upscaler)) {
        EngineLog::warning("Upscaler " + upscaler.description() + " rejected: " + *reason + "; keeping " +
                               upscaler_.description(),
                           EngineLog::Category::engine);
        return;
    }
    upscaler_ = upscaler;
    device_->setUpscaler(upscaler);
}

PixelSize Engine::renderSize() const {
    PixelSize framebuffer = window_->framebufferSize();
    // No size means the scene renders natively, at the framebuffer's own size.
    return renderResolution_.size(framebuffer).value_or(framebuffer);
}

float Engine::aspectRatio() const {
    PixelSize size = renderSize();
    // An empty window has height 0; a ratio of 1 avoids the division by zero.
    if (size.height <= 0) return 1;
    return float(size.width) / float(size.height);
}

bool Engine::temporalUpscaling() const {
    return upscaler_.isTemporal() && renderResolution_.size(window_->framebufferSize()).has_value();
}

vec2 Engine::jitter() const {
    if (!upscaler_.isTemporal()) return {};
    PixelSize framebuffer = window_->framebufferSize();
    auto size = renderResolution_.size(framebuffer);
    if (!size) return {};
    // The letterbox needs both sizes non-empty; an empty window has no output to widen.
    int64_t outputWidth = size->width;
    if (framebuffer.width >= 1 && framebuffer.height >= 1 && size->width >= 1 && size->height >= 1)
        outputWidth = letterboxRect(*size, framebuffer).width;
    // The phase count follows the width the picture really covers: 1280x720 in a 2560x1080 window
    // fills 1920 pixels, so the ratio is 1.5 and not 2.
    int64_t phases = TemporalJitter::phaseCount(size->width, outputWidth);
    // frameCount_ is fixed during a frame, so repeated calls agree, and skipped frames leave no
    // gap in the sequence.
    return TemporalJitter::offset(frameCount_, phases);
}

Mat4 Engine::jittered(const Mat4& projection) {
    vec2 j = jitter();
    if (j.x == 0 && j.y == 0) return projection;
    // Reads the inputs back to keep the jitter and reset flag that frame() set. frame() replaces
    // them after the update, so a projection passed during update is lost; call this from
    // prepareFrame or later.
    TemporalInputs inputs = device_->temporalInputs();
    inputs.projection = projection;
    device_->setTemporalInputs(inputs);
    return quarn::jittered(projection, TemporalJitter::clipOffset(j, renderSize()));
}

void Engine::resetTemporalHistory() {
    historyResetRequested_ = true;
    if (postProcessor_) postProcessor_->resetExposure();
}

void Engine::setPostProcess(std::optional<PostProcessSettings> settings) {
    bool wasAuto = postProcess_ && postProcess_->autoExposure;
    postProcess_ = std::move(settings);
    // Exposure starts afresh only when auto exposure goes from off to on; changing other settings
    // keeps the adapted value.
    if (postProcessor_ && postProcess_ && postProcess_->autoExposure && !wasAuto) postProcessor_->resetExposure();
}

TemporalInputs Engine::nextTemporalInputs(std::optional<PixelSize> renderSize, PixelSize window) {
    if (!upscaler_.isTemporal() || !renderSize) {
        // Forgetting the setup makes the next temporal frame count as changed, so it starts with a
        // history reset.
        lastTemporalSetup_.reset();
        TemporalInputs inputs;
        inputs.resetHistory = true;
        return inputs;
    }
    TemporalSetup setup{*renderSize, window, upscaler_};
    bool changed = !lastTemporalSetup_ || !(*lastTemporalSetup_ == setup);
    bool requested = historyResetRequested_;
    lastTemporalSetup_ = setup;
    historyResetRequested_ = false;
    TemporalInputs inputs;
    inputs.jitter = jitter();
    inputs.resetHistory = changed || requested;
    // Depth cleared to 0 means the far end is 0, which is reversed depth.
    inputs.reversedDepth = clearDepth_ == 0;
    return inputs;
}

} // namespace quarn
