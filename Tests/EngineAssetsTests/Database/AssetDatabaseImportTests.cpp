/*
 * Runs an asset database over temporary projects and checks how it finds, identifies, imports and
 * caches files. Most tests write sources into the assets folder, call scan or refresh, and compare
 * the report with the sidecars, the index and the artifacts on disk. A scan only registers what
 * changed, while a refresh also imports it; a lookup of an asset not yet imported imports it on
 * demand. The imports counter is shared by the tests, so a test that reads it sets it to zero
 * first. The later tests run import jobs directly, then the import context that resolves, reads
 * and logs dependencies.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

using namespace quarn;
namespace fs = std::filesystem;
using test::readText;
using test::writeText;

namespace {

using namespace quarn::test;

std::vector<std::string> sortedNames(const fs::path& folder) { return test::folderNames(folder); }

} // namespace

TEST(AssetDatabaseScan, RefreshGivesSidecarsImportsOnceAndReadsArtifactsAfterwards) {
    Fixture f;
    f.write("a.note", "alpha");
    f.write("Sub/b.note", "beta");
    f.write("c.unknown", "?");
    imports = 0;
    AssetScanReport first = f.db->refresh();
    // The paths are in byte order, where the capital S of "Sub/b.note" comes before the small
    // letters. The file no importer claims gets a sidecar too, which is why three are added and
    // two imported.
    EXPECT_EQ(first.createdSidecars, (std::vector<std::string>{"Sub/b.note", "a.note", "c.unknown"}));
    EXPECT_EQ(first.added.size(), 3u);
    EXPECT_EQ(first.imported.size(), 2u);
    EXPECT_EQ(first.summary(), "3 added, 2 imported");
    EXPECT_EQ(imports, 2);
    AssetID a = f.id("a.note");
    // The sidecar of an imported file spells out the importer's settings with their defaults; the
    // one for c.unknown holds an id and nothing else.
    EXPECT_EQ(AssetSidecar::read(f.assets / "a.note.meta"),
              AssetSidecar(a, "note", JSONObject({{"prefix", ""}, {"upper", false}})));
    EXPECT_EQ(AssetSidecar::read(f.assets / "c.unknown.meta"), AssetSidecar(f.id("c.unknown")));
    EXPECT_EQ(f.db->record(f.id("c.unknown"))->importer, std::nullopt);
    EXPECT_EQ(sortedNames(f.db->artifactsURL(a)), (std::vector<std::string>{"files", "import.json"}));
    EXPECT_EQ(f.text(a), "alpha");
    EXPECT_EQ(f.db->loadState(a), AssetLoadState::loaded);
    EXPECT_EQ(f.db->loadState(f.id("c.unknown")), AssetLoadState::failed);

    AssetScanReport second = f.db->refresh();
    // Three files are known, but c.unknown has no importer and so is not counted as up to date.
    EXPECT_EQ(second.summary(), "2 up to date");
    EXPECT_EQ(imports, 2);

    // An unchanged index is written again only when its file was removed or
    // changed since.
    fs::path index = f.db->indexURL();
    // The raw text is compared, so this also needs the same entries to be written in the same form
    // and order each time.
    std::string saved = readText(index);
    fs::remove(index);
    f.db->refresh();
    EXPECT_EQ(readText(index), saved);
    writeText(index, "{}");
    f.db->refresh();
    EXPECT_EQ(readText(index), saved);

    // A new database over the same project reads the artifacts instead of
    // importing, and stamps one revision for it.
    auto [reopened, report] = AssetDatabase::open(f.project.root / "Project.json", registry());
    EXPECT_EQ(report.summary(), "2 up to date");
    int64_t before = reopened->revision();
    // The first lookup loads the asset and moves the database's revision by one. The lookup
    // through asset() below finds it loaded already, so the number must not move again.
    std::shared_ptr<const PrefabAsset> note = reopened->prefab(AssetReference(a));
    // A missing note or scene becomes an empty string here, which fails the comparison instead of
    // dereferencing null.
    EXPECT_EQ(note && note->scene ? std::string(note->scene->begin(), note->scene->end()) : "", "alpha");
    EXPECT_EQ(reopened->revision(), before + 1);
    reopened->asset(a);
    EXPECT_EQ(reopened->revision(), before + 1);
    EXPECT_EQ(imports, 2);
}

TEST(AssetDatabaseScan, MovesKeepIdentity) {
    Fixture f;
    f.write("a.note", "alpha");
    f.write("b.note", "beta");
    f.write("twin1.note", "same");
    f.write("twin2.note", "different first");
    f.db->refresh();
    // The ids are taken now because the renames below leave these paths with no source.
    AssetID a = f.id("a.note"), b = f.id("b.note"), twin = f.id("twin1.note");

    // With its sidecar, and without one: re-attached by content.
    fs::rename(f.assets / "a.note", f.assets / "moved-a.note");
    fs::rename(f.assets / "a.note.meta", f.assets / "moved-a.note.meta");
    fs::rename(f.assets / "b.note", f.assets / "moved-b.note");
    // Two files with the orphan's content: not re-attached.
    fs::rename(f.assets / "twin1.note", f.assets / "copy1.note");
    // The orphaned twin1.note.meta now has two candidates with its content, "same" in copy1.note
    // and in copy2.note. Nothing tells which one is the asset, so both must get new ids, even
    // though copy1.note is the renamed file itself.
    writeText(f.assets / "copy2.note", "same");
    AssetScanReport report = f.db->scan();
    EXPECT_EQ(f.id("moved-a.note"), a);
    EXPECT_EQ(f.id("moved-b.note"), b);
    EXPECT_TRUE(fs::exists(f.assets / "moved-b.note.meta"));
    using Move = AssetScanReport::Move;
    // Both ways of moving are reported alike. The old sidecar of b.note is not among the orphans
    // below, since its id went on to moved-b.note.
    EXPECT_EQ(report.moved, (std::vector<Move>{{a, "a.note", "moved-a.note"}, {b, "b.note", "moved-b.note"}}));
    EXPECT_EQ(report.orphanedSidecars, std::vector<std::string>{"twin1.note.meta"});
    EXPECT_FALSE(fs::exists(f.assets / "twin1.note.meta")) << "the default policy deletes orphans";
    EXPECT_EQ(report.removed, (std::vector<AssetScanReport::Removal>{{twin, "twin1.note"}}));
    EXPECT_NE(f.id("copy1.note"), twin);
    // Dropping the id drops its artifacts as well, so the Library keeps no folder for an asset
    // that is gone.
    EXPECT_FALSE(fs::exists(f.db->artifactsURL(twin)));
    EXPECT_EQ(report.createdSidecars, (std::vector<std::string>{"copy1.note", "copy2.note"}));
}

TEST(AssetDatabaseScan, ACopiedSidecarGetsAFreshIdAndACorruptOneBlocksItsSource) {
    Fixture f;
    f.write("a.note", "alpha");
    f.write("b.note", "beta");
    f.db->refresh();
    AssetID a = f.id("a.note"), b = f.id("b.note");
    fs::copy_file(f.assets / "a.note", f.assets / "z-copy.note");
    // Two sidecars now claim the id of a.note. The index knows that id under a.note, which decides
    // who keeps it; the other file gets a new id, written back into its sidecar.
    fs::copy_file(f.assets / "a.note.meta", f.assets / "z-copy.note.meta");
    writeText(f.assets / "b.note.meta", "{ corrupt");
    // Its sidecar's path sorts first, its source's path second.
    f.write("b.note.a", "gamma");
    writeText(f.assets / "b.note.a.meta", "[");
    AssetScanReport report = f.db->scan();

    ASSERT_EQ(report.reassigned.size(), 1u);
    EXPECT_EQ(report.reassigned[0].path, "z-copy.note");
    EXPECT_EQ(report.reassigned[0].oldID, a);
    EXPECT_EQ(f.id("a.note"), a) << "the indexed owner keeps its id";
    EXPECT_EQ(f.id("z-copy.note"), report.reassigned[0].newID);
    EXPECT_EQ(AssetSidecar::read(f.assets / "z-copy.note.meta").id, report.reassigned[0].newID);
    // Only the copy counts as added. The source b.note.a has a sidecar that can't be parsed, so it
    // gets no id and shows up among the errors alone.
    EXPECT_EQ(report.added, std::vector<AssetID>{report.reassigned[0].newID});

    ASSERT_EQ(report.errors.size(), 2u);
    EXPECT_EQ(report.errors[0].path, "b.note.a.meta") << "in the order of the sidecars' paths";
    EXPECT_EQ(report.errors[1].path, "b.note.meta");
    EXPECT_TRUE(report.errors[1].message.starts_with("Bad sidecar: b.note.meta: ")) << report.errors[1].message;
    // The source b.note still exists, but without a readable sidecar it has no identity, so its
    // old id is reported as removed. Leaving the corrupt text in place lets a user repair it and
    // recover the id.
    EXPECT_EQ(f.db->idForPath("b.note"), std::nullopt);
    EXPECT_EQ(report.removed, (std::vector<AssetScanReport::Removal>{{b, "b.note"}}));
    EXPECT_EQ(readText(f.assets / "b.note.meta"), "{ corrupt") << "never overwritten";
}

TEST(AssetDatabaseScan, TheReportPolicyKeepsOrphansAndReportsThemEachScan) {
    Fixture f;
    f.db->orphanPolicy = OrphanSidecarPolicy::report;
    // No gone.note is ever written, so this sidecar is an orphan from the first scan on.
    f.write("gone.note.meta", "{}");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(f.db->scan().orphanedSidecars, std::vector<std::string>{"gone.note.meta"});
        EXPECT_TRUE(fs::exists(f.assets / "gone.note.meta"));
    }
    // Under this policy the scan that deletes the orphan also reports it, so the deletion doesn't
    // go unnoticed.
    f.db->orphanPolicy = OrphanSidecarPolicy::remove;
    EXPECT_EQ(f.db->scan().orphanedSidecars, std::vector<std::string>{"gone.note.meta"});
    EXPECT_FALSE(fs::exists(f.assets / "gone.note.meta"));
}

TEST(AssetDatabaseImport, DependenciesAndTouchesDecideReimports) {
    Fixture f;
    // A "dep" line names a file relative to the note's own folder: from "m/model.note",
    // "../tex/skin.txt" becomes "tex/skin.txt", the path the index records.
    f.write("m/model.note", "dep ../tex/skin.txt\n");
    f.db->refresh();
    AssetID model = f.id("m/model.note");
    EXPECT_EQ(f.db->record(model)->importError, "couldn't read " + (f.assets / "tex" / "skin.txt").string() + ": No such file or directory");
    ASSERT_TRUE(f.db->libraryEntry(model)->dependencies);
    // A dependency that couldn't be read is recorded as well, with no hash, size -1 and time 0.
    // Without this entry nothing would link the failed import to the file, and its later
    // appearance would not cause a new import.
    EXPECT_EQ(*f.db->libraryEntry(model)->dependencies,
              (std::vector<LibraryIndex::Dependency>{{"tex/skin.txt", "", -1, 0}}));
    imports = 0;
    EXPECT_EQ(f.db->refresh().summary(), "1 up to date") << "a failure whose inputs did not change is not retried";
    EXPECT_EQ(imports, 0);

    // The watcher's entry finds the change by scanning, whatever its list says.
    f.write("tex/skin.txt", "SKIN");
    AssetScanReport report = f.db->reimport(std::vector<FileChange>{FileChange(FileChange::Kind::deleted, "elsewhere")});
    EXPECT_EQ(report.imported, std::vector<AssetID>{model});
    EXPECT_EQ(f.text(model), "dep ../tex/skin.txt\nSKIN");
    EXPECT_FALSE(f.db->record(model)->importError);

    // Touching the source changes no bytes: no import, the index takes the
    // new time.
    imports = 0;
    // A whole hour is added so that the time differs however coarse the file system's clock is.
    // Both the source and its dependency are touched, since either one could cause an import.
    fs::last_write_time(f.assets / "m/model.note", fs::last_write_time(f.assets / "m/model.note") + std::chrono::hours(1));
    fs::last_write_time(f.assets / "tex/skin.txt", fs::last_write_time(f.assets / "tex/skin.txt") + std::chrono::hours(1));
    EXPECT_EQ(f.db->refresh().summary(), "1 up to date");
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(f.db->libraryEntry(model)->modified, f.db->record(model)->modified);
}

TEST(AssetDatabaseImport, RefusedDependenciesStayMissingAndDoNotImportOnEveryScan) {
    Fixture f;
    writeText(f.tmp.path() / "secret.txt", "secret");
    // Each of the three notes fails for its own reason: a link that leads out of Assets, a folder
    // in place of a file, and a path with nothing there.
    fs::create_symlink(f.tmp.path() / "secret.txt", f.assets / "leak.txt");
    fs::create_directories(f.assets / "folder");
    f.write("a.note", "dep leak.txt\n");
    f.write("b.note", "dep folder\n");
    f.write("c.note", "dep missing.txt\n");
    f.write("d.note", "plain");
    f.write("e.note", "plain too");
    EXPECT_EQ(f.db->refresh().errors.size(), 3u);
    for (const char* path : {"a.note", "b.note"}) {
        ASSERT_TRUE(f.db->libraryEntry(f.id(path))->dependencies) << path;
        const LibraryIndex::Dependency& d = f.db->libraryEntry(f.id(path))->dependencies->front();
        // Both paths do exist on disk, yet they are recorded just like a missing file. If a later
        // scan recorded the link's target or the folder's own size and time, it would differ from
        // this entry and import the note again each time.
        EXPECT_EQ(d.hash, "") << path;
        EXPECT_EQ(d.size, -1) << path;
    }
    // What the import could not read is looked at the same way afterwards:
    // still missing, so nothing is imported again, by refresh or hot reload.
    imports = 0;
    EXPECT_EQ(f.db->refresh().summary(), "5 up to date");
    EXPECT_EQ(f.db->refreshAsync().summary(), "5 up to date");
    // Imports started by refreshAsync may still be running when it returns, so the counter is read
    // only after they have finished.
    EXPECT_TRUE(f.db->waitForAll(10));
    EXPECT_EQ(imports, 0);
}

TEST(AssetDatabaseScan, IndexEntriesUnderAnotherSpellingOfAnIdAreRemovedOnce) {
    Fixture f;
    f.write("kept.note", "kept");
    f.db->refresh();
    AssetID kept = f.id("kept.note");
    AssetID upper(0xABCDEF0123456789u, 0xFEDCBA9876543210u), dashed(0x1111222233334444u, 0x5555666677778888u);
    LibraryIndex index = LibraryIndex::load(f.db->indexURL());
    LibraryIndex::Entry gone;
    gone.path = "Old/Upper.note";
    // The same id is written in capitals here and with dashes below. Both spellings parse to an
    // id, but neither equals the key that the id's own description gives.
    std::string upperKey = upper.description();
    std::transform(upperKey.begin(), upperKey.end(), upperKey.begin(), [](char c) { return char(std::toupper(c)); });
    index.assets.emplace(upperKey, gone);
    gone.path = "Old/Dashed.note";
    std::string dashedKey = dashed.description();
    // The dashes go in from the highest offset down, so that one insertion doesn't shift the next.
    // On 32 hex digits this gives groups of 8, 4, 4, 4 and 12.
    for (std::size_t at : {20u, 16u, 12u, 8u}) dashedKey.insert(at, "-");
    index.assets.emplace(dashedKey, gone);
    index.save(f.db->indexURL());

    // A second database is opened so that its index comes from the file just edited.
    AssetDatabase db(f.project, registry());
    int changes = 0;
    db.onChange = [&](const AssetScanReport&) { ++changes; };
    // Neither path has a source, so both entries are removed. They must be erased under the key
    // they were stored with: erasing by the id's usual spelling would miss them, and the next
    // refresh would report them again.
    EXPECT_EQ(db.refresh().removed,
              (std::vector<AssetScanReport::Removal>{{dashed, "Old/Dashed.note"}, {upper, "Old/Upper.note"}}));
    int64_t revision = db.revision(upper);
    EXPECT_TRUE(db.refresh().removed.empty());
    EXPECT_EQ(changes, 1);
    // A removal that is repeated would also move the revision of an id that is long gone, and
    // whoever compares revisions would see a change each time.
    EXPECT_EQ(db.revision(upper), revision);
    std::vector<std::string> keys;
    for (const auto& [key, entry] : LibraryIndex::load(f.db->indexURL()).assets) keys.push_back(key);
    EXPECT_EQ(keys, std::vector<std::string>{kept.description()});
}

TEST(AssetDatabaseImport, FailuresKeepWarningsAndThePreviousObjects) {
    Fixture f;
    f.write("n.note", "fine");
    f.db->refresh();
    AssetID n = f.id("n.note");
    std::shared_ptr<const ImportedAsset> before = f.db->asset(n);
    int64_t revision = f.db->revision(n);

    f.write("n.note", "fail now");
    AssetScanReport report = f.db->refresh();
    EXPECT_EQ(report.errors, (std::vector<AssetScanReport::Failure>{{"n.note", "the note says fail"}}));
    // The warning was given before the import failed and still reaches the report, with the
    // asset's path in front.
    EXPECT_EQ(report.warnings, std::vector<std::string>{"n.note: about to fail"});
    EXPECT_EQ(f.db->record(n)->importError, "the note says fail");
    EXPECT_EQ(f.db->libraryEntry(n)->error, "the note says fail");
    // Shared pointers compare by address, so this is the very object loaded before the failure,
    // and the unchanged revision tells its users that there is nothing to fetch again.
    EXPECT_EQ(f.db->asset(n), before);
    EXPECT_EQ(f.db->revision(n), revision);
    EXPECT_EQ(sortedNames(f.db->artifactsURL(n)), (std::vector<std::string>{"files", "import.json"}))
        << "the previous artifacts stay";

    // A fresh database: the failure stands until the source changes.
    AssetDatabase other(f.project, registry());
    other.scan();
    // This database has imported nothing itself. It takes the failure from the index that the
    // first one saved.
    EXPECT_EQ(other.loadState(n), AssetLoadState::failed);
    f.write("n.note", "fine again");
    other.scan();
    // New bytes clear the failure, but a scan doesn't import, so the asset stays unloaded until
    // the lookup below asks for it.
    EXPECT_EQ(other.loadState(n), AssetLoadState::unloaded);
    EXPECT_NE(other.asset(n), nullptr);
}

// A host that plays a project hears every import's warnings and failure as
// it happens, once per asset and source: not again on a refresh or a
// lookup, again once the source changes, and a failure that stands from an
// earlier run once when it is met. Off, a refresh prints nothing.
TEST(AssetDatabaseImport, ImportProblemsArePrintedOncePerAssetAndSource) {
    Fixture f;
    f.write("broken.note", "fail at once");
    f.write("wary.note", "wary of it");
    f.write("fine.note", "fine");
    f.db->printsImportProblems = true;
    testing::internal::CaptureStdout();
    f.db->refresh();
    // The warning of broken.note comes before its failure, in the order they happened, and
    // fine.note prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AssetDatabase: broken.note: about to fail\n"
                                                      "AssetDatabase: broken.note: the note says fail\n"
                                                      "AssetDatabase: wary.note: the note is wary\n");
    testing::internal::CaptureStdout();
    f.db->refresh();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.db->asset(f.id("broken.note")), nullptr);
    EXPECT_NE(f.db->asset(f.id("wary.note")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    f.write("wary.note", "wary again");
    testing::internal::CaptureStdout();
    f.db->refresh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AssetDatabase: wary.note: the note is wary\n");

    // The next run: the failure stands in the index and is told once.
    AssetDatabase next(f.project, registry());
    next.printsImportProblems = true;
    testing::internal::CaptureStdout();
    next.refresh();
    next.refresh();
    EXPECT_EQ(next.asset(f.id("broken.note")), nullptr);
    // Only the failure is kept for the next run to tell. The warnings of broken.note and wary.note
    // are not printed, since neither is imported again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AssetDatabase: broken.note: the note says fail\n");

    Fixture quiet;
    quiet.write("wary.note", "wary of it");
    quiet.write("broken.note", "fail at once");
    testing::internal::CaptureStdout();
    quiet.db->refresh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Lookups of an asset whose import failed answer the failure until the
// source changes: one import, one index write and one line for a thousand
// lookups; a touch changes nothing, new bytes import at the next lookup.
// (A hard link to the index stays its twin until the index is replaced.)
TEST(AssetDatabaseImport, AFailedImportIsRememberedUntilItsSourceChanges) {
    Fixture f;
    f.write("broken.note", "fail at once");
    f.db->scan();
    AssetID broken = f.id("broken.note");
    imports = 0;
    testing::internal::CaptureStdout();
    // The scan above only registered the note, so this lookup runs the import. It prints the
    // failure although printsImportProblems was not turned on, but leaves out the warning that
    // came before it.
    EXPECT_EQ(f.db->asset(broken), nullptr);
    fs::path twin = f.tmp.path() / "index twin";
    // The link is made after the first lookup, whose import has already written the index. From
    // here a link count of 2 means the same file is still in place; putting a new file there
    // brings the count back to 1, as checked once the note is fixed.
    fs::create_hard_link(f.db->indexURL(), twin);
    for (int i = 1; i < 1000; ++i) EXPECT_EQ(f.db->asset(broken), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AssetDatabase: broken.note: the note says fail\n");
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(fs::hard_link_count(f.db->indexURL()), 2u) << "the index was written again";
    EXPECT_EQ(f.db->loadState(broken), AssetLoadState::failed);

    fs::path source = f.assets / "broken.note";
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::hours(1));
    EXPECT_EQ(f.db->asset(broken), nullptr);
    EXPECT_EQ(imports, 1) << "a touch is no change";

    f.write("broken.note", "fixed");
    // No scan runs between the write and this lookup, so the lookup itself has to notice that the
    // source changed.
    EXPECT_EQ(f.text(broken), "fixed");
    EXPECT_EQ(imports, 2);
    EXPECT_EQ(fs::hard_link_count(f.db->indexURL()), 1u);
    EXPECT_FALSE(f.db->record(broken)->importError);
    EXPECT_FALSE(f.db->needsImport(*f.db->record(broken)));
    EXPECT_EQ(f.db->refresh().summary(), "1 up to date");
    EXPECT_EQ(imports, 2);

    // Asked for, the import runs whatever the index says.
    f.write("broken.note", "fail again");
    f.db->scan();
    EXPECT_EQ(f.db->reimport(broken).errors.size(), 1u);
    EXPECT_EQ(f.db->reimport(broken).errors.size(), 1u);
    // The two forced imports add to the earlier two. The scan before them adds none, though it saw
    // new bytes.
    EXPECT_EQ(imports, 4);
}

TEST(AssetDatabaseImport, SettingsAreNormalisedAndChangingThemReimports) {
    Fixture f;
    f.write("n.note", "text");
    f.db->refresh();
    AssetID n = f.id("n.note");
    std::vector<std::string> summaries;
    f.db->onChange = [&](const AssetScanReport& r) { summaries.push_back(r.summary()); };

    // The sidecar keeps the JSON as given, "colour" included. The settings an import sees are
    // narrowed to the keys the importer knows and completed with defaults, so "colour" goes and
    // "upper" comes in as false.
    f.db->setSettings(JSONValue::parse(R"({"prefix": "> ", "colour": 1})"), n);
    // setSettings imports before it returns and tells the result through onChange, so the text can
    // be read at once.
    EXPECT_EQ(summaries, std::vector<std::string>{"1 imported"});
    EXPECT_EQ(f.text(n), "> text");
    EXPECT_EQ(AssetJSON::canonical(*f.db->settings(n)), R"({"prefix":"> ","upper":false})");
    EXPECT_EQ(f.db->settingsAs<NoteSettings>(n)->prefix, "> ");
    EXPECT_EQ(AssetSidecar::read(f.assets / "n.note.meta").settings, JSONValue::parse(R"({"prefix": "> ", "colour": 1})"));
    // An extra key or a default value changes nothing to import.
    EXPECT_FALSE(f.db->needsImport(*f.db->record(n)));
    // A value of the wrong type counts as not given: the number 5 falls back to the empty default
    // prefix and does not fail the import.
    f.db->setSettings(JSONValue::parse(R"({"prefix": 5})"), n);
    EXPECT_EQ(AssetJSON::canonical(*f.db->settings(n)), R"({"prefix":"","upper":false})");
    EXPECT_EQ(f.text(n), "text");

    // Without a registered importer the sidecar changes and nothing runs.
    AssetDatabase bare(f.project, AssetImporterRegistry());
    bare.scan();
    bool called = false;
    bare.onChange = [&](const AssetScanReport&) { called = true; };
    bare.setSettings(JSONObject({{"upper", true}}), n);
    EXPECT_FALSE(called);
    // Settings are read through an importer. With none registered there is no answer, although the
    // sidecar holds a value.
    EXPECT_EQ(bare.settings(n), std::nullopt);
    EXPECT_EQ(AssetSidecar::read(f.assets / "n.note.meta").settings, JSONValue(JSONObject({{"upper", true}})));
}

TEST(AssetImportJob, CacheOnlyImportsWhenTheArtifactsAreDamaged) {
    Fixture f;
    f.write("n.note", "text");
    f.db->refresh();
    AssetID n = f.id("n.note");
    std::optional<AssetImportJob> job = f.db->importJob(n);
    ASSERT_TRUE(job);
    // With this set, run() returns what the artifacts hold and imports only if they can't be read.
    // A result from the cache carries no dependencies, as the source was not read, and applying it
    // reports no import.
    job->cacheOnly = true;
    AssetImportResult cached = job->run();
    EXPECT_TRUE(cached.fromCache);
    EXPECT_FALSE(cached.dependencies);
    AssetScanReport report = f.db->apply(cached);
    EXPECT_TRUE(report.imported.empty());

    writeText(f.db->artifactsURL(n) / "import.json", "damaged");
    // The same job is run again with cacheOnly still set, so falling back to a real import is the
    // job's own decision.
    AssetImportResult imported = job->run();
    EXPECT_FALSE(imported.fromCache);
    ASSERT_NE(imported.asset(), nullptr);
    EXPECT_EQ(f.db->importJob(AssetID(1, 1)), std::nullopt);
}

TEST(AssetImportJob, TheFilesFolderStartsEmptyAndALinkThereIsNotFollowed) {
    Fixture f;
    f.write("n.note", "text");
    f.db->refresh();
    AssetID n = f.id("n.note");
    fs::path files = f.db->artifactsURL(n) / "files";
    writeText(files / "old.bin", "old");
    writeText(files / "Sub" / "older.bin", "older");
    // Beside it, stale files go and the importer's cache stays.
    fs::path artifacts = f.db->artifactsURL(n);
    writeText(artifacts / "mesh-7.bin", "stale");
    writeText(artifacts / "Stale" / "mesh-8.bin", "stale");
    writeText(artifacts / "cache" / "kept.bin", "kept");
    ASSERT_NE(f.db->importJob(n)->run().asset(), nullptr);
    // symlink_status looks at the entry itself. Plain status would follow a link and accept one
    // that leads to a folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(files)));
    EXPECT_TRUE(sortedNames(files).empty());
    EXPECT_EQ(sortedNames(artifacts), (std::vector<std::string>{"cache", "files", "import.json"}));
    EXPECT_EQ(sortedNames(artifacts / "cache"), std::vector<std::string>{"kept.bin"});

    fs::path outside = f.tmp.path() / "Outside";
    writeText(outside / "keep.bin", "keep");
    // A plain remove deletes a folder only when it is empty, which the run above has just made
    // sure of.
    fs::remove(files);
    fs::create_directory_symlink(outside, files);
    ASSERT_NE(f.db->importJob(n)->run().asset(), nullptr);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(files))) << "the link was replaced by a folder";
    EXPECT_EQ(sortedNames(outside), std::vector<std::string>{"keep.bin"});
}

TEST(AssetImportJob, LinksPlantedInTheLibraryAreRemovedNeverFollowed) {
    Fixture f;
    f.write("n.note", "text");
    f.db->refresh();
    AssetID n = f.id("n.note");
    fs::path library = f.project.root / "Library";
    fs::path victim = f.tmp.path() / "victim";
    // The folder copies the layout of the Library, so that a followed link would hit something at
    // each level: "files" if it stands in for one asset's folder, and the folder named after the
    // id if it stands in for the artifacts root.
    writeText(victim / "precious.txt", "precious");
    writeText(victim / "files" / "keep.txt", "keep");
    writeText(victim / n.description() / "mine.txt", "mine");
    // The full listings are compared, so a file added outside is caught as well as one deleted.
    // The id sorts first whatever its value, as even one that starts with "f" goes on with a hex
    // digit, which comes before the "i" of "files".
    auto victimIntact = [&] {
        return sortedNames(victim) == std::vector<std::string>{n.description(), "files", "precious.txt"} &&
               sortedNames(victim / "files") == std::vector<std::string>{"keep.txt"} &&
               sortedNames(victim / n.description()) == std::vector<std::string>{"mine.txt"};
    };

    // The asset's artifacts folder aims outside: the re-import replaces the
    // link with a folder of its own.
    fs::remove_all(f.db->artifactsURL(n));
    fs::create_directory_symlink(victim, f.db->artifactsURL(n));
    // The source needs new bytes here, or the refresh could find it up to date and have no reason
    // to write artifacts.
    f.write("n.note", "edited");
    EXPECT_EQ(f.db->refresh().imported, std::vector<AssetID>{n});
    EXPECT_TRUE(victimIntact());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(f.db->artifactsURL(n))));
    EXPECT_EQ(f.text(n), "edited");

    // The artifacts root and the whole Library likewise; removing the asset
    // removes nothing outside.
    fs::remove_all(library / "Artifacts");
    fs::create_directory_symlink(victim, library / "Artifacts");
    f.write("n.note", "edited again");
    EXPECT_EQ(f.db->refresh().imported, std::vector<AssetID>{n});
    EXPECT_TRUE(victimIntact());
    fs::remove(f.assets / "n.note");
    // The import has put a real folder in place of the link, so it must be cleared before the link
    // can be planted again. This time the source is gone, and it is the deletion of artifacts that
    // meets the link.
    fs::remove_all(library / "Artifacts");
    fs::create_directory_symlink(victim, library / "Artifacts");
    EXPECT_EQ(f.db->refresh().removed.size(), 1u);
    EXPECT_TRUE(victimIntact());

    fs::remove_all(library);
    fs::create_directory_symlink(victim, library);
    f.write("m.note", "more");
    // The index went away with the Library, so a new database starts from the sources. Only m.note
    // is left of them, hence one import.
    AssetDatabase fresh(Project::open(f.project.root), registry());
    EXPECT_EQ(fresh.refresh().imported.size(), 1u);
    EXPECT_TRUE(victimIntact());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(library)));
    EXPECT_TRUE(fs::exists(library / "AssetDatabase.json"));
}

TEST(AssetImportJob, TwoRunsOfOneAssetLeaveReadableArtifacts) {
    Fixture f;
    f.write("n.note", "text");
    f.db->refresh();
    AssetImportJob job = *f.db->importJob(f.id("n.note"));
    std::thread background([&] {
        // Both threads use one job and write to the same artifacts folder. Each run must come back
        // with an asset, and a half-written mix must not be left behind at the end.
        for (int i = 0; i < 20; ++i) EXPECT_NE(job.run().asset(), nullptr);
    });
    for (int i = 0; i < 20; ++i) EXPECT_NE(job.run().asset(), nullptr);
    // The thread refers to the job and this test's locals, so it has to end before they go, and
    // before the artifacts are read.
    background.join();
    EXPECT_TRUE(AssetArtifacts::read(f.db->artifactsURL(f.id("n.note"))));
}

TEST(ImportContext, RelativePathsStayInsideAssets) {
    struct Case {
        const char* source;
        const char* relative;
        const char* normalised;
    };
    // Paths start from the source's folder, so from "models/hero.gltf" a ".." drops "models". From
    // "hero.gltf" there is nothing left to drop and "../../a.png" stops at "a.png". A leading
    // slash doesn't mean the root of Assets: "/a.png" is still looked up in "models".
    const Case cases[] = {
        {"models/hero.gltf", "textures/a.png", "models/textures/a.png"},
        {"models/hero.gltf", "../textures/a.png", "textures/a.png"},
        {"models/hero.gltf", "./a.png", "models/a.png"},
        {"models/hero.gltf", "/a.png", "models/a.png"},
        {"hero.gltf", "../../a.png", "a.png"},
        {"models/hero.gltf", "textures//a.png", "models/textures/a.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(ImportContext::normalizedPath(c.source, c.relative), c.normalised) << c.relative;
}

TEST(ImportContext, ReadsDependenciesIntoOneSharedLogAndRefusesLinksOut) {
    test::TemporaryFolder tmp;
    fs::path assets = tmp.path() / "Assets";
    writeText(assets / "m" / "b.png", "bee");
    writeText(assets / "m" / "a.png", "ay");
    writeText(tmp.path() / "secret.txt", "secret");
    fs::create_symlink(tmp.path() / "secret.txt", assets / "m" / "leak.png");
    ImportContext context(AssetID(1, 1), assets / "m" / "hero.gltf", "m/hero.gltf", tmp.path() / "files", std::nullopt, {});
    // A copied context keeps writing to the same log, so what is read through either one ends up
    // in a single list.
    ImportContext copy = context;

    EXPECT_EQ(copy.readDependency("b.png"), std::vector<uint8_t>({'b', 'e', 'e'}));
    context.readDependency("a.png");
    // This is "m/a.png" once more. The log is keyed by the normalised path, so it keeps one entry
    // for both reads.
    context.readDependency("./a.png");
    EXPECT_THROW(context.readDependency("../../../secret.txt"), FileError) << "clamped to Assets/secret.txt";
    try {
        context.readDependency("leak.png");
        ADD_FAILURE() << "read through a link out of Assets";
    } catch (const AssetError& e) {
        // The kind of exception tells the two refusals apart: the clamped path fails as a file
        // that isn't there, the link as an asset that may not be read.
        EXPECT_EQ(e.kind, AssetError::Kind::unreadable);
    }
    std::vector<LibraryIndex::Dependency> all = copy.dependencyLog->all();
    std::vector<std::string> paths;
    for (const auto& d : all) paths.push_back(d.path);
    // The entries are sorted by path, not by the order of reading, in which b.png came first. The
    // two reads that failed are listed too, so that a later change to those paths can be noticed.
    EXPECT_EQ(paths, (std::vector<std::string>{"m/a.png", "m/b.png", "m/leak.png", "secret.txt"}));
    EXPECT_EQ(all[1].size, 3);
    EXPECT_GT(all[1].modified, 0);
    EXPECT_EQ(all[2], (LibraryIndex::Dependency{"m/leak.png", "", -1, 0}));
}

// Large dependencies are hashed on a worker while the import goes on.
TEST(ImportContext, ALargeDependencyIsRecordedWithTheHashOfTheBytesRead) {
    test::TemporaryFolder tmp;
    fs::path assets = tmp.path() / "Assets";
    std::string big(3 << 20, '\0');
    // The product repeats every 256 bytes, and the shifted index changes the pattern every 4096.
    // Blocks therefore differ, and a hash over the wrong part of the file would not match.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 ^ i >> 12);
    writeText(assets / "m" / "big.bin", big);
    writeText(assets / "m" / "gone.bin", big + "!");
    ImportContext context(AssetID(1, 1), assets / "m" / "hero.gltf", "m/hero.gltf", tmp.path() / "files", std::nullopt, {});

    std::vector<uint8_t> bytes = context.readDependency("big.bin");
    // EXPECT_EQ would print both strings of 3 MiB on a failure.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == big);
    // A later record of the same path replaces one whose hash is pending.
    context.readDependency("gone.bin");
    fs::remove(assets / "m" / "gone.bin");
    EXPECT_THROW(context.readDependency("gone.bin"), FileError);

    // all() returns finished entries, so it has to wait for hashes that workers are still
    // computing. The late hash of gone.bin must not overwrite the newer record that says the file
    // is missing.
    std::vector<LibraryIndex::Dependency> all = context.dependencyLog->all();
    ASSERT_EQ(all.size(), 2u);
    AssetFileStatus status = *AssetFileStatus::of(assets / "m" / "big.bin");
    EXPECT_EQ(all[0], (LibraryIndex::Dependency{"m/big.bin", ContentHash::hex(big), status.size, status.modified}));
    EXPECT_EQ(all[1], (LibraryIndex::Dependency{"m/gone.bin", "", -1, 0}));
}

// The worker reads the file again; when the file changes after the import
// read it, no hash is recorded that could match what it holds now.
TEST(ImportContext, ALargeDependencyChangedBeforeItsHashIsReadAgainIsRecordedAsChanged) {
    JobSystem& jobs = JobSystem::shared();
    if (jobs.isInline()) GTEST_SKIP() << "hashed on the reading thread without workers";
    test::TemporaryFolder tmp;
    fs::path assets = tmp.path() / "Assets";
    const std::string before(2 << 20, 'a');
    writeText(assets / "big.bin", before);
    ImportContext context(AssetID(1, 1), assets / "hero.gltf", "hero.gltf", tmp.path() / "files", std::nullopt, {});

    // Every worker held, so the hash waits behind them.
    std::atomic<bool> release{false};
    std::vector<std::shared_ptr<JobHandle>> holds;
    // Each job spins until released and so occupies one worker. With fewer of them a free worker
    // could hash the file before it is changed below.
    for (int64_t i = 0; i < jobs.workerCount(); ++i)
        holds.push_back(jobs.schedule("hold", [&] {
            while (!release.load()) JobSystem::spinPause();
        }));
    std::vector<uint8_t> bytes = context.readDependency("big.bin");
    {
        // Opening for both reading and writing keeps the old content. The text overwrites the
        // start of the file, and the last character makes it one byte longer, so the size differs
        // even if the clock gives the same time.
        std::ofstream out(assets / "big.bin", std::ios::binary | std::ios::in | std::ios::out);
        out << "changed in place, and longer";
        out.seekp(0, std::ios::end);
        out << '!';
    }
    // The release has to come before all(), which waits for the hash: with the workers still
    // spinning, neither would ever finish.
    release = true;
    std::vector<LibraryIndex::Dependency> all = context.dependencyLog->all();
    // The jobs refer to the local flag, so they must end before this test returns.
    for (const auto& hold : holds) jobs.wait(hold);

    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), before);
    ASSERT_EQ(all.size(), 1u);
    // Not "": that would read as missing all along once the file is gone.
    EXPECT_EQ(all[0].hash, "changed");
    // The size is that of the bytes the import got, not of the longer file that is there now.
    EXPECT_EQ(all[0].size, int64_t(before.size()));
}
