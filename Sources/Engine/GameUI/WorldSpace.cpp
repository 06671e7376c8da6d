/*
 * Carries UI into the 3D world in two independent ways. In the first, the layer's update projects
 * each anchor's position and writes the result onto its widget as visual offset, scale and
 * opacity, leaving the laid-out frame alone, then sorts the children so nearer ones paint over
 * farther ones. That sort relies on depth keys filled earlier in the same update and on a
 * child-to-anchor mapping that is rebuilt only when anchors or children change. In the second, a
 * panel runs its own UI context and records it into a draw list for an offscreen target, while a
 * ray test supplies its pointer.
 */
#include "Engine/GameUI/WorldSpace.h"

#include "EngineCore/Input/Input.h"
#include "EngineCore/Math/Finite.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/RenderResolution.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

// MARK: Scaling

float WorldUIScaling::scale(float distance, float reference, WorldUIRange range) {
    // Written as a negated comparison so that NaN also takes the upper bound and the division
    // never sees zero. With a reference of 10 and the range 0.5...1.25, a distance of 20 gives
    // 0.5, and a distance of 4 gives 2.5, held to 1.25.
    if (!(distance > 0.0001f)) return range.upper;
    return std::clamp(reference / distance, range.lower, range.upper);
}

float WorldUIScaling::fade(float distance, WorldUIRange range) {
    // The strict comparison keeps equal bounds away from a division by zero. For the range
    // 10...20, a distance of 15 gives 0.5.
    if (range.lower < range.upper) return std::clamp((range.upper - distance) / (range.upper - range.lower), 0.0f, 1.0f);
    return distance <= range.lower ? 1.0f : 0.0f;
}

// MARK: Anchors

WorldAnchor::WorldAnchor(std::shared_ptr<Widget> widget, vec3 position, vec2 pivot)
    : position(position), widget_(std::move(widget)), pivot_(finiteOrZero(pivot)) {}

void WorldAnchor::setPivot(vec2 pivot) { pivot_ = finiteOrZero(pivot); }

void WorldAnchor::setScreenOffset(vec2 offset) { screenOffset_ = finiteOrZero(offset); }

void WorldAnchor::setReferenceDistance(std::optional<float> distance) {
    referenceDistance_ = distance && std::isfinite(*distance) ? distance : std::nullopt;
}

void WorldAnchor::setScaleRange(float lower, float upper) {
    if (!std::isfinite(lower) || !std::isfinite(upper)) return;
    scaleRange_ = {std::min(lower, upper), std::max(lower, upper)};
}

void WorldAnchor::setFadeDistance(std::optional<WorldUIRange> range) {
    if (!range) {
        fadeDistance_.reset();
        return;
    }
    // Bounds that are not finite leave the earlier range in force; only an empty optional turns
    // fading off.
    if (!std::isfinite(range->lower) || !std::isfinite(range->upper)) return;
    fadeDistance_ = WorldUIRange{std::min(range->lower, range->upper), std::max(range->lower, range->upper)};
}

void WorldAnchor::setOccludedOpacity(float opacity) {
    if (std::isfinite(opacity)) occludedOpacity_ = std::clamp(opacity, 0.0f, 1.0f);
}

void WorldAnchor::setOcclusionFadeSpeed(float speed) {
    // Only NaN is refused, because an infinite speed has a meaning in the update.
    if (!std::isnan(speed)) occlusionFadeSpeed_ = speed;
}

// The occlusion fade runs before the projection is tested, so it keeps advancing while the point
// is behind the camera. With the default speed of 6 and a dt of 0.05 the step is 0.3, so a newly
// occluded widget goes 1, 0.7, 0.4 and then 0.3, its default target.
void WorldAnchor::update(const ViewportProjection& projection, float dt) {
    const float target = isOccluded ? occludedOpacity_ : 1.0f;
    // Requiring a dt above zero also prevents infinity times zero, whose NaN would stay in the
    // opacity. When the test fails, the opacity takes its target at once.
    if (occlusionFadeSpeed_ > 0 && dt > 0 && std::isfinite(dt)) {
        // A speed of +inf makes the step infinite, which the clamp turns
        // into a jump.
        const float step = dt * occlusionFadeSpeed_;
        occlusionOpacity_ += std::clamp(target - occlusionOpacity_, -step, step);
    } else {
        occlusionOpacity_ = target;
    }
    screenPoint_ = projection.screenPoint(position);
    if (!screenPoint_) return;
    scale_ = referenceDistance_ ? WorldUIScaling::scale(screenPoint_->distance, *referenceDistance_, scaleRange_) : 1;
}

// MARK: The layer

WorldSpaceLayer::WorldSpaceLayer(std::string name) : Widget(std::move(name)) { setHitTestable(false); }

