#pragma once
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Frustum.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace quarn {

class World;

/// The look of the selection outline.
struct SelectionOutlineStyle {
    /// In points, times the view's pixel scale; a product of 0 or less is 0.
    float width;
    /// Around the primary entity and the entities outlined with it.
    vec4 primaryColor;
    /// Around every other outlined entity.
    vec4 secondaryColor;
    /// Factor on the opacity around hidden parts; below 1 turns the
    /// occlusion test on.
    float hiddenOpacity;
    /// Whether each selected entity's descendants are outlined with it.
    bool includesDescendants;

    SelectionOutlineStyle(float width, vec4 primaryColor, vec4 secondaryColor, float hiddenOpacity,
                          bool includesDescendants)
        : width(width), primaryColor(primaryColor), secondaryColor(secondaryColor), hiddenOpacity(hiddenOpacity),
          includesDescendants(includesDescendants) {}
    bool operator==(const SelectionOutlineStyle&) const = default;
};

/// The device-free half of the selection outline: which entities are
/// outlined, the mask's instanced batches, the screen rectangle the outline
/// can touch and the per-pixel rule the composite shader computes as well.
struct SelectionOutline {
    SelectionOutline() = delete;

    /// What one mask texel holds; the mask target keeps the same facts in
    /// red, green and blue.
    struct MaskTexel {
        uint8_t rawValue = 0;

        constexpr MaskTexel() = default;
        constexpr explicit MaskTexel(uint8_t raw) : rawValue(raw) {}
        constexpr MaskTexel(std::initializer_list<MaskTexel> members) {
            for (MaskTexel m : members) rawValue = uint8_t(rawValue | m.rawValue);
        }

        /// A selected surface covers the texel.
        static const MaskTexel selected;
        /// That surface is not behind an occluder.
        static const MaskTexel visible;
        /// The selected surface drawn last there belongs to the primary group.
        static const MaskTexel primary;

        constexpr bool contains(MaskTexel o) const { return (rawValue & o.rawValue) == o.rawValue; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        friend constexpr MaskTexel operator|(MaskTexel a, MaskTexel b) { return MaskTexel(uint8_t(a.rawValue | b.rawValue)); }
        constexpr bool operator==(const MaskTexel&) const = default;
    };

    /// One instanced draw of the mask pass.
    struct Batch {
        int64_t mesh = 0;
        /// Index of the first instance in `Draws::instances`.
        int64_t first = 0;
        int64_t count = 0;
        bool doubleSided = false;
        bool primary = false;
        /// The skin pose of a skinned item; −1 for an unskinned batch.
        int64_t skin = -1;
        bool operator==(const Batch&) const = default;
    };

    /// The mask batches of one frame.
    struct Draws {
        /// Occluder instances first, then the selected ones, each batch's run contiguous.
        std::vector<MeshInstance> instances;
        std::vector<Batch> occluders;
        /// Every non-primary batch before every primary one, so the primary draws last.
        std::vector<Batch> selected;
        /// World bounds of each outlined item in the frustum, in item order.
        std::vector<Bounds> selectedBounds;
        bool operator==(const Draws&) const = default;
    };

    /// The largest search radius of the per-pixel rule, in pixels: each
    /// pixel reads (2n + 1)² texels, so a huge width would stall the device.
    /// The width in pixels is held one below it.
    static constexpr int64_t maxRadius = 64;

    /// The outlined entities, true for the primary group: the primary root and,
    /// with descendants, those of its descendants not selected themselves.
    /// Dead entities are skipped with their subtrees; a primary entity that is
    /// not selected makes nothing primary. Reads the world; main thread.
    static std::unordered_map<Entity, bool> outlinedEntities(const std::vector<Entity>& selection,
                                                             std::optional<Entity> primary, bool includesDescendants,
                                                             const World& world);

    /// The frame's items as mask batches: outlined items always, opaque
    /// unselected items as occluders only with `occlusion`; items outside the
    /// frustum are dropped first. Unskinned items of one key share a batch in
    /// first-seen order; skinned items get one batch each.
    static Draws draws(const std::vector<RenderItem>& items, const std::unordered_map<Entity, bool>& outlined,
                       const Frustum& frustum, bool occlusion, const std::function<bool(int64_t)>& doubleSided);

    /// The pixels the outline of the bounds can touch, grown by radius + 1
    /// and cut to the target; the whole target when a corner lies at or
    /// behind the eye plane or no corner has a finite pixel position;
    /// nothing with no bounds or an empty rectangle.
    static std::optional<ScissorRect> scissor(std::span<const Bounds> bounds, const Mat4& viewProjection,
                                              int64_t width, int64_t height, int64_t radius);

    /// The outline colour of pixel (x, y), its coverage folded into alpha;
    /// nothing where no outline is drawn (over the selection, too far from
    /// it, or a width times pixel scale that is not finite). `mask` is row by
    /// row, `width` texels a row; a width below 1 or a pixel outside the mask
    /// stops the program.
    static std::optional<vec4> coverage(std::span<const MaskTexel> mask, int64_t width, int64_t x, int64_t y,
                                        const SelectionOutlineStyle& style, float pixelScale);

    /// The outline width in pixels, max(0, width × pixel scale) held below
    /// `maxRadius`; nothing when the product is not finite.
    static std::optional<float> widthInPixels(float width, float pixelScale);
    /// The hidden opacity as the rule applies it: 0…1, NaN as 0, the same
    /// on the CPU and in the composite shader.
    static float heldOpacity(float hiddenOpacity);
};

inline constexpr SelectionOutline::MaskTexel SelectionOutline::MaskTexel::selected{uint8_t(1)};
inline constexpr SelectionOutline::MaskTexel SelectionOutline::MaskTexel::visible{uint8_t(2)};
inline constexpr SelectionOutline::MaskTexel SelectionOutline::MaskTexel::primary{uint8_t(4)};

} // namespace quarn
