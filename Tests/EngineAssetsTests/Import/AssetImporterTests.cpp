/*
 * Checks how importers of different types are wrapped in AnyAssetImporter and found through
 * AssetImporterRegistry. The small importers at the top act as probes: one writes the settings it
 * was given into its object's name, so a test can read back what passed through the wrapper, and
 * two claim the same extension, so a test can see which wins. Providers added to the built-in
 * registry still count in later builds, so that test measures against the number of names it found
 * at the start. The last test does its work in a child process.
 */
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace quarn;

namespace {

// Its JSON form is what the tests compare, so a renamed key or a changed default alters the
// expected texts below.
struct ScaleSettings {
    double scale = 1.0;
    bool flipV = true;

    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(scale, "scale");
        c.encode(flipV, "flipV");
    }
    // Starts from the defaults and overwrites what is present, so {"scale": 2} gives scale 2 with
    // flipV still true.
    static ScaleSettings decode(Decoder& decoder) {
        auto c = decoder.container();
        ScaleSettings s;
        s.scale = c.decodeIfPresent<double>("scale").value_or(s.scale);
        s.flipV = c.decodeIfPresent<bool>("flipV").value_or(s.flipV);
        return s;
    }
    bool operator==(const ScaleSettings&) const = default;
};

// Reports the settings it received as its one object's name.
struct ScaleImporter {
    using Settings = ScaleSettings;
    std::string name() const { return "scaled"; }
    // The capital in "Obj" lets the registry test show that case is ignored on the registered side
    // too; "sc" is also claimed by PlainImporter.
    std::vector<std::string> fileExtensions() const { return {"Obj", "sc"}; }
    int64_t version() const { return 3; }
    Settings defaultSettings() const { return {}; }
    // The path picks the outcome: "bad" throws before anything is recorded, while any other path
    // leaves one warning in the caller's context and one object.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const {
        if (context.assetPath == "bad") throw std::runtime_error("no good");
        context.warnings.push_back("seen");
        ImportedAsset asset;
        asset.add("s", AssetJSON::canonical(AssetJSON::value(settings)), AssetObject::prefab(PrefabAsset()));
        return asset;
    }
};

// Has no defaultSettings(), which the concept accepts along with NoImportSettings, as the
// assertion below shows.
struct PlainImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "plain"; }
    std::vector<std::string> fileExtensions() const { return {"sc", "plain"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext&, const Settings&) const { return {}; }
};

// Takes everything but the name from PlainImporter and adds mainActorWarnings(), the one member
// that makes it satisfy ImporterWithMainActorChecks.
struct CheckedImporter : PlainImporter {
    std::string name() const { return "checked"; }
    std::vector<std::string> mainActorWarnings(AssetID, AssetDatabase&) const { return {"checked"}; }
};

static_assert(Importer<ScaleImporter> && Importer<PlainImporter>);
// The negative half matters: a concept that accepted every importer would pass the positive half
// alone.
static_assert(!ImporterWithMainActorChecks<PlainImporter> && ImporterWithMainActorChecks<CheckedImporter>);

// Runs an import and returns the settings text that ScaleImporter stored as the name. at(0) throws
// if the importer added no object.
std::string received(const AnyAssetImporter& importer, const std::optional<JSONValue>& stored) {
    ImportContext context;
    return importer.importAsset(context, stored).objects.at(0).name;
}

} // namespace

TEST(AnyAssetImporter, NormalisesStoredSettingsAgainstTheDefaults) {
    AnyAssetImporter importer(ScaleImporter{});
    EXPECT_EQ(importer.name, "scaled");
    EXPECT_EQ(importer.version, 3);
    EXPECT_EQ(importer.fileExtensions, (std::vector<std::string>{"Obj", "sc"}));
    EXPECT_FALSE(importer.mainActorChecks);
    // Canonical text puts flipV before scale, although encode() writes scale first, and prints 1.0
    // as 1.
    const std::string defaults = R"({"flipV":true,"scale":1})";
    EXPECT_EQ(AssetJSON::canonical(importer.defaultSettings), defaults);

    struct Case {
        std::optional<std::string> stored;
        std::string normalised;
    };
    // Unknown keys are dropped and missing ones filled in. One value of the wrong type discards
    // the whole stored object: with scale "big", the valid flipV false is lost too. No stored
    // settings and a stored JSON null end alike.
    const Case cases[] = {
        {std::nullopt, defaults},
        {R"({"scale": 2})", R"({"flipV":true,"scale":2})"},
        {R"({"scale": 2, "flipV": false, "colour": "red"})", R"({"flipV":false,"scale":2})"},
        {R"({"scale": "big", "flipV": false})", defaults},
        {"3", defaults},
        {"null", defaults},
    };
    for (const Case& c : cases) {
        std::optional<JSONValue> stored;
        if (c.stored) stored = JSONValue::parse(*c.stored);
        EXPECT_EQ(AssetJSON::canonical(importer.effectiveSettings(stored)), c.normalised) << c.stored.value_or("none");
        // The importer receives exactly the normalised settings.
        EXPECT_EQ(received(importer, stored), c.normalised) << c.stored.value_or("none");
    }
}

