/*
 * Checks scan reports, records, listing and the index and settings files of an asset database,
 * including what happens when the file system gets in the way. Tests build a throwaway project in
 * a temporary folder, or a pack in memory for the sorting test, and compare the database's answers
 * with what they put there. The registry passed in is empty, so they exercise listing, saving and
 * refusing rather than importing. The last test runs its checks in a child process, because a
 * reader that blocks would otherwise hang the whole run.
 */
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace quarn;
namespace fs = std::filesystem;
using test::readText;
using test::writeText;

TEST(AssetScanReport, SummaryCountsInAFixedOrder) {
    AssetScanReport empty;
    EXPECT_FALSE(empty.hasChanges());
    EXPECT_EQ(empty.summary(), "no changes");

    struct Case {
        std::function<void(AssetScanReport&)> fill;
        std::string summary;
        bool changes;
    };
    const AssetID id(1, 2);
    // The text and hasChanges are separate: failures, up-to-date files and orphaned sidecars
    // appear in the summary without counting as changes, and created sidecars and warnings affect
    // neither.
    const Case cases[] = {
        {[](AssetScanReport& r) { r.createdSidecars = {"a"}; r.warnings = {"w"}; }, "no changes", false},
        {[](AssetScanReport& r) { r.orphanedSidecars = {"a.meta"}; }, "1 orphaned sidecars", false},
        {[](AssetScanReport& r) { r.errors = {{"a", "x"}, {"b", "y"}, {"c", "z"}}; }, "3 failed", false},
        {[](AssetScanReport& r) { r.upToDate = 14; }, "14 up to date", false},
        {[&](AssetScanReport& r) {
             // Filled in another order than the summary prints, so the wording can't depend on
             // what was recorded first.
             r.errors = {{"a", "x"}};
             r.upToDate = 14;
             r.added = {id, id};
         },
         "2 added, 14 up to date, 1 failed", true},
        {[&](AssetScanReport& r) {
             r.imported = {id};
             r.reassigned = {{"p", id, id}};
             r.removed = {{id, ""}};
             r.moved = {{id, "a", "b"}};
             r.added = {id};
             r.orphanedSidecars = {"o"};
         },
         "1 added, 1 moved, 1 removed, 1 duplicate ids replaced, 1 orphaned sidecars, 1 imported", true},
        {[&](AssetScanReport& r) { r.moved = {{id, "a", "b"}}; }, "1 moved", true},
        {[&](AssetScanReport& r) { r.removed = {{id, "a"}}; }, "1 removed", true},
        {[&](AssetScanReport& r) { r.reassigned = {{"p", id, id}}; }, "1 duplicate ids replaced", true},
        {[&](AssetScanReport& r) { r.imported = {id}; }, "1 imported", true},
    };
    for (const Case& c : cases) {
        AssetScanReport report;
        c.fill(report);
        EXPECT_EQ(report.summary(), c.summary);
        EXPECT_EQ(report.hasChanges(), c.changes) << c.summary;
    }
}

TEST(AssetRecord, FileNameAndEquality) {
    AssetRecord r;
    // A path without a slash is its own file name, and an empty path gives an empty name.
    for (auto [path, name] : {std::pair{"Models/Rock.gltf", "Rock.gltf"}, {"Rock.gltf", "Rock.gltf"}, {"", ""}}) {
        r.path = path;
        EXPECT_EQ(r.fileName(), name) << path;
    }
    AssetRecord other = r;
    // One differing field is enough to make two records unequal.
    other.modified = 1;
    EXPECT_NE(r, other);
}

TEST(AssetDatabase, AllRecordsSortByComposedCodePoints) {
    // Decomposed "é" sorts before "f" by bytes, after it once composed.
    AssetPackFormat::Writer writer;
    std::vector<AssetPackManifest::Asset> assets;
    // The first path spells é as e plus a combining accent (U+0301), the third as the single code
    // point U+00E9.
    const char* paths[] = {"e\u0301x", "f", "\u00e9a", "B", "a"};
    // Ids follow the input order, which differs from the expected one, so sorting by id or not at
    // all would fail.
    for (uint64_t i = 0; i < 5; ++i)
        assets.push_back({AssetID(i + 1, 0), paths[i], std::nullopt, std::nullopt, std::nullopt, {}, {}, std::nullopt});
    AssetPackManifest manifest("Sort", CookPlatform::linux, TextureFamily::bc, 64, {}, assets);
    AssetDatabase db(std::make_shared<const AssetPack>(writer.finish(manifest), "sort.pack", true));
    std::vector<std::string> sorted;
    for (const AssetRecord& r : db.allRecords()) sorted.push_back(r.path);
    // Once composed, both accented names start with U+00E9, after f (U+0066), and a comes before
    // x. Upper case sorts first, as B is U+0042 and a is U+0061. The paths returned keep their
    // original spelling.
    EXPECT_EQ(sorted, (std::vector<std::string>{"B", "a", "f", "\u00e9a", "e\u0301x"}));
}

