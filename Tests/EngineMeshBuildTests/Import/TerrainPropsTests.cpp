// Scatter props resolved over a project folder: single references, mesh
// builds with their part placements, and the ids the mesh-build importer
// gives the same file.
#include "EngineMeshBuild/Import/TerrainImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "Support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace quarn {
namespace {

using ::testing::ElementsAre;

// A small project on disk plus an import context for a terrain inside it. The context's path table
// lists three assets, but the constructor writes files only for the rock and the moss material.
// Tree.meshbuild is therefore listed with nothing behind it until writeBuild runs, which one test
// relies on.
struct PropProject {
    test::TemporaryFolder folder;
    // Fixed, distinct ids let the tests compare whole references, and they differ from the
    // terrain's own id {9, 9}.
    AssetID build{1, 1}, model{2, 2}, material{3, 3};
    ImportContext context;

    PropProject() {
        const std::filesystem::path assets = folder.path() / "Assets";
        test::writeText(assets / "Props/Rock.obj", "o Rock\n");
        test::writeText(assets / "Materials/Moss.material", "{}");
        // The table keys are relative to Assets, without the folder name itself, so a rule that
        // writes "Assets/..." matches only because the lookup accepts that prefix.
        context = ImportContext(AssetID{9, 9}, assets / "Worlds/Isle/Isle.terrain", "Worlds/Isle/Isle.terrain",
                                folder.path() / "Artifacts", std::nullopt,
                                AssetPathTable({{"Props/Tree.meshbuild", build},
                                                {"Props/Rock.obj", model},
                                                {"Materials/Moss.material", material}}));
    }
    // Call this before prop() when the rule names the tree, since prop() reads the file from disk.
    void writeBuild(const std::string& text) { test::writeText(folder.path() / "Assets/Props/Tree.meshbuild", text); }
    // Resolves one rule through the shared context. The rule is named "Trees", which is the name
    // that shows up in warnings and in single-reference parts. Warnings pile up in the context
    // over several calls, so a test that expects an exact list needs a fresh PropProject for it.
    std::optional<std::vector<TerrainImporter::PropPart>> prop(const std::string& asset,
                                                              const std::string& material = "") {
        TerrainScatter scatter;
        scatter.name = "Trees";
        scatter.asset = asset;
        scatter.material = material;
        return TerrainImporter::prop(scatter, context);
    }
};

// Compares with a tolerance, because positions turned by a parent's rotation carry rounding error:
// the cosine of 90 degrees doesn't come out as exactly 0 in floats.
void expectNear(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(TerrainPropsTests, AWrittenReferenceIsOnePartNamedAfterTheRule) {
    PropProject p;
    const std::string digits = AssetID{7, 8}.description();
    ASSERT_EQ(digits.size(), 32u);
    // Covers three things at once: the space and tab around the reference are trimmed, id {7, 8}
    // is accepted although the path table doesn't list it, and the material path resolves with its
    // "Assets/" prefix to the entry stored without one.
    const auto parts = p.prop(" asset:" + digits + "\t", "Assets/Materials/Moss.material");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 1u);
    // With no "#" part in the text, the sub-asset falls back to "mesh", and the part keeps an
    // identity transform.
    EXPECT_EQ((*parts)[0], (TerrainImporter::PropPart{"Trees", Transform(), AssetReference(AssetID{7, 8}, "mesh"),
                                                      AssetReference(p.material, "material")}));
    // A named sub-asset stays.
    EXPECT_EQ(p.prop("asset:" + digits + "#mesh/Trunk")->at(0).mesh, AssetReference(AssetID{7, 8}, "mesh/Trunk"));
    EXPECT_TRUE(p.context.warnings.empty());
}

TEST(TerrainPropsTests, MaterialTextsResolveOrWarn) {
    PropProject p;
    const std::string digits = AssetID{7, 8}.description();
    // Blank text means that no material was asked for, so it gives nothing and, as checked below,
    // leaves no warning.
    EXPECT_EQ(TerrainImporter::materialReference(" \t", p.context), std::nullopt);
    EXPECT_EQ(TerrainImporter::materialReference("asset:" + digits, p.context),
              AssetReference(AssetID{7, 8}, "material"));
    EXPECT_EQ(TerrainImporter::materialReference("Materials/Moss.material", p.context),
              AssetReference(p.material, "material"));
    EXPECT_TRUE(p.context.warnings.empty());
    // Unlike blank text, a path that isn't in the table warns. The message quotes the path with
    // its outer spaces trimmed.
    EXPECT_EQ(TerrainImporter::materialReference(" Materials/Gone.material ", p.context), std::nullopt);
    EXPECT_THAT(p.context.warnings, ElementsAre("no material asset 'Materials/Gone.material'"));
}

TEST(TerrainPropsTests, RulesThatPlaceNothingSayWhy) {
    // Starts with the closing quote, so each expected message can be built as the opening text,
    // the path as written, then this tail.
    const std::string notBuild =
        "' isn't a mesh build; use a .meshbuild or an asset:<id>#mesh/<name> reference";
    // Each row holds the rule's asset text, the tree build to write first (empty for no file) and
    // the one warning expected. The "Props/../Props" row shows that paths are matched as text:
    // normalized, it would name the listed tree and give another message.
    const struct {
        std::string asset;
        std::string file;
        std::string warning;
    } cases[] = {
        {" \t", "", "scatter 'Trees' has no asset"},
        {"Props/Bush.meshbuild", "", "scatter 'Trees': no asset 'Props/Bush.meshbuild'"},
        {"Props/../Props/Tree.meshbuild", "", "scatter 'Trees': no asset 'Props/../Props/Tree.meshbuild'"},
        {"Assets/Props/Rock.obj", "", "scatter 'Trees': 'Assets/Props/Rock.obj" + notBuild},
        {"Props/Tree.meshbuild", "not json", "scatter 'Trees': 'Props/Tree.meshbuild" + notBuild},
        {"Props/Tree.meshbuild", R"({"parts": [{"name": "Pivot", "shape": "group"}]})",
         "scatter 'Trees': 'Props/Tree.meshbuild' has no shapes"},
    };
    for (const auto& c : cases) {
        // A new project per row keeps the warnings of earlier rows out of the exact list compared
        // below.
        PropProject p;
        if (!c.file.empty()) p.writeBuild(c.file);
        EXPECT_EQ(p.prop(c.asset), std::nullopt) << c.asset;
        EXPECT_THAT(p.context.warnings, ElementsAre(c.warning)) << c.asset;
    }
    // A build listed in the project but missing on disk reads as no build.
    PropProject missing;
    // The path is found in the table, so the message isn't "no asset" but the same one that
    // unparsable text gets.
    EXPECT_EQ(missing.prop("Props/Tree.meshbuild"), std::nullopt);
    EXPECT_THAT(missing.context.warnings, ElementsAre("scatter 'Trees': 'Props/Tree.meshbuild" + notBuild));
}

TEST(TerrainPropsTests, BuildPartsArePlacedThroughTheirParentsAndNamedLikeTheImporter) {
    PropProject p;
    // Trunk sits at (1, 0, 0) and is turned 90 degrees about y. Crown's offset (0, 0, 2) is turned
    // with it to (2, 0, 0), then added to Trunk's position, which gives (3, 0, 0). The second
    // Crown has no parent and repeats a name on purpose.
    p.writeBuild(R"({"parts": [
      {"name": "Trunk", "shape": "cylinder", "position": [1, 0, 0], "rotation": [0, 90, 0]},
      {"name": "Crown", "shape": "sphere", "parent": "Trunk", "position": [0, 0, 2]},
      {"name": "Pivot", "shape": "group"},
      {"name": "Crown", "shape": "box", "material": "Materials/Moss.material"}
    ]})");
    const auto parts = p.prop("Assets/Props/Tree.meshbuild");
    ASSERT_TRUE(parts);
    EXPECT_TRUE(p.context.warnings.empty());
    // Four parts are written but three come back: the group has no shape to draw, so it yields no
    // prop part.
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "Trunk");
    EXPECT_EQ((*parts)[0].mesh, AssetReference(p.build, "mesh/Trunk"));
    // Trunk names no material in the file, so its reference points at a material object inside the
    // build itself.
    EXPECT_EQ((*parts)[0].material, AssetReference(p.build, "material/Trunk"));
    expectNear((*parts)[0].transform.position, vec3(1, 0, 0));
    // Turned by its parent: +z becomes +x.
    expectNear((*parts)[1].transform.position, vec3(3, 0, 0));
    // Crown has no rotation of its own, so this turn can only come from Trunk.
    expectNear((*parts)[1].transform.rotation * vec3(0, 0, 1), vec3(1, 0, 0));
    EXPECT_EQ((*parts)[1].transform.scale, vec3(1, 1, 1));
    // The repeated name takes "~2"; its own material is a project path.
    EXPECT_EQ((*parts)[2].mesh, AssetReference(p.build, "mesh/Crown~2"));
    EXPECT_EQ((*parts)[2].material, AssetReference(p.material, "material"));
    // The read is a dependency of the import.
    std::vector<std::string> read;
    // The logged path is the table's form, without the "Assets/" that the rule wrote, and it must
    // appear exactly once.
    for (const LibraryIndex::Dependency& d : p.context.dependencyLog->all()) read.push_back(d.path);
    EXPECT_THAT(read, ElementsAre("Props/Tree.meshbuild"));
}

