// The default pack's maker from outside, on a small project of its own.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineCore/Images/Image.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace quarn;

#ifdef QUARN_MAKE_PACK_PATH
namespace {

constexpr const char* emptyScene = R"({"entities": [], "format": "Quarn.Scene", "version": 2})";

/// Runs the maker on a project; answers its status, its errors in `errors`.
int cookDefaultPack(const std::filesystem::path& project, const std::filesystem::path& pack, std::string& errors) {
    // The log takes the pack's name, as in first.pack.log, so it lies outside the project and
    // cannot be mistaken for something the maker left there.
    const std::filesystem::path log = pack.string() + ".log";
    // The single quotes keep a path with spaces as one argument for the shell. Only the error
    // stream goes to the log, so what the maker prints on standard output never reaches `errors`.
    const std::string command = std::string(QUARN_MAKE_PACK_PATH) + " '" + project.string() + "' '" + pack.string() +
                                "' 2> '" + log.string() + "'";
    // std::system returns once the command has ended, so the log is complete when it is read. How
    // a status is encoded depends on the platform, which is why callers only compare it with 0.
    const int status = std::system(command.c_str());
    errors = quarn::test::readText(log);
    // The first test lists the whole temporary folder after cooking, and a remaining log would
    // show up there as an extra file.
    std::filesystem::remove(log);
    return status;
}

// Runs the maker with --check on a project and an existing pack. The error text is dropped because
// callers only need the status: 0 while the pack matches its sources, another value once a source
// has changed.
int checkDefaultPack(const std::filesystem::path& project, const std::filesystem::path& pack) {
    const std::string command = std::string(QUARN_MAKE_PACK_PATH) + " --check '" + project.string() + "' '" +
                                pack.string() + "' 2> /dev/null";
    return std::system(command.c_str());
}

/// Every path under a folder, sorted.
std::vector<std::string> treeOf(const std::filesystem::path& folder) {
    std::vector<std::string> paths;
    // The iterator yields folders as well as files, so even an empty folder left behind changes
    // the list.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path().lexically_relative(folder).generic_string());
    // Directory iteration has no fixed order. Sorting by bytes makes two lists comparable with ==,
    // and puts upper case before lower case: "Game" comes before "first.pack".
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Cooks one project twice into two packs, compares the packs and the folder tree, then opens the
// first pack and looks at how each kind of source was stored.
TEST(DefaultPackCook, StoresArtifactsAndRawSourcesStartsInTheHubAndLeavesTheProjectAlone) {
    quarn::test::TemporaryFolder folder;
    const std::filesystem::path project = folder.path() / "Game";
    const std::filesystem::path assets = project / "Assets";
    std::filesystem::create_directories(assets / "Scenes");
    std::filesystem::create_directories(assets / "Data");
    std::filesystem::create_directories(assets / "UI");
    quarn::test::writeText(project / "Project.json", R"({"format": "Quarn.Project", "name": "Game", "version": 1})");
    // By name Alpha.scene sorts before hub.scene, so finding the hub first in the manifest cannot
    // be a result of sorting alone.
    quarn::test::writeText(assets / "Scenes" / "Alpha.scene", emptyScene);
    quarn::test::writeText(assets / "Scenes" / "hub.scene", emptyScene);
    const std::string data = R"({"speed": 3})";
    quarn::test::writeText(assets / "Data" / "tuning.json", data);
    // Four pixels of four bytes each need the 16 bytes given here. The result is a real PNG, which
    // the texture importer can read.
    std::vector<uint8_t> png = Image(2, 2, std::vector<uint8_t>(16, 200)).pngData();
    quarn::test::writeText(assets / "UI" / "dot.png", std::string(png.begin(), png.end()));
    // The extension promises an image but the bytes are none, so the import fails on the content
    // and must not fail the whole cook.
    quarn::test::writeText(assets / "UI" / "broken.png", "not an image");
    // Taken after the last source is written and before the first cook, so any later difference
    // comes from the maker.
    const std::vector<std::string> before = treeOf(project);

    const std::filesystem::path first = folder.path() / "first.pack", second = folder.path() / "second.pack";
    std::string errors;
    ASSERT_EQ(cookDefaultPack(project, first, errors), 0) << errors;
    // The image that does not import is named and left out; the pack is still made.
    EXPECT_NE(errors.find("warning: UI/broken.png"), std::string::npos) << errors;
    // The same project goes to another pack name. Equal bytes below therefore also show that the
    // output name does not enter the pack.
    ASSERT_EQ(cookDefaultPack(project, second, errors), 0) << errors;
    EXPECT_EQ(quarn::test::readText(first), quarn::test::readText(second)) << "a second cook differs";
    // No sidecar, Library or work folder is left in the project or beside the pack.
    EXPECT_EQ(treeOf(project), before);
    // This list covers the project, both packs and nothing else, so it would also reveal a log or
    // a temporary file beside the packs.
    EXPECT_EQ(treeOf(folder.path()), (std::vector<std::string>{"Game", "Game/Assets", "Game/Assets/Data",
                                                               "Game/Assets/Data/tuning.json", "Game/Assets/Scenes",
                                                               "Game/Assets/Scenes/Alpha.scene",
                                                               "Game/Assets/Scenes/hub.scene", "Game/Assets/UI",
                                                               "Game/Assets/UI/broken.png", "Game/Assets/UI/dot.png",
                                                               "Game/Project.json", "first.pack", "second.pack"}));

    AssetPack pack(first, true);
    const AssetPackManifest& manifest = pack.manifest();
    // The size is asserted before indexing, because an element read past the end would crash the
    // test instead of failing it.
    ASSERT_EQ(manifest.scenes.size(), 2u);
    EXPECT_EQ(manifest.scenes[0].path, "Scenes/hub.scene");
    EXPECT_EQ(manifest.scenes[1].path, "Scenes/Alpha.scene");
    std::vector<std::string> paths;
    for (const AssetPackManifest::Asset& a : manifest.assets) paths.push_back(a.path);
    // Scenes have their own list in the manifest and do not appear among the assets; broken.png is
    // absent because it was left out.
    EXPECT_EQ(paths, (std::vector<std::string>{"Data/tuning.json", "UI/dot.png"}));
    ASSERT_EQ(manifest.assets.size(), 2u);
    const AssetPackManifest::Asset& raw = manifest.assets[0];
    // A file with no importer is a raw asset: the pack hands back its source bytes unchanged.
    EXPECT_FALSE(raw.importer);
    EXPECT_EQ(pack.data(raw.id).vector(), std::vector<uint8_t>(data.begin(), data.end()));
    const AssetPackManifest::Asset& image = manifest.assets[1];
    EXPECT_EQ(image.importer, "texture");
    // An imported image is the opposite case: its source is not stored, only the one file its
    // import made.
    EXPECT_FALSE(image.data);
    EXPECT_EQ(image.files.size(), 1u);
    EXPECT_EQ(pack.asset(image.id).objects.size(), 1u);
}
// The cooker is its own process: a mesh build imports only if its start-up
// installed the mesh-build importer.
TEST(DefaultPackCook, ImportsMeshBuildsInItsOwnProcess) {
    // The pack is read back in this process, but the import has to happen in the maker, so
    // importers registered here could not help it.
    quarn::test::TemporaryFolder folder;
    const std::filesystem::path project = folder.path() / "Game";
    std::filesystem::create_directories(project / "Assets" / "Scenes");
    std::filesystem::create_directories(project / "Assets" / "Models");
    quarn::test::writeText(project / "Project.json", R"({"format": "Quarn.Project", "name": "Game", "version": 1})");
    quarn::test::writeText(project / "Assets" / "Scenes" / "hub.scene", emptyScene);
    quarn::test::writeText(project / "Assets" / "Models" / "crate.meshbuild",
                           R"({"parts": [{"name": "lid", "shape": "box", "size": [1, 0.2, 1]}]})");
    const std::filesystem::path packPath = folder.path() / "game.pack";
    std::string errors;
    ASSERT_EQ(cookDefaultPack(project, packPath, errors), 0) << errors;
    // A source that fails to import is named in a warning, as broken.png is above, so empty error
    // text means that the crate was not skipped.
    EXPECT_EQ(errors, "");
    AssetPack pack(packPath, true);
    ASSERT_EQ(pack.manifest().assets.size(), 1u);
    const AssetPackManifest::Asset& crate = pack.manifest().assets[0];
    EXPECT_EQ(crate.path, "Models/crate.meshbuild");
    ASSERT_EQ(crate.importer, "meshbuild");
    // Loading the objects goes further than the manifest entry: the stored artifacts must be
    // readable from the pack.
    EXPECT_FALSE(pack.asset(crate.id).objects.empty());
}

// A cooked path keeps its source beside its artifacts, as its ground does, so
// a follower in the packed game moves frame by frame as in the project.
TEST(DefaultPackCook, PathsKeepTheirSourcesSoFollowersMoveAsInTheProject) {
    namespace fs = std::filesystem;
    quarn::test::TemporaryFolder folder;
    const fs::path project = folder.path() / "Game";
    // The fixture is copied because this test adds files and later overwrites one; the shared
    // fixture itself stays as it is.
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "MeshBuild/Paths/Project", project, fs::copy_options::recursive);
    quarn::test::writeText(project / "Project.json", R"({"format": "Quarn.Project", "name": "Game", "version": 1})");
    // The ground must exist before the cook and must not be flat, since the end of the test
    // expects the follower's height to change.
    quarn::test::writeText(project / "Assets/Ground/Hills.terrain",
                           Terrain::generated({160, 160}, 65, 7, 0.6f, 12).fileData());
    const fs::path packPath = folder.path() / "paths.pack";
    std::string errors;
    ASSERT_EQ(cookDefaultPack(project, packPath, errors), 0) << errors;
    // A fresh pack has to pass the check, otherwise the failing check at the end would prove
    // nothing.
    EXPECT_EQ(checkDefaultPack(project, packPath), 0);

    auto pack = std::make_shared<const AssetPack>(packPath, true);
    for (const char* path : {"Roads/Main Road.path", "Ground/Hills.terrain"}) {
        // Points into the manifest, which `pack` keeps alive, and stays null when no asset has
        // this path.
        const AssetPackManifest::Asset* entry = nullptr;
        for (const AssetPackManifest::Asset& a : pack->manifest().assets)
            if (a.path == path) entry = &a;
        ASSERT_TRUE(entry) << path;
        // Unlike dot.png in the first test, these assets are imported and still carry their
        // source.
        ASSERT_TRUE(entry->data) << path;
        const std::string bytes = quarn::test::readText(project / "Assets" / path);
        EXPECT_EQ(pack->data(entry->id).vector(), std::vector<uint8_t>(bytes.begin(), bytes.end())) << path;
    }
    // Both are cooked as their imports too, not as raw assets.
    for (const auto& [path, importer] : {std::pair{"Roads/Main Road.path", "path"}, {"Ground/Hills.terrain", "terrain"}}) {
        // Stays false if the path is not found, and turns true only with the right importer and at
        // least one object.
        bool imported = false;
        for (const AssetPackManifest::Asset& entry : pack->manifest().assets)
            if (entry.path == path) imported = entry.importer == importer && !entry.objects.empty();
        EXPECT_TRUE(imported) << path;
    }

    // The project side imports in this process, so the mesh-build importers must be in the
    // registry before the database is made from it.
    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    quarn_engineMeshBuild_registerImporters(registry);
    auto projectDb = std::make_shared<AssetDatabase>(Project::open(project), registry);
    projectDb->refresh();
    auto packDb = std::make_shared<AssetDatabase>(pack);
    // The ground a path reads answers from the pack as from the project.
    const std::optional<PathBuild> packedRoad = packDb->pathBuild(packDb->idForPath("Roads/Main Road.path").value());
    ASSERT_TRUE(packedRoad);
    const std::optional<Terrain> packedGround = packDb->pathTerrain(*packedRoad);
    ASSERT_TRUE(packedGround);
    // The packed ground is known to hold a value by now, so this equality cannot pass by comparing
    // two empty optionals.
    EXPECT_EQ(packedGround,
              projectDb->pathTerrain(*projectDb->pathBuild(projectDb->idForPath("Roads/Main Road.path").value())));
    EXPECT_TRUE(packDb->prefab(AssetReference(packDb->idForPath("Ground/Hills.terrain").value())));
    // Two separate worlds run the same follower. Each system gets its database from a lambda that
    // holds a shared pointer, which keeps the database alive as long as the lambda.
    World inProject, inPack;
    std::shared_ptr<PathFollowerSystem> a = addPathFollowers(inProject, [projectDb] { return projectDb; });
    std::shared_ptr<PathFollowerSystem> b = addPathFollowers(inPack, [packDb] { return packDb; });
    const PathFollower follower("Roads/Main Road.path", 9, PathFollowMode::once, PathFollowOrient::heading, 0,
                                vec3(0, 0, 0), "", true, false);
    const Entity ea = inProject.spawn(Transform(), follower);
    const Entity eb = inPack.spawn(Transform(), follower);
    std::vector<float> heights;
    for (int frame = 0; frame < 40; ++frame) {
        // The systems are updated directly, so the test sets the frame time itself, equal for
        // both. Forty frames of 0.1 s make 4 s of travel.
        inProject.time.delta = inPack.time.delta = 1.0f / 10;
        a->update();
        b->update();
        const Transform ta = *inProject.get<Transform>(ea), tb = *inPack.get<Transform>(eb);
        // Positions and rotations are compared exactly, without tolerance, and the first differing
        // frame stops the test and is printed.
        ASSERT_EQ(ta.position, tb.position) << frame;
        ASSERT_EQ(ta.rotation, tb.rotation) << frame;
        heights.push_back(ta.position.y);
    }
    // Two followers that both stood still would agree in every frame, so the distance shows that
    // there was movement to compare.
    EXPECT_GT(inProject.get<PathFollower>(ea)->distance, 30.0f);
    EXPECT_NE(*std::min_element(heights.begin(), heights.end()), *std::max_element(heights.begin(), heights.end()))
        << "the follower rides on the ground";

    // A changed path source makes the pack stale.
    quarn::test::writeText(project / "Assets/Roads/Street.path", "{}");
    // The pack is the same one that passed the check above; only the text of Street.path differs.
    EXPECT_NE(checkDefaultPack(project, packPath), 0);
}
#endif