TEST(AssetDatabase, ProjectDatabaseStartsEmptyAndLoadsItsIndex) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    LibraryIndex index;
    index.assets[AssetID(1, 2).description()].path = "a.obj";
    // Saved before the database is built, because the constructor is what loads it.
    index.save(project.root / "Library" / "AssetDatabase.json");

    AssetDatabase db(project, AssetImporterRegistry());
    EXPECT_FALSE(db.isMounted());
    EXPECT_TRUE(db.records().empty());
    // An index entry alone makes no asset: until a scan finds the file there is no record, so the
    // state is missing, while libraryEntry already answers from the index.
    EXPECT_EQ(db.asset(AssetID(1, 2)), nullptr);
    EXPECT_EQ(db.loadState(AssetID(1, 2)), AssetLoadState::missing);
    ASSERT_NE(db.libraryEntry(AssetID(1, 2)), nullptr);
    EXPECT_EQ(db.libraryEntry(AssetID(1, 2))->path, "a.obj");
    EXPECT_EQ(db.artifactsURL(AssetID(1, 2)), project.root / "Library" / "Artifacts" / AssetID(1, 2).description());
    EXPECT_EQ(db.settings(AssetID(1, 2)), std::nullopt);
    EXPECT_THROW(db.fileData(AssetID(1, 2)), AssetError);
}

TEST(AssetDatabase, SavesTheIndexOrWarnsAndSavesProjectSettings) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db(project, AssetImporterRegistry());
    AssetScanReport report;
    db.saveIndex(report);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(LibraryIndex::load(db.indexURL()), LibraryIndex());

    fs::remove(db.indexURL());
    // A folder with something in it can't be replaced by renaming a file onto it, so the write
    // fails whatever the user's permissions, even for root.
    fs::create_directories(db.indexURL() / "in-the-way");
    // A failed index write becomes a warning in the report, not an exception, so a scan can go on
    // without it.
    db.saveIndex(report);
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_TRUE(report.warnings[0].starts_with("Couldn't write the Library index: ")) << report.warnings[0];

    ProjectSettings changed = project.settings;
    changed.name = "Renamed";
    db.saveProjectSettings(changed);
    // A successful save changes both the settings in memory and the file, which is opened afresh
    // to compare.
    EXPECT_EQ(db.project().settings.name, "Renamed");
    EXPECT_EQ(Project::open(project.root).settings, changed);

    fs::remove(project.root / "Project.json");
    fs::create_directories(project.root / "Project.json" / "in-the-way");
    changed.name = "Again";
    EXPECT_THROW(db.saveProjectSettings(changed), FileError);
    // The failed save left the earlier name in place, so memory must change only after the file
    // has been written.
    EXPECT_EQ(db.project().settings.name, "Renamed");
}

TEST(AssetDatabase, ListsSourcesAndSidecarsButNotHiddenBackupOrLinkedFiles) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path assets = project.root / "Assets";
    // Names that start with a dot are skipped, as are folders so named with all they hold, and so
    // are names that end in a tilde. The sidecar suffix is case-sensitive, so Rock.META counts as
    // a source.
    for (const char* file : {"Rock.gltf", "Rock.gltf~", "Rock.gltf.meta", "Rock.META", ".DS_Store", "Models/Tree.obj",
                             ".hidden/inside.png", "Models/.git/config"})
        writeText(assets / file, "x");
    writeText(tmp.path() / "outside.png", "outside");
    fs::create_symlink(tmp.path() / "outside.png", assets / "linked.png");
    // This link points at a folder that contains the project itself, so a walk that followed it
    // would come back to Assets again and again.
    fs::create_directory_symlink(tmp.path(), assets / "Linked");

    AssetDatabase db(project, AssetImporterRegistry());
    AssetDatabase::Listing listing = db.listAssets();
    std::vector<std::string> files;
    for (const auto& [path, found] : listing.files) {
        files.push_back(path);
        EXPECT_EQ(found.path, path);
        // Every file was written as the single character x.
        EXPECT_EQ(found.size, 1);
        EXPECT_GT(found.modified, 0);
    }
    // Sorted first so that the comparison doesn't rest on the listing's own order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Models/Tree.obj", "Rock.META", "Rock.gltf"}));
    EXPECT_EQ(listing.sidecars, std::unordered_set<std::string>{"Rock.gltf.meta"});

    fs::remove_all(assets);
    // A missing Assets folder gives an empty listing, not an error.
    EXPECT_TRUE(db.listAssets().files.empty());
}

