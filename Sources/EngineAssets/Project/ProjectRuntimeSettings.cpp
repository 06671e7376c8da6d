/*
 * Codes, checks and applies a project's window and physics settings, each of which may be unset.
 * Decoding accepts numbers outside their ranges and keeps the resolution and upscaler as text;
 * validationError() judges them later, and the parsing helpers turn the texts into typed values.
 * The apply() overloads hand the physics values to the world they are given. They don't call
 * validationError(), so a caller that wants checked values has to run it first.
 */
#include "EngineAssets/Project/ProjectRuntimeSettings.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

using Window = ProjectRuntimeSettings::Window;
using Physics = ProjectRuntimeSettings::Physics;

bool Window::isEmpty() const { return *this == Window(); }

std::optional<RenderResolution> Window::parsedRenderResolution() const {
    // No value means either unset or unreadable text; a caller that must tell them apart looks at
    // `renderResolution` first, as validationError() does.
    if (!renderResolution) return std::nullopt;
    return RenderResolution::parse(*renderResolution);
}

std::optional<Upscaler> Window::parsedUpscaler() const {
    if (!upscaler) return std::nullopt;
    std::optional<Upscaler> parsed = Upscaler::parse(*upscaler);
    // The separate sharpness replaces the one from the parsed text for these three kinds only; for
    // another kind it is ignored. Its range isn't checked here.
    if (parsed && upscalerSharpness &&
        (parsed->kind == Upscaler::Kind::fsr1 || parsed->kind == Upscaler::Kind::taau ||
         parsed->kind == Upscaler::Kind::fsr3))
        parsed->sharpness = *upscalerSharpness;
    return parsed;
}

void Window::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(title, "title");
    c.encodeIfPresent(width, "width");
    c.encodeIfPresent(height, "height");
    c.encodeIfPresent(vsync, "vsync");
    c.encodeIfPresent(quality, "quality");
    c.encodeIfPresent(showDebugOverlay, "showDebugOverlay");
    c.encodeIfPresent(renderResolution, "renderResolution");
    c.encodeIfPresent(upscaler, "upscaler");
    c.encodeIfPresent(upscalerSharpness, "upscalerSharpness");
    c.encodeIfPresent(msaa, "msaa");
    c.encodeIfPresent(backend, "backend");
    c.encodeIfPresent(minWidth, "minWidth");
    c.encodeIfPresent(minHeight, "minHeight");
    c.encodeIfPresent(allowLargerThanScreen, "allowLargerThanScreen");
}

Window Window::decode(Decoder& decoder) {
    auto c = decoder.container();
    Window w;
    w.title = c.decodeIfPresent<std::string>("title");
    w.width = c.decodeIfPresent<int64_t>("width");
    w.height = c.decodeIfPresent<int64_t>("height");
    w.vsync = c.decodeIfPresent<bool>("vsync");
    w.quality = c.decodeIfPresent<RenderQuality>("quality");
    w.showDebugOverlay = c.decodeIfPresent<bool>("showDebugOverlay");
    // Stays text, as does the upscaler: an unknown word doesn't fail the load and is written back
    // unchanged when the project is saved.
    w.renderResolution = c.decodeIfPresent<std::string>("renderResolution");
    w.upscaler = c.decodeIfPresent<std::string>("upscaler");
    w.upscalerSharpness = c.decodeIfPresent<float>("upscalerSharpness");
    w.msaa = c.decodeIfPresent<int64_t>("msaa");
    w.backend = c.decodeIfPresent<GraphicsBackend>("backend");
    w.minWidth = c.decodeIfPresent<int64_t>("minWidth");
    w.minHeight = c.decodeIfPresent<int64_t>("minHeight");
    w.allowLargerThanScreen = c.decodeIfPresent<bool>("allowLargerThanScreen");
    return w;
}

// Lists the fields by hand, so a new one must be added here. Otherwise a project that sets nothing
// else would count as empty and lose its runtime section on saving.
bool Physics::isEmpty() const { return !gravity && !gravity2D && !fixedTimestep; }

void Physics::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(gravity, "gravity");
    c.encodeIfPresent(gravity2D, "gravity2D");
    c.encodeIfPresent(fixedTimestep, "fixedTimestep");
}

Physics Physics::decode(Decoder& decoder) {
    auto c = decoder.container();
    Physics p;
    p.gravity = c.decodeIfPresent<vec3>("gravity");
    p.gravity2D = c.decodeIfPresent<vec2>("gravity2D");
    p.fixedTimestep = c.decodeIfPresent<double>("fixedTimestep");
    return p;
}

void ProjectRuntimeSettings::encode(Encoder& encoder) const {
    auto c = encoder.container();
    // A window that is set but empty is still passed to the encoder; only a runtime section that
    // is empty as a whole is dropped, by ProjectSettings::encode().
    c.encodeIfPresent(window, "window");
    c.encodeIfPresent(physics, "physics");
}

ProjectRuntimeSettings ProjectRuntimeSettings::decode(Decoder& decoder) {
    auto c = decoder.container();
    return {c.decodeIfPresent<Window>("window"), c.decodeIfPresent<Physics>("physics")};
}

