// A mesh build of 10,000 parts, side by side or each the child of the one
// before: importing it must cost time in proportion to its parts.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "Support/ProportionalCost.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace mesh_build_scale_test {

// `parts` boxes a metre apart; chained, each is the child of the one before.
std::string manyParts(int parts, bool chained) {
    std::string text = R"({"parts": [)";
    for (int i = 0; i < parts; ++i) {
        if (i > 0) text += ",";
        text += R"({"name": "P)" + std::to_string(i) + R"(", "shape": "box", "position": [1, 0, 0])";
        if (chained && i > 0) text += R"(, "parent": "P)" + std::to_string(i - 1) + "\"";
        text += "}";
    }
    return text + R"(], "animations": []})";
}

// The processor seconds of one import of a build of `parts` parts; the
// import must give a mesh per part and say nothing.
double importSeconds(int parts, bool chained) {
    test::TemporaryFolder tmp;
    test::writeText(tmp.path() / "many.meshbuild", manyParts(parts, chained));
    ImportContext context(AssetID{3, 4}, tmp.path() / "many.meshbuild", "Models/many.meshbuild", tmp.path() / "out",
                          std::nullopt, AssetPathTable());
    const double start = test::processSeconds();
    const ImportedAsset asset = MeshBuildImporter{}.importAsset(context, {});
    const double seconds = test::processSeconds() - start;
    std::size_t meshes = 0;
    for (const auto& object : asset.objects) meshes += object.id.starts_with("mesh/");
    EXPECT_EQ(meshes, std::size_t(parts));
    EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
    return seconds;
}

TEST(MeshBuildScale, TenThousandPartsImportInProportionSideBySideAndChained) {
    for (const bool chained : {false, true}) {
        // Ten times the objects cost more than ten times the page faults
        // and cache misses (17 to 30 times on a busy machine); a walk up the
        // chain for every part cost 160 times.
        const double bound = 45;
        const test::ProportionalCost cost = test::proportionalCost(
            2, bound, [&] { return importSeconds(1'000, chained); }, [&] { return importSeconds(10'000, chained); });
        EXPECT_LT(cost.ratio(), bound) << (chained ? "chained: " : "side by side: ") << "1,000 parts in " << cost.small
                                    << " s, 10,000 in " << cost.large << " s";
    }
}

} // namespace mesh_build_scale_test
} // namespace quarn
