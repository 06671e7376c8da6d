/*
 * Exercises physics material files from import to lookup: what the importer reports for good and
 * bad files, how materials are created, read, rewritten and listed, and how a material library
 * loads them by name. Most tests use a scratch project whose files are written first and then
 * picked up by a database refresh, which decides the importer that owns each one. An extra picture
 * importer provides assets of another kind, so the tests can check that those are neither read nor
 * overwritten. Expected error lines are partly built from the decoder's own messages and the
 * built-in name list, so they follow changes in that wording.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineAssets/Physics/PhysicsMaterialImporter.h"
#include "EngineCore/Error.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
namespace fs = std::filesystem;
using test::readText;
using test::writeText;

namespace {

// Takes ".png" files whatever they hold, the way a texture importer claims them.
struct PictureImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "picture"; }
    std::vector<std::string> fileExtensions() const { return {"png"}; }
    int64_t version() const { return 1; }
    // Does not look at the file's contents, so a .png holding material JSON imports without
    // complaint.
    ImportedAsset importAsset(ImportContext&, const Settings&) const { return ImportedAsset(); }
};

// Starts from the built-in registry, so the physics material importer is present beside the
// picture one.
AssetImporterRegistry withPictures() {
    AssetImporterRegistry importers = AssetImporterRegistry::builtIn();
    importers.registerImporter(PictureImporter{});
    return importers;
}

struct MaterialProject : test::ScratchProject {
    MaterialProject() : ScratchProject(withPictures()) {}
};

// Gives the names in the order of builtInNames, joined as the importer's warnings print them.
std::string joinedBuiltIns() {
    std::string list;
    for (const std::string& name : PhysicsMaterial::builtInNames()) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// Runs the decoder directly to get the reason an import should report. If the text decodes after
// all, the marker returned cannot match a real failure line.
std::string decodingErrorText(const std::string& text) {
    try {
        decodePhysicsMaterial(text);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(decoded)";
}

// Catches just the exception type E. Another type passes through and fails the test, so each call
// checks the type of the error as well as its message.
template <class E, class F>
std::string importErrorText(F&& f) {
    try {
        f();
    } catch (const E& error) {
        return error.what();
    }
    return "(no error)";
}

PhysicsMaterialEffect effect(std::optional<std::string> sound, std::optional<std::string> vfx = std::nullopt) {
    PhysicsMaterialEffect e;
    e.sound = std::move(sound);
    e.vfx = std::move(vfx);
    return e;
}

// The footstep sound is a reference to a file that most tests don't create. A missing sound is a
// warning, not an error, so the material can still be written and read.
PhysicsMaterial mud() {
    PhysicsMaterial m;
    m.friction = 0.9f;
    m.footstep = effect("Audio/squelch.wav");
    return m;
}

} // namespace

TEST(PhysicsMaterialImporter, RegisteredBuiltInBeforeTheProviders) {
    // Static so that the lambda needs no capture, and a provider run again by a later builtIn()
    // still writes to a live flag.
    static bool seenByProvider = false;
    AssetImporterRegistry::addBuiltInProvider(
        [](AssetImporterRegistry& r) { seenByProvider = r.importerNamed("physmat") != nullptr; });
    // The provider must be added before this call, which runs it. It finds the physmat importer by
    // name, so that one was registered earlier.
    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    EXPECT_TRUE(seenByProvider);
    const AnyAssetImporter* importer = registry.importerForExtension("physmat");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->name, "physmat");
    EXPECT_EQ(importer->version, 1);
    EXPECT_EQ(importer->fileExtensions, std::vector<std::string>{"physmat"});
    EXPECT_EQ(importer->defaultSettings, JSONValue(JSONObject()));
}

TEST(PhysicsMaterialImporter, ImportsAProjectWithItsWarningsAndErrors) {
    MaterialProject p;
    // The one sound that exists. Prefixed.physmat refers to it with the Assets/ prefix and so gets
    // no warning for its impact sound.
    p.write("Audio/here.wav", "riff");
    p.write("Empty.physmat", "{}");
    p.write("Array.physmat", "[1, 2]");
    p.write("Text.physmat", "soft and squishy");
    p.write("Friction.physmat", R"({"friction": 9, "footstep": {"sound": "Audio/step.wav"}})");
    // The missing vfx has a leading space on purpose: the warning quotes the reference as written,
    // space and prefix included.
    p.write("Prefixed.physmat", R"({"impact": {"sound": "Assets/Audio/here.wav", "vfx": " Assets/Audio/gone.wav"}})");
    // A reference by ID draws no warning, even though no file here was given that ID.
    p.write("Referenced.physmat", R"({"scrape": {"sound": "asset:0123456789abcdef0123456789abcdef"}})");
    // Four kinds of pair key: a built-in in another case, an unknown plain name, a path to a
    // missing file and a path to an existing one. The first and last are fine; the other two get
    // different wording.
    p.write("Pairs.physmat", R"({"pairs": {"Metal": {}, "lava": {}, "Materials/gone.physmat": {}, "Empty.physmat": {}}})");
    AssetScanReport report = p.db->refresh();

    std::string unreadable = "failed: Couldn't read the file: not a physics material: ";
    std::string builtIns = " (built-ins: " + joinedBuiltIns() + ")";
    struct Case {
        std::string path;
        std::vector<std::string> lines;
    };
    // Pair warnings come in key order by byte value, so the key starting with a capital M stands
    // before "lava".
    std::vector<Case> cases{
        {"Empty.physmat", {}},
        {"Array.physmat", {unreadable + decodingErrorText("[1, 2]")}},
        {"Text.physmat", {unreadable + decodingErrorText("soft and squishy")}},
        {"Friction.physmat",
         {"Friction.physmat: friction 9.0 is outside 0...4 (ice is about 0.03, rubber 1)",
          "Friction.physmat: footstep.sound: no asset 'Audio/step.wav'"}},
        {"Prefixed.physmat", {"Prefixed.physmat: impact.vfx: no asset ' Assets/Audio/gone.wav'"}},
        {"Referenced.physmat", {}},
        {"Pairs.physmat",
         {"Pairs.physmat: pairs.Materials/gone.physmat: no file 'Materials/gone.physmat'" + builtIns,
          "Pairs.physmat: pairs.lava: no built-in material 'lava'" + builtIns}},
    };
    for (const Case& c : cases) EXPECT_EQ(MaterialProject::lines(report, c.path), c.lines) << c.path;
    EXPECT_EQ(PhysicsMaterial::builtInNames().size(), 17u);
    // If both texts gave the same message, or both decoded, the two failure lines above would
    // prove little.
    EXPECT_NE(decodingErrorText("[1, 2]"), decodingErrorText("soft and squishy"));

    // Every material asset carries the importer's name, and an empty file
    // reads back as a material with nothing set.
    EXPECT_EQ(p.db->record(p.id("Array.physmat"))->importer, "physmat");
    EXPECT_EQ(physicsMaterial(*p.db, p.id("Empty.physmat")), PhysicsMaterial());
    EXPECT_EQ(physicsMaterial(*p.db, p.id("Array.physmat")), std::nullopt);
    std::shared_ptr<const ImportedAsset> imported = p.db->asset(p.id("Friction.physmat"));
    ASSERT_TRUE(imported);
    // The imported asset itself is empty, even for a file that only had warnings. Material values
    // are obtained through physicsMaterial.
    EXPECT_EQ(*imported, ImportedAsset());
}

TEST(PhysicsMaterialImporter, ReferenceProblemsInTheirOrder) {
    std::vector<std::string> known{"Audio/a.wav", "FX/spark.prefab", "Materials/ok.physmat"};
    // Stands in for the database's path lookup, so the check runs without a project.
    auto exists = [&](std::string_view path) { return std::find(known.begin(), known.end(), path) != known.end(); };
    PhysicsMaterialLibrary library;
    library.registerMaterial("goo", PhysicsMaterial());

    PhysicsMaterial m;
    m.footstep = effect("Audio/a.wav", "FX/none.prefab");
    // Neither an empty reference nor one starting with "asset:" is looked up, however malformed,
    // so impact adds no line to the result.
    m.impact = effect("", "asset:not even digits");
    m.scrape = effect("Audio/b.wav");
    m.pairs["goo"].impact = effect("Audio/c.wav", "FX/spark.prefab");
    // Matches the built-in name whatever its case, so it is no problem.
    m.pairs["STONE"] = {};
    m.pairs["Materials/ok.physmat"] = {};
    std::string builtIns = " (built-ins: " + joinedBuiltIns() + ")";
    // The material's own effects come first, then the pairs. Within a pair, its effects are
    // reported before the key itself, so the goo sound precedes the goo name.
    EXPECT_EQ(PhysicsMaterialImporter::referenceProblems(m, exists),
              (std::vector<std::string>{
                  "footstep.vfx: no asset 'FX/none.prefab'",
                  "scrape.sound: no asset 'Audio/b.wav'",
                  "pairs.goo.impact.sound: no asset 'Audio/c.wav'",
                  // A material registered in code is no built-in.
                  "pairs.goo: no built-in material 'goo'" + builtIns,
              }));
}

TEST(PhysicsMaterialAssets, CreateReadAndList) {
    MaterialProject p;
    PhysicsMaterial first = mud();
    // Slashes at either end are dropped, so the asset is stored under the plain path.
    AssetID id = createPhysicsMaterial(*p.db, first, "/Materials/mud.physmat/");
    EXPECT_EQ(p.db->path(id), "Materials/mud.physmat");
    std::string written = readText(p.assets / "Materials/mud.physmat");
    EXPECT_EQ(written, fileData(first));
    EXPECT_EQ(written.back(), '\n');
    EXPECT_EQ(written.find("version"), std::string::npos);
    EXPECT_EQ(decodePhysicsMaterial(written), first);
    EXPECT_EQ(physicsMaterial(*p.db, id), first);

    // A second create at the same path keeps the first file.
    PhysicsMaterial other;
    other.bounce = 0.5f;
    // The refusal is thrown before anything is written, which the text comparison after it
    // confirms.
    EXPECT_EQ(importErrorText<AssetFileError>([&] { createPhysicsMaterial(*p.db, other, "Materials/mud.physmat"); }),
              "Assets/Materials/mud.physmat already exists");
    EXPECT_EQ(readText(p.assets / "Materials/mud.physmat"), written);

    // A name may carry surrounding whitespace, the Assets/ prefix or an ID instead of a path, and
    // all of them lead to the same material.
    for (const std::string& name : std::vector<std::string>{"Materials/mud.physmat", " Assets/Materials/mud.physmat\t", "asset:" + id.description(),
                             "\n asset:" + id.description() + " "})
        EXPECT_EQ(physicsMaterialNamed(*p.db, name), first) << name;
    // Names that lead nowhere give no value instead of throwing. File paths are matched by case,
    // unlike built-in names, so MUD.physmat is a miss.
    for (const std::string& name : std::vector<std::string>{"", "  ", "Materials/none.physmat", "Assets/", "asset:" + std::string(32, '0'),
                             "Materials/MUD.physmat"})
        EXPECT_EQ(physicsMaterialNamed(*p.db, name), std::nullopt) << name;

    // Created out of alphabetical order, so the expected list shows that paths are sorted. The
    // .png beside them must not be listed.
    createPhysicsMaterial(*p.db, other, "B/a.physmat");
    createPhysicsMaterial(*p.db, other, "A/b.physmat");
    p.write("A/a.png", "png");
    p.db->refresh();
    EXPECT_EQ(physicsMaterialPaths(*p.db),
              (std::vector<std::string>{"A/b.physmat", "B/a.physmat", "Materials/mud.physmat"}));
}

TEST(PhysicsMaterialAssets, CreateRefusesBadPathsAndOtherKindsWithoutWriting) {
    MaterialProject p;
    // Paths that are empty, climb out, hold a dot or empty component, start with a dot folder or
    // name a sidecar are refused. The message quotes the path untouched, slashes included.
    for (std::string path : {"", "/", "../out.physmat", "A/../b.physmat", ".hidden/x.physmat", "a/./b.physmat",
                             "a//b.physmat", "x.physmat.meta"})
        EXPECT_EQ(importErrorText<AssetFileError>([&] { createPhysicsMaterial(*p.db, mud(), path); }),
                  "'" + path + "' isn't a valid path inside Assets/")
            << path;
    // Another importer's extension, or one nobody claims: nothing is written.
    for (std::string path : {"x.png", "/Deep/x.png", "notes.txt", "physmat", "x.physmat.bak"}) {
        // These paths are well formed but don't belong to the physics material importer, so the
        // error is of another type and shows the path without its leading slash.
        std::string normalised = path.starts_with("/") ? path.substr(1) : path;
        EXPECT_EQ(importErrorText<AssetError>([&] { createPhysicsMaterial(*p.db, mud(), path); }), "No asset " + normalised)
            << path;
    }
    // Not even the folder Deep may be left behind by the refused calls.
    EXPECT_EQ(test::folderNames(p.assets), std::vector<std::string>{});

    // A sidecar left behind that hands the file to another importer: the
    // rescan makes no physics material, so the call fails and the file stays.
    AssetSidecar(AssetID::random(), "picture").write(AssetSidecar::url(p.assets / "planted.physmat"));
    EXPECT_EQ(importErrorText<AssetError>([&] { createPhysicsMaterial(*p.db, mud(), "planted.physmat"); }),
              "No asset planted.physmat");
    EXPECT_EQ(p.db->record(p.id("planted.physmat"))->importer, "picture");
    EXPECT_EQ(readText(p.assets / "planted.physmat"), fileData(mud()));
}

TEST(PhysicsMaterialAssets, WriteAnswersTheWarningsOfThatAssetOnly) {
    MaterialProject p;
    p.write("Audio/squelch.wav", "riff");
    AssetID id = createPhysicsMaterial(*p.db, mud(), "mud.physmat");
    // Its friction of -1 would draw a warning in any scan, so it would show up below if the write
    // returned the whole report.
    p.write("noisy.physmat", R"({"friction": -1})");
    PhysicsMaterial dense;
    dense.density = 0;
    std::vector<std::string> expected = dense.problems();
    // Makes sure there is a warning to compare; with an empty list the next check would pass even
    // if warnings were lost.
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(writePhysicsMaterial(*p.db, dense, id), expected);
    EXPECT_EQ(physicsMaterial(*p.db, id), dense);
    // The sound file written at the start makes this material free of warnings, so the list is
    // empty once the density is no longer 0.
    EXPECT_EQ(writePhysicsMaterial(*p.db, mud(), id), std::vector<std::string>{});
    EXPECT_EQ(physicsMaterial(*p.db, id), mud());
}

TEST(PhysicsMaterialAssets, OtherKindsAreNeitherReadNorOverwritten) {
    MaterialProject p;
    // A picture that happens to hold material JSON is still a picture.
    std::string bytes = fileData(mud());
    p.write("mud.png", bytes);
    p.db->refresh();
    AssetID picture = p.id("mud.png");
    // The importer recorded for the asset decides what it is, not whether its bytes would decode.
    EXPECT_EQ(physicsMaterial(*p.db, picture), std::nullopt);
    EXPECT_EQ(physicsMaterialNamed(*p.db, "mud.png"), std::nullopt);

    PhysicsMaterial slick;
    slick.friction = 0.01f;
    // An asset of another kind and an ID that doesn't exist fail alike, with the ID in the
    // message, and the picture's bytes are left as they were.
    EXPECT_EQ(importErrorText<AssetError>([&] { writePhysicsMaterial(*p.db, slick, picture); }),
              "No asset " + picture.description());
    EXPECT_EQ(readText(p.assets / "mud.png"), bytes);
    AssetID unknown = AssetID::random();
    EXPECT_EQ(importErrorText<AssetError>([&] { writePhysicsMaterial(*p.db, slick, unknown); }),
              "No asset " + unknown.description());
    EXPECT_EQ(physicsMaterialPaths(*p.db), std::vector<std::string>{});
}

TEST(PhysicsMaterialAssets, TheLoaderAsksTheCurrentDatabase) {
    // Both projects hold a file at the same path with different friction, so the answer shows
    // which database was used.
    MaterialProject one, two;
    PhysicsMaterial slick;
    slick.friction = 0.02f;
    createPhysicsMaterial(*one.db, mud(), "Materials/floor.physmat");
    AssetID slickID = createPhysicsMaterial(*two.db, slick, "Materials/floor.physmat");

    std::shared_ptr<AssetDatabase> current;
    int asked = 0;
    PhysicsMaterialLibrary library;
    library.registerMaterial("goo", slick);
    // The callback is kept and asked at lookup time, so reassigning current later changes what the
    // library sees. It refers to local variables, which must outlive the lookups.
    loadFromAssets(library, [&] {
        ++asked;
        return current;
    });

    // Without a database only registered and built-in names resolve, and
    // the miss is kept until a reload.
    EXPECT_EQ(library.material("Materials/floor.physmat"), nullptr);
    EXPECT_NE(library.material("goo"), nullptr);
    ASSERT_NE(library.material("stone"), nullptr);
    EXPECT_EQ(*library.material("stone"), *PhysicsMaterial::builtIn("stone"));
    current = one.db;
    // A database is available now, but the earlier miss is still remembered. The count stays at 1,
    // which also shows that looking up "goo" and "stone" did not ask for a database.
    EXPECT_EQ(library.material("Materials/floor.physmat"), nullptr);
    EXPECT_EQ(asked, 1);
    // Drops the remembered answers, so the next lookup asks again and finds the file.
    library.reload();
    ASSERT_NE(library.material("Materials/floor.physmat"), nullptr);
    EXPECT_EQ(*library.material("Materials/floor.physmat"), mud());

    // A reopened project answers from then on, references included.
    current = two.db;
    // Needed after switching databases, because the material found in the first project is
    // remembered as well.
    library.reload();
    EXPECT_EQ(*library.material("Assets/Materials/floor.physmat"), slick);
    EXPECT_EQ(*library.material("asset:" + slickID.description()), slick);
    EXPECT_EQ(library.material("Materials/missing.physmat"), nullptr);
    // material returns null for an unknown name, while resolved falls back to the built-in
    // default, so its result can be used without a null check.
    EXPECT_EQ(library.resolved("Materials/missing.physmat"), *PhysicsMaterial::builtIn("default"));
}

TEST(PhysicsMaterialAssets, PresetsAreTheBuiltIns) {
    // Preset names ignore case; an unknown one gives no value instead of the default material.
    EXPECT_EQ(physicsMaterialPreset("Ice"), *PhysicsMaterial::builtIn("ice"));
    EXPECT_EQ(physicsMaterialPreset("lava"), std::nullopt);
}
