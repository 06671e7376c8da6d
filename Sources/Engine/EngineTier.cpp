/*
 * Picks the render quality and render size at start from the device, the window and what was asked
 * for. `quality` does not read the window, so it can run before one exists, and `choose` calls it
 * again for the full answer. `choose` first drops an unusable resolution with a warning, then
 * takes the request or works out a scale, and last writes the message from the size that results.
 * Nothing is kept between calls.
 */
#include "Engine/EngineTier.h"

#include "EngineCore/Text/FloatText.h"

#include <algorithm>
#include <cmath>

namespace quarn::EngineTiers {

namespace {

// A quality named by either source switches this off, even on a CPU device; the automatic size is
// then bounded by the memory budget alone.
bool softwareTier(const EngineTierRequest& r) {
    return r.runsOnCPU && !r.environmentQuality && !r.configuredQuality;
}

int64_t pixelsOf(PixelSize size) {
    return std::max<int64_t>(size.width, 1) * std::max<int64_t>(size.height, 1);
}

// The smallest factor whose render size holds `pixels`, kept to 1...8 and
// rounded up to a hundredth so the log and the settings read it back alike.
float factorFor(PixelSize window, double pixels) {
    // The factor divides both sides, so it is the root of the pixel ratio: 1920x1080 over 230400
    // pixels is 9, which gives 3.
    double f = std::sqrt(double(pixelsOf(window)) / std::max(pixels, 1.0));
    if (!(f > 1)) return 1;
    // The small subtraction keeps rounding noise just above a whole hundredth from adding another
    // one.
    f = std::ceil(f * 100 - 1e-6) / 100;
    // At the limit the size can exceed `pixels`: 7680x4320 would need 12 for 230400 pixels and
    // gets 8.
    return float(std::min<double>(f, largestFactor));
}

std::string sizeText(PixelSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

} // namespace

bool usableFactor(float factor) { return std::isfinite(factor) && factor >= 1 && factor <= largestFactor; }

RenderQuality quality(const EngineTierRequest& r) {
    if (r.environmentQuality) return *r.environmentQuality;
    if (r.configuredQuality) return *r.configuredQuality;
    return r.runsOnCPU ? RenderQuality::low : RenderQuality::high;
}

EngineTier choose(const EngineTierRequest& r) {
    EngineTier tier;
    tier.quality = quality(r);
    tier.software = softwareTier(r);
    std::optional<RenderResolution> asked = r.resolution;
    if (asked && asked->kind == RenderResolution::Kind::scaled && !usableFactor(asked->factor)) {
        tier.warning = "Render scale " + shortestFloatText(asked->factor) + " is not a scale (it takes 1x...8x); " +
                       "using the automatic render size";
        asked.reset();
    }
    if (asked && asked->kind == RenderResolution::Kind::fixed && (asked->width < 1 || asked->height < 1)) {
        tier.warning = "Render resolution " + asked->description() + " is empty; using the automatic render size";
        asked.reset();
    }
    // A reported budget bounds the render size on any device; none leaves
    // the choice to the device type.
    const bool budget = r.memoryBudget && *r.memoryBudget > 0;
    // With 256 MiB this is about 2796202 pixels, so a 2560x1440 window (3686400 pixels) gets the
    // factor 1.15.
    const double affordable = budget ? double(*r.memoryBudget) / 2 / double(bytesPerPixel) : 0;
    if (asked) {
        // A usable request wins even over the memory budget.
        tier.resolution = *asked;
    } else if (tier.software) {
        double pixels = double(softwarePixels);
        if (budget) pixels = std::min(pixels, affordable);
        float factor = factorFor(r.window, pixels);
        // A window of 640x360 or smaller needs no scaling when the budget allows it.
        tier.resolution = factor > 1 ? RenderResolution::scaled(factor) : RenderResolution::native();
    } else if (budget && double(pixelsOf(r.window)) > affordable) {
        // When neither branch applies, the resolution keeps its native default.
        tier.resolution = RenderResolution::scaled(factorFor(r.window, affordable));
    }
    // A window side of 0 counts as 1 here as in `pixelsOf`, so the scale and the logged sizes
    // agree.
    const PixelSize window{std::max<int64_t>(r.window.width, 1), std::max<int64_t>(r.window.height, 1)};
    const PixelSize size = tier.resolution.size(window).value_or(window);
    if (tier.software) {
        tier.message = "Starting " + r.deviceName + " on a software device: low tier, render scale " +
                       (tier.resolution.kind == RenderResolution::Kind::scaled
                            ? "1/" + shortestFloatText(tier.resolution.factor)
                            : tier.resolution.description()) +
                       " (" + sizeText(size) + " for a " + sizeText(window) + " window" +
                       (budget ? "" : ", no memory budget reported") +
                       "); ENGINE_QUALITY or the project's window quality and render resolution choose another";
    } else if (!asked && tier.resolution.kind == RenderResolution::Kind::scaled) {
        // A scale the user asked for gets no line; this one tells only of an automatic choice.
        tier.message = r.deviceName + ": render scale 1/" + shortestFloatText(tier.resolution.factor) + " (" +
                       sizeText(size) + " for a " + sizeText(window) + " window) to stay within its memory budget";
    }
    return tier;
}

} // namespace quarn::EngineTiers
