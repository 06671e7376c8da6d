#pragma once
// UI tied to the 3D world: widgets that follow world points on screen, and
// UI panels drawn into textures for surfaces in the world. Main thread only.
#include "Engine/ViewportProjection.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Ray.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Frame.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UIRenderer.h"
#include "EngineUI/UITheme.h"
#include "EngineUI/Widget.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class Input;

/// A closed range lower...upper of distances or scales.
struct WorldUIRange {
    float lower = 0;
    float upper = 0;
    bool operator==(const WorldUIRange&) const = default;
};

/// The two formulas world anchors scale and fade by.
namespace WorldUIScaling {

/// reference / distance held in the range; the upper bound at 0.0001 and
/// closer.
float scale(float distance, float reference, WorldUIRange range);
/// 1 up to the lower bound, falling to 0 at the upper; for an empty range,
/// 1 up to it and 0 beyond.
float fade(float distance, WorldUIRange range);

} // namespace WorldUIScaling

/// One widget pinned to a world position by a `WorldSpaceLayer`. The game
/// moves it and reports occlusion; the layer's update sets the rest.
class WorldAnchor {
public:
    WorldAnchor(std::shared_ptr<Widget> widget, vec3 position, vec2 pivot);

    const std::shared_ptr<Widget>& widget() const { return widget_; }

    /// May be set every frame, before the layer's update. A point that is not
    /// finite cannot be projected and hides the widget.
    vec3 position;
    /// Set by the game when something hides the point.
    bool isOccluded = false;

    /// The widget's point, as a fraction of its scaled size from the top
    /// left, that sits on the projected point.
    vec2 pivot() const { return pivot_; }
    void setPivot(vec2 pivot);
    /// Added to the projected point, in points.
    vec2 screenOffset() const { return screenOffset_; }
    void setScreenOffset(vec2 offset);
    /// The distance at which the scale is 1; none turns distance scaling
    /// off. One that is not finite is none.
    std::optional<float> referenceDistance() const { return referenceDistance_; }
    void setReferenceDistance(std::optional<float> distance);
    /// Bounds of the distance scale. Kept ordered; bounds that are not
    /// finite are ignored.
    WorldUIRange scaleRange() const { return scaleRange_; }
    void setScaleRange(float lower, float upper);
    /// The distances over which the widget fades out; none turns fading off.
    const std::optional<WorldUIRange>& fadeDistance() const { return fadeDistance_; }
    void setFadeDistance(std::optional<WorldUIRange> range);
    /// The opacity aimed at while occluded, held in 0...1.
    float occludedOpacity() const { return occludedOpacity_; }
    void setOccludedOpacity(float opacity);
    /// Opacity units per second; 0 or less switches at once.
    float occlusionFadeSpeed() const { return occlusionFadeSpeed_; }
    void setOcclusionFadeSpeed(float speed);

    /// The last projection; none when the point was behind the camera or
    /// could not be projected.
    const std::optional<WorldScreenPoint>& screenPoint() const { return screenPoint_; }
    /// The last distance scale; kept while the point is behind the camera.
    float scale() const { return scale_; }
    float occlusionOpacity() const { return occlusionOpacity_; }

private:
    friend class WorldSpaceLayer;
    void update(const ViewportProjection& projection, float dt);

    std::shared_ptr<Widget> widget_;
    vec2 pivot_;
    vec2 screenOffset_{0, 0};
    std::optional<float> referenceDistance_ = 10.0f;
    WorldUIRange scaleRange_{0.5f, 1.25f};
    std::optional<WorldUIRange> fadeDistance_;
    float occludedOpacity_ = 0.3f;
    float occlusionFadeSpeed_ = 6;
    std::optional<WorldScreenPoint> screenPoint_;
    float scale_ = 1;
    float occlusionOpacity_ = 1;
};

/// A widget whose children follow world points: each frame it moves them
/// to their projected points, scales and fades them by distance and
/// occlusion, and draws far ones first. It takes no pointer input.
class WorldSpaceLayer : public Widget {
public:
    explicit WorldSpaceLayer(std::string name = "worldSpace");
    std::string_view className() const override { return "WorldSpaceLayer"; }