TEST(TerrainPropsTests, SelfParentsAreRootsAndParentCyclesStop) {
    // No part is rotated, so positions simply add up along the walk. With one axis per part, the
    // result counts how often each part was visited.
    std::vector<MeshBuildPart> parts(3);
    parts[0].name = "A";
    parts[0].parent = "A";
    parts[0].position = vec3(1, 0, 0);
    parts[1].name = "B";
    parts[1].parent = "C";
    parts[1].position = vec3(0, 1, 0);
    parts[2].name = "C";
    parts[2].parent = "B";
    parts[2].position = vec3(0, 0, 1);
    const TerrainImporter::PropNames names{{"A", 0}, {"B", 1}, {"C", 2}};
    // Were the self-parent followed, A's offset would be added more than once and x would exceed
    // 1.
    EXPECT_EQ(TerrainImporter::local(0, 0, parts, names), Transform(vec3(1, 0, 0)));
    // B, C, B, C: as many steps as there are parts, then the walk ends.
    EXPECT_EQ(TerrainImporter::local(1, 0, parts, names).position, vec3(0, 2, 2));
    // The second argument is the depth already walked. Starting at 2 leaves room for B at depth 2
    // and C at depth 3, so each counts once.
    EXPECT_EQ(TerrainImporter::local(1, 2, parts, names).position, vec3(0, 1, 1));
    // An index past the end of the parts gives the identity instead of reading out of range.
    EXPECT_EQ(TerrainImporter::local(7, 0, parts, names), Transform());
}

