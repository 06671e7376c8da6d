/*
 * Answers what a body is made of at a point, and reads and writes the component that says so. A
 * world point is taken into the body's own frame, looked up in the optional region grid, and falls
 * back to the component's single material name and then to "default". The material library turns
 * that name into a material, which the climbing test and the downward probe both use. The grid is
 * checked at each lookup, not when decoded, so an inconsistent one yields no region.
 */
#include "EnginePhysics/World/PhysicsSurface.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/Base64.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

std::optional<std::string> PhysicsSurfaceGrid::material(float x, float z) const {
    // The negated comparisons also reject a NaN cell size, which a plain <= 0 test would let
    // through.
    if (!(cellSize.x > 0) || !(cellSize.y > 0) || columns <= 0 || rows <= 0) return std::nullopt;
    int64_t count = 0;
    // The product is checked for overflow before it is compared, so the index below cannot run
    // past cells when the counts disagree with the data.
    if (__builtin_mul_overflow(columns, rows, &count) || uint64_t(count) != cells.size()) return std::nullopt;
    // With origin (0, 0), cells of 2 by 2 and 4 columns, the point (5, 3) falls in column 2, row
    // 1, which is cell 2 + 4 × 1 = 6.
    const float column = std::floor((x - origin.x) / cellSize.x);
    const float row = std::floor((z - origin.y) / cellSize.y);
    // Range-checked as floats before any conversion to an integer.
    if (!std::isfinite(column) || !std::isfinite(row)) return std::nullopt;
    if (column < 0 || row < 0 || column >= float(columns) || row >= float(rows)) return std::nullopt;
    const int64_t c = int64_t(column), r = int64_t(row);
    // Above 2^24 float(columns) may be rounded, so the bounds are compared again as exact
    // integers.
    if (c >= columns || r >= rows) return std::nullopt;
    const uint8_t value = cells[size_t(c + columns * r)];
    if (value >= materials.size()) return std::nullopt;
    return materials[value];
}

void PhysicsSurfaceGrid::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(materials, "materials");
    c.encode(origin, "origin");
    c.encode(cellSize, "cellSize");
    c.encode(columns, "columns");
    c.encode(rows, "rows");
    c.encode(base64Encode(cells), "cells");
}

PhysicsSurfaceGrid PhysicsSurfaceGrid::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PhysicsSurfaceGrid g;
    // Absent keys give an empty grid of 1 by 1 cells, in which each lookup finds nothing.
    g.materials = c.decodeIfPresent<std::vector<std::string>>("materials").value_or(std::vector<std::string>{});
    g.origin = c.decodeIfPresent<vec2>("origin").value_or(vec2());
    g.cellSize = c.decodeIfPresent<vec2>("cellSize").value_or(vec2(1, 1));
    g.columns = c.decodeIfPresent<int64_t>("columns").value_or(0);
    g.rows = c.decodeIfPresent<int64_t>("rows").value_or(0);
    if (auto text = c.decodeIfPresent<std::string>("cells")) g.cells = base64DecodeLenient(*text);
    return g;
}

FieldHintTable PhysicsSurface::fieldHints() {
    return {
        {"material",
         FieldHints{.tooltip = "A built-in material (wood, metal, stone, ice, rubber, …) or a .physmat path under Assets/"}},
        {"regions", FieldHints{.readOnly = true, .tooltip = "Materials by area (terrain layers), written by importers"}},
    };
}

std::string PhysicsSurface::materialAt(const vec3& local) const {
    // A palette entry that is an empty string still counts as found and hides `material`.
    if (regions)
        if (auto name = regions->material(local.x, local.z)) return *name;
    return material;
}

void PhysicsSurface::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(material, "material");
    c.encodeIfPresent(regions, "regions");
}

PhysicsSurface PhysicsSurface::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PhysicsSurface s;
    s.material = c.decodeIfPresent<std::string>("material").value_or("");
    s.regions = c.decodeIfPresent<PhysicsSurfaceGrid>("regions");
    return s;
}

std::string PhysicsWorld::surfaceMaterialName(BodyID id, const vec3& point) const {
    const int64_t i = liveIndex(id);
    if (i < 0) return "default";
    const PhysicsSurface* surface = bodyScene[size_t(i)].surface.get();
    if (!surface) return "default";
    // The grid lies in the body's frame, so the world point must go through the inverse pose
    // first.
    std::string name = surface->materialAt(bodies[size_t(i)].pose.inverseTransform(point));
    return name.empty() ? "default" : name;
}

const PhysicsMaterial& PhysicsWorld::surfaceMaterial(BodyID id, const vec3& point) const {
    return materials_->resolved(surfaceMaterialName(id, point));
}

bool PhysicsWorld::isClimbable(BodyID id, const vec3& point) const {
    return surfaceMaterial(id, point).climbable.value_or(false);
}

std::optional<SurfaceProbe> PhysicsWorld::materialUnder(const vec3& point, float maxDistance,
                                                        const QueryFilter& filter) const {
    // The ray starts 0.05 above the point, so a surface level with it is still hit. The reach
    // grows by the same amount, and the reported distance counts from the raised start.
    std::optional<RaycastHit> hit = raycast(Ray(point + vec3(0, 0.05f, 0), {0, -1, 0}), maxDistance + 0.05f, filter);
    if (!hit) return std::nullopt;
    std::string name = surfaceMaterialName(hit->body, hit->point);
    // Resolved before the name is moved into the result.
    const PhysicsMaterial& material = materials_->resolved(name);
    return SurfaceProbe{std::move(name), material, *hit};
}

std::optional<PhysicsSurface> PhysicsWorld::surface(Entity entity, const World& world) {
    std::optional<Entity> e = entity;
    // The entity itself comes first, then its parents, so the nearest component wins. The depth
    // bound ends the walk even if parent links form a loop.
    for (int depth = 0; e && depth < 4096; ++depth, e = world.parent(*e))
        if (auto found = world.get<PhysicsSurface>(*e)) return found;
    return std::nullopt;
}

} // namespace quarn
