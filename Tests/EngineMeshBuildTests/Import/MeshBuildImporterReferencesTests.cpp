// Part texts turned into references over a project folder with real files,
// and parent links turned into a part tree.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "Support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarn {
namespace {

using ::testing::ElementsAre;

// A project with files on disk and a path table for three of them. The importing file is
// Props/Crate.meshbuild, so texts relative to a file start from Props. The crate itself is not in
// the table.
struct ReferenceProject {
    test::TemporaryFolder folder;
    AssetID material{1, 2}, texture{3, 4}, shared{5, 6};
    ImportContext context;

    ReferenceProject() {
        const std::filesystem::path assets = folder.path() / "Assets";
        test::writeText(assets / "Materials/Oak.material", "{}");
        test::writeText(assets / "Props/Bark.png", "png");
        test::writeText(assets / "Shared/Moss.png", "png");
        test::writeText(assets / "Props/Crate.meshbuild", "{}");
        context = ImportContext(AssetID{9, 9}, assets / "Props/Crate.meshbuild", "Props/Crate.meshbuild",
                                folder.path() / "Artifacts", std::nullopt,
                                AssetPathTable({{"Materials/Oak.material", material},
                                                {"Props/Bark.png", texture},
                                                {"Shared/Moss.png", shared}}));
    }
    // The part is called 'P' in the warnings. They pile up in the shared context over several
    // calls, so checks by index depend on the order of the calls.
    std::optional<AssetReference> resolve(std::string_view text, std::string_view kind = "material") {
        return MeshBuildImporter{}.resolve(text, kind, "P", context);
    }
};

TEST(MeshBuildImporterReferencesTests, TextsResolveThroughReferencesPathsAndTheFilesFolder) {
    ReferenceProject project;
    const std::string digits = AssetID{7, 8}.description();
    // A text without '#' takes the kind as its sub-asset, while "#mesh/Lid" keeps its own and the
    // kind is ignored. Spaces and tabs at the ends are dropped, and so is a leading "Assets/". A
    // blank text, here with a no-break space and an em space, means that nothing was named: no
    // reference and no warning.
    const struct {
        std::string text;
        std::string kind;
        std::optional<AssetReference> expected;
    } cases[] = {
        {" \t\u00a0\u2003", "material", std::nullopt},
        {"asset:" + digits, "material", AssetReference(AssetID{7, 8}, "material")},
        {"asset:" + digits, "texture", AssetReference(AssetID{7, 8}, "texture")},
        {" asset:" + digits + "#mesh/Lid ", "material", AssetReference(AssetID{7, 8}, "mesh/Lid")},
        {"Assets/Materials/Oak.material", "material", AssetReference(project.material, "material")},
        {"Materials/Oak.material\t", "material", AssetReference(project.material, "material")},
        {"Bark.png", "texture", AssetReference(project.texture, "texture")},
        {"./Bark.png", "texture", AssetReference(project.texture, "texture")},
        {"../Shared/Moss.png", "texture", AssetReference(project.shared, "texture")},
    };
    for (const auto& c : cases) EXPECT_EQ(project.resolve(c.text, c.kind), c.expected) << c.text;
    EXPECT_TRUE(project.context.warnings.empty());
}

TEST(MeshBuildImporterReferencesTests, TextsThatNameNothingWarnAndReadNothingOutsideThePathTable) {
    ReferenceProject project;
    const std::string garbage = "asset:not-an-id";
    // Without the NUL this text resolves, as the test above shows, so the extra character must not
    // be cut off silently. It is appended because a string literal would end at it.
    std::string nul = "Bark.png";
    nul.push_back('\0');
    const std::string longText(10000, 'x');
    for (const std::string& text : {std::string("Textures/Missing.png"), garbage, nul, longText,
                                    std::string("../../../etc/passwd"), std::string("Assets/Props/../../x")})
        EXPECT_EQ(project.resolve(text, "texture"), std::nullopt) << text.size();
    // The kind decides both the sub-asset looked for and the wording of the warning, here
    // "material/fur".
    EXPECT_EQ(project.resolve("Fur/None", GroomRenderer::furSubAsset), std::nullopt);
    // One warning for each of the seven failed texts, in the order of the calls. The count is
    // asserted first because the lines below index into the list. The text is quoted as written,
    // with its ".." steps still in it.
    ASSERT_EQ(project.context.warnings.size(), 7u);
    EXPECT_EQ(project.context.warnings[0], "part 'P': no texture asset 'Textures/Missing.png'");
    EXPECT_EQ(project.context.warnings[1], "part 'P': no texture asset 'asset:not-an-id'");
    EXPECT_EQ(project.context.warnings[5], "part 'P': no texture asset 'Assets/Props/../../x'");
    EXPECT_EQ(project.context.warnings[6], "part 'P': no material/fur asset 'Fur/None'");
}

// Finds each part's parent by a walk of its own, and keeps the warnings of those walks in context
// for comparison.
struct TreeOfParts {
    std::vector<MeshBuildPart> parts;
    MeshBuildImporter::FirstIndex firstIndex;
    ImportContext context;
    std::vector<std::optional<int64_t>> parents;

