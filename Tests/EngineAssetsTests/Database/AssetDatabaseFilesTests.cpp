/*
 * Runs AssetDatabase against real folders on disk: path checks, creating, moving and deleting
 * items, bringing in outside files with their glTF companions, authored descriptions, and the keys
 * that name assets. Most tests build a Project29, write files under Assets and call refresh() so
 * that the database records them, since ids can't be looked up before that. They then check two
 * sides: what the database reports, and what lies on disk, including what must not have changed.
 * Two small importers make warnings, failures and several objects per file happen on demand.
 * Refusals are compared by exact message through fileErrorOf(), and the willChange and willRename
 * hooks let a test step in halfway through an operation.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineAssetsTests/KindImporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
namespace fs = std::filesystem;
using test::KindImporter;
using test::readText;
using test::writeText;

namespace {

// A description the authoring family writes: two keys of its own.
struct ImportedSample {
    std::string name;
    int64_t count = 0;
    // The name is encoded first, yet the files come out with "count" first (see sampleText), so
    // the order of these calls doesn't decide the order in the file.
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(name, "name");
        c.encode(count, "count");
    }
    // A key of the wrong type has to make this fail instead of giving a default:
    // ReadsAnswerAbsentSilently stores a number as the name and expects no value back.
    static ImportedSample decode(Decoder& decoder) {
        auto c = decoder.container();
        return ImportedSample{c.decode<std::string>("name"), c.decode<int64_t>("count")};
    }
    // Lets the tests compare a whole description, also inside the optional that readAuthored
    // returns.
    bool operator==(const ImportedSample&) const = default;
};

// Imports a ".sample" file; a negative count warns, the name "fail" fails.
struct SampleImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "sample"; }
    std::vector<std::string> fileExtensions() const { return {"sample"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        std::vector<uint8_t> bytes = context.data();
        ImportedSample sample = AssetJSON::decodeFile<ImportedSample>(std::string(bytes.begin(), bytes.end()));
        // Warns before the throw below, so a sample that is both negative and named "fail" leaves
        // its warning as well as its failure. WriteAnswersThisAssetsWarningsThenItsFailure expects
        // the two in that order.
        if (sample.count < 0) context.warn("negative count");
        if (sample.name == "fail") throw std::runtime_error("the sample says fail");
        ImportedAsset asset;
        // Adds one object per file, which is what the objects.size() check in the authoring test
        // counts.
        asset.add("sample", std::nullopt, AssetObject::prefab(PrefabAsset({PrefabNode(sample.name, Transform())})));
        return asset;
    }
};

// Imports a ".clips" file as one animation clip per line.
struct ClipsImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "clips"; }
    std::vector<std::string> fileExtensions() const { return {"clips"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        std::vector<uint8_t> bytes = context.data();
        std::string text(bytes.begin(), bytes.end());
        ImportedAsset asset;
        std::size_t start = 0;
        // Splits at line breaks. For "walk\nrun" the first round finds the break at 4, adds "walk"
        // and starts again at 5; the second finds none, takes end as 8 and adds "run". A break at
        // the very end adds no empty clip, because start then equals the size, but a blank line in
        // between does.
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            // Without this, a last line with no break would leave end at npos, end + 1 would wrap
            // to 0, and the loop would start over for good.
            if (end == std::string::npos) end = text.size();
            std::string clip = text.substr(start, end - start);
            // The line is both the object's key and its name. The key is the part that follows "#"
            // in a clip key, as in "#walk".
            asset.add(clip, clip, AssetObject::animation(AnimationClip(clip, {})));
            start = end + 1;
        }
        return asset;
    }
};

// Extends the common test registry with the two importers above. Extensions they don't claim, such
// as the .note files used throughout, are left to what test::registry() brings.
AssetImporterRegistry filesRegistry() {
    AssetImporterRegistry r = test::registry();
    r.registerImporter(SampleImporter{});
    r.registerImporter(ClipsImporter{});
    return r;
}

// A project in its own temporary folder. Members are initialised in the order declared and build
// on those above them, so tmp must stay first and db after project. Destruction runs the other
// way, which lets go of the database before its folder. The outside path is only named here; a
// test that needs the folder makes it.
struct Project29 {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path assets = project.root / "Assets";
    fs::path outside = tmp.path() / "Outside";
    std::shared_ptr<AssetDatabase> db = std::make_shared<AssetDatabase>(project, filesRegistry());

    // Goes straight to disk, missing parent folders included. The database doesn't know of the
    // file until something makes it scan.
    void write(const std::string& path, const std::string& text) { writeText(assets / path, text); }
    // Throws when the path has no record, so a test that forgot to refresh stops here and doesn't
    // go on with a made-up id.
    AssetID id(const std::string& path) const { return db->idForPath(path).value(); }
    // Looks at the item itself without following a link, so a dangling link counts as existing,
    // and a false answer for a deleted link means that the link is gone, not just its target.
    bool exists(const fs::path& url) const { return fs::exists(fs::symlink_status(url)); }
};

// Gives the message of an AssetFileError, or "" when nothing was thrown, so a call that wrongly
// succeeds fails the comparison with the expected text. Exceptions of other types pass through and
// fail the test.
template <typename F>
std::string fileErrorOf(F&& f) {
    try {
        f();
    } catch (const AssetFileError& e) {
        return e.what();
    }
    return "";
}

// Turns the moves of a report into "from -> to" lines. They are sorted so that the tests don't
// depend on the order in which a scan finds the files.
std::vector<std::string> movedPaths(const AssetScanReport& report) {
    std::vector<std::string> list;
    for (const auto& m : report.moved) list.push_back(m.from + " -> " + m.to);
    std::sort(list.begin(), list.end());
    return list;
}

// The exact bytes an encoded ImportedSample has on disk: keys in alphabetical order, two spaces of
// indent, a space on both sides of the colon and a final line break. It serves both as input and
// as expected output. The name goes in unescaped, so it must hold no quotes or backslashes.
std::string sampleText(const std::string& name, int64_t count) {
    return "{\n  \"count\" : " + std::to_string(count) + ",\n  \"name\" : \"" + name + "\"\n}\n";
}

} // namespace

// MARK: Paths

TEST(AssetFiles, ValidatedNormalisesOrRefusesWithTheGivenText) {
    struct Case {
        std::string given;
        std::optional<std::string> result;
    };
    // No result means refused. One slash at either end is trimmed, but empty, "." and ".." pieces
    // inside are refused, not resolved: "Models/../Rock.gltf" doesn't turn into "Rock.gltf". The
    // sidecar ending is matched by case, so ".META" passes and ".meta" doesn't. The length 9 keeps
    // the zero byte in the string; without it the text would end at "Rock", which is a valid path.
    const Case cases[] = {
        {"/Models/Rock.gltf/", "Models/Rock.gltf"},
        {"Models/Rock.META", "Models/Rock.META"},
        {"Rock 2.png", "Rock 2.png"},
        {"Models//Rock.gltf", std::nullopt},
        {"Models/./Rock.gltf", std::nullopt},
        {"Models/../Rock.gltf", std::nullopt},
        {"../Project.json", std::nullopt},
        {"Models/.cache/Rock.gltf", std::nullopt},
        {"Rock.gltf.meta", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"..", std::nullopt},
        {std::string("Rock\0.png", 9), std::nullopt},
        // No control byte: names print and log as the text they are.
        {"Rock\n.png", std::nullopt},
        {"Models\t/Rock.png", std::nullopt},
        {"\x1b[31mRock.png", std::nullopt},
        {"Rock\r.png", std::nullopt},
        {"Rock\x7F.png", std::nullopt},
        {"Rock\x01/a.png", std::nullopt},
        {"Ro\xC3\xA7k \xE2\x80\x94 2.png", "Ro\xC3\xA7k \xE2\x80\x94 2.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        if (c.result) {
            EXPECT_EQ(AssetDatabase::validated(c.given), *c.result);
        } else {
            try {
                // Must throw: the line after it is reached only when the path was let through.
                AssetDatabase::validated(c.given);
                ADD_FAILURE() << "accepted";
            } catch (const AssetFileError& e) {
                // The error carries the text as it was given, before any trimming, so that the
                // caller sees what they typed.
                EXPECT_EQ(e, AssetFileError::invalidPath(c.given));
                // what() is a C string and ends at the first zero byte, so the message can't be
                // compared for that one case; the comparison of the error values above still
                // covers it.
                if (c.given.find('\0') == std::string::npos) {
                    EXPECT_EQ(std::string(e.what()), "'" + c.given + "' isn't a valid path inside Assets/");
                }
            }
        }
    }
}

// Nothing is refreshed here, so the taken names have to be found on disk and not among the
// records.
TEST(AssetFiles, UniquePathCountsUpPastTakenAndExcludedNames) {
    Project29 p;
    p.write("Models/Rock.gltf", "a");
    p.write("Models/Rock 2.gltf", "b");
    p.write("archive.tar.gz", "c");
    fs::create_directories(p.assets / "Textures");
    // A link to nothing. A check that follows links would call this name free, although the folder
    // already has an entry by that name.
    fs::create_symlink(p.tmp.path() / "nowhere", p.assets / "dangling.txt");
    struct Case {
        std::string path;
        std::unordered_set<std::string> excluding;
        std::string result;
    };
    // Counting starts at 2 and goes up until a name is neither on disk nor excluded. With "Rock"
    // and "Rock 2" on disk the answer is "Rock 3", and with that excluded, "Rock 4". The number
    // goes before the last extension alone, hence "archive.tar 2.gz", and a free name comes back
    // unchanged.
    const Case cases[] = {
        {"Models/Rock.gltf", {}, "Models/Rock 3.gltf"},
        {"Models/Rock.gltf", {"Models/Rock 3.gltf"}, "Models/Rock 4.gltf"},
        {"Textures", {}, "Textures 2"},
        {"archive.tar.gz", {}, "archive.tar 2.gz"},
        {"Free.png", {}, "Free.png"},
        {"Free.png", {"Free.png"}, "Free 2.png"},
        {"dangling.txt", {}, "dangling 2.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(p.db->uniquePath(c.path, c.excluding), c.result) << c.path;
    EXPECT_EQ(p.db->uniquePath("Models/Rock.gltf"), "Models/Rock 3.gltf");
}

TEST(AssetFiles, FoldersListRealFoldersOnlyAndIsFolderStaysInAssets) {
    Project29 p;
    p.write("B/C/x.note", "x");
    p.write("A/y.note", "y");
    p.write(".hidden/Inner/z.note", "z");
    fs::create_directories(p.outside / "Deep");
    fs::create_directory_symlink(p.outside, p.assets / "Linked");
    // The list is in order, with a parent before its children. The hidden folder is missing along
    // with its Inner, and the linked folder is neither listed nor entered, so Deep doesn't show up
    // either.
    EXPECT_EQ(p.db->folders(), (std::vector<std::string>{"A", "B", "B/C"}));
    EXPECT_TRUE(p.db->isFolder("B/C"));
    EXPECT_TRUE(p.db->isFolder("/B/"));
    EXPECT_FALSE(p.db->isFolder("A/y.note"));
    EXPECT_FALSE(p.db->isFolder("Nothing"));
    // Dot pieces never climb out of Assets: the project's own "Library" is
    // not found this way.
    EXPECT_FALSE(p.db->isFolder("../Library"));
    // isFolder() does follow a link, unlike folders(), so a folder can answer true here without
    // being in the list.
    EXPECT_TRUE(p.db->isFolder("Linked"));
}

// MARK: Creating, moving, deleting

TEST(AssetFiles, CreateFolderMakesParentsAndRefusesTakenPaths) {
    Project29 p;
    p.write("taken.note", "t");
    p.db->refresh();
    // The call scans as well. The one item up to date is taken.note; the two new folders add
    // nothing to the count, since folders aren't assets.
    AssetScanReport report = p.db->createFolder("/Levels/One/");
    EXPECT_TRUE(fs::is_directory(p.assets / "Levels" / "One"));
    EXPECT_EQ(report.summary(), "1 up to date");
    EXPECT_EQ(fileErrorOf([&] { p.db->createFolder("Levels/One"); }), "Assets/Levels/One already exists");
    EXPECT_EQ(fileErrorOf([&] { p.db->createFolder("taken.note"); }), "Assets/taken.note already exists");
    EXPECT_EQ(fileErrorOf([&] { p.db->createFolder("Levels/../x"); }),
              "'Levels/../x' isn't a valid path inside Assets/");
    // An absolute path is one inside Assets once its "/" is trimmed.
    fs::path absolute = p.tmp.path() / "Elsewhere";
    // With a temporary folder such as /tmp/x, this makes Assets/tmp/x/Elsewhere and leaves
    // /tmp/x/Elsewhere alone. The substr(1) below drops the same leading slash to name the folder
    // inside Assets.
    p.db->createFolder(absolute.string());
    EXPECT_FALSE(p.exists(absolute));
    EXPECT_TRUE(p.db->isFolder(absolute.string().substr(1)));
}

TEST(AssetFiles, MovesCarrySidecarsAndKeepIDs) {
    Project29 p;
    p.write("Models/Rock.note", "rock");
    p.write("Models/Sub/Tree.note", "tree");
    p.write("Other.note", "other");
    p.db->refresh();
    // Taken before the moves, to show afterwards that the same ids answer under the new paths.
    AssetID rock = p.id("Models/Rock.note"), tree = p.id("Models/Sub/Tree.note"), other = p.id("Other.note");

    // A file into a folder that does not exist yet.
    AssetScanReport report = p.db->move("Other.note", "New/Place/Other.note");
    EXPECT_EQ(movedPaths(report), (std::vector<std::string>{"Other.note -> New/Place/Other.note"}));
    EXPECT_EQ(p.id("New/Place/Other.note"), other);
    // The sidecar has to leave the old place too: it is what ties the id to the file, and a stray
    // one would be left with no file beside it.
    EXPECT_FALSE(p.exists(p.assets / "Other.note.meta"));
    EXPECT_TRUE(p.exists(p.assets / "New/Place/Other.note.meta"));

    // A folder with everything in it; a folder beside it whose name extends it.
    report = p.db->move("Models", "Models2");
    EXPECT_EQ(movedPaths(report), (std::vector<std::string>{"Models/Rock.note -> Models2/Rock.note",
                                                            "Models/Sub/Tree.note -> Models2/Sub/Tree.note"}));
    EXPECT_EQ(p.id("Models2/Rock.note"), rock);
    EXPECT_EQ(p.id("Models2/Sub/Tree.note"), tree);
    EXPECT_EQ(p.db->record(rock)->objects.size(), 1u);
}

TEST(AssetFiles, RefusedMovesTouchNothing) {
    Project29 p;
    p.write("Models/Rock.note", "rock");
    p.write("Taken.note", "taken");
    p.db->refresh();
    int changes = 0;
    p.db->onChange = [&](const AssetScanReport&) { ++changes; };
    // Written after the refresh and left unscanned as a probe: if one of the calls below scanned,
    // this file would get a record. Together with the change counter it shows that a refused move
    // stops before any scan.
    p.write("Unscanned.note", "new");

    // Onto itself after normalisation: an empty report and no scan.
    EXPECT_EQ(p.db->move("Taken.note", "/Taken.note"), AssetScanReport());
    EXPECT_FALSE(p.db->idForPath("Unscanned.note"));

    // The destination doesn't exist yet, so this refusal can't come from a taken path, and the
    // check further down shows that the folder wasn't made on the way.
    EXPECT_EQ(fileErrorOf([&] { p.db->move("Models", "Models/Old"); }), "Can't move Models into itself");
    EXPECT_EQ(fileErrorOf([&] { p.db->move("Models/Rock.note", "Taken.note"); }), "Assets/Taken.note already exists");
    EXPECT_EQ(fileErrorOf([&] { p.db->move("Gone.note", "Here.note"); }), "Nothing at Assets/Gone.note");
    EXPECT_EQ(fileErrorOf([&] { p.db->move("Taken.note", "../Taken.note"); }),
              "'../Taken.note' isn't a valid path inside Assets/");
    EXPECT_EQ(readText(p.assets / "Taken.note"), "taken");
    EXPECT_TRUE(p.exists(p.assets / "Models/Rock.note.meta"));
    EXPECT_FALSE(p.exists(p.assets / "Models/Old"));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(p.db->idForPath("Unscanned.note"));
}

// Where the file system ignores case, both spellings name one item, and a plain look at the
// destination would find it taken. The detour through a hidden name gives the same result on
// either kind of file system.
TEST(AssetFiles, CaseOnlyRenameGoesThroughAHiddenNameAndComesBackWhenItFails) {
    Project29 p;
    p.write("Models/Rock.note", "rock");
    p.db->refresh();
    AssetID rock = p.id("Models/Rock.note");
    std::vector<std::string> steps;
    // Called before each rename step. Names are cut to eight characters, which is the length of
    // ".rename-", so the changing rest of the hidden name doesn't matter.
    p.db->willRename = [&](const fs::path& from, const fs::path& to) {
        steps.push_back(from.filename().string().substr(0, 8) + " -> " + to.filename().string().substr(0, 8));
    };
    AssetScanReport report = p.db->move("Models/Rock.note", "Models/rock.note");
    // The first two steps take the file out to the hidden name and on to the new one. The third is
    // the sidecar: "Rock.note.meta" cut to eight characters also reads "Rock.not". It goes
    // directly, with no hidden step.
    EXPECT_EQ(steps, (std::vector<std::string>{"Rock.not -> .rename-", ".rename- -> rock.not",
                                               "Rock.not -> rock.not"}));
    EXPECT_EQ(movedPaths(report), (std::vector<std::string>{"Models/Rock.note -> Models/rock.note"}));
    EXPECT_EQ(p.id("Models/rock.note"), rock);
    EXPECT_EQ(test::folderNames(p.assets / "Models"), (std::vector<std::string>{"rock.note", "rock.note.meta"}));

    // The second step fails: the item is renamed back and the error passes on.
    p.db->willRename = [](const fs::path& from, const fs::path&) {
        // Fails the step that starts from the hidden name, which is the second one. Renaming back
        // starts from the hidden name as well, so the way back must not be stopped by an error
        // from this hook, or the file would stay hidden.
        if (from.filename().string().starts_with(".rename-")) throw FileError(from, EIO, "the disk said no");
    };
    EXPECT_THROW(p.db->move("Models/rock.note", "Models/ROCK.note"), FileError);
    EXPECT_EQ(test::folderNames(p.assets / "Models"), (std::vector<std::string>{"rock.note", "rock.note.meta"}));
    p.db->willRename = nullptr;
    // One item up to date and the same id mean that the undone rename left file, sidecar and
    // record in agreement.
    EXPECT_EQ(p.db->refresh().summary(), "1 up to date");
    EXPECT_EQ(p.id("Models/rock.note"), rock);

    // Where case matters, the other spelling can be another file, which a
    // case-only rename must not replace.
    p.write("Models/ROCK.note", "another rock");
    EXPECT_EQ(fileErrorOf([&] { p.db->move("Models/rock.note", "Models/ROCK.note"); }),
              "Assets/Models/ROCK.note already exists");
    EXPECT_EQ(readText(p.assets / "Models/ROCK.note"), "another rock");
}

TEST(AssetFiles, DeleteRemovesFilesWithSidecarsAndWholeFolders) {
    Project29 p;
    p.write("Props/a.note", "a");
    p.write("Props/Sub/b.note", "b");
    p.write("c.note", "c");
    p.db->refresh();
    // Looked up first, because the paths lead to no id once the items are deleted.
    AssetID a = p.id("Props/a.note"), b = p.id("Props/Sub/b.note"), c = p.id("c.note");

    AssetScanReport report = p.db->deleteItem("c.note");
    EXPECT_EQ(report.removed, (std::vector<AssetScanReport::Removal>{{c, "c.note"}}));
    EXPECT_FALSE(p.exists(p.assets / "c.note.meta"));
    // What the import produced for the asset goes with it, not just the source file and its
    // sidecar.
    EXPECT_FALSE(p.exists(p.db->artifactsURL(c)));

    report = p.db->deleteItem("Props");
    std::vector<AssetID> removed;
    // Neither the order of the removals nor which id is smaller is known beforehand, so both lists
    // are sorted before they are compared.
    for (const auto& r : report.removed) removed.push_back(r.id);
    std::sort(removed.begin(), removed.end());
    std::vector<AssetID> expected{a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    EXPECT_FALSE(p.exists(p.assets / "Props"));
    EXPECT_EQ(fileErrorOf([&] { p.db->deleteItem("Props"); }), "Nothing at Assets/Props");
}

// A folder inside Assets that links outside the project: nothing that
// changes files may act through it, and deleting the link spares its target.
TEST(AssetFiles, ALinkedFolderNeverLetsChangesOutOfAssets) {
    Project29 p;
    writeText(p.outside / "keep.note", "keep");
    writeText(p.outside / "Inner/deep.note", "deep");
    fs::create_directory_symlink(p.outside, p.assets / "Linked");
    p.write("Sub/mine.note", "mine");
    p.write("here.note", "here");
    // This scan records Sub/mine.note while Sub is still a real folder, which the second half of
    // the test depends on.
    p.db->refresh();
    AssetID mine = p.id("Sub/mine.note");
    auto refused = [](const std::string& path) { return "'" + path + "' isn't a valid path inside Assets/"; };

    EXPECT_EQ(fileErrorOf([&] { p.db->createFolder("Linked/New"); }), refused("Linked/New"));
    // The last two levels don't exist, so there is nothing of theirs to check on disk; the link
    // has to be noticed further up, before any of them is made.
    EXPECT_EQ(fileErrorOf([&] { p.db->createFolder("Linked/Inner/New/Deeper"); }), refused("Linked/Inner/New/Deeper"));
    EXPECT_EQ(fileErrorOf([&] { p.db->move("here.note", "Linked/here.note"); }), refused("Linked/here.note"));
    EXPECT_EQ(fileErrorOf([&] { p.db->move("Linked/keep.note", "kept.note"); }), refused("Linked/keep.note"));
    EXPECT_EQ(fileErrorOf([&] { p.db->deleteItem("Linked/keep.note"); }), refused("Linked/keep.note"));
    EXPECT_EQ(fileErrorOf([&] { p.db->deleteItem("Linked/Inner"); }), refused("Linked/Inner"));
    EXPECT_EQ(fileErrorOf([&] { p.db->createAuthored(ImportedSample{"x", 1}, "Linked/x.sample"); }),
              refused("Linked/x.sample"));
    writeText(p.tmp.path() / "in.png", "in");
    // The refusal names the file being brought in, not the destination folder.
    EXPECT_EQ(fileErrorOf([&] { p.db->importFiles({p.tmp.path() / "in.png"}, "Linked"); }), refused("in.png"));

    // A recorded asset whose folder became a link: its writes and reads stop.
    fs::rename(p.assets / "Sub", p.tmp.path() / "SubMoved");
    fs::create_directory_symlink(p.outside, p.assets / "Sub");
    // Given the same name as the recorded asset, so that a write through the link would find a
    // file there and change its text.
    writeText(p.outside / "mine.note", "outside");
    std::vector<uint8_t> bytes{'n', 'e', 'w'};
    EXPECT_EQ(fileErrorOf([&] { p.db->writePrefab(bytes, mine); }), refused("Sub/mine.note"));
    // Same cause, two answers: fileData() throws, while readAuthored() gives no value.
    EXPECT_THROW(p.db->fileData(mine), AssetError);
    EXPECT_EQ(p.db->readAuthored<ImportedSample>(mine, "note"), std::nullopt);

    EXPECT_EQ(readText(p.outside / "keep.note"), "keep");
    EXPECT_EQ(readText(p.outside / "mine.note"), "outside");
    EXPECT_TRUE(p.exists(p.outside / "Inner/deep.note"));
    EXPECT_FALSE(p.exists(p.outside / "New"));
    EXPECT_FALSE(p.exists(p.outside / "here.note"));
    EXPECT_FALSE(p.exists(p.outside / "in.png"));

    // The links themselves are the project's to move and delete.
    p.db->move("Linked", "Elsewhere");
    EXPECT_TRUE(fs::is_symlink(p.assets / "Elsewhere"));
    p.db->deleteItem("Elsewhere");
    p.db->deleteItem("Sub");
    EXPECT_FALSE(p.exists(p.assets / "Elsewhere"));
    EXPECT_FALSE(p.exists(p.assets / "Sub"));
    // Exactly what the test itself put there, so nothing was added or taken through either link.
    EXPECT_EQ(test::folderNames(p.outside), (std::vector<std::string>{"Inner", "keep.note", "mine.note"}));
    EXPECT_EQ(readText(p.outside / "Inner/deep.note"), "deep");
}

// Between an operation's checks and its change, a folder of Assets becomes
// a link out of the project: the change is refused and nothing outside is
// touched.
TEST(AssetFiles, AFolderSwappedForALinkAfterTheChecksIsRefused) {
    Project29 p;
    p.write("Sub/a.note", "a");
    p.write("Sub/Deep/b.note", "b");
    p.write("top.note", "top");
    p.db->refresh();
    AssetID a = p.id("Sub/a.note");
    // These files have the same relative names as those in Sub. An operation that followed the
    // link would find something to delete, move or overwrite, and the checks in the loop would
    // show it.
    writeText(p.outside / "a.note", "outside a");
    writeText(p.outside / "Deep/b.note", "outside b");
    writeText(p.tmp.path() / "in.png", "in");
    fs::path aside = p.tmp.path() / "SubAside";
    // Puts the real folder aside and a link in its place. The hooks can call this more than once
    // in an operation, so it does nothing when the link is already there; a second rename would
    // try to put the link where the real folder now lies.
    auto swap = [&] {
        if (fs::is_symlink(p.assets / "Sub")) return;
        fs::rename(p.assets / "Sub", aside);
        fs::create_directory_symlink(p.outside, p.assets / "Sub");
    };
    // Undoes swap(), if it ran. Each case needs the real folder back, or the operation would be
    // refused by its first checks and never come to the moment under test.
    auto restore = [&] {
        if (!fs::is_symlink(p.assets / "Sub")) return;
        fs::remove(p.assets / "Sub");
        fs::rename(aside, p.assets / "Sub");
    };
    std::vector<uint8_t> bytes{'n', 'e', 'w'};
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"delete a file", [&] { p.db->deleteItem("Sub/a.note"); }},
        {"delete a folder", [&] { p.db->deleteItem("Sub/Deep"); }},
        {"move a file in", [&] { p.db->move("top.note", "Sub/top.note"); }},
        {"move a file out", [&] { p.db->move("Sub/a.note", "moved.note"); }},
        {"create a folder", [&] { p.db->createFolder("Sub/New"); }},
        {"author a file", [&] { p.db->createAuthored(ImportedSample{"x", 1}, "Sub/x.sample"); }},
        {"write a file", [&] { p.db->writePrefab(bytes, a); }},
        {"copy a file in", [&] { p.db->importFiles({p.tmp.path() / "in.png"}, "Sub"); }},
    };
    // Called after the checks have passed and before the change is made, which is the gap this
    // test is about.
    p.db->willChange = [&](const fs::path&) { swap(); };
    // A move's own rename steps are the last moment before its change.
    p.db->willRename = [&](const fs::path&, const fs::path&) { swap(); };
    for (const Case& c : cases) {
        restore();
        // Expects FileError, where the refusals in the previous test, made up front, are
        // AssetFileError. Here the paths were valid when checked, and the change itself has to
        // notice that the folder is no longer the same.
        EXPECT_THROW(c.call(), FileError) << c.what;
        EXPECT_EQ(test::folderNames(p.outside), (std::vector<std::string>{"Deep", "a.note"})) << c.what;
        EXPECT_EQ(readText(p.outside / "a.note"), "outside a") << c.what;
        EXPECT_EQ(test::folderNames(p.outside / "Deep"), std::vector<std::string>{"b.note"}) << c.what;
    }
    // The last case leaves the link in place, so the real folder must come back before its
    // contents are read.
    restore();
    EXPECT_EQ(readText(p.assets / "Sub/a.note"), "a");
    // The refused move into Sub must leave its source in place as well.
    EXPECT_EQ(readText(p.assets / "top.note"), "top");
}

// MARK: Importing outside files

TEST(AssetFiles, ImportFilesChoosesFreeNamesAndKeepsFilesAlreadyInside) {
    Project29 p;
    writeText(p.outside / "one/Rock.png", "first");
    writeText(p.outside / "two/Rock.png", "second");
    p.write("Inside/Ready.note", "ready");
    // The paths come back in the order of the sources. Both files are called Rock.png, so the
    // second takes "Rock 2.png" because the first has that name within the same call. Ready.note
    // is already inside Assets, so it keeps its place and isn't copied to Textures.
    std::vector<std::string> paths = p.db->importFiles(
        {p.outside / "one/Rock.png", p.outside / "two/../two/Rock.png", p.assets / "Inside/Ready.note"}, "/Textures/");
    EXPECT_EQ(paths, (std::vector<std::string>{"Textures/Rock.png", "Textures/Rock 2.png", "Inside/Ready.note"}));
    EXPECT_EQ(readText(p.assets / "Textures/Rock.png"), "first");
    EXPECT_EQ(readText(p.assets / "Textures/Rock 2.png"), "second");
    EXPECT_FALSE(p.exists(p.assets / "Textures/Ready.note"));
    // Lets outstanding imports finish before the records are looked up.
    EXPECT_TRUE(p.db->waitForAll(10));
    EXPECT_TRUE(p.db->idForPath("Textures/Rock 2.png"));
    EXPECT_TRUE(p.db->idForPath("Inside/Ready.note"));

    // An empty folder name stands for Assets itself.
    EXPECT_EQ(p.db->importFiles({p.outside / "one/Rock.png"}, ""), (std::vector<std::string>{"Rock.png"}));

    // Names of outside files must pass the same rules as paths inside Assets. A hidden file would
    // never be scanned, and a foreign sidecar could pass for that of a "stolen.png" put there
    // later.
    writeText(p.outside / ".DS_Store", "x");
    writeText(p.outside / "stolen.png.meta", "x");
    EXPECT_EQ(fileErrorOf([&] { p.db->importFiles({p.outside / ".DS_Store"}, ""); }),
              "'.DS_Store' isn't a valid path inside Assets/");
    EXPECT_EQ(fileErrorOf([&] { p.db->importFiles({p.outside / "stolen.png.meta"}, ""); }),
              "'stolen.png.meta' isn't a valid path inside Assets/");
    // The first source is fine, but one missing file stops the whole call. The check at the end
    // that "Late" doesn't exist shows that no folder or copy was made before the sources were
    // checked.
    EXPECT_EQ(fileErrorOf([&] { p.db->importFiles({p.outside / "one/Rock.png", p.outside / "none.png"}, "Late"); }),
              "No file at " + (p.outside / "none.png").string());
    // A folder isn't accepted as a source and gets the same message as a missing file.
    EXPECT_EQ(fileErrorOf([&] { p.db->importFiles({p.outside / "one"}, "Late"); }),
              "No file at " + (p.outside / "one").string());
    EXPECT_EQ(fileErrorOf([&] { p.db->importFiles({p.outside / "one/Rock.png"}, "../Late"); }),
              "'../Late' isn't a valid path inside Assets/");
    EXPECT_FALSE(p.exists(p.assets / "Late"));
}

TEST(AssetFiles, GltfReferencesAreDecodedBeforeTheyAreChecked) {
    test::TemporaryFolder tmp;
    writeText(tmp.path() / "model.gltf", R"({
        "asset": {"version": "2.0"},
        "buffers": [{"uri": "rock.bin"}, {"byteLength": 4}, {"uri": "data:application/octet-stream;base64,AAAA"},
                    {"uri": "rock.bin"}, {"uri": "sub//deep.bin"}],
        "images": [{"uri": "textures/rock%20albedo.png"}, {"uri": "https://example.com/a.png"}, {"uri": "/etc/passwd"},
                   {"uri": "%2Fetc%2Fpasswd"}, {"uri": "../up.png"}, {"uri": "%2E%2E/up.png"}, {"uri": "a/./b.png"},
                   {"uri": "nul%00.png"}, {"uri": "file:rock.png"}, {"uri": "C:rock.png"}, {"uri": ""},
                   {"uri": "bad%zz.png"}]
    })");
    // Buffers come before images, and the repeated rock.bin is listed once. Escapes are decoded
    // first: "%20" becomes a space, while "%2Fetc" and "%2E%2E" turn out to be an absolute path
    // and a way up, and are dropped like their plain spellings. So are URIs with a scheme, a drive
    // letter or a zero byte, and empty ones. A doubled slash is collapsed, but a "." piece drops
    // the entry. "%zz" isn't an escape and stays as written.
    EXPECT_EQ(AssetDatabase::gltfExternalURIs(tmp.path() / "model.gltf"),
              (std::vector<std::string>{"rock.bin", "sub/deep.bin", "textures/rock albedo.png", "bad%zz.png"}));
    writeText(tmp.path() / "wrong.gltf", R"({"buffers": {"uri": "rock.bin"}})");
    writeText(tmp.path() / "binary.gltf", "glTF\x02");
    // Buffers that aren't a list, bytes that aren't JSON and a missing file all give an empty
    // list, not an error.
    EXPECT_TRUE(AssetDatabase::gltfExternalURIs(tmp.path() / "wrong.gltf").empty());
    EXPECT_TRUE(AssetDatabase::gltfExternalURIs(tmp.path() / "binary.gltf").empty());
    EXPECT_TRUE(AssetDatabase::gltfExternalURIs(tmp.path() / "missing.gltf").empty());
}

TEST(AssetFiles, ImportFilesBringsGltfCompanionsAndRefusesClashes) {
    Project29 p;
    fs::path model = p.outside / "Rock/rock.gltf";
    // Besides the two real companions, this names a file that doesn't exist, a link that leads out
    // of the model's folder, a sidecar, and a file one level up, both plain and escaped. These are
    // left out without stopping the import.
    writeText(model, R"({"buffers": [{"uri": "rock.bin"}, {"uri": "missing.bin"}, {"uri": "escape.bin"},
                                      {"uri": "rock.gltf.meta"}, {"uri": "../secret.bin"}],
                         "images": [{"uri": "textures/rock%20albedo.png"}, {"uri": "%2E%2E/secret.bin"}]})");
    writeText(p.outside / "Rock/rock.bin", "buffer");
    writeText(p.outside / "Rock/textures/rock albedo.png", "albedo");
    writeText(p.outside / "Rock/rock.gltf.meta", "{\"id\": \"planted\"}");
    writeText(p.outside / "secret.bin", "secret");
    fs::create_symlink(p.outside / "secret.bin", p.outside / "Rock/escape.bin");

    // Only the model is in the result; companions are copied beside it without being listed.
    EXPECT_EQ(p.db->importFiles({model}, "Models"), (std::vector<std::string>{"Models/rock.gltf"}));
    EXPECT_EQ(readText(p.assets / "Models/rock.bin"), "buffer");
    EXPECT_EQ(readText(p.assets / "Models/textures/rock albedo.png"), "albedo");
    EXPECT_FALSE(p.exists(p.assets / "Models/escape.bin"));
    // "../secret.bin" seen from Models would land directly in Assets, which is why this path is
    // checked.
    EXPECT_FALSE(p.exists(p.assets / "secret.bin"));
    EXPECT_TRUE(p.db->waitForAll(10));
    // The sidecar beside the model is the database's own. Taking over the planted one would let an
    // outside file choose the asset's id.
    EXPECT_NE(readText(p.assets / "Models/rock.gltf.meta"), "{\"id\": \"planted\"}");

    // Again: the model gets a free name, the identical buffer is shared.
    EXPECT_EQ(p.db->importFiles({model}, "Models"), (std::vector<std::string>{"Models/rock 2.gltf"}));

    // Two models of one call naming one companion: the first copy stays.
    writeText(p.outside / "A/tree.gltf", R"({"buffers": [{"uri": "tree.bin"}]})");
    writeText(p.outside / "A/tree.bin", "first tree");
    writeText(p.outside / "B/bush.gltf", R"({"buffers": [{"uri": "tree.bin"}]})");
    writeText(p.outside / "B/tree.bin", "second tree");
    // The two tree.bin files differ, and still the call goes through: between companions of one
    // call the first copy wins, and bush.gltf ends up beside the first tree's buffer.
    EXPECT_EQ(p.db->importFiles({p.outside / "A/tree.gltf", p.outside / "B/bush.gltf"}, "Plants"),
              (std::vector<std::string>{"Plants/tree.gltf", "Plants/bush.gltf"}));
    EXPECT_EQ(readText(p.assets / "Plants/tree.bin"), "first tree");

    // A companion that would land on other bytes stops the whole call.
    writeText(p.outside / "Rock/rock.bin", "changed buffer");
    writeText(p.outside / "plain.png", "plain");
    // Here the other bytes were in Assets before the call. Overwriting them would change the
    // models imported earlier, so the call is refused. plain.png comes first in the list and still
    // isn't copied, which shows that clashes are looked for before any copying.
    EXPECT_EQ(fileErrorOf([&] { p.db->importFiles({p.outside / "plain.png", model}, "Models"); }),
              "Assets/Models/rock.bin already exists");
    EXPECT_FALSE(p.exists(p.assets / "Models/plain.png"));
    EXPECT_FALSE(p.exists(p.assets / "Models/rock 3.gltf"));
    EXPECT_EQ(readText(p.assets / "Models/rock.bin"), "buffer");
    EXPECT_TRUE(p.db->waitForAll(10));
}

TEST(AssetFiles, FilesAndCompanionsOfOneCallNeverTakeOneName) {
    Project29 p;
    fs::path crate = p.outside / "Crate/Crate.gltf";
    writeText(crate, R"({"images": [{"uri": "crate.png"}]})");
    writeText(p.outside / "Crate/crate.png", "companion");
    writeText(p.outside / "Other/crate.png", "the user's own");

    // The model's companion first: the user's file takes a free name.
    EXPECT_EQ(p.db->importFiles({crate, p.outside / "Other/crate.png"}, "Crates"),
              (std::vector<std::string>{"Crates/Crate.gltf", "Crates/crate 2.png"}));
    EXPECT_EQ(readText(p.assets / "Crates/crate.png"), "companion");
    EXPECT_EQ(readText(p.assets / "Crates/crate 2.png"), "the user's own");

    // The user's file first: a companion of other bytes for its place stops
    // the call before anything is copied; the same bytes are shared.
    EXPECT_EQ(fileErrorOf([&] { p.db->importFiles({p.outside / "Other/crate.png", crate}, "Boxes"); }),
              "Assets/Boxes/crate.png already exists");
    EXPECT_FALSE(p.exists(p.assets / "Boxes"));
    // The user's file and the companion are the same file here, so one copy in "Same" serves for
    // both.
    EXPECT_EQ(p.db->importFiles({p.outside / "Crate/crate.png", crate}, "Same"),
              (std::vector<std::string>{"Same/crate.png", "Same/Crate.gltf"}));
    EXPECT_EQ(readText(p.assets / "Same/crate.png"), "companion");
    EXPECT_TRUE(p.db->waitForAll(10));
}

// MARK: Authoring

TEST(AssetAuthoring, CreateWritesTheDescriptionAloneAndReadsItBack) {
    Project29 p;
    // Missing parent folders are made and the slashes at both ends are trimmed. The id comes back
    // directly, so the file is already recorded when the call returns.
    AssetID id = p.db->createAuthored(ImportedSample{"hero", 3}, "/Deep/Er/hero.sample/");
    EXPECT_EQ(p.db->idForPath("Deep/Er/hero.sample"), id);
    // Compares every byte, so the file may hold nothing beyond the description's own two keys.
    EXPECT_EQ(readText(p.assets / "Deep/Er/hero.sample"), sampleText("hero", 3));
    EXPECT_EQ(p.db->readAuthored<ImportedSample>(id, "sample"), (ImportedSample{"hero", 3}));
    EXPECT_EQ(p.db->record(id)->objects.size(), 1u);

    // Taken paths, file or folder, are refused with the normalised path.
    EXPECT_EQ(fileErrorOf([&] { p.db->createAuthored(ImportedSample{"other", 1}, "Deep/Er/hero.sample/"); }),
              "Assets/Deep/Er/hero.sample already exists");
    EXPECT_EQ(fileErrorOf([&] { p.db->createAuthored(ImportedSample{"other", 1}, "/Deep/Er"); }),
              "Assets/Deep/Er already exists");
    EXPECT_EQ(readText(p.assets / "Deep/Er/hero.sample"), sampleText("hero", 3));

    // No importer claims the extension: registered, but the typed read is absent.
    AssetID plain = p.db->createAuthored(ImportedSample{"plain", 1}, "plain.json");
    // The file holds a perfectly readable ImportedSample. The read below is absent because the
    // record has no importer to match "sample", not because of the contents.
    EXPECT_EQ(p.db->record(plain)->importer, std::nullopt);
    EXPECT_EQ(p.db->readAuthored<ImportedSample>(plain, "sample"), std::nullopt);

    // A path the refresh never records (hidden names are not scanned) cannot exist:
    // validation refuses it first.
    EXPECT_EQ(fileErrorOf([&] { p.db->createAuthored(ImportedSample{"x", 1}, "Deep/.x.sample"); }),
              "'Deep/.x.sample' isn't a valid path inside Assets/");
}

TEST(AssetAuthoring, ReadsAnswerAbsentSilently) {
    Project29 p;
    p.write("broken.sample", "{ not json");
    p.write("wrongtype.sample", "{\"name\": 3, \"count\": 1}");
    // Valid text of a sample in a .note file. What the two reads below answer then depends only on
    // the kind asked for: absent for "sample", the value for "note".
    p.write("a.note", sampleText("note", 1));
    p.write("gone.sample", sampleText("gone", 1));
    // Files whose import fails get a record too; otherwise id() would throw for the broken ones in
    // the loop below.
    p.db->refresh();
    // Removed after the scan, so the record remains while the file is gone.
    fs::remove(p.assets / "gone.sample");
    for (const char* path : {"broken.sample", "wrongtype.sample", "gone.sample"})
        EXPECT_EQ(p.db->readAuthored<ImportedSample>(p.id(path), "sample"), std::nullopt) << path;
    EXPECT_EQ(p.db->readAuthored<ImportedSample>(p.id("a.note"), "sample"), std::nullopt);
    EXPECT_EQ(p.db->readAuthored<ImportedSample>(p.id("a.note"), "note"), (ImportedSample{"note", 1}));
    // An id without a record is also answered with no value, where writeAuthored() throws for the
    // same id.
    EXPECT_EQ(p.db->readAuthored<ImportedSample>(AssetID(1, 2), "sample"), std::nullopt);
}

TEST(AssetAuthoring, WriteAnswersThisAssetsWarningsThenItsFailure) {
    Project29 p;
    AssetID id = p.db->createAuthored(ImportedSample{"hero", 1}, "hero.sample");
    // The list holds the messages of this write; an empty one means that there was nothing to
    // report.
    EXPECT_EQ(p.db->writeAuthored(ImportedSample{"hero", 2}, id), std::vector<std::string>());
    EXPECT_EQ(readText(p.assets / "hero.sample"), sampleText("hero", 2));
    // Unchanged bytes: nothing is imported again, so nothing is said.
    EXPECT_EQ(p.db->writeAuthored(ImportedSample{"hero", 2}, id), std::vector<std::string>());

    // Another asset warns in the same refresh; only this one's words come back.
    p.write("other.sample", sampleText("other", -1));
    EXPECT_EQ(p.db->writeAuthored(ImportedSample{"hero", -5}, id), (std::vector<std::string>{"negative count"}));
    EXPECT_EQ(p.db->writeAuthored(ImportedSample{"fail", -5}, id),
              (std::vector<std::string>{"negative count", "import failed: the sample says fail"}));

    // Over another kind's file: no kind check, the import decides.
    p.write("a.note", "note");
    p.db->refresh();
    // The name "fail" makes only SampleImporter throw. A .note file is handled by another
    // importer, so the list stays empty and the new text is on disk all the same.
    EXPECT_EQ(p.db->writeAuthored(ImportedSample{"fail", 1}, p.id("a.note")), std::vector<std::string>());
    EXPECT_EQ(readText(p.assets / "a.note"), sampleText("fail", 1));

    try {
        p.db->writeAuthored(ImportedSample{"x", 1}, AssetID(1, 2));
        ADD_FAILURE() << "wrote without a record";
    } catch (const AssetError& e) {
        EXPECT_EQ(std::string(e.what()), "No asset " + AssetID(1, 2).description());
    }
}

TEST(AssetAuthoring, PrefabBytesAndFileDataInBothModes) {
    Project29 p;
    std::vector<uint8_t> bytes{'{', '"', 'a', '"', ':', '1', '}'};
    AssetID prefab = p.db->createPrefab(bytes, "Prefabs/door.prefab");
    EXPECT_EQ(p.db->fileData(prefab).vector(), bytes);
    // The zero byte in the middle shows that the bytes are written and read by length, not as text
    // that ends there.
    std::vector<uint8_t> changed{'x', '\0', 'y'};
    p.db->writePrefab(changed, prefab);
    EXPECT_EQ(p.db->fileData(prefab).vector(), changed);
    try {
        p.db->fileData(AssetID(3, 4));
        ADD_FAILURE() << "read without a record";
    } catch (const AssetError& e) {
        EXPECT_EQ(e, AssetError::noSuchAsset(AssetID(3, 4).description()));
    }

    // With a pack, its bytes, whatever lies beside it; the typed read takes
    // them only when asked to.
    AssetPackFormat::Writer writer;
    std::string text = sampleText("packed", 7);
    AssetID packed(7, 7);
    // The contents go into the writer while the entry is being built, and the entry keeps what
    // add() returns. This has to happen before finish(), which takes the complete manifest.
    AssetPackManifest::Asset entry{packed, "packed.sample", "sample", std::nullopt, std::nullopt, {}, {},
                                   writer.add(std::vector<uint8_t>(text.begin(), text.end()))};
    AssetPackManifest manifest("Fixture", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry});
    // This database has a pack and no project folder, so whatever it answers must come from the
    // pack.
    AssetDatabase mounted(std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true));
    EXPECT_EQ(mounted.fileData(packed).size(), text.size());
    // The last argument allows the typed read to use the pack. Without it, as on the next line,
    // the answer is absent even though the bytes are there.
    EXPECT_EQ(mounted.readAuthored<ImportedSample>(packed, "sample", true), (ImportedSample{"packed", 7}));
    EXPECT_EQ(mounted.readAuthored<ImportedSample>(packed, "sample"), std::nullopt);
    // This id belongs to the project's database and isn't in the pack. The error is an
    // AssetPackError, where a project without the record gives an AssetError.
    EXPECT_THROW(mounted.fileData(prefab), AssetPackError);
}

// MARK: Keys

TEST(AssetKeys, TableValuesAndNormalisedKeys) {
    Project29 p;
    p.write("Anim/hero.clips", "walk\nrun");
    // A real folder called Assets inside Assets. It makes the prefix ambiguous, and the two tables
    // below settle that in different ways.
    p.write("Assets/odd.note", "odd");
    p.write("plain.note", "plain");
    p.db->refresh();
    AssetID hero = p.id("Anim/hero.clips"), odd = p.id("Assets/odd.note"), plain = p.id("plain.note");
    std::string heroText = AssetReference(hero).description();

    // One leading "Assets/" is dropped, matched by case, and spaces aren't trimmed.
    // "Assets/odd.note" is therefore looked up as "odd.note" and not found, while
    // "Assets/Assets/odd.note" finds it. A reference gives its asset whatever follows "#", but an
    // id without a record gives nothing.
    const std::pair<std::string, std::optional<AssetID>> values[] = {
        {"plain.note", plain},
        {"Assets/plain.note", plain},
        {"assets/plain.note", std::nullopt},
        {" plain.note", std::nullopt},
        {"Assets/Assets/odd.note", odd},
        {"Assets/odd.note", std::nullopt},
        {"", std::nullopt},
        {heroText + "#walk", hero},
        {AssetReference(AssetID(5, 5)).description(), std::nullopt},
        {"asset:nonsense", std::nullopt},
    };
    for (const auto& [text, id] : values) EXPECT_EQ(p.db->assetIDForTableValue(text), id) << text;

    // Here the prefix isn't dropped, so "Assets/odd.note" finds the file in the real folder of
    // that name. The key is split at the first "#": "a#b" stays whole, and an empty rest takes its
    // "#" with it. A key that leads to no asset comes back unchanged, with its rest.
    const std::pair<std::string, std::string> keys[] = {
        {"Anim/hero.clips", heroText},
        {"Anim/hero.clips#", heroText},
        {"Anim/hero.clips#walk", heroText + "#walk"},
        {"Anim/hero.clips#a#b", heroText + "#a#b"},
        {"Assets/Anim/hero.clips", "Assets/Anim/hero.clips"},
        {"Assets/odd.note", AssetReference(odd).description()},
        {" Anim/hero.clips", " Anim/hero.clips"},
        {"asset:whatever#x", "asset:whatever#x"},
        {"nothing#walk", "nothing#walk"},
    };
    for (const auto& [key, text] : keys) EXPECT_EQ(p.db->normalizedAssetKey(key), text) << key;

    // The clips stay in the order of the file; sorted by name, "run" would come first.
    EXPECT_EQ(p.db->animationClipKeys(), (std::vector<std::string>{heroText + "#walk", heroText + "#run"}));
    Project29 empty;
    EXPECT_TRUE(empty.db->animationClipKeys().empty());
}

TEST(AssetKeys, GroomAndPathKeysTrimAndCheckTheImporter) {
    Project29 p;
    // Both must be registered before the refresh below, because the scan is what gives each record
    // its importer, and the lookups here depend on that.
    p.db->importers.registerImporter(KindImporter{"groom"});
    p.db->importers.registerImporter(KindImporter{"path"});
    p.write("Hair/fur.groom", "g");
    p.write("asset:0.groom", "g");
    p.write("Roads/main.path", "p");
    p.write("Rock.note", "r");
    p.db->refresh();
    AssetID fur = p.id("Hair/fur.groom"), odd = p.id("asset:0.groom"), road = p.id("Roads/main.path"),
            rock = p.id("Rock.note");

    // Spaces and tabs at the ends are trimmed, but a line break isn't. One leading "Assets/" is
    // dropped, and a reference may carry a part after "#". The asset found must also be a groom:
    // Rock.note exists and is still answered with nothing, by path as well as by reference.
    const std::pair<std::string, std::optional<AssetID>> grooms[] = {
        {" \tAssets/Hair/fur.groom  ", fur},
        {"Hair/fur.groom", fur},
        {"Hair/fur.groom\n", std::nullopt},
        {AssetReference(fur, "strands").description(), fur},
        {AssetReference(rock).description(), std::nullopt},
        {"Rock.note", std::nullopt},
        // Not a reference, so a path; a file really has that name.
        {"asset:0.groom", odd},
        {"asset:zz", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [key, id] : grooms) EXPECT_EQ(p.db->groomID(key), id) << key;

    // The same trimming, with the importer check the other way round: fur.groom is a valid groom
    // key but no path. A key that is empty once trimmed gives nothing, and so does a reference
    // whose id has no record.
    const std::pair<std::string, std::optional<AssetID>> paths[] = {
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {" Assets/Roads/main.path ", road},
        {AssetReference(road).description(), road},
        {"Hair/fur.groom", std::nullopt},
        {AssetReference(AssetID(5, 5)).description(), std::nullopt},
    };
    for (const auto& [key, id] : paths) EXPECT_EQ(p.db->pathBuildID(key), id) << key;
}

TEST(AssetAuthoring, GroomsRoundTripThroughTheirFiles) {
    Project29 p;
    p.db->importers.registerImporter(KindImporter{"groom"});
    GroomBuild build;
    build.length = 0.05f;
    build.style = GroomStyle::cards;
    AssetID id = p.db->createGroom(build, "Hair/fur.groom");
    EXPECT_EQ(readText(p.assets / "Hair/fur.groom"), build.fileData());
    // Compares the whole build, so a fraction such as 0.05f has to come back from the file's text
    // as exactly the same float.
    EXPECT_EQ(p.db->groom(id), build);
    // Changed before the second write, so that the next read can't succeed with what was stored
    // the first time.
    build.density = 12;
    EXPECT_EQ(p.db->writeGroom(build, id), std::vector<std::string>());
    EXPECT_EQ(p.db->groom(id), build);
    EXPECT_EQ(p.db->groomID("Assets/Hair/fur.groom"), id);
}
