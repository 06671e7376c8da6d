/*
 * Gathers the text warnings for one part by testing its bevel and profile against its shape, then
 * appending the look, curve and foliage warnings. The part is only read, and an empty result means
 * that none of the checks had anything to report.
 */
#include "EngineMeshBuild/Profiles/FieldWarnings.h"

#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Parts/Foliage.h"

#include <cmath>

namespace quarn::meshbuild {

std::vector<std::string> fieldWarnings(const MeshBuildPart& part) {
    std::vector<std::string> warnings;
    const std::string shape(EnumText<MeshBuildShape>::name(part.shape));
    // The whole test is negated, so NaN, infinity and -0.1 are reported while 0 passes.
    if (part.bevel && !(std::isfinite(*part.bevel) && *part.bevel >= 0))
        warnings.push_back("bevel must be a number of meters ≥ 0");
    if (part.bevel && part.shape != MeshBuildShape::box && part.shape != MeshBuildShape::cylinder)
        warnings.push_back("bevel only rounds box and cylinder parts; this " + shape + " ignores it");
    if (part.profile && !part.profile->empty() && part.shape != MeshBuildShape::lathe &&
        part.shape != MeshBuildShape::extrude && part.shape != MeshBuildShape::sweep)
        warnings.push_back("profile is only used by lathe, extrude and sweep parts; this " + shape + " ignores it");
    auto join = [&warnings](std::vector<std::string> more) {
        for (std::string& w : more) warnings.push_back(std::move(w));
    };
    join(lookWarnings(part));
    join(curveFieldWarnings(part));
    join(foliageFieldWarnings(part));
    return warnings;
}

} // namespace quarn::meshbuild
