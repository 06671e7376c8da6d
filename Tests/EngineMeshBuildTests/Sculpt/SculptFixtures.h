#pragma once
// Sculpts shared by the sculptor tests: children by hand, the fixture
// sculpts gathered as the importer gathers them, a serial loop and an OBJ
// dump of a mesh that fails a check.
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quarn::sculpttest {

inline MeshBuildSculptChild sculptChild(MeshBuildPart part, vec3 position = {0, 0, 0},
                                        Quat rotation = Quat::identity) {
    return MeshBuildSculptChild{.part = std::move(part), .position = position, .rotation = rotation};
}

inline MeshBuildPart sculptPart(std::vector<MeshBuildSculptChild> children, std::string name = "Sculpt") {
    MeshBuildPart part{.name = std::move(name), .shape = MeshBuildShape::sculpt};
    part.sculptChildren = std::move(children);
    return part;
}

inline MeshBuildPart sculptSphere(float diameter, std::string name = "Ball") {
    return MeshBuildPart{.name = std::move(name), .shape = MeshBuildShape::sphere,
                         .size = {diameter, diameter, diameter}};
}

/// The first outermost sculpt of a fixture.
inline MeshBuildPart gatheredSculpt(const std::string& fixture) {
    const MeshBuildExpansion e = meshbuild::expansion(meshbuildtest::meshBuildFixture(fixture));
    const MeshBuildSculpting s = meshbuild::gatheringSculpts(e.build, e.sources);
    for (std::size_t i = 0; i < s.build.parts.size(); ++i)
        if (s.build.parts[i].shape == MeshBuildShape::sculpt && !s.sculpted.contains(int64_t(i))) return s.build.parts[i];
    return {};
}

inline meshbuild::MeshBuildSculptor sculptorOf(const MeshBuildPart& sculpt, const std::vector<int64_t>& groups = {}) {
    std::vector<std::string> warnings;
    return meshbuild::MeshBuildSculptor::make(sculpt, groups, warnings).value();
}

/// Every iteration on the calling thread, in order.
inline void sculptOneWorker(int64_t count, const std::function<void(int64_t)>& body) {
    for (int64_t i = 0; i < count; ++i) body(i);
}

/// Writes the mesh as an OBJ in the working directory, for a person to look at.
inline void writeSculptOBJ(const MeshGeometry& mesh, const std::string& name) {
    std::ofstream out(name + ".obj");
    for (const MeshVertex& v : mesh.vertices)
        out << "v " << v.position.x << ' ' << v.position.y << ' ' << v.position.z << '\n';
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        out << "f " << mesh.indices[i] + 1 << ' ' << mesh.indices[i + 1] + 1 << ' ' << mesh.indices[i + 2] + 1 << '\n';
}

} // namespace quarn::sculpttest
