/*
 * Turns the icons requested for a frame into screen discs, then draws them and answers pointer
 * hits from the same list. A call to `update` projects each position, drops what falls outside the
 * view, sorts by distance and can test the nearest icons against the scene. Both `draw` and `hit`
 * read only the stored result, so they show the camera and positions of the last `update`. Drawing
 * walks the list forwards and hit testing backwards, so the disc painted last is the first to be
 * hit.
 */
#include "Engine/Viewport/ViewportBillboards.h"

#include "Engine/Viewport/ScenePicker.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace quarn {

namespace {

// Gives the picker its icons back however the occlusion pass ends.
class BillboardsSetAside {
public:
    explicit BillboardsSetAside(ScenePicker& picker) : picker_(picker), kept_(std::move(picker.billboards)) {
        // The picker must see no icons while this object lives; the destructor puts the held
        // pointer back, also when a pick throws.
        picker_.billboards = nullptr;
    }
    ~BillboardsSetAside() { picker_.billboards = std::move(kept_); }
    // A copy would hand the icons back a second time, at a moment the scope does not control.
    BillboardsSetAside(const BillboardsSetAside&) = delete;
    BillboardsSetAside& operator=(const BillboardsSetAside&) = delete;

private:
    ScenePicker& picker_;
    std::shared_ptr<ViewportBillboards> kept_;
};

} // namespace

void ViewportBillboards::update(const std::vector<ViewportBillboard>& billboards, const ViewportProjection& view,
                                ScenePicker* occluders, World& world) {
    assertMainThread("ViewportBillboards.update");
    placed_.clear();
    const float half = size / 2;
    const std::array<float, 2> viewport = view.size();
    for (const ViewportBillboard& billboard : billboards) {
        // The negated test also rejects a NaN w, as well as points at or behind the eye plane,
        // before anything is divided by it.
        const vec4 c = view.clip(billboard.position);
        if (!(c.w > 0.000001f)) continue;
        const std::array<float, 2> s{(c.x / c.w + 1) * 0.5f * viewport[0], (1 - c.y / c.w) * 0.5f * viewport[1]};
        // The square is centred on the projected point: with size 26, a point at x 100 gives a
        // left edge of 87. An icon whose centre is outside the viewport stays as long as part of
        // its square reaches in.
        const UIRect square(s[0] - half, s[1] - half, size, size);
        const bool overlaps = square.x < viewport[0] && square.y < viewport[1] && square.x + square.width > 0 &&
                              square.y + square.height > 0;
        if (!overlaps) continue;
        const Ray ray = view.ray(s);
        const float l = dot(ray.direction, ray.direction);
        // This is the parameter of the point on the ray closest to the icon. The floor on the
        // squared length keeps a degenerate direction from dividing by zero, and multiplying by
        // the direction's length below turns the parameter into world units.
        const float t = dot(ray.direction, billboard.position - ray.origin) / (l > 1e-12f ? l : 1e-12f);
        if (!(t > 0)) continue;
        const float distance = std::sqrt(l) * t;
        // A NaN key would break the sort's order.
        if (!std::isfinite(distance)) continue;
        placed_.push_back(PlacedBillboard{billboard, square, distance, false});
    }
    // Far to near, so nearer discs paint over farther ones. Equal distances fall back to the
    // entity index, which keeps overlapping icons from swapping places when the request order
    // changes.
    std::stable_sort(placed_.begin(), placed_.end(), [](const PlacedBillboard& a, const PlacedBillboard& b) {
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.billboard.entity.index < b.billboard.entity.index;
    });
    if (!occluders) return;

    BillboardsSetAside aside(*occluders);
    const std::size_t tests = std::size_t(std::max<int64_t>(maxOcclusionTests, 0));
    // The nearest icons sit at the end, so the tested range is the tail: 300 placed icons and a
    // limit of 256 start at 44. The 44 farthest keep `isOccluded` false.
    const std::size_t first = placed_.size() > tests ? placed_.size() - tests : 0;
    for (std::size_t i = first; i < placed_.size(); ++i) {
        PlacedBillboard& icon = placed_[i];
        const Ray ray = view.ray({icon.rect.x + icon.rect.width / 2, icon.rect.y + icon.rect.height / 2});
        std::optional<PickHit> hit = occluders->pick(ray, world);
        // The margin keeps geometry at about the icon's own depth from hiding it: at distance 10 a
        // hit must be nearer than 9.989.
        if (hit && hit->distance < icon.distance * 0.999f - 0.001f) icon.isOccluded = true;
    }
}

void ViewportBillboards::draw(UIDrawList& list, std::array<float, 2> origin,
                              const std::function<SelectionState(Entity)>& selection) const {
    assertMainThread("ViewportBillboards.draw");
    const UIColor selectedOutline{1, 1, 1, 0.9f};
    for (const PlacedBillboard& icon : placed_) {
        const SelectionState state = selection ? selection(icon.billboard.entity) : SelectionState::none;
        // The opacity covers disc, outline and picture alike, and must be popped before the next
        // icon.
        list.pushOpacity(icon.isOccluded ? occludedOpacity : 1);
        const UIRect disc(icon.rect.x + origin[0], icon.rect.y + origin[1], icon.rect.width, icon.rect.height);
        const UICornerRadii radii(disc.width / 2);
        UIColor pictureColor = icon.billboard.color;
        switch (state) {
        case SelectionState::none:
            list.fillRect(disc, UIFill(background), radii);
            list.strokeRect(disc, border, 1, radii);
            break;
        case SelectionState::selected:
        case SelectionState::primary:
            list.fillRect(disc, UIFill(state == SelectionState::primary ? primaryColor : secondaryColor), radii);
            list.strokeRect(disc, selectedOutline, 1.5f, radii);
            pictureColor = selectedIconColor;
            break;
        }
        // Rounded to a whole number of points: 26 * 0.6 = 15.6 becomes 16, which leaves 5 on each
        // side of the disc.
        const float side = std::round(disc.width * iconScale);
        // A side from settings that are not finite or not positive draws no picture.
        if (std::isfinite(side) && side > 0) {
            const UIRect picture(disc.x + (disc.width - side) / 2, disc.y + (disc.height - side) / 2, side, side);
            list.drawIcon(icon.billboard.icon, picture, pictureColor);
        }
        list.popOpacity();
    }
}

// Expects viewport points without the `origin` that `draw` adds. Occluded icons can be hit too.
// The pointer refers into `placed_`, so it must not be kept past the next `update`.
const PlacedBillboard* ViewportBillboards::hit(std::array<float, 2> at) const {
    for (std::size_t i = placed_.size(); i-- > 0;) {
        const PlacedBillboard& icon = placed_[i];
        const float dx = at[0] - (icon.rect.x + icon.rect.width / 2);
        const float dy = at[1] - (icon.rect.y + icon.rect.height / 2);
        const float reach = icon.rect.width / 2 + 1;
        if (dx * dx + dy * dy <= reach * reach) return &icon;
    }
    return nullptr;
}

} // namespace quarn
