// Builds split by look: fixtures gathered as the importer gathers them, then
// split through the shared sculpt cache.
#include "EngineMeshBuild/Bakes/MeshBuildSculptPieces.h"

#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

// Splitting needs a gathered build, and gathering needs the sources from expansion, so the steps
// have to run in this order.
MeshBuildSculpting gatheredBuild(const MeshBuild& build) {
    const MeshBuildExpansion e = meshbuild::expansion(build);
    return meshbuild::gatheringSculpts(e.build, e.sources);
}

MeshBuildSculptPieces splitFixture(const std::string& name, bool blending = true) {
    return meshbuild::splittingLooks(gatheredBuild(meshbuildtest::meshBuildFixture(name)), blending);
}

// Gives the first part of that name or -1. Tests that index with the result check it first, since
// -1 cast to size_t would lie far outside the list.
int64_t partIndex(const MeshBuildSculptPieces& pieces, const std::string& name) {
    for (std::size_t i = 0; i < pieces.build.parts.size(); ++i)
        if (pieces.build.parts[i].name == name) return int64_t(i);
    return -1;
}

std::vector<std::string> partNames(const MeshBuildSculptPieces& pieces) {
    std::vector<std::string> names;
    for (const MeshBuildPart& part : pieces.build.parts) names.push_back(part.name);
    return names;
}

// The parent is fixed, so a build that uses this needs a sculpt named "Sculpt" or the child stays
// outside of it.
MeshBuildPart sculptChildPart(std::string name, vec3 position, float diameter) {
    return MeshBuildPart{.name = std::move(name), .shape = MeshBuildShape::sphere, .parent = "Sculpt",
                         .position = position, .size = {diameter, diameter, diameter}};
}

TEST(SculptPiecesTests, ASculptOfOneLookKeepsOneMeshAndTakesAChildsLook) {
    const MeshBuildSculpting plain = gatheredBuild(meshbuildtest::meshBuildFixture("sculpt-rock.meshbuild"));
    const MeshBuildSculptPieces rock = meshbuild::splittingLooks(plain, true);
    // One look needs no split: the build is unchanged, and the mesh sits under the sculpt's own
    // index 0.
    EXPECT_EQ(rock.build, plain.build);
    ASSERT_EQ(rock.meshes.size(), 1u);
    ASSERT_TRUE(rock.meshes.contains(0));
    // Paint serves to mix neighbouring looks, and here there is only one.
    EXPECT_FALSE(rock.meshes.at(0).paint);
    EXPECT_TRUE(rock.blends.empty());
    EXPECT_TRUE(rock.pieceOf.empty());
    EXPECT_TRUE(rock.sculptWarnings.contains(0));

    MeshBuild red;
    red.parts.push_back({.name = "Sculpt", .shape = MeshBuildShape::sculpt, .resolution = 16});
    red.parts.push_back(sculptChildPart("Ball", {0, 0, 0}, 1));
    // The sculpt itself sets no colour, so its one group takes the look from the child. Still one
    // group, so the colour moves onto the sculpt and no piece is added.
    red.parts.back().color = {1, 0, 0};
    red.parts.back().smooth = 0.1f;
    const MeshBuildSculptPieces split = meshbuild::splittingLooks(gatheredBuild(red), true);
    ASSERT_EQ(split.build.parts.size(), 2u);
    EXPECT_EQ(split.build.parts[0].color, vec3(1, 0, 0));
    EXPECT_EQ(split.build.parts[0].name, "Sculpt");
    EXPECT_EQ(split.build.parts[0].shape, MeshBuildShape::sculpt);
    // The child's own fields other than its look stay its own.
    EXPECT_FALSE(split.build.parts[0].smooth);
    EXPECT_TRUE(split.geometry(0).has_value());
    // The ball is part of the sculpt's mesh. Answering geometry for it as well would draw it
    // twice.
    EXPECT_FALSE(split.geometry(1).has_value());
}