// The widget must not be null, since the layer's update dereferences it. The anchor shares
// ownership of it.
std::shared_ptr<WorldAnchor> WorldSpaceLayer::add(const std::shared_ptr<Widget>& widget, vec3 position, vec2 pivot) {
    auto anchor = std::make_shared<WorldAnchor>(widget, position, pivot);
    anchors_.push_back(anchor);
    anchorsChanged_ = true;
    addChild(widget);
    return anchor;
}

void WorldSpaceLayer::remove(const std::shared_ptr<WorldAnchor>& anchor) {
    std::erase(anchors_, anchor);
    // Erasing shifts the indices of later anchors, so every stored index is stale until the
    // mapping is rebuilt.
    anchorsChanged_ = true;
    if (anchor && anchor->widget()) anchor->widget()->removeFromParent();
}

float WorldSpaceLayer::depthKey(std::size_t anchor) const { return anchor == noAnchor ? 0 : anchorKeys_[anchor]; }

// Works in two steps: the widget-to-index table is rebuilt only after anchors changed, then each
// child is looked up in it by binary search. The search needs the table sorted by widget address.
void WorldSpaceLayer::mapChildren() {
    if (anchorsChanged_) {
        byWidget_.clear();
        for (std::size_t i = 0; i < anchors_.size(); ++i) byWidget_.emplace_back(anchors_[i]->widget().get(), i);
        std::sort(byWidget_.begin(), byWidget_.end());
        anchorsChanged_ = false;
    }
    const auto& list = children();
    mappedOrder_.clear();
    childAnchors_.clear();
    for (const std::shared_ptr<Widget>& child : list) {
        auto it = std::lower_bound(byWidget_.begin(), byWidget_.end(), child.get(),
                                   [](const auto& entry, const Widget* w) { return std::less<>()(entry.first, w); });
        mappedOrder_.push_back(child.get());
        childAnchors_.push_back(it != byWidget_.end() && it->first == child.get() ? it->second : noAnchor);
    }
}

// First places every anchored widget and records its depth, then restores the far-to-near order
// only if it was broken. Widget sizes come from the latest layout.
void WorldSpaceLayer::update(const ViewportProjection& projection, float dt) {
    anchorKeys_.resize(anchors_.size());
    const float pixels = scale();
    for (std::size_t i = 0; i < anchors_.size(); ++i) {
        WorldAnchor* anchor = anchors_[i].get();
        anchor->update(projection, dt);
        Widget& widget = *anchor->widget();
        const std::optional<WorldScreenPoint>& point = anchor->screenPoint();
        // Behind the camera counts as farthest.
        anchorKeys_[i] = point ? point->distance : std::numeric_limits<float>::infinity();
        // Without a projected point the widget is hidden through opacity alone; its offset and
        // scale stay as they were.
        float opacity = 0;
        if (point) {
            const UIRect& frame = widget.frame();
            const float s = anchor->scale();
            const vec2 base = point->position + anchor->screenOffset();
            // The offset is the wanted top left minus the laid-out one. For a base x of 400, a
            // width of 100, a scale of 0.5 and a pivot of 0.5, the left edge lands at 375 before
            // snapping.
            const float x = snapped(base.x - frame.width * s * anchor->pivot().x, pixels);
            const float y = snapped(base.y - frame.height * s * anchor->pivot().y, pixels);
            // Compared first, so a steady view does not ask for a repaint.
            if (const Point offset{x - frame.x, y - frame.y}; widget.visualOffset() != offset)
                widget.setVisualOffset(offset);
            if (widget.visualScale() != s) widget.setVisualScale(s);
            const float distanceOpacity =
                anchor->fadeDistance() ? WorldUIScaling::fade(point->distance, *anchor->fadeDistance()) : 1.0f;
            opacity = distanceOpacity * anchor->occlusionOpacity();
        }
        if (widget.opacity() != opacity) widget.setOpacity(opacity);
    }

    // Far first; children without an anchor count as 0.
    const auto& list = children();
    // Comparing child pointers catches children added, removed or reordered outside this update,
    // which the anchor flag does not record.
    const bool sameOrder = !anchorsChanged_ && list.size() == mappedOrder_.size() &&
                           std::equal(list.begin(), list.end(), mappedOrder_.begin(),
                                      [](const std::shared_ptr<Widget>& c, const Widget* w) { return c.get() == w; });
    if (!sameOrder) mapChildren();
    bool ordered = true;
    // Equal depths count as ordered, so ties trigger no sort: 30, 12, 12 passes, while 12, 30 does
    // not.
    for (std::size_t i = 1; i < childAnchors_.size() && ordered; ++i)
        ordered = !(depthKey(childAnchors_[i]) > depthKey(childAnchors_[i - 1]));
    if (ordered) return;
    // The comparator receives widgets rather than indices, so the keys are copied into the table's
    // order and found by the same search.
    std::vector<float> keys(byWidget_.size());
    for (std::size_t i = 0; i < byWidget_.size(); ++i) keys[i] = depthKey(byWidget_[i].second);
    auto key = [&](const Widget& widget) {
        auto it = std::lower_bound(byWidget_.begin(), byWidget_.end(), &widget,
                                   [](const auto& entry, const Widget* w) { return std::less<>()(entry.first, w); });
        return it != byWidget_.end() && it->first == &widget ? keys[std::size_t(it - byWidget_.begin())] : 0.0f;
    };
    sortChildren([&key](const Widget& a, const Widget& b) { return key(a) > key(b); });
    // The sort changed the child order, so the mapping is taken again now and the next steady
    // frame finds it matching.
    mapChildren();
}