bool ProjectRuntimeSettings::isEmpty() const {
    // An unset part and a part without any setting count the same.
    return (!window || window->isEmpty()) && (!physics || physics->isEmpty());
}

namespace {
bool inWindowRange(int64_t v) {
    // Both ends belong to the range.
    return v >= ProjectRuntimeSettings::windowSizeRange[0] && v <= ProjectRuntimeSettings::windowSizeRange[1];
}
// Built from the range itself, so the messages follow when it changes. It is filled during static
// initialization, so validationError() must not be called from another file's static initializer.
const std::string rangeText = std::to_string(ProjectRuntimeSettings::windowSizeRange[0]) + "..." +
                              std::to_string(ProjectRuntimeSettings::windowSizeRange[1]);
} // namespace

// Answers the first problem found, window before physics, and no value when everything passes; a
// user with several mistakes sees them one at a time.
std::optional<std::string> ProjectRuntimeSettings::validationError() const {
    if (window) {
        const Window& w = *window;
        if (w.width && !inWindowRange(*w.width)) return "runtime.window.width must be in " + rangeText;
        if (w.height && !inWindowRange(*w.height)) return "runtime.window.height must be in " + rangeText;
        if (w.renderResolution) {
            std::optional<RenderResolution> r = w.parsedRenderResolution();
            if (!r)
                return "runtime.window.renderResolution '" + *w.renderResolution +
                       "' isn't a resolution (native, 720p, 1080p, 4k, 1920x1080, quality, balanced, performance, "
                       "ultraperformance, 1.5x\u2026)";
            // Only a fixed size has sides to compare with the window range; a scale is checked by
            // its factor below.
            if (r->kind == RenderResolution::Kind::fixed && (!inWindowRange(r->width) || !inWindowRange(r->height)))
                return "runtime.window.renderResolution must be " + rangeText + " on each side";
            // A factor of 1.5 passes, while 0.5, 9 and NaN are refused. The limits are repeated in
            // the message and have to be changed together with it.
            if (r->kind == RenderResolution::Kind::scaled &&
                !(std::isfinite(r->factor) && r->factor >= 1 && r->factor <= 8))
                return std::string("runtime.window.renderResolution scale factor must be 1x...8x");
        }
        if (w.upscaler && !Upscaler::parse(*w.upscaler))
            return "runtime.window.upscaler '" + *w.upscaler +
                   "' isn't an upscaler (bilinear, fsr1, metalfx, metalfx-temporal, taau, fsr3)";
        // Checked whenever it is set, even if no upscaler is chosen or the chosen one ignores it.
        if (w.upscalerSharpness && !(std::isfinite(*w.upscalerSharpness) && *w.upscalerSharpness >= 0 &&
                                     *w.upscalerSharpness <= 4))
            return std::string("runtime.window.upscalerSharpness must be between 0 and 4");
        // The message spells the counts out by hand, so a change to `msaaCounts` needs one there
        // too.
        if (w.msaa && std::find(msaaCounts.begin(), msaaCounts.end(), *w.msaa) == msaaCounts.end())
            return std::string("runtime.window.msaa must be 1, 2, 4 or 8");
        if (w.minWidth && !inWindowRange(*w.minWidth)) return "runtime.window.minWidth must be in " + rangeText;
        if (w.minHeight && !inWindowRange(*w.minHeight)) return "runtime.window.minHeight must be in " + rangeText;
    }
    if (physics) {
        const Physics& p = *physics;
        // A step of 1/60, about 0.0167, passes and 0.5 is refused. The test uses the range
        // constant but the message holds its numbers as text, so both must change together.
        if (p.fixedTimestep && !(std::isfinite(*p.fixedTimestep) && *p.fixedTimestep >= fixedTimestepRange[0] &&
                                 *p.fixedTimestep <= fixedTimestepRange[1]))
            return std::string("runtime.physics.fixedTimestep must be between 0.001 and 0.2 seconds");
        // Direction and strength are free: zero and upward gravity pass, and only infinities and
        // NaN are refused.
        if (p.gravity && !(std::isfinite(p.gravity->x) && std::isfinite(p.gravity->y) && std::isfinite(p.gravity->z)))
            return std::string("runtime.physics.gravity must be finite");
        if (p.gravity2D && !(std::isfinite(p.gravity2D->x) && std::isfinite(p.gravity2D->y)))
            return std::string("runtime.physics.gravity2D must be finite");
    }
    return std::nullopt;
}

void ProjectRuntimeSettings::apply(World& world) const {
    if (!physics || !physics->fixedTimestep) return;
    double step = *physics->fixedTimestep;
    // Looser than validationError(): a step of 0.5 is passed on although validation refuses it,
    // while zero, negative and non-finite steps leave the world's step as it was.
    if (std::isfinite(step) && step > 0) world.setFixedTimestep(step);
}

void ProjectRuntimeSettings::apply(PhysicsWorld& world) const {
    // An unset gravity leaves the world's current one in place, which differs from a gravity set
    // to zero. The 2D overload works the same way with its own field, so setting one never affects
    // the other.
    if (physics && physics->gravity) world.gravity = *physics->gravity;
}

void ProjectRuntimeSettings::apply(PhysicsWorld2D& world) const {
    if (physics && physics->gravity2D) world.gravity = *physics->gravity2D;
}

} // namespace quarn
