/*
 * Checks which parts get worn edges, and that the pass writing the wear into the meshes touches no
 * others. wearsEdges decides from look, wear and material text alone. finishEdgeWear then goes
 * over parts and geometries matched by index, and leaves out a given set of indices.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

namespace {

TEST(MeshBuildImporterTests, EdgesWearOnlyForAKnownWearingLookWithWearAndNoMaterial) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Wear must be finite and above 0; infinity is refused and not cut to a maximum. Glass, dirt
    // and grass do not wear even at 1.
    const struct {
        std::optional<std::string> look;
        std::optional<float> wear;
        std::string material;
        bool wears;
    } cases[] = {
        {"wood", 0.3f, "", true},
        {"brushedMetal", 0.5f, "", true},
        {"  wood ", 1, " \t", true},
        {std::nullopt, 1, "", false},
        {"", 1, "", false},
        {"velvet", 1, "", false},
        {"wood", std::nullopt, "", false},
        {"wood", 0, "", false},
        {"wood", -1, "", false},
        {"wood", nan, "", false},
        {"wood", inf, "", false},
        {"wood", -inf, "", false},
        {"wood", 1, "Materials/Oak.material", false},
        // Only spaces and tabs are trimmed: a line break is a material text.
        {"wood", 1, "\n", false},
        {"glass", 1, "", false},
        {"dirt", 1, "", false},
        {"grass", 1, "", false},
    };
    for (const auto& c : cases) {
        MeshBuildPart part{.name = "Part"};
        part.look = c.look;
        part.wear = c.wear;
        part.material = c.material;
        EXPECT_EQ(MeshBuildImporter::wearsEdges(part), c.wears) << c.look.value_or("-") << " " << c.wear.value_or(-9);
    }
}

TEST(MeshBuildImporterTests, TheWearPassWritesOnlyWearingDrawnPartsOutsideTheSkippedSet) {
    MeshBuildPart worn{.name = "Worn", .shape = MeshBuildShape::box};
    worn.look = "wood";
    worn.wear = 0.3f;
    MeshBuildPart plain{.name = "Plain", .shape = MeshBuildShape::box};
    const std::vector<MeshBuildPart> parts{worn, plain, worn, worn};
    MeshGeometry box = *meshbuild::geometry(worn);
    // The pass changes tangent directions, so the box needs tangents before it is copied into the
    // list.
    box.generateTangents();
    // Index 0 wears, 1 has no look or wear, 2 would wear but is in the skipped set, and 3 would
    // wear but has an empty mesh, which must stay empty.
    MeshBuildImporter::Geometries geometries{box, box, box, MeshGeometry{}};
    MeshBuildImporter::finishEdgeWear(parts, geometries, {2});
    EXPECT_NE(geometries[0], box);
    EXPECT_EQ(geometries[1], box);
    EXPECT_EQ(geometries[2], box);
    EXPECT_EQ(geometries[3], MeshGeometry{});
    // The wear moves the tangent directions and keeps their w.
    for (std::size_t v = 0; v < box.vertices.size(); ++v)
        EXPECT_EQ(geometries[0]->vertices[v].tangent.w, box.vertices[v].tangent.w);
}

} // namespace
