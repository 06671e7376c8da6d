/*
 * Turns transition and scale mode names into cases and back, computes the layout scale for a
 * screen, and computes how a transition draws at a given progress. The name tables are indexed by
 * the enumerations' numeric values and searched in step with their case lists, so tables, case
 * lists and declarations must keep one order. Encoding leaves out defaults and fields foreign to
 * the kind; decoding starts from the same defaults, which fills the gaps again.
 */
#include "EngineAssets/UIBuild/UIBuildTransition.h"
#include "EngineAssets/UIBuild/UIBuildCaseNames.h"

#include "EngineAssets/Components/ComponentCoding.h"

namespace quarn {

namespace {

// Indexed by the enumerator's value: `slide` is 2 and so reads "slide". Inserting or reordering a
// case means changing this table and `allCases` alike.
constexpr std::array<std::string_view, 4> transitionKindNames{"none", "fade", "slide", "scale"};
constexpr std::array<std::string_view, 4> edgeNames{"left", "right", "top", "bottom"};
constexpr std::array<std::string_view, 5> scaleModeNames{"none", "fit", "fill", "width", "height"};

} // namespace

std::string_view EnumText<UIBuildTransitionKind>::name(UIBuildTransitionKind kind) {
    // The cast is not range-checked, so the kind must be a declared case.
    return transitionKindNames[std::size_t(kind)];
}

std::optional<UIBuildTransitionKind> EnumText<UIBuildTransitionKind>::fromName(std::string_view text) {
    return uiBuildCaseNamed(allCases, transitionKindNames, text);
}

std::string_view EnumText<UIBuildEdge>::name(UIBuildEdge edge) { return edgeNames[std::size_t(edge)]; }

std::optional<UIBuildEdge> EnumText<UIBuildEdge>::fromName(std::string_view text) {
    return uiBuildCaseNamed(allCases, edgeNames, text);
}

// MARK: Scale modes

const std::array<UIBuildScaleMode, 5>& UIBuildScaleMode::allCases() {
    // Static, because callers get a reference to it.
    static constexpr std::array<UIBuildScaleMode, 5> cases{none, fit, fill, width, height};
    return cases;
}

std::string_view UIBuildScaleMode::name() const { return scaleModeNames[std::size_t(value)]; }

std::optional<UIBuildScaleMode> UIBuildScaleMode::fromName(std::string_view text) {
    return uiBuildCaseNamed(allCases(), scaleModeNames, text);
}

float UIBuildScaleMode::factor(vec2 screen, vec2 design) const {
    // Written as "not above" so that a NaN length gives 1 as well.
    if (!(screen.x > 0) || !(screen.y > 0) || !(design.x > 0) || !(design.y > 0)) return 1;
    // A 1920 by 1080 screen over a 1280 by 800 design gives sx = 1.5 and sy = 1.35, so `fit`
    // returns 1.35 and `fill` returns 1.5.
    float sx = screen.x / design.x, sy = screen.y / design.y;
    switch (value) {
    case none: return 1;
    case fit: return sy < sx ? sy : sx;
    case fill: return sx <= sy ? sy : sx;
    case width: return sx;
    case height: return sy;
    }
    // Reached only when `value` holds none of the declared cases.
    return 1;
}

// MARK: Transitions

bool UIBuildTransition::animates() const { return kind != UIBuildTransitionKind::none && duration + delay > 0; }

UIBuildPose UIBuildTransition::pose(float shown) const {
    const float s = shown;
    switch (kind) {
    // No blending: the layout is fully opaque as soon as progress is above 0, and hidden at 0 or
    // below.
    case UIBuildTransitionKind::none: return {s > 0 ? 1.0f : 0.0f, {}, 1};
    case UIBuildTransitionKind::fade: return {s, {}, 1};
    case UIBuildTransitionKind::slide: {
        // The remaining way to the resting place: at progress 0.25 with distance 40 it is 30, so a
        // slide from the left sits at x = -30. An overshoot to 1.1 gives -4, which carries it past
        // its place to x = 4.
        float travel = (1 - s) * distance;
        vec2 direction;
        switch (from) {
        case UIBuildEdge::left: direction = {-1, 0}; break;
        case UIBuildEdge::right: direction = {1, 0}; break;
        // Negative y lies towards the top edge.
        case UIBuildEdge::top: direction = {0, -1}; break;
        case UIBuildEdge::bottom: direction = {0, 1}; break;
        }
        return {s, {direction.x * travel, direction.y * travel}, 1};
    }
    // Runs from the starting scale at progress 0 to 1 at progress 1: with 0.85, halfway gives 0.85
    // + 0.5 * 0.15 = 0.925.
    case UIBuildTransitionKind::scale: return {s, {}, scale + s * (1 - scale)};
    }
    return {};
}

void UIBuildTransition::encode(Encoder& encoder) const {
    const UIBuildTransition bare;
    auto c = encoder.container();
    // Written even when it is the default, so the object always names its motion.
    c.encode(kind, "kind");
    if (duration != bare.duration) c.encode(duration, "duration");
    if (delay != bare.delay) c.encode(delay, "delay");
    if (easing != bare.easing) c.encode(easing, "easing");
    // A scale set on a fade or a slide is dropped here, so it comes back as the default after a
    // round trip.
    if (kind == UIBuildTransitionKind::scale && scale != bare.scale) c.encode(scale, "scale");
    if (kind == UIBuildTransitionKind::slide) {
        if (from != bare.from) c.encode(from, "from");
        if (distance != bare.distance) c.encode(distance, "distance");
    }
}

UIBuildTransition UIBuildTransition::decode(Decoder& decoder) {
    auto c = decoder.container();
    UIBuildTransition t;
    using componentCoding::readDefaulted;
    // Every key is read whatever the kind, so a file may hold a distance for a fade; only encoding
    // filters by kind.
    readDefaulted(c, "kind", t.kind);
    readDefaulted(c, "duration", t.duration);
    readDefaulted(c, "delay", t.delay);
    readDefaulted(c, "easing", t.easing);
    readDefaulted(c, "from", t.from);
    readDefaulted(c, "distance", t.distance);
    readDefaulted(c, "scale", t.scale);
    return t;
}

} // namespace quarn