TEST(AssetDatabase, AnAssetsFolderThatLinksOutIsNeitherWalkedNorWritten) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path outside = tmp.path() / "Home";
    writeText(outside / "notes.txt", "mine");
    writeText(outside / "Sub/photo.png", "photo");
    fs::remove_all(project.root / "Assets");
    // The link replaces the folder after the project was created, so the Project value held here
    // still names a root whose Assets now leads elsewhere.
    fs::create_directory_symlink(outside, project.root / "Assets");

    // A downloaded project whose Assets aims at the user's files.
    try {
        Project::open(project.root);
        ADD_FAILURE() << "opened";
    } catch (const FileError& e) {
        EXPECT_EQ(e.what(), "couldn't create " + (project.root / "Assets").string() + ": a symbolic link is in the way");
    }
    // Built from the earlier Project value, so it never passes through the open that refused. The
    // database has to refuse the link by itself.
    AssetDatabase db(project, AssetImporterRegistry());
    AssetScanReport report = db.refresh();
    EXPECT_TRUE(report.createdSidecars.empty());
    EXPECT_TRUE(db.listAssets().files.empty());
    // The names outside are compared after the refresh, so a sidecar written beside the user's
    // files would show up here.
    EXPECT_EQ(test::folderNames(outside), (std::vector<std::string>{"Sub", "notes.txt"}));
    EXPECT_EQ(test::folderNames(outside / "Sub"), std::vector<std::string>{"photo.png"});
}

// Every reader of a project's files and of packs meets a named pipe: each
// must refuse it at once with its own error. Run in a child whose alarm
// ends any reader that waits for a writer.
TEST(AssetDatabase, NamedPipesInAProjectAreRefusedWithoutWaiting) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path root = project.root;
    // Removes what is at the path first, since mkfifo fails when the name is taken. The result is
    // asserted in the parent, so the child never runs against a pipe that wasn't made.
    auto pipe = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        fs::remove(path);
        return ::mkfifo(path.c_str(), 0600) == 0;
    };
    // A root of its own, because the pipe takes the place of Project.json and the main project is
    // still needed for the database.
    fs::path piped = tmp.path() / "Piped";
    ASSERT_TRUE(pipe(piped / "Project.json"));
    ASSERT_TRUE(pipe(root / "Library/AssetDatabase.json"));
    ASSERT_TRUE(pipe(root / "Assets/rock.png.meta"));
    ASSERT_TRUE(pipe(root / "Library/Artifacts/abc/import.json"));
    ASSERT_TRUE(pipe(root / "Assets/m/skin.png"));
    ASSERT_TRUE(pipe(tmp.path() / "pipe.pack"));

    fs::path log = tmp.path() / "stderr.txt";
    // The alarm's signal kills the child after 10 seconds if a reader blocks on opening a pipe,
    // and the parent then sees an unclean exit instead of hanging with it.
    int status = test::forkAndWait(
        [&] {
            ::alarm(10);
            int failures = 0;
            // Notes a failure and carries on, so one run names every reader that went wrong.
            // GoogleTest failures recorded in a child process don't reach the parent, hence the
            // text on stderr and the exit status.
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) {
                    std::fprintf(stderr, "%s\n", what.c_str());
                    ++failures;
                }
            };
            auto messageOf = [](const std::function<void()>& body) -> std::string {
                try {
                    body();
                } catch (const std::exception& e) {
                    return e.what();
                }
                // No exception gives an empty string, which matches none of the expected messages,
                // so a reader that accepts the pipe fails its check.
                return "";
            };
            check(messageOf([&] { Project::open(piped); }) == piped.string() + " is not a project (no Project.json)",
                  "Project.json");
            check(!Project::engineVersionMismatch(piped), "the engine version check");
            AssetDatabase db(project, AssetImporterRegistry());
            // Some readers answer with nothing instead of throwing: the index loads without
            // entries, and the version check and the artifacts manifest come back empty.
            check(!db.libraryEntry(AssetID(1, 1)), "the Library index");
            check(messageOf([&] { AssetSidecar::read(root / "Assets/rock.png.meta"); }) ==
                      "Bad sidecar: rock.png.meta: not a regular file",
                  "a sidecar");
            check(!AssetArtifacts::read(root / "Library/Artifacts/abc"), "an artifacts manifest");
            // The dependency is looked up beside the source: skin.png next to m/rock.note means
            // Assets/m/skin.png, logged as m/skin.png. The source itself needn't exist for this.
            ImportContext context(AssetID(1, 1), root / "Assets/m/rock.note", "m/rock.note", tmp.path() / "files",
                                  std::nullopt, {});
            check(messageOf([&] { context.readDependency("skin.png"); }) ==
                      "couldn't read " + (root / "Assets/m/skin.png").string() + ": not a regular file",
                  "a dependency");
            // The failed read is still logged, so the import is known to depend on that path even
            // though nothing could be read from it.
            check(context.dependencyLog->all() == std::vector<LibraryIndex::Dependency>{{"m/skin.png", "", -1, 0}},
                  "the dependency's record");
            check(messageOf([&] { AssetPack(tmp.path() / "pipe.pack", true); }) ==
                      (tmp.path() / "pipe.pack").string() + " (not a regular file) is not an asset pack",
                  "a pack");
            // _exit doesn't flush stdio buffers, so the messages are flushed by hand. It also
            // skips destructors and exit handlers, so the child can't delete the temporary folder
            // that the parent still uses.
            std::fflush(stderr);
            ::_exit(failures == 0 ? 0 : 1);
        },
        log);
    EXPECT_TRUE(test::exitedCleanly(status)) << "status " << status << ": " << readText(log);
}
