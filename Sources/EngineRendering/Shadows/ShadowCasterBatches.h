#pragma once
#include "EngineRendering/Prep/RenderList.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace quarn {

/// Which casters one shadow tile draws: a directional tile those whose
/// shadow reaches the view, a spot or point tile those within the light's reach.
struct ShadowTileCulling {
    struct Sphere {
        vec3 center;
        float radius;
    };
    /// The view depths (along `depthRow`) of the points that read a
    /// cascade, and how far from such a point its reads reach: a caster
    /// whose shadow stays nearer or farther is left to the other cascades.
    struct Slice {
        vec4 depthRow;
        float nearest;
        float farthest;
        float reach;

        bool reaches(const ShadowCasterCulling& sweep, const vec3& c, const vec3& h) const {
            const vec3 grown = h + vec3{reach, reach, reach};
            const vec3 s = sweep.sweep(c, grown);
            const vec3 center = c + s * 0.5f;
            const vec3 half = grown + abs(s) * 0.5f;
            const vec3 row{depthRow.x, depthRow.y, depthRow.z};
            const float depth = dot(row, center) + depthRow.w;
            const float radius = dot(abs(row), half);
            // NaN compares false, so it is kept.
            return !(depth + radius < nearest) && !(depth - radius > farthest);
        }
    };
    Frustum frustum;
    std::optional<ShadowCasterCulling> sweep;
    std::optional<Frustum> view;
    std::optional<Sphere> sphere;
    std::optional<Slice> slice = std::nullopt;

    bool draws(const Bounds& caster) const {
        const vec3& c = caster.center;
        const vec3& h = caster.halfExtent;
        if (sphere) {
            vec3 d = max(abs(c - sphere->center) - h, vec3{0, 0, 0});
            // A NaN distance is not beyond the radius: the frustum tests decide.
            if (dot(d, d) > sphere->radius * sphere->radius) return false;
        }
        if (sweep && view)
            return sweep->castsVisibleShadow(caster, *view) && (!slice || slice->reaches(*sweep, c, h));
        return frustum.intersects(c, h);
    }
};

/// The casters of every shadow tile, culled in parallel and grouped into
/// instanced batches over one instance array.
class ShadowCasterBatches {
public:
    struct Range {
        int64_t lower = 0;
        int64_t upper = 0;
        bool empty() const { return lower >= upper; }
        bool operator==(const Range&) const = default;
    };

    std::vector<MeshInstance> instances;
    /// Depth batches: a caster without alpha test has material −1.
    std::vector<RenderBatch> batches;
    /// Per tile, its range of `batches`.
    std::vector<Range> tileBatches;
    /// Per tile, a box around the bounds of the casters it draws (the zero
    /// box when none; infinite when a caster's bounds are not finite).
    std::vector<Bounds> tileBounds;
    int64_t drawn = 0;
    int64_t culled = 0;
    JobSystem* jobs;

    ShadowCasterBatches();
    void build(const std::vector<RenderItem>& items, const std::vector<ShadowTileCulling>& tiles);

private:
    struct Member {
        int32_t batch;
        int32_t item;
    };
    Bounds boundsOf(const std::vector<RenderItem>& items) const;
    RenderList::SlotMap slots_;
    std::vector<Member> members_;
    std::vector<uint8_t> drawsItem_;
    std::vector<int64_t> next_;
};

} // namespace quarn