    explicit TreeOfParts(std::vector<std::pair<std::string, std::string>> named) {
        for (auto& [name, parent] : named) {
            // emplace leaves an existing entry alone, so a repeated name keeps pointing at its
            // first part.
            firstIndex.emplace(name, int64_t(parts.size()));
            parts.push_back({.name = name, .parent = parent});
        }
        // A second loop, because a parent may be listed after its child and the names must all be
        // known before the first walk.
        for (std::size_t i = 0; i < parts.size(); ++i)
            parents.push_back(MeshBuildImporter::parentIndex(int64_t(i), parts, firstIndex, context));
    }
};

TEST(MeshBuildImporterReferencesTests, ParentsFollowTheFirstNameAndLoopsBecomeRoots) {
    // C is not in the loop of A and B but leads into it, so it becomes a root too. Self names
    // itself, which counts as a missing parent and not as a loop, so Kid can still hang on it at
    // index 3. Hand goes to the first Arm, index 6, and not to the second at 7. An empty parent
    // gives a root without a warning.
    const TreeOfParts loops({{"A", "B"}, {"B", "A"}, {"C", "A"}, {"Self", "Self"}, {"Kid", "Self"},
                             {"Lost", "Nobody"}, {"Arm", ""}, {"Arm", "Self"}, {"Hand", "Arm"}});
    EXPECT_EQ(loops.parents, (std::vector<std::optional<int64_t>>{std::nullopt, std::nullopt, std::nullopt,
                                                                  std::nullopt, 3, std::nullopt, std::nullopt, 3, 6}));
    EXPECT_THAT(loops.context.warnings,
                ElementsAre("part 'A' is its own ancestor; attached to the root",
                            "part 'B' is its own ancestor; attached to the root",
                            "part 'C' is its own ancestor; attached to the root",
                            "part 'Self' has a missing parent 'Self'", "part 'Lost' has a missing parent 'Nobody'"));
}

TEST(MeshBuildImporterReferencesTests, AllParentsInOnePassEqualEachPartsOwnWalk) {
    using Named = std::vector<std::pair<std::string, std::string>>;
    // Loops, a chain into a loop from either side, self-named parts and
    // repeated names, and parts listed before and after their parents.
    const std::vector<Named> trees{
        {{"A", "B"}, {"B", "A"}, {"C", "A"}, {"Self", "Self"}, {"Kid", "Self"},
         {"Lost", "Nobody"}, {"Arm", ""}, {"Arm", "Self"}, {"Hand", "Arm"}},
        {{"D", "C"}, {"C", "B"}, {"B", "A"}, {"A", "B"}, {"E", "D"}},
        {{"Leaf", "Twig"}, {"Twig", "Branch"}, {"Branch", "Trunk"}, {"Trunk", ""}, {"Bud", "Leaf"}},
        {{"X", "Y"}, {"Y", "Z"}, {"Z", "X"}, {"W", "W"}, {"V", "W"}, {"U", "V"}, {"T", "U"}},
        {{"Root", ""}, {"Root", "Root"}, {"R2", "Root"}, {"Q", "R2"}, {"Q", "Q"}},
    };
    // The two ways must agree on the warnings and their order as well as on the parents, hence a
    // fresh context for the single pass. In the fourth tree X, Y and Z all become roots, while V,
    // U and T stay a chain below W, which only names itself.
    for (const Named& named : trees) {
        const TreeOfParts walked(named);
        ImportContext context;
        EXPECT_EQ(MeshBuildImporter::parentIndices(walked.parts, walked.firstIndex, context), walked.parents)
            << named.front().first;
        EXPECT_EQ(context.warnings, walked.context.warnings) << named.front().first;
    }
}

TEST(MeshBuildImporterReferencesTests, TheTreeHangsEveryPartOnceEvenWhenTheChildListsRepeat) {
    std::vector<PrefabNode> nodes(4);
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].name = "N" + std::to_string(i);
    // Node 2 already holds a copy of N3 before the tree is built. The result must still show N3
    // once.
    nodes[2].children.push_back(nodes[3]);
    // Of the list of node 2 only 3 is left: 0 is the root above it, 1 already hangs on the root,
    // and 9 is past the four nodes. Following 0 again would never end.
    const std::map<int64_t, std::vector<int64_t>> children{{0, {1, 2}}, {2, {3, 0, 1, 9}}};
    const PrefabNode root = MeshBuildImporter::tree(0, nodes, children);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "N1");
    ASSERT_EQ(root.children[1].children.size(), 1u);
    EXPECT_EQ(root.children[1].children[0].name, "N3");

    // A deep chain is built without deep calls.
    const std::size_t depth = 20000;
    std::vector<PrefabNode> chain(depth);
    std::map<int64_t, std::vector<int64_t>> links;
    // Node i gets i + 1 as its only child, and the last node gets none, so the chain holds exactly
    // depth nodes.
    for (std::size_t i = 0; i + 1 < depth; ++i) links[int64_t(i)] = {int64_t(i + 1)};
    PrefabNode top = MeshBuildImporter::tree(0, chain, links);
    std::size_t seen = 1;
    // Taken apart level by level so the test's own teardown stays shallow.
    while (!top.children.empty()) {
        // The child is moved out to a local first. It lives inside top.children, which the
        // assignment to top replaces, so assigning it directly would read from storage being given
        // up.
        PrefabNode next = std::move(top.children.front());
        top = std::move(next);
        ++seen;
    }
    EXPECT_EQ(seen, depth);
}

} // namespace
} // namespace quarn