// Every reference a prop makes must be an object the mesh-build importer
// gives the same file, through sculpts, looks, mirrors and repeated names.
TEST(TerrainPropsTests, EveryPropReferenceNamesAnObjectOfTheImportedBuild) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    // Adds the mesh-build importers to the built-in ones before the database is given the
    // registry.
    quarn_engineMeshBuild_registerImporters(registry);
    AssetDatabase db{project, registry};
    test::writeText(project.root / "Assets/Props/Stool.meshbuild", R"({"parts": [
      {"name": "Stool", "shape": "sculpt", "look": "wood"},
      {"name": "Seat", "shape": "sphere", "parent": "Stool", "size": [0.6, 0.2, 0.6], "look": "fabric"},
      {"name": "Leg", "shape": "cylinder", "parent": "Stool", "position": [0, -0.3, 0], "size": [0.1, 0.6, 0.1]},
      {"name": "Leg", "shape": "cylinder", "position": [0.3, 0.3, 0], "look": "brushedMetal", "mirror": "x"},
      {"name": "Plate", "shape": "box", "size": [0.2, 0.02, 0.2], "look": "brass", "wear": 0.5},
      {"name": "Pivot", "shape": "group"},
      {"name": "", "shape": "box"}
    ]})");
    test::writeText(project.root / "Assets/Worlds/Isle.terrain", "{}");
    // Has to come after both files are written, because the id and object list read below come
    // from this pass.
    db.refresh();
    const AssetID stool = db.idForPath("Props/Stool.meshbuild").value();
    std::set<std::string> objects;
    for (const AssetObjectInfo& o : db.record(stool)->objects) objects.insert(o.id);

    // Built by hand with a made-up terrain id but with the database's real path table, so the
    // prop's references carry the id that the importer's objects belong to.
    ImportContext context(AssetID{9, 9}, project.root / "Assets/Worlds/Isle.terrain", "Worlds/Isle.terrain",
                          tmp.path() / "Artifacts", std::nullopt, AssetPathTable(db.assetsByPath()));
    TerrainScatter scatter;
    scatter.asset = "Props/Stool.meshbuild";
    const auto parts = TerrainImporter::prop(scatter, context);
    ASSERT_TRUE(parts);
    // Keeps the loop below from passing on an empty or nearly empty list.
    EXPECT_GE(parts->size(), 4u);
    for (const TerrainImporter::PropPart& part : *parts) {
        EXPECT_EQ(part.mesh.asset, stool);
        EXPECT_TRUE(objects.contains(part.mesh.subAsset.value())) << *part.mesh.subAsset;
        // Must stop the test here, as the next line dereferences the material.
        ASSERT_TRUE(part.material);
        EXPECT_TRUE(objects.contains(part.material->subAsset.value())) << *part.material->subAsset;
    }
}

} // namespace
} // namespace quarn
