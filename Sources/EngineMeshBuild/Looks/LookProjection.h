#pragma once
// The look fields of a part and the texture coordinates its look expects:
// box charts for angular shapes, a wrapped side with caps for round ones.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::meshbuild {

/// MeshBuildPart: the look its trimmed `look` names; none when blank or unknown.
std::optional<MeshBuildLook> resolvedLook(const MeshBuildPart& part);
/// MeshBuildPart: 0, 1 or 2: `grain`, else y for round shapes, else the
/// plane's wider side or the largest size component.
int lookGrainAxis(const MeshBuildPart& part);
/// MeshBuildPart: meters per texture repeat; `lookScale` when above 0.001,
/// else the look's own, else 1.
float effectiveLookScale(const MeshBuildPart& part);
/// MeshBuildPart: an unknown look, a bad `lookScale`, a `wear` outside 0...1.
std::vector<std::string> lookWarnings(const MeshBuildPart& part);
/// MeshBuildPart: the mesh with the part's look coordinates, offset by its
/// name's hash; positions and normals kept, no skin.
MeshGeometry applyingLookUVs(const MeshBuildPart& part, const MeshGeometry& mesh);
/// MeshBuildPart: 32-bit FNV-1a of a name; "" gives 2166136261.
uint32_t nameHash(std::string_view name);

/// MeshGeometry: the mesh re-charted with look coordinates of `scale` meters
/// per repeat along the `grain` axis, each chart's vertices copied apart;
/// `round` shapes get caps and a side wrapped `radius` around the y axis,
/// dropping side triangles that lie on it.
MeshGeometry lookProjected(const MeshGeometry& mesh, bool round, int grain, float scale, float radius, vec2 offset);

} // namespace quarn::meshbuild
