/*
 * Holds the starting profiles and pieces of each path kind and applies them to a path. `preset`
 * builds a fresh path and hands over to `applyPreset`, which replaces the kind's settings and both
 * lists but leaves the points alone. `problems` inspects the result and changes nothing.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include <algorithm>
#include <set>

namespace quarn {

namespace {

/// A preset profile: the default profile with the listed fields changed.
PathProfile presetProfile(const char* name, PathProfileShape shape, float width, float height, vec2 offset,
                          vec3 color, float roughness) {
    PathProfile p;
    p.name = name;
    p.shape = shape;
    p.width = width;
    p.height = height;
    p.offset = offset;
    p.color = color;
    p.roughness = roughness;
    return p;
}

std::vector<PathProfile> presetProfiles(PathKind kind) {
    using Shape = PathProfileShape;
    switch (kind) {
    case PathKind::road: {
        PathProfile road = presetProfile("Road", Shape::box, 6, 0.3f, {0, -0.25f}, {0.18f, 0.18f, 0.2f}, 0.9f);
        road.collider = true;
        // The road box spans -0.25 to 0.05, so the line at 0.06 lies just above it; at equal
        // heights the two surfaces would flicker.
        return {road, presetProfile("Center Line", Shape::flat, 0.15f, 0.2f, {0, 0.06f}, {0.95f, 0.85f, 0.3f}, 0.6f)};
    }
    case PathKind::rail: {
        PathProfile ballast = presetProfile("Ballast", Shape::custom, 4, 0.2f, {0, -0.3f}, {0.4f, 0.38f, 0.35f}, 1);
        ballast.points = {{-1.6f, 0}, {1.6f, 0}, {1.1f, 0.3f}, {-1.1f, 0.3f}};
        // Joins the last point back to the first, making a solid trapezium 3.2 wide below and 2.2
        // above.
        ballast.closedShape = true;
        ballast.collider = true;
        PathProfile left = presetProfile("Left Rail", Shape::box, 0.08f, 0.12f, {-0.72f, 0.08f}, {0.55f, 0.55f, 0.58f},
                                         0.35f);
        left.metallic = 1;
        // Copied once `left` is complete, so the rails differ only in name and side; a later
        // change to `left` would not reach `right`.
        PathProfile right = left;
        right.name = "Right Rail";
        right.offset = {0.72f, 0.08f};
        return {ballast, left, right};
    }
    case PathKind::river: {
        PathProfile water = presetProfile("Water", Shape::flat, 8, 0.2f, {0, -0.2f}, {0.12f, 0.35f, 0.5f}, 0.08f);
        water.opacity = 0.75f;
        PathProfile bed = presetProfile("Bed", Shape::custom, 4, 0.2f, {0, -0.2f}, {0.3f, 0.25f, 0.18f}, 1);
        bed.points = {{-4.5f, 0.25f}, {-3, -0.9f}, {3, -0.9f}, {4.5f, 0.25f}};
        // Left open, the four points form a trough without a lid; its rim is 9 wide, around water
        // 8 wide.
        bed.closedShape = false;
        return {water, bed};
    }
    case PathKind::fence:
        return {presetProfile("Top Rail", Shape::box, 0.06f, 0.1f, {0, 0.95f}, {0.5f, 0.36f, 0.22f}, 0.8f),
                presetProfile("Low Rail", Shape::box, 0.06f, 0.1f, {0, 0.45f}, {0.5f, 0.36f, 0.22f}, 0.8f)};
    case PathKind::cable: {
        PathProfile cable = presetProfile("Cable", Shape::tube, 0.05f, 0.2f, {0, 6}, {0.08f, 0.08f, 0.08f}, 0.6f);
        cable.sides = 6;
        cable.sag = 1.2f;
        return {cable};
    }
    case PathKind::wall: {
        PathProfile wall = presetProfile("Wall", Shape::box, 0.6f, 3, {0, 0}, {0.55f, 0.52f, 0.48f}, 0.95f);
        wall.textureScale = {1, 0.5f};
        wall.collider = true;
        // The cap starts at 3, the wall's height, and overhangs it by 0.1 on each side.
        return {wall, presetProfile("Cap", Shape::box, 0.8f, 0.15f, {0, 3}, {0.45f, 0.43f, 0.4f}, 0.8f)};
    }
    case PathKind::custom: return {PathProfile()};
    }
    // Reached only by a value that matches no case above.
    return {PathProfile()};
}

PathPiece presetPiece(const char* name, vec3 size, vec3 color, float spacing, vec3 offset, bool upright,
                      bool collider) {
    PathPiece p;
    p.name = name;
    p.size = size;
    p.color = color;
    p.spacing = spacing;
    p.offset = offset;
    p.upright = upright;
    p.collider = collider;
    return p;
}

std::vector<PathPiece> presetPieces(PathKind kind) {
    switch (kind) {
    case PathKind::rail:
        // Not upright, so the sleepers tilt with the track; the fence posts below stay vertical on
        // slopes.
        return {presetPiece("Sleepers", {2.4f, 0.1f, 0.25f}, {0.3f, 0.2f, 0.12f}, 0.65f, {0, 0.03f, 0}, false, false)};
    case PathKind::fence:
        return {presetPiece("Posts", {0.14f, 1.2f, 0.14f}, {0.42f, 0.3f, 0.18f}, 2.5f, {0, 0.6f, 0}, true, true)};
    // Other kinds have no pieces, so applying them empties the list.
    default: return {};
    }
}

} // namespace

PathBuild PathBuild::preset(PathKind kind, std::optional<std::vector<PathPoint>> points) {
    PathBuild build;
    // Only a missing list gets the default S-bend; a list that is given but empty stays empty, and
    // `problems` then reports it.
    build.points = points ? std::move(*points)
                          : std::vector<PathPoint>{PathPoint(vec3(-20, 0, 0)), PathPoint(vec3(-7, 0, -6)),
                                                   PathPoint(vec3(7, 0, 6)), PathPoint(vec3(20, 0, 0))};
    build.applyPreset(kind);
    return build;
}

// Discards edits to the profiles and pieces, even when the kind stays the same.
void PathBuild::applyPreset(PathKind newKind) {
    kind = newKind;
    spacing = 0.5f;
    // Cables and walls run straight from point to point.
    smooth = newKind != PathKind::cable && newKind != PathKind::wall;
    profiles = presetProfiles(newKind);
    pieces = presetPieces(newKind);
}

// One message per problem, empty when none is found. Checks do not exclude each other: a closed
// path with one point gets both point messages.
std::vector<std::string> PathBuild::problems() const {
    std::vector<std::string> found;
    if (points.size() < 2)
        found.push_back("a path needs at least 2 points (it has " + std::to_string(points.size()) + ")");
    if (closed && points.size() < 3) found.push_back("a closed path needs at least 3 points");
    for (const PathProfile& profile : profiles)
        if (profile.shape == PathProfileShape::custom && profile.points.size() < 2)
            found.push_back("profile '" + profile.name + "': a custom shape needs at least 2 points");
    // One set covers both lists, so a profile and a piece that are both called "Posts" clash. The
    // views borrow the names, which must not change while the set is in use. However many names
    // repeat, one message results.
    std::set<std::string_view> names;
    bool shared = false;
    for (const PathProfile& profile : profiles) shared = !names.insert(profile.name).second || shared;
    for (const PathPiece& piece : pieces) shared = !names.insert(piece.name).second || shared;
    if (shared) found.push_back("some profiles or pieces share a name");
    return found;
}

} // namespace quarn