TEST(AnyAssetImporter, NoSettingsNormaliseToAnEmptyObjectAndErrorsPassThrough) {
    AnyAssetImporter plain(PlainImporter{});
    for (const char* stored : {R"({"a": 1})", "[1]", "null"})
        EXPECT_EQ(AssetJSON::canonical(plain.effectiveSettings(JSONValue::parse(stored))), "{}");
    EXPECT_EQ(AssetJSON::canonical(plain.defaultSettings), "{}");

    AnyAssetImporter scaled(ScaleImporter{});
    ImportContext context;
    context.assetPath = "bad";
    try {
        scaled.importAsset(context, std::nullopt);
        // Reached if the import did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no good");
    }
    context.assetPath = "good";
    scaled.importAsset(context, std::nullopt);
    // The same context went through both runs. The failed one threw before its warning, so exactly
    // one is there.
    EXPECT_EQ(context.warnings, std::vector<std::string>{"seen"});
    EXPECT_TRUE(AnyAssetImporter(CheckedImporter{}).mainActorChecks);
}

TEST(AssetImporterRegistry, FindsByExactNameAndAnyCaseExtension) {
    AssetImporterRegistry empty;
    EXPECT_EQ(empty.importerNamed("plain"), nullptr);
    EXPECT_EQ(empty.importerForExtension("sc"), nullptr);
    EXPECT_TRUE(empty.names().empty());

    AssetImporterRegistry registry;
    registry.registerImporter(ScaleImporter{});
    registry.registerImporter(PlainImporter{});
    // Names come back sorted, not in the order of registration.
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"plain", "scaled"}));
    // ASSERT rather than EXPECT, since the next line dereferences the result.
    for (const char* ext : {"obj", "OBJ", "oBj"}) ASSERT_NE(registry.importerForExtension(ext), nullptr) << ext;
    EXPECT_EQ(registry.importerForExtension("OBJ")->name, "scaled");
    // Extensions are looked up without their dot, and names, unlike extensions, must match in
    // case.
    EXPECT_EQ(registry.importerForExtension(".obj"), nullptr);
    EXPECT_EQ(registry.importerNamed("Scaled"), nullptr);
    // A later claim of "sc" wins; the earlier importer stays reachable by name.
    EXPECT_EQ(registry.importerForExtension("sc")->name, "plain");
    EXPECT_EQ(registry.importerNamed("scaled")->version, 3);
}

TEST(AssetImporterRegistry, AReplacedNameKeepsItsExtensions) {
    // Reuses the name "scaled" but lists neither "obj" nor "sc". Both must still lead to that
    // name, and so to version 9.
    struct Replacement : PlainImporter {
        std::string name() const { return "scaled"; }
        std::vector<std::string> fileExtensions() const { return {"new"}; }
        int64_t version() const { return 9; }
    };
    AssetImporterRegistry registry;
    registry.registerImporter(ScaleImporter{});
    registry.registerImporter(Replacement{});
    for (const char* ext : {"obj", "sc", "new"}) EXPECT_EQ(registry.importerForExtension(ext)->version, 9) << ext;
}

TEST(AssetImporterRegistry, BuiltInEndsWithTheProvidersInOrder) {
    std::size_t before = AssetImporterRegistry::builtIn().names().size();
    AssetImporterRegistry::addBuiltInProvider([](AssetImporterRegistry& r) { r.registerImporter(ScaleImporter{}); });
    // Registers its importer on condition that the first provider has already run, so the count of
    // two more names below also proves the order.
    AssetImporterRegistry::addBuiltInProvider([](AssetImporterRegistry& r) {
        // Sees what the earlier provider registered.
        if (r.importerNamed("scaled")) r.registerImporter(PlainImporter{});
    });
    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    EXPECT_EQ(registry.names().size(), before + 2);
    EXPECT_EQ(registry.importerForExtension("sc")->name, "plain");
    // Every read builds a new registry; changes to one reach no other.
    registry.byName.clear();
    EXPECT_NE(AssetImporterRegistry::builtIn().importerNamed("plain"), nullptr);
}

namespace {

// Runs in the child. The round trips bring this thread's JSON scratch into being; std::exit then
// destroys thread-local objects before it calls the handler, which has to work without them.
[[noreturn]] void exitMakingTheRegistry() {
    for (int i = 0; i < 50; ++i)
        if (AssetJSON::decode<ScaleSettings>(AssetJSON::value(ScaleSettings{double(i), true})).scale != i) std::abort();
    std::atexit([] {
        const AssetImporterRegistry& registry = AssetImporterRegistry::standard();
        // Repeated builds allocate and free a lot, giving a damaged heap the chance to show.
        for (int i = 0; i < 50; ++i) (void)AssetImporterRegistry::builtIn();
        // abort() ends the child by a signal, so the parent's check for exit code 0 fails.
        if (!registry.importerNamed("table") || !registry.importerForExtension("vscript")) std::abort();
        std::fputs("registry made at exit\n", stderr);
    });
    std::exit(0);
}

} // namespace

// A fresh process that first makes the process-wide registry in an exit
// handler, after its thread's own objects (the JSON layer's scratch among
// them) are gone: the registry is whole and the heap unharmed.
TEST(AssetImporterRegistryDeathTest, TheRegistryCanBeMadeFirstDuringExit) {
    // The threadsafe style starts the test program anew instead of just forking, so no earlier
    // test has made the registry in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the allocator's per-thread cache a block used after its free
    // stops the child at once.
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    // The new process inherits the variable set above, which glibc reads at program start; setting
    // it inside the child would come too late. The message shows that the handler ran to its end.
    EXPECT_EXIT(exitMakingTheRegistry(), ::testing::ExitedWithCode(0), "registry made at exit");
    ::unsetenv("GLIBC_TUNABLES");
}