void WorldSpaceLayer::layoutChildren() {
    const UIRect content = contentRect();
    for (const std::shared_ptr<Widget>& child : children()) {
        // A hidden child is not measured and keeps its previous frame.
        if (child->isHidden()) continue;
        const Size size = child->measure(std::nullopt);
        child->layout(UIRect(content.x, content.y, size[0], size[1]));
    }
}

std::shared_ptr<Widget> WorldSpaceLayer::hitTest(Point) { return nullptr; }

// MARK: Panels

std::unique_ptr<WorldUIPanel> WorldUIPanel::make(std::shared_ptr<RenderDevice> device, vec2 size,
                                                 float pixelsPerPoint, UITheme theme, std::string label) {
    // Multiplying as doubles keeps two large finite floats from overflowing to infinity, so a
    // result that is not finite means an argument was not.
    const double width = double(size.x) * double(pixelsPerPoint);
    const double height = double(size.y) * double(pixelsPerPoint);
    // Within the 64-bit range the target's own clamp takes over.
    constexpr double limit = 9.0e18;
    if (!std::isfinite(width) || !std::isfinite(height) || std::fabs(width) > limit || std::fabs(height) > limit)
        throw GraphicsError("World UI panel '" + label + "': " + std::to_string(size.x) + " x " +
                            std::to_string(size.y) + " points at " + std::to_string(pixelsPerPoint) +
                            " pixels per point is not a usable pixel size");
    // The constructor is private, which rules out make_unique here.
    std::unique_ptr<WorldUIPanel> panel(new WorldUIPanel(size, pixelsPerPoint));
    const PixelSize pixels = RenderTargetSizing::pixels(size, pixelsPerPoint);
    panel->target_ = std::make_unique<RenderTarget>(device, pixels.width, pixels.height, false, std::move(label));
    panel->renderer_ = std::make_unique<UIRenderer>(*device);
    panel->ui_ = UIContext::make(std::move(theme));
    return panel;
}

void WorldUIPanel::setClearColor(std::array<float, 4> color) {
    for (float& lane : color) lane = finiteOrZero(lane);
    clearColor_ = color;
}

void WorldUIPanel::update(Input& input, float dt, std::optional<vec2> pointer) {
    std::optional<std::array<float, 2>> at;
    if (pointer) at = std::array<float, 2>{pointer->x, pointer->y};
    // The mapping ignores the position it is handed and answers with this call's pointer, captured
    // by value because the closure stays installed after the call returns.
    ui_->pointerMapping = [at](std::array<float, 2>) { return at; };
    ui_->update(input, dt, {size_.x, size_.y}, pixelsPerPoint_);
}

void WorldUIPanel::render(Frame& frame) {
    list_.beginFrame(target_->width(), target_->height(), pixelsPerPoint_);
    ui_->draw(list_);
    frame.renderPass(*target_, clearColor_, 1, [this](RenderPass& pass) { renderer_->render(list_, pass); });
}

// Moves the ray into the plane's space, the origin with w = 1 and the direction with w = 0 so that
// translation leaves it alone, then solves for y = 0. A local origin of (0.1, 2, -0.2) pointing
// along (0, -1, 0) gives t = 2 and the result (0.6, 0.3). Multiply by the panel's size to get the
// points that update expects.
std::optional<vec2> WorldUIPanel::hit(const Ray& ray, const Mat4& planeTransform) {
    const Mat4 toLocal = planeTransform.inverse();
    const vec3 origin = (toLocal * vec4(ray.origin, 1)).xyz();
    const vec3 direction = (toLocal * vec4(ray.direction, 0)).xyz();
    // The origin must be above the plane and the ray heading down, which makes t positive. The
    // negated tests also reject NaN.
    if (!(direction.y < -0.000001f) || !(origin.y > 0)) return std::nullopt;
    const float t = -origin.y / direction.y;
    const vec2 at(origin.x + direction.x * t, origin.z + direction.z * t);
    if (!(std::fabs(at.x) <= 0.5f) || !(std::fabs(at.y) <= 0.5f)) return std::nullopt;
    return at + vec2(0.5f, 0.5f);
}

} // namespace quarn
