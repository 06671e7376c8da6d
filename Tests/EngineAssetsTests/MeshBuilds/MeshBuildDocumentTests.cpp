/*
 * Checks a mesh build as a document: how it is read and written, how edits keep its parts and
 * animations consistent, and how the asset database stores it. Small helpers build parts, tracks
 * and motions that refer to each other by name, since names are the sole link between them. The
 * edit tests rename or remove parts and then compare the name and parent pairs and the remaining
 * tracks. The last test writes builds through the database and reads them back by asset id.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineAssetsTests/KindImporter.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace mesh_build_document_tests {

const std::filesystem::path fixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "MeshBuilds";

MeshBuild readBuild(std::string_view text) { return AssetJSON::decodeFile<MeshBuild>(text); }

// An empty parent name means the part is at the top level.
MeshBuildPart part(const char* name, const char* parent = "") {
    MeshBuildPart p;
    p.name = name;
    p.parent = parent;
    return p;
}

// Reduces a build to its names and parents in part order, so an edit test also notices parts that
// changed places.
std::vector<std::pair<std::string, std::string>> tree(const MeshBuild& build) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const MeshBuildPart& p : build.parts) out.emplace_back(p.name, p.parent);
    return out;
}

MeshBuildTrack trackOf(const char* name) {
    return MeshBuildTrack{.part = name, .property = MeshBuildProperty::position, .keys = {{1, {0, 1, 0}}}};
}

MeshBuildMotion motionOf(const char* name) { return MeshBuildMotion{.part = name}; }

} // namespace mesh_build_document_tests

using namespace mesh_build_document_tests;

TEST(MeshBuildDocument, SettingsReadLenientlyAndAreWrittenOnlyWhenSet) {
    MeshBuild empty = readBuild("{}");
    EXPECT_EQ(empty, MeshBuild());
    // Lists are written even when empty, but settings that are not set are left out.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(empty)), R"({"animations":[],"parts":[]})");

    struct Case {
        const char* text;
        MeshBuild build;
    };
    // A setting of the wrong type counts as not set instead of failing the read: lod must be a
    // boolean, so 1 is dropped. One bad distance drops the whole list, not just that entry. A null
    // list of parts reads as empty, whereas the next test expects an object in its place to fail.
    const Case cases[] = {
        {R"({"wind": "strong", "lod": 1, "ao": "yes"})", MeshBuild()},
        {R"({"lodDistances": [10, "far"]})", MeshBuild()},
        {R"({"lodDistances": 10})", MeshBuild()},
        {R"({"parts": null, "animations": null})", MeshBuild()},
        {R"({"ao": false})", MeshBuild{.ao = false}},
        {R"({"lod": true, "lodDistances": [10, 20.5], "wind": 0.5, "extra": 1})",
         MeshBuild{.lod = true, .lodDistances = std::vector<float>{10, 20.5f}, .wind = 0.5f}},
    };
    for (const Case& c : cases) {
        MeshBuild build = readBuild(c.text);
        EXPECT_EQ(build, c.build) << c.text;
        EXPECT_EQ(readBuild(build.fileData()), build) << c.text;
    }
    MeshBuild kept = readBuild(R"({"ao": false})");
    // Set to false and not set are two different states, and both the comparison and the written
    // file must keep them apart.
    EXPECT_NE(kept, MeshBuild());
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(kept)), R"({"animations":[],"ao":false,"parts":[]})");
}

TEST(MeshBuildDocument, AStrictFaultAnywhereFailsTheWholeDocument) {
    struct Case {
        const char* text;
        const char* path;
    };
    // The path names each step down to the fault, with list positions counted from 0: a bad shape
    // in the second part is "parts.1.shape".
    const Case cases[] = {
        {R"({"parts": [{}, {"shape": "blob"}]})", "parts.1.shape"},
        {R"({"parts": [{"segments": "many"}]})", "parts.0.segments"},
        {R"({"parts": {}})", "parts"},
        {R"({"parts": [5]})", "parts.0"},
        {R"({"animations": [{"tracks": [{"keys": [{"time": "soon"}]}]}]})", "animations.0.tracks.0.keys.0.time"},
        {R"({"animations": [{"motions": [{"kind": "wobble"}]}]})", "animations.0.motions.0.kind"},
    };
    for (const Case& c : cases) {
        try {
            readBuild(c.text);
            // A read that succeeds would otherwise skip the catch block and let the case pass.
            ADD_FAILURE() << c.text << " read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(codingPathText(e.codingPath), c.path) << c.text;
        }
    }
    EXPECT_THROW(readBuild("[]"), DecodingError);
    // Text that breaks off is not even JSON, and the test leaves open which exception reports it.
    EXPECT_ANY_THROW(readBuild("{\"parts\": ["));
}

TEST(MeshBuildDocument, FileBytesReadBackEqualAndWriteAgainIdentically) {
    MeshBuild build;
    build.parts.push_back(part("Root"));
    MeshBuildPart arm = part("Arm", "Root");
    arm.shape = MeshBuildShape::sweep;
    // Fills several optional fields, because a field that is forgotten in writing or reading would
    // go unnoticed while empty.
    arm.path = std::vector<vec3>{{0, 0, 0}, {0, 1, 0.5f}};
    arm.deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeBend(MeshBuildAxis::z, 15)};
    arm.on = std::vector<std::string>{"Root"};
    build.parts.push_back(arm);
    build.animations.push_back(MeshBuildAnimation{.name = "Wave", .tracks = {trackOf("Arm")}, .motions = {motionOf("Root")}});
    build.ao = true;
    build.lodDistances = std::vector<float>{5, 10, 40};
    // JSON has no number for infinity, so it is written as the string "inf" and must come back as
    // a float.
    build.wind = std::numeric_limits<float>::infinity();

    const std::string bytes = build.fileData();
    EXPECT_TRUE(bytes.ends_with("}\n"));
    EXPECT_NE(bytes.find("\"inf\""), std::string::npos);
    MeshBuild back = readBuild(bytes);
    EXPECT_EQ(back, build);
    EXPECT_EQ(back.fileData(), bytes);

    // NaN goes out as "nan" and comes back, unequal to itself.
    build.wind = std::numeric_limits<float>::quiet_NaN();
    MeshBuild nan = readBuild(build.fileData());
    EXPECT_TRUE(nan.wind && std::isnan(*nan.wind));
    EXPECT_NE(nan, nan);
    // NaN makes the builds unequal, so the written bytes are compared in their place.
    EXPECT_EQ(nan.fileData(), build.fileData());
}

TEST(MeshBuildDocument, LargeDocumentsReadWhole) {
    std::string text = "{\"parts\": [";
    // The comma goes before every entry but the first, as JSON allows none at the end.
    for (int i = 0; i < 100000; ++i) text += i ? ",{}" : "{}";
    text += "]}";
    EXPECT_EQ(readBuild(text).parts.size(), 100000u);

    MeshBuildTrack many{.part = "Fan", .property = MeshBuildProperty::rotation};
    // The keys are added latest first, so a million of them have to be sorted by time. Just y
    // changes, with values 0 to 6, which is why a single track comes out.
    for (int i = 1000000; i > 0; --i) many.keys.emplace_back(float(i) / 1000, vec3(0, float(i % 7), 0));
    MeshBuild build;
    build.animations.push_back(MeshBuildAnimation{.tracks = {many}});
    std::vector<AnimationTrack> tracks = build.animatorTracks("Fan");
    ASSERT_EQ(tracks.size(), 1u);
    const auto& keys = tracks[0].curve.keys();
    // One more than was added: the earliest key is at 0.001, so a key at 0 is put in front to hold
    // its value.
    ASSERT_EQ(keys.size(), 1000001u);
    EXPECT_EQ(keys[0].time, 0);
    EXPECT_EQ(keys[1].time, 0.001f);
    EXPECT_EQ(keys.back().time, 1000);
}

TEST(MeshBuildDocument, TheFixtureReadsRoundTripsAndAnimates) {
    const std::string bytes = test::readText(fixtures / "lamp.meshbuild");
    MeshBuild lamp = readBuild(bytes);
    // Compared byte for byte, so the fixture has to stay exactly as the writer formats it. An edit
    // by hand that changes spacing or key order fails here.
    EXPECT_EQ(lamp.fileData(), bytes);
    EXPECT_EQ(tree(lamp), (std::vector<std::pair<std::string, std::string>>{
                              {"Base", ""}, {"Post", "Base"}, {"Shade", "Post"}, {"Bulb", "Shade"}}));
    EXPECT_EQ(lamp.parts[1].shape, MeshBuildShape::lathe);
    ASSERT_TRUE(lamp.parts[1].profile);
    EXPECT_EQ(lamp.parts[1].profile->size(), 4u);
    std::vector<AnimationTrack> shade = lamp.animatorTracks("Shade");
    ASSERT_EQ(shade.size(), 1u);
    EXPECT_EQ(shade[0].target, "Transform.rotation.y");
    // The last key gives the motion away: 360 degrees at 8 seconds is one turn.
    EXPECT_EQ(shade[0].curve.keys().back().time, 8);
    EXPECT_EQ(shade[0].curve.keys().back().value, 360);
    EXPECT_TRUE(lamp.animatorTracks("Base").empty());
}

TEST(MeshBuildEdits, RenamingMovesEveryReferenceButFoliageTargets) {
    MeshBuild build;
    // Two parts are called "Arm", and both must be renamed, as a name need not be unique. The last
    // part lists "Arm" in its on field, which is expected to stay as it is.
    build.parts = {part("Arm"), part("Hand", "Arm"), part("Arm", "Body"), part("Leaves")};
    build.parts[3].on = std::vector<std::string>{"Arm"};
    build.animations = {MeshBuildAnimation{.tracks = {trackOf("Arm"), trackOf("Hand")}, .motions = {motionOf("Arm")}},
                        MeshBuildAnimation{.motions = {motionOf("Arm")}}};
    MeshBuild same = build;
    // Renaming to the same name must change nothing.
    same.renamePart("Arm", "Arm");
    EXPECT_EQ(same, build);

    build.renamePart("Arm", "Limb");
    EXPECT_EQ(tree(build), (std::vector<std::pair<std::string, std::string>>{
                               {"Limb", ""}, {"Hand", "Limb"}, {"Limb", "Body"}, {"Leaves", ""}}));
    EXPECT_EQ(build.parts[3].on, std::vector<std::string>{"Arm"});
    EXPECT_EQ(build.animations[0].tracks[0].part, "Limb");
    EXPECT_EQ(build.animations[0].tracks[1].part, "Hand");
    EXPECT_EQ(build.animations[0].motions[0].part, "Limb");
    EXPECT_EQ(build.animations[1].motions[0].part, "Limb");

    // A name no part bears is still replaced where it is referred to.
    build.renamePart("Body", "Torso");
    EXPECT_EQ(build.parts[2].parent, "Torso");
    // Renamed by a part's own name, which the first replacement frees.
    MeshBuild named;
    // The long name is stored outside the string object, so replacing it releases the old
    // characters. If the rename worked from a mere reference to it, the search text would change
    // after the first part, and "Child" would keep its old parent.
    named.parts = {part("A name longer than any short string"), part("Child", "A name longer than any short string")};
    named.renamePart(named.parts[0].name, "Root");
    EXPECT_EQ(tree(named), (std::vector<std::pair<std::string, std::string>>{{"Root", ""}, {"Child", "Root"}}));
}

TEST(MeshBuildEdits, RemovalMovesOrphansToTheNearestSurvivingAncestor) {
    using Tree = std::vector<std::pair<std::string, std::string>>;
    const MeshBuild chain{.parts = {part("Root"), part("A", "Root"), part("B", "A"), part("C", "B"), part("D", "C")}};
    // "X" and "Y" are each other's parent, and "Other" names a parent that is no part at all.
    const MeshBuild loop{.parts = {part("X", "Y"), part("Y", "X"), part("Child", "X"), part("Other", "Gone")}};
    struct Case {
        // Some cases bind this reference to a temporary build. That works because the array is
        // filled directly with braces, which keeps the temporaries alive as long as the array.
        // Copying the cases into a vector would leave the references dangling.
        const MeshBuild& build;
        std::set<std::string> removed;
        Tree result;
    };
    // Removing "A" and "B" sends "C" up from "B" past "A" to "Root", the first parent not removed;
    // "D" still has "C" and doesn't move. A parent that is missing but not named for removal is
    // left alone, so "Other" keeps "Gone" until "Gone" is in the set.
    const Case cases[] = {
        {chain, {"B"}, {{"Root", ""}, {"A", "Root"}, {"C", "A"}, {"D", "C"}}},
        {chain, {"A", "B"}, {{"Root", ""}, {"C", "Root"}, {"D", "C"}}},
        {chain, {"Root", "A", "B"}, {{"C", ""}, {"D", "C"}}},
        {chain, {"A", "B", "C"}, {{"Root", ""}, {"D", "Root"}}},
        {chain, {}, {{"Root", ""}, {"A", "Root"}, {"B", "A"}, {"C", "B"}, {"D", "C"}}},
        // The recorded parents run in a circle: the walk stops and the child
        // goes to the top level.
        {loop, {"X", "Y"}, {{"Child", ""}, {"Other", "Gone"}}},
        {loop, {"X", "Y", "Gone"}, {{"Child", ""}, {"Other", ""}}},
        // The walk ends on a removed name no part bears.
        {MeshBuild{.parts = {part("A", "Ghost"), part("B", "A")}}, {"A", "Ghost"}, {{"B", ""}}},
        // A later part of a removed name gives the recorded parent.
        {MeshBuild{.parts = {part("Top"), part("Mid", "Top"), part("Mid", "Side"), part("Side"), part("Leaf", "Mid")}},
         {"Mid"},
         {{"Top", ""}, {"Side", ""}, {"Leaf", "Side"}}},
    };
    for (const Case& c : cases) {
        // The edit works in place and several cases share one build, so each gets its own copy.
        MeshBuild build = c.build;
        build.removeParts(c.removed);
        EXPECT_EQ(tree(build), c.result) << ::testing::PrintToString(c.removed);
    }
}

TEST(MeshBuildEdits, RemovalDropsTracksAndMotionsButKeepsTheirAnimations) {
    MeshBuild build{.parts = {part("Door"), part("Fan")},
                    .animations = {MeshBuildAnimation{.name = "Open", .speed = 2, .tracks = {trackOf("Door")}},
                                   MeshBuildAnimation{.tracks = {trackOf("Fan"), trackOf("Ghost")},
                                                      .motions = {motionOf("Door"), motionOf("Fan")}}}};
    // "Ghost" is not a part, yet its track must go too: tracks are dropped by name, whether or not
    // a part has it.
    build.removeParts({"Door", "Ghost"});
    EXPECT_EQ(tree(build), (std::vector<std::pair<std::string, std::string>>{{"Fan", ""}}));
    ASSERT_EQ(build.animations.size(), 2u);
    // The first animation loses its sole track but keeps its name and speed.
    EXPECT_EQ(build.animations[0], (MeshBuildAnimation{.name = "Open", .speed = 2}));
    EXPECT_EQ(build.animations[1].tracks, std::vector<MeshBuildTrack>{trackOf("Fan")});
    EXPECT_EQ(build.animations[1].motions, std::vector<MeshBuildMotion>{motionOf("Fan")});
}

TEST(MeshBuildEdits, StarterDocumentsAreFreshValues) {
    MeshBuild a = MeshBuild::starter();
    MeshBuild b = MeshBuild::starter();
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.parts.size(), 1u);
    MeshBuildPart base;
    base.name = "Base";
    // Half a unit up is part of the starter's contract; the comparison covers the part's other
    // fields by their defaults.
    base.position = vec3(0, 0.5f, 0);
    EXPECT_EQ(a.parts[0], base);
    EXPECT_TRUE(a.animations.empty());
    EXPECT_FALSE(a.ao || a.lod || a.lodDistances || a.wind);
    // Editing one starter must not show in another or in the next one made, as it would if they
    // shared a value.
    a.renamePart("Base", "Plinth");
    EXPECT_EQ(MeshBuild::starter(), b);
    EXPECT_EQ(b.parts[0].name, "Base");
}

TEST(MeshBuildAuthoring, MeshBuildsRoundTripThroughTheirFiles) {
    test::Fixture p;
    p.db->importers.registerImporter(test::KindImporter{"meshbuild"});
    p.db->importers.registerImporter(test::KindImporter{"gltf"});
    MeshBuild build = MeshBuild::starter();
    AssetID id = p.db->createMeshBuild(build, "Models/crate.meshbuild");
    // The file holds exactly the bytes of fileData, with nothing added by the database.
    EXPECT_EQ(test::readText(p.assets / "Models/crate.meshbuild"), build.fileData());
    EXPECT_EQ(p.db->meshBuild(id), build);

    build.parts.push_back(part("Lid", "Base"));
    EXPECT_EQ(p.db->writeMeshBuild(build, id), std::vector<std::string>());
    EXPECT_EQ(p.db->meshBuild(id), build);

    // The same text under another importer, or a broken document, is none.
    p.write("Models/stand-in.gltf", build.fileData());
    p.write("Models/broken.meshbuild", R"({"parts": [{"shape": "blob"}]})");
    // The two files were written directly to disk, so the database has to look again before it can
    // give them ids.
    p.db->refresh();
    EXPECT_EQ(p.db->meshBuild(p.id("Models/stand-in.gltf")), std::nullopt);
    EXPECT_EQ(p.db->meshBuild(p.id("Models/broken.meshbuild")), std::nullopt);

    // The second path starts inside the folder and climbs out later, so checking just the
    // beginning of a path would miss it. The error must carry the path as it was given.
    for (const char* outside : {"../crate.meshbuild", "Models/../../crate.meshbuild", ".."}) {
        try {
            p.db->createMeshBuild(build, outside);
            ADD_FAILURE() << outside << " written";
        } catch (const AssetFileError& e) {
            EXPECT_EQ(e, AssetFileError::invalidPath(outside));
        }
    }
    // Catches a file that was written before the error was thrown, which the loop alone would not
    // notice.
    EXPECT_FALSE(std::filesystem::exists(p.project.root / "crate.meshbuild"));
}
