#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

namespace {

TEST(MeshBuildImporterTests, EdgesWearOnlyForAKnownWearingLookWithWearAndNoMaterial) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        std::optional<std::string> look;
        std::optional<float> wear;
        std::string material;
        bool wears;
    } cases[] = {
        {"brushedMetal", 0.5f, "", true},
        {"  wood ", 1, " \t", true},
        {std::nullopt, 1, "", false},
        {"velvet", 1, "", false},
        {"wood", std::nullopt, "", false},
        {"wood", 0, "", false},
        {"wood", -1, "", false},
        {"wood", nan, "", false},
        {"wood", inf, "", false},
        {"wood", 1, "Materials/Oak.material", false},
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

} // namespace