    /// In the order added.
    const std::vector<std::shared_ptr<WorldAnchor>>& anchors() const { return anchors_; }
    /// Pins the widget, which becomes the layer's last child.
    std::shared_ptr<WorldAnchor> add(const std::shared_ptr<Widget>& widget, vec3 position, vec2 pivot);
    /// Drops the anchor and takes its widget from its parent, even when the
    /// anchor was not this layer's.
    void remove(const std::shared_ptr<WorldAnchor>& anchor);
    /// Places every anchored widget for the frame's camera; call it each
    /// frame before the UI is drawn.
    void update(const ViewportProjection& projection, float dt);

    /// Children at the content origin at their natural size; the anchors
    /// move them visually.
    void layoutChildren() override;
    std::shared_ptr<Widget> hitTest(Point point) override;

private:
    static constexpr std::size_t noAnchor = SIZE_MAX;

    // The anchor of each child, in child order, remembered with the order it
    // was taken from: a steady frame reads its depth keys without a look-up,
    // and nothing is allocated while the children keep their order.
    void mapChildren();
    float depthKey(std::size_t anchor) const;

    std::vector<std::shared_ptr<WorldAnchor>> anchors_;
    // This frame's depth key of each anchor.
    std::vector<float> anchorKeys_;
    std::vector<const Widget*> mappedOrder_;
    std::vector<std::size_t> childAnchors_;
    // Widget to anchor index, sorted by widget; rebuilt when anchors change.
    std::vector<std::pair<const Widget*, std::size_t>> byWidget_;
    bool anchorsChanged_ = true;
};

/// A UI drawn into its own offscreen target, whose texture a material can
/// show on a surface in the world. The game passes it the pointer found by
/// casting a ray against the panel's plane.
class WorldUIPanel {
public:
    /// A panel of `size` points at `pixelsPerPoint`: its target's sides are
    /// the rounded pixel size held in 1...the device's maximum. A pixel size
    /// that is not finite is refused before the device is asked; the
    /// device's errors pass on.
    static std::unique_ptr<WorldUIPanel> make(std::shared_ptr<RenderDevice> device, vec2 size, float pixelsPerPoint,
                                              UITheme theme, std::string label);

    const std::shared_ptr<UIContext>& ui() const { return ui_; }
    UIDrawList& list() { return list_; }
    RenderTarget& target() { return *target_; }
    UIRenderer& renderer() { return *renderer_; }
    vec2 size() const { return size_; }
    float pixelsPerPoint() const { return pixelsPerPoint_; }
    /// The target's texture.
    std::shared_ptr<GPUTexture> texture() const { return target_->texture(); }
    /// Opaque black at first; lanes that are not finite become 0.
    const std::array<float, 4>& clearColor() const { return clearColor_; }
    void setClearColor(std::array<float, 4> color);

    /// One frame of the panel's UI with the pointer at `pointer`, in the
    /// panel's points (none: nowhere over it); keys, text and buttons come
    /// from the same input as the window's UI.
    void update(Input& input, float dt, std::optional<vec2> pointer);
    /// Paints the UI and draws it into the target, cleared first.
    void render(Frame& frame);

    /// Where the ray meets the panel, from (0, 0) to (1, 1) over the square
    /// -0.5...0.5 on the plane's local x and z, facing local +y; none for a
    /// ray from behind, along the plane or past the square.
    static std::optional<vec2> hit(const Ray& ray, const Mat4& planeTransform);

private:
    WorldUIPanel(vec2 size, float pixelsPerPoint) : size_(size), pixelsPerPoint_(pixelsPerPoint) {}

    std::shared_ptr<UIContext> ui_;
    UIDrawList list_;
    std::unique_ptr<RenderTarget> target_;
    vec2 size_;
    float pixelsPerPoint_;
    std::array<float, 4> clearColor_{0, 0, 0, 1};
    std::unique_ptr<UIRenderer> renderer_;
};

} // namespace quarn
