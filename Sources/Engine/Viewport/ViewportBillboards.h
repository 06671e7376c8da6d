#pragma once
#include "Engine/ViewportProjection.h"
#include "EngineScene/World/Entity.h"
#include "EngineText/VectorIcon.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarn {

class ScenePicker;
class UIDrawList;
class World;

/// One icon asked for this frame.
struct ViewportBillboard {
    Entity entity;
    vec3 position;
    VectorIcon icon;
    /// The picture's colour while the entity is not selected.
    UIColor color;

    ViewportBillboard(Entity entity, const vec3& position, VectorIcon icon, const UIColor& color)
        : entity(entity), position(position), icon(std::move(icon)), color(color) {}
    bool operator==(const ViewportBillboard&) const = default;
};

/// An icon placed on the screen this frame.
struct PlacedBillboard {
    ViewportBillboard billboard;
    /// The disc's square in viewport points.
    UIRect rect;
    /// Along the pick ray through the icon's centre, from that ray's origin.
    float distance = 0;
    bool isOccluded = false;
    bool operator==(const PlacedBillboard&) const = default;
};

/// The clickable round icons of one viewport: placed far to near each frame,
/// the nearest ones tested for occlusion by scene geometry, drawn by
/// selection state. Main thread only.
class ViewportBillboards {
public:
    enum class SelectionState : uint8_t { none, selected, primary };

    /// Disc diameter in points.
    float size = 26;
    /// The picture's side as a fraction of the disc.
    float iconScale = 0.6f;
    float occludedOpacity = 0.35f;
    /// How many of the nearest icons are tested per update; below 0 counts as 0.
    int64_t maxOcclusionTests = 256;
    UIColor background{0.08f, 0.09f, 0.11f, 0.72f};
    UIColor border{1, 1, 1, 0.28f};
    UIColor primaryColor{245.0f / 255, 165.0f / 255, 36.0f / 255, 1};
    UIColor secondaryColor{201.0f / 255, 138.0f / 255, 43.0f / 255, 1};
    UIColor selectedIconColor{26.0f / 255, 18.0f / 255, 6.0f / 255, 1};

    /// Farthest first.
    const std::vector<PlacedBillboard>& placed() const { return placed_; }

    /// Rebuilds `placed`. With an occluder picker its own icons are set aside
    /// while it tests, and restored on every exit.
    void update(const std::vector<ViewportBillboard>& billboards, const ViewportProjection& view,
                ScenePicker* occluders, World& world);
    /// Appends the icons in `placed` order, each square moved by `origin`.
    void draw(UIDrawList& list, std::array<float, 2> origin,
              const std::function<SelectionState(Entity)>& selection) const;
    /// The nearest icon whose disc, plus one point, holds the point.
    const PlacedBillboard* hit(std::array<float, 2> at) const;

private:
    std::vector<PlacedBillboard> placed_;
};

} // namespace quarn
