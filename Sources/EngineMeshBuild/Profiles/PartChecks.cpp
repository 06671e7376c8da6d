/*
 * Checks a part's fields, replaces non-finite placement values and works out its bounds. The
 * repair step first collects the placement texts and then resets the fields they name, and the
 * expansion of a build runs between two such repairs. Shape warnings and bounds either read the
 * fields alone or build the geometry, depending largely on whether the shape comes from authored
 * points.
 */
#include "EngineMeshBuild/Profiles/FieldWarnings.h"

#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Profiles/SculptMesh.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"

#include <cmath>

namespace quarn::meshbuild {

namespace {

// Sculpt is not in this list, so its shape warnings come from the field checks, and localBounds
// has to test for it separately.
bool builtFromPoints(MeshBuildShape shape) {
    switch (shape) {
    case MeshBuildShape::lathe:
    case MeshBuildShape::extrude:
    case MeshBuildShape::sweep:
    case MeshBuildShape::loft:
    case MeshBuildShape::foliage: return true;
    default: return false;
    }
}

} // namespace

// The engine's JSON reads "nan" and "inf" as numbers: such a field would make
// every vertex or node of the part non-finite.
std::vector<std::string> placementWarnings(const MeshBuildPart& part) {
    std::vector<std::string> warnings;
    if (!isFinite(part.size)) warnings.push_back("size must be three finite numbers of meters; [1, 1, 1] is used");
    if (!isFinite(part.position))
        warnings.push_back("position must be three finite numbers of meters; [0, 0, 0] is used");
    if (!isFinite(part.rotation))
        warnings.push_back("rotation must be three finite numbers of degrees; [0, 0, 0] is used");
    // Offset and radius are tested separately, so one repeat can give both texts. A radial repeat
    // with no radius set gives none for it.
    if (part.repetition) {
        if (!isFinite(part.repetition->offset))
            warnings.push_back("repeat offset must be three finite numbers of meters; [0, 0, 0] is used");
        if (part.repetition->radial && part.repetition->radial->radius &&
            !std::isfinite(*part.repetition->radial->radius))
            warnings.push_back("repeat radius must be a finite number of meters; the copies turn in place");
    }
    return warnings;
}

std::vector<std::string> finitePlacement(MeshBuildPart& part) {
    // The texts are collected before any field changes, because the tests look at the bad values
    // themselves. The conditions below must stay the same as those in placementWarnings, or a
    // field could be reset without a text or reported without a reset.
    std::vector<std::string> warnings = placementWarnings(part);
    if (warnings.empty()) return warnings;
    const MeshBuildPart defaults;
    if (!isFinite(part.size)) part.size = defaults.size;
    if (!isFinite(part.position)) part.position = defaults.position;
    if (!isFinite(part.rotation)) part.rotation = defaults.rotation;
    if (part.repetition) {
        if (!isFinite(part.repetition->offset)) part.repetition->offset = vec3(0, 0, 0);
        // The radius is cleared rather than set to 0, so the radial repeat itself stays in place
        // with no radius given.
        if (part.repetition->radial && part.repetition->radial->radius &&
            !std::isfinite(*part.repetition->radial->radius))
            part.repetition->radial->radius.reset();
    }
    return warnings;
}

MeshBuildExpansion finiteExpansion(MeshBuild& build, std::vector<std::string>& warnings) {
    // Repairs one part in place and puts its name before each text, since the list covers the
    // whole build.
    const auto keep = [&warnings](MeshBuildPart& part) {
        for (const std::string& w : finitePlacement(part)) warnings.push_back("part '" + part.name + "': " + w);
    };
    // Declared parts are repaired before the expansion, so that it reads finite placement fields
    // and a bad value is reported under the part that declared it.
    for (MeshBuildPart& part : build.parts) keep(part);
    MeshBuildExpansion out = expansion(build);
    for (const std::string& w : out.warnings) warnings.push_back(w);
    // Finite values can still overflow in arithmetic, as an offset of 3e38 does once doubled, so
    // the expanded parts go through the same repair.
    for (MeshBuildPart& part : out.build.parts) keep(part);
    return out;
}

std::vector<std::string> fieldWarnings(const MeshBuildPart& part) {
    std::vector<std::string> warnings;
    const std::string shape(EnumText<MeshBuildShape>::name(part.shape));
    // A bevel of 0 is accepted on every shape. A bevel of -0.1 gives both texts on a lathe but
    // only the second on a box.
    if (part.bevel) {
        // A NaN bevel is not zero, so it is both on the wrong shape and not a number.
        if (*part.bevel != 0 && part.shape != MeshBuildShape::box && part.shape != MeshBuildShape::cylinder)
            warnings.push_back("bevel only rounds box and cylinder parts; this " + shape + " ignores it");
        if (!(std::isfinite(*part.bevel) && *part.bevel >= 0)) warnings.push_back("bevel must be a number of meters ≥ 0");
    }
    for (std::string& w : placementWarnings(part)) warnings.push_back(std::move(w));
    if (part.profile && !part.profile->empty() && part.shape != MeshBuildShape::lathe &&
        part.shape != MeshBuildShape::extrude && part.shape != MeshBuildShape::sweep)
        warnings.push_back("profile is only used by lathe, extrude and sweep parts; this " + shape + " ignores it");
    // The list is taken by value, so its strings can be moved out instead of copied.
    auto join = [&warnings](std::vector<std::string> more) {
        for (std::string& w : more) warnings.push_back(std::move(w));
    };
    join(lookWarnings(part));
    join(sculptFieldWarnings(part));
    join(curveFieldWarnings(part));
    join(foliageFieldWarnings(part));
    return warnings;
}

// For shapes made from points the mesh is built just for the warnings and then thrown away, so a
// call costs a full build. The other shapes only have their fields read.
std::vector<std::string> shapeWarnings(const MeshBuildPart& part) {
    if (!builtFromPoints(part.shape)) return fieldWarnings(part);
    std::vector<std::string> warnings;
    (void)geometry(part, warnings);
    return warnings;
}

Bounds localBounds(const MeshBuildPart& part) {
    // A deform that is present but empty counts as none, so such a primitive still gets its box
    // without a build.
    const bool deformed = part.deform && !part.deform->empty();
    // A size of [2, 1, 4] gives half extents [1, 0.5, 2] around the origin. The abs keeps them
    // from going negative, and a non-finite size is replaced by the default one, as in
    // finitePlacement.
    if (!builtFromPoints(part.shape) && part.shape != MeshBuildShape::sculpt && !deformed)
        return Bounds(vec3(0, 0, 0), abs(isFinite(part.size) ? part.size : MeshBuildPart().size) * 0.5f);
    const std::optional<MeshGeometry> mesh = geometry(part);
    if (!mesh) return Bounds(vec3(0, 0, 0), vec3(0, 0, 0));
    return mesh->bounds();
}

// The view points at a string literal and so stays valid for the whole run. Adjacent pieces are
// joined at compile time, so each must carry its own space at the break. The text repeats rules
// held in code, such as the lathe's caps, and has to change with them.
std::string_view shapesDoc() {
    return "Rounding: `bevel` (m) rounds a box's edges or a cylinder's rims (0 = sharp, clamped to half the smallest "
           "size; segments sets how smooth). Profile shapes: their `profile` points are meters used as written in the "
           "part's space (not fitted to size; size multiplies them, so leave size [1,1,1]). `lathe` spins `profile` "
           "[[radius, height], ...] (bottom to top) around Y; ends with radius > 0 get flat caps, bends sharper than "
           "40° get a hard edge; segments = steps around. A vase: [[0,0],[0.2,0],[0.26,0.3],[0.12,0.6],[0.16,0.7]]. "
           "`extrude` pushes the outline `profile` [[x, y], ...] (either winding, concave is fine, must not cross "
           "itself) along Z, size.z m deep and centered in Z; corners sharper than 40° stay hard. An L: "
           "[[0,0],[0.6,0],[0.6,0.2],[0.2,0.2],[0.2,1],[0,1]] with size [1,1,0.1]. A bad profile (too few points, no "
           "area, crossing itself) builds nothing and gives a warning.";
}

} // namespace quarn::meshbuild