TEST(SculptPiecesTests, TwoLooksSplitIntoPiecesUnderTheSculpt) {
    const MeshBuildSculptPieces pot = splitFixture("looks-teapot.meshbuild");
    const int64_t body = partIndex(pot, "Pot/Body"), knob = partIndex(pot, "Pot/Knob");
    // Pieces are appended behind the four fixture parts, so indices into the gathered build stay
    // valid. A piece is named after the sculpt and the first child of its group.
    ASSERT_EQ(body, 4);
    ASSERT_EQ(knob, 5);
    EXPECT_EQ(pot.build.parts.size(), 6u);
    for (int64_t piece : {body, knob}) {
        const MeshBuildPart& part = pot.build.parts[std::size_t(piece)];
        EXPECT_EQ(part.parent, "Pot");
        // A group has no shape of its own to draw. The mesh of a piece is found by its index, not
        // built from the part.
        EXPECT_EQ(part.shape, MeshBuildShape::group);
        EXPECT_EQ(pot.pieceOf.at(piece), 0);
        EXPECT_TRUE(part.sculptChildren.empty());
        EXPECT_FALSE(part.resolution);
    }
    EXPECT_EQ(pot.build.parts[std::size_t(body)].color, vec3(0.2f, 0.3f, 0.7f));
    EXPECT_EQ(pot.build.parts[std::size_t(knob)].color, vec3(0.95f, 0.9f, 0.75f));
    EXPECT_EQ(pot.owners.at("Pot/Knob"), std::vector<std::string>{"Knob"});
    // Spout has the same look as Body and shares its piece. The owners keep the child names that
    // the piece's name leaves out.
    EXPECT_EQ(pot.owners.at("Pot/Body"), (std::vector<std::string>{"Body", "Spout"}));
    EXPECT_TRUE(pot.build.parts[0].sculptChildren.empty());

    std::vector<std::string> warnings;
    // Once split, the sculpt answers no mesh, since its pieces draw the whole surface between
    // them.
    EXPECT_FALSE(pot.geometry(0, warnings).has_value());
    EXPECT_FALSE(pot.geometry(partIndex(pot, "Knob")).has_value());
    const std::optional<MeshGeometry> knobMesh = pot.geometry(knob);
    ASSERT_TRUE(knobMesh);
    EXPECT_FALSE(knobMesh->indices.empty());
    EXPECT_TRUE(knobMesh->paint);

    // Colour alone keeps one texture class: the pieces mix, no layer is laid.
    const MeshBuildSculptBlendGroups& groups = pot.blends.at(0);
    // Both groups have texture class 0 although their colours differ, because colour is not part
    // of the texture key.
    EXPECT_EQ(groups.classes, (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(groups.blends, (std::vector<bool>{true, true}));
    EXPECT_EQ(groups.pieces, (std::vector<std::optional<int64_t>>{body, knob}));
    EXPECT_TRUE(pot.layers.empty());

    // An ordinary part answers its own geometry.
    MeshBuild withBox = meshbuildtest::meshBuildFixture("looks-teapot.meshbuild");
    // These two boxes take the name the knob's piece would get and the first numbered one after
    // it, so the piece ends up as "Pot/Knob 3".
    withBox.parts.push_back({.name = "Pot/Knob", .shape = MeshBuildShape::box});
    withBox.parts.push_back({.name = "Pot/Knob 2", .shape = MeshBuildShape::box});
    const MeshBuildSculptPieces clashing = meshbuild::splittingLooks(gatheredBuild(withBox), true);
    EXPECT_EQ(partNames(clashing), (std::vector<std::string>{"Pot", "Body", "Spout", "Knob", "Pot/Knob", "Pot/Knob 2",
                                                             "Pot/Body", "Pot/Knob 3"}));
    // Index 4 is now the box, not a piece. Geometry goes by index, so the likeness of the names
    // does not matter.
    EXPECT_EQ(clashing.geometry(4), meshbuild::geometry(withBox.parts[4]));
}

TEST(SculptPiecesTests, BlendingOffDropsPaintLayersAndBlends) {
    for (const char* name : {"looks-teapot.meshbuild", "mossy-rock.meshbuild"}) {
        const MeshBuildSculptPieces split = splitFixture(name, false);
        EXPECT_TRUE(split.blends.empty()) << name;
        EXPECT_TRUE(split.layers.empty()) << name;
        // Turning blending off does not undo the split: each look still has its piece, just with a
        // hard edge.
        EXPECT_GE(split.meshes.size(), 2u) << name;
        for (const auto& [index, mesh] : split.meshes) EXPECT_FALSE(mesh.paint) << name << " " << index;
    }
}

TEST(SculptPiecesTests, LooksOfDifferentTexturesMeetThroughLayersUnlessOneCannotBlend) {
    const MeshBuildSculptPieces rock = splitFixture("mossy-rock.meshbuild");
    const int64_t lump = partIndex(rock, "Rock/Lump"), moss = partIndex(rock, "Rock/Moss");
    const int64_t lumpBlend = partIndex(rock, "Rock/Lump blend"), mossBlend = partIndex(rock, "Rock/Moss blend");
    // Both indices are used to reach into the parts below, so a layer that was not found has to
    // stop the test here.
    ASSERT_GE(lumpBlend, 0);
    ASSERT_GE(mossBlend, 0);
    EXPECT_EQ(rock.layers, (std::set<int64_t>{lumpBlend, mossBlend}));
    const MeshBuildSculptBlendGroups& groups = rock.blends.at(0);
    // Unlike the teapot, the two looks differ in texture, so they get classes 0 and 1 and need
    // layers to meet.
    EXPECT_EQ(groups.classes, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(groups.layers, (std::vector<std::optional<int64_t>>{lumpBlend, mossBlend}));
    EXPECT_EQ(rock.build.parts[std::size_t(mossBlend)].look, "grass");
    EXPECT_EQ(rock.pieceOf.at(mossBlend), 0);
    // The moss layer carries the look of the moss piece and lies on the surface of the lump piece.
    EXPECT_EQ(rock.layerSurfaces().at(mossBlend), (MeshBuildSculptPieces::Layer{moss, {lump}}));
    // A layer lies on the other piece's triangles: fewer than that piece has.
    EXPECT_LT(rock.meshes.at(mossBlend).indices.size(), rock.meshes.at(lump).indices.size());

    const struct {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which lets the table hold
        // them.
        void (*change)(MeshBuildPart&);
    } blockers[] = {
        {"material", [](MeshBuildPart& p) { p.material = "Materials/Moss.material"; }},
        {"opacity", [](MeshBuildPart& p) { p.opacity = 0.9f; }},
        {"glass", [](MeshBuildPart& p) { p.look = "glass"; }},
        {"nan opacity", [](MeshBuildPart& p) { p.opacity = std::numeric_limits<float>::quiet_NaN(); }},
    };
    for (const auto& blocker : blockers) {
        MeshBuild build = meshbuildtest::meshBuildFixture("mossy-rock.meshbuild");
        // Part 2 is the moss. Making it unable to blend removes both layers, the lump's too,
        // although the lump itself is still marked as able to blend.
        blocker.change(build.parts[2]);
        const MeshBuildSculptPieces split = meshbuild::splittingLooks(gatheredBuild(build), true);
        EXPECT_TRUE(split.layers.empty()) << blocker.what;
        EXPECT_EQ(split.blends.at(0).blends, (std::vector<bool>{true, false})) << blocker.what;
    }
}

TEST(SculptPiecesTests, GroupsPastTheEighthGetPiecesButNoLayers) {
    // Nine looks for nine beads, one more than the number of groups that can have layers.
    const char* looks[] = {"wood", "stone", "brick", "ceramic", "plastic", "rubber", "fabric", "leather", "concrete"};
    MeshBuild build;
    build.parts.push_back({.name = "Sculpt", .shape = MeshBuildShape::sculpt, .resolution = 48});
    for (int i = 0; i < 9; ++i) {
        // The beads are 0.4 wide and 0.3 apart, so each overlaps the next by 0.1 and the looks
        // touch along the row.
        build.parts.push_back(sculptChildPart("Bead" + std::to_string(i), {0.3f * float(i), 0, 0}, 0.4f));
        build.parts.back().look = looks[i];
        build.parts.back().smooth = 0.1f;
    }
    const MeshBuildSculptPieces split = meshbuild::splittingLooks(gatheredBuild(build), true);
    const MeshBuildSculptBlendGroups& groups = split.blends.at(0);
    ASSERT_EQ(groups.pieces.size(), 9u);
    for (int g = 0; g < 9; ++g) EXPECT_TRUE(groups.pieces[std::size_t(g)]) << g;
    // Group indices start at 0, so 7 is the eighth group and the last with a layer. The ninth
    // keeps its piece and only goes without the layer.
    EXPECT_TRUE(groups.layers[7]);
    EXPECT_FALSE(groups.layers[8]);
    EXPECT_EQ(split.layers.size(), 8u);
}

TEST(SculptPiecesTests, TextureKeysSeparateTextsAndFollowTheLookFields) {
    const MeshBuildPart plain;
    // Starts from a default part each time, so a key differs from base only through the fields the
    // change sets.
    const auto with = [](auto change) {
        MeshBuildPart part;
        change(part);
        return meshbuild::lookTextureKey(part);
    };
    const std::string base = meshbuild::lookTextureKey(plain);
    // Colour and roughness stay out of the key, which lets looks that differ only in them share a
    // texture class.
    EXPECT_EQ(with([](MeshBuildPart& p) { p.color = {1, 0, 0}; p.roughness = 0.9f; }), base);
    // The first text imitates a separator followed by a length. It must not read like a texture
    // "a" with a material "b".
    EXPECT_NE(with([](MeshBuildPart& p) { p.texture = "a|1:b"; }),
              with([](MeshBuildPart& p) { p.texture = "a"; p.material = "b"; }));
    EXPECT_NE(with([](MeshBuildPart& p) { p.look = "wood"; }), base);
    // Blanks around a look are trimmed, so they don't split one texture into two classes.
    EXPECT_EQ(with([](MeshBuildPart& p) { p.look = " wood\t"; }), with([](MeshBuildPart& p) { p.look = "wood"; }));
    EXPECT_NE(with([](MeshBuildPart& p) { p.look = "wood"; p.wear = 1; }),
              with([](MeshBuildPart& p) { p.look = "wood"; }));
    EXPECT_NE(with([](MeshBuildPart& p) { p.look = "wood"; p.grain = MeshBuildAxis::z; }),
              with([](MeshBuildPart& p) { p.look = "wood"; }));
    // Without a look, the wear does not change the textures.
    EXPECT_EQ(with([](MeshBuildPart& p) { p.wear = 1; }), base);
}

TEST(SculptPiecesTests, TheLookPartFixesTheGrainInTheSculptsSpace) {
    MeshBuildPart sculpt{.name = "Sculpt", .shape = MeshBuildShape::sculpt};
    // The size is longest along y, and the grain follows the longest side when it is not set.
    MeshBuildPart plank{.name = "Plank", .shape = MeshBuildShape::box, .size = {0.1f, 2, 0.2f}};
    plank.look = "wood";
    // The plank's long y axis turned a quarter about z lies along x.
    sculpt.sculptChildren.push_back({.part = plank, .rotation = Quat::fromEulerDegrees({0, 0, 90})});
    MeshBuildPart plain{.name = "Plain", .shape = MeshBuildShape::box, .size = {0.1f, 0.1f, 2}};
    sculpt.sculptChildren.push_back({.part = plain});
    const meshbuild::MeshBuildSculptLookGroups groups = meshbuild::sculptLookGroups(sculpt);
    // The plank forms group 0 with its own look. The plain box sets none and falls into group 1,
    // which has the sculpt's look.
    ASSERT_EQ(groups.members.size(), 2u);

    const MeshBuildPart looked = meshbuild::sculptLookPart(sculpt, groups, 0);
    EXPECT_EQ(looked.look, "wood");
    // The grain has to be turned along with the child: the piece is drawn in the sculpt's space,
    // where the plank's y axis no longer points up.
    EXPECT_EQ(looked.grain, MeshBuildAxis::x);
    EXPECT_EQ(looked.name, "Sculpt");
    // The sculpt's own look, its grain from the group's first member.
    EXPECT_EQ(meshbuild::sculptLookPart(sculpt, groups, 1).grain, MeshBuildAxis::z);
    sculpt.grain = MeshBuildAxis::y;
    // A grain set on the sculpt wins over the one found from the box, whose longest side is still
    // z.
    EXPECT_EQ(meshbuild::sculptLookPart(sculpt, groups, 1).grain, MeshBuildAxis::y);
}

} // namespace
} // namespace quarn
