/*
 * Tests the web export at three depths: laying out a site from ready inputs, running the export
 * with fake build tools, and exporting a small game with the real toolchain. The scratch inputs
 * set known sizes and hash bytes, which the tests then look for in the files written to the site,
 * mainly player.json, the manifest and the folder tree. Runs with fake tools replace the
 * process-wide toolchain for their duration and put a fake cmake first on PATH, so they depend on
 * the order of that setup. The real export is made once, on first use, and only after a check that
 * its tools are installed.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineScene/JSON/JSONValue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

// Reads bytes unchanged, so sizes and line feeds can be compared exactly. A file that can't be
// opened reads as an empty string, not as an error.
std::string readWebFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first, since opening a stream doesn't, and replaces the text of a file
// that is already there. The stream is a temporary, so the file is closed and complete when the
// function returns.
void writeWebFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

JSONValue readWebJSON(const fs::path& file) { return JSONValue::parse(readWebFile(file)); }

// Gives null both for a value that isn't an object and for a key that isn't there. Tests that
// expect the member follow the pointer directly; those about a left-out member compare it with
// null.
const JSONValue* webMember(const JSONValue& value, std::string_view key) {
    return value.asObject() ? value.asObject()->find(key) : nullptr;
}

/// A pack of that many bytes whose bytes 32 to 47 are `hash`.
std::string packWithHash(std::string_view hash, std::size_t size = 96) {
    // The rest stays zero bytes, and the size check in the loop cuts the hash where the pack ends:
    // at 47 bytes only indexes 32 to 46 are written, so 15 of 16 characters fit.
    std::string pack(size, '\0');
    for (std::size_t i = 0; i < hash.size() && 32 + i < size; ++i) pack[32 + i] = hash[i];
    return pack;
}

/// The inputs of a site in a scratch folder: page files, a packaged module
/// and glue, resources of every kind the filter decides on, links out of the
/// packaged and resource folders, and a pack.
struct WebInputs {
    // Has to stay the first member: the paths below are built from it, and members are initialized
    // in the order they are declared.
    test::TemporaryFolder temp;
    fs::path outside = temp.path() / "outside";
    WebSiteInputs inputs{.page = temp.path() / "Web",
                         .packaged = temp.path() / "packaged",
                         .engineResources = temp.path() / "resources",
                         .pack = temp.path() / "Game.pack"};
    fs::path site = temp.path() / "Out/web";

    WebInputs() {
        // The target of the links made below. Its name or text in the site would mean that a link
        // out of a folder had been followed.
        writeWebFile(outside / "secret.txt", "not for the site");
        for (const char* page : {"index.html", "loader.js", "saves.js"}) writeWebFile(inputs.page / page, page);
        // The thousand bytes come back as "wasmSize" in player.json.
        writeWebFile(inputs.packaged / "GamePlayer.wasm", std::string(1000, 'w'));
        writeWebFile(inputs.packaged / "GamePlayer.js", "glue");
        fs::create_symlink(outside / "secret.txt", inputs.packaged / "secret.txt");
        fs::create_directory_symlink(outside, inputs.packaged / "outside");
        // Each file holds its own relative path as text. The list mixes files to ship with shader
        // formats that the web doesn't get, .DS_Store files at two depths, and an Info.plist both
        // at the root and in a subfolder, as only the one at the root is left out.
        for (const char* file : {"Shaders/mesh.wgsl", "Shaders/mesh.frag.spv", "Shaders/mesh.metal", "Fonts/Inter.ttf",
                                 "Fonts/.DS_Store", "Info.plist", ".DS_Store", "Fonts/Sub/Info.plist", "Readme.md"})
            writeWebFile(inputs.engineResources / file, file);
        // Its extension is one that ships, so it has to be dropped for where it leads and not for
        // its name.
        fs::create_symlink(outside / "secret.txt", inputs.engineResources / "Fonts/secret.ttf");
        fs::create_directory_symlink(outside, inputs.engineResources / "Linked");
        // A relative link is resolved from its own folder, so this one leads from Fonts to the
        // Readme.md at the resource root and stays inside it.
        fs::create_symlink("../Readme.md", inputs.engineResources / "Fonts/Readme-link.md");
        // Two hundred bytes, which come back as "packSize", with the hash at the place the
        // exporter reads it from.
        writeWebFile(inputs.pack, packWithHash("0123456789abcdef", 200));
    }

    // Returns the engine resources that were copied, as paths relative to the resource folder. The
    // site's pack is called game.pack whatever the name is; the name goes into the configuration
    // and the readme.
    std::vector<std::string> assemble(const std::string& name = "Fixture") const {
        return GameExporter::assembleWebSite(site, inputs, "GamePlayer.wasm", name + ".pack", name);
    }
};

/// Every file below the folder, relative, links listed as "<path>@".
std::set<std::string> treeOf(const fs::path& folder) {
    std::set<std::string> paths;
    // This iterator doesn't enter linked folders, so such a folder shows as one entry ending in
    // "@". Empty folders aren't listed.
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string relative = it->path().lexically_relative(folder).string();
        // Asked before the file check, which follows links and would list a link to a file as a
        // plain file.
        if (it->is_symlink())
            paths.insert(relative + "@");
        else if (it->is_regular_file())
            paths.insert(relative);
    }
    return paths;
}

} // namespace

TEST(WebSite, LaysOutTheSiteAndShipsOnlyWhatTheFilterPasses) {
    WebInputs f;
    // A stale export is replaced as a whole.
    writeWebFile(f.site / GameExporter::exportMarker, "");
    // Not in the tree expected below, so a site that was merged with the old one would fail there.
    writeWebFile(f.site / "stale/old.txt", "old");

    const std::vector<std::string> copied = f.assemble();
    // "Info.plist" stays behind at the root only; a link inside the root ships
    // its file once, under the file's own path.
    EXPECT_EQ(copied, (std::vector<std::string>{"Fonts/Inter.ttf", "Fonts/Sub/Info.plist", "Readme.md",
                                                "Shaders/mesh.wgsl"}));
    // A complete list, so anything extra fails: no entry ends in "@", and neither the linked
    // secret nor the linked folder from the packaged folder appears under app.
    EXPECT_EQ(treeOf(f.site), (std::set<std::string>{
                                  ".quarn-export", "README.txt", "app/GamePlayer.js", "app/GamePlayer.wasm",
                                  "engine/Fonts/Inter.ttf", "engine/Fonts/Sub/Info.plist", "engine/Readme.md", "engine/Shaders/mesh.wgsl",
                                  "engine/manifest.json", "game.pack", "index.html", "loader.js", "player.json",
                                  "saves.js"}));
    // Compared as text and not as parsed JSON, so that the layout, the sorted order and the
    // escaped slashes are checked too.
    EXPECT_EQ(readWebFile(f.site / "engine/manifest.json"),
              "{\n  \"files\" : [\n    \"Fonts\\/Inter.ttf\",\n    \"Fonts\\/Sub\\/Info.plist\",\n    \"Readme.md\",\n    \"Shaders\\/mesh.wgsl\"\n  ]\n}\n");
    EXPECT_EQ(readWebFile(f.site / "game.pack"), readWebFile(f.inputs.pack));
    EXPECT_EQ(readWebFile(f.site / "app/GamePlayer.js"), "glue");

    // The sizes are those of the files WebInputs wrote, 200 and 1000 bytes, and the hash is the
    // text at bytes 32 to 47 of the pack.
    const JSONValue config = readWebJSON(f.site / "player.json");
    EXPECT_EQ(config, JSONValue::parse(R"({"wasm": "app/GamePlayer.wasm", "pack": "game.pack",
        "packName": "Fixture.pack", "engine": "engine/manifest.json", "args": [], "packSize": 200,
        "packHash": "0123456789abcdef", "wasmSize": 1000})"));
    const std::string readme = readWebFile(f.site / "README.txt");
    EXPECT_TRUE(readme.starts_with("Fixture: a web build (exported by the Quarn engine)\n")) << readme;
    EXPECT_NE(readme.find("then open http://localhost:8080/\n"), std::string::npos);
    EXPECT_EQ(readme.find("vendor/"), std::string::npos);
    EXPECT_TRUE(readme.ends_with("?args=a,b)\n"));
}

TEST(WebSite, RefusesToReplaceAFolderThatIsntAnExport) {
    WebInputs f;
    writeWebFile(f.site / "mine.txt", "the user's");
    // Caught by hand because the error's value and its message are both compared. FAIL leaves the
    // test at once if nothing is thrown.
    try {
        f.assemble();
        FAIL() << "replaced a folder without the marker";
    } catch (const GameExportError& error) {
        EXPECT_EQ(error, GameExportError::notAnExport(f.site.string()));
        EXPECT_EQ(std::string(error.what()), "Won't replace " + f.site.string() + ": it isn't an export");
    }
    // The refusal has to come before anything is deleted or written.
    EXPECT_EQ(treeOf(f.site), std::set<std::string>{"mine.txt"});

    // Nor a link standing where the site goes, even to a folder holding a marker.
    fs::remove_all(f.site);
    // With a marker behind the link, the folder it leads to would pass as an export, so the link
    // itself must be the reason to refuse.
    writeWebFile(f.outside / GameExporter::exportMarker, "");
    fs::create_directory_symlink(f.outside, f.site);
    EXPECT_THROW(f.assemble(), GameExportError);
    // Shows that nothing was removed through the link.
    EXPECT_TRUE(fs::exists(f.outside / "secret.txt"));
}

TEST(WebSite, AnEmptyOrMissingResourceFolderGivesAnEmptyManifest) {
    // Each pass gets its own WebInputs, so no site from the pass before can stand in the way or
    // fill in for a missing file.
    for (bool missing : {false, true}) {
        WebInputs f;
        fs::remove_all(f.inputs.engineResources);
        if (!missing) fs::create_directory(f.inputs.engineResources);
        EXPECT_TRUE(f.assemble().empty());
        // The folder is made even with nothing to put in it, since the manifest lives there.
        EXPECT_TRUE(fs::is_directory(f.site / "engine"));
        EXPECT_EQ(readWebFile(f.site / "engine/manifest.json"), "{\n  \"files\" : []\n}\n");
        EXPECT_EQ(readWebJSON(f.site / "engine/manifest.json"), JSONValue::parse(R"({"files": []})"));
    }
}

TEST(WebSite, ThePackHashIsSixteenHexadecimalDigitsOfTheHeader) {
    test::TemporaryFolder temp;
    // The bytes of a pack and the hash expected from them, where no value means that the header
    // holds none.
    struct Case {
        std::string bytes;
        std::optional<std::string> hash;
    };
    // At 48 bytes the pack just holds the whole hash; at 47 the last digit is missing. Upper-case
    // digits are kept as they are. The others fail on a "g", on zero bytes, on a two-byte letter
    // that fills the last two of the 16 places, on a leading space that a lenient number parser
    // would skip, and on an empty file.
    const std::vector<Case> cases{
        {packWithHash("0123456789abcdef", 48), "0123456789abcdef"},
        {packWithHash("0123456789ABCDEF", 64), "0123456789ABCDEF"},
        {packWithHash("0123456789abcdef", 47), std::nullopt},
        {packWithHash("0123456789abcdeg", 64), std::nullopt},
        {packWithHash(std::string(16, '\0'), 64), std::nullopt},
        {packWithHash("0123456789abcd\xc3\xa9", 64), std::nullopt},
        {packWithHash(" 123456789abcdef", 64), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Written over the same path each time, so each configuration has to reflect the pack that
        // is there now.
        writeWebFile(temp.path() / "site/game.pack", c.bytes);
        EXPECT_EQ(GameExporter::packHash(temp.path() / "site/game.pack"), c.hash) << c.bytes.size();
        // The configuration leaves "packHash" out with it, and stays JSON.
        GameExporter::writeWebPlayerConfig(temp.path() / "site", "M.wasm", "N.pack");
        const JSONValue config = readWebJSON(temp.path() / "site/player.json");
        const JSONValue* hash = webMember(config, "packHash");
        EXPECT_EQ(hash ? std::optional<std::string>(*hash->asString()) : std::nullopt, c.hash);
        // The size is written even for packs without a usable hash, and is 0 for the empty one.
        EXPECT_EQ(*webMember(config, "packSize")->asInt(), int64_t(c.bytes.size()));
        // The site has no module under app, so its size is left out rather than written as zero.
        EXPECT_EQ(webMember(config, "wasmSize"), nullptr);
    }
    EXPECT_EQ(GameExporter::packHash(temp.path() / "missing.pack"), std::nullopt);
    // A folder given in place of a pack has no hash either, and doesn't throw.
    EXPECT_EQ(GameExporter::packHash(temp.path()), std::nullopt);
}

TEST(WebSite, RewritingTheConfigurationChangesOnlyTheModuleSize) {
    WebInputs f;
    // The quote and the line feed must be escaped in player.json, while the readme takes them as
    // they are.
    f.assemble("Quote \" and\nnew line");
    const JSONValue before = readWebJSON(f.site / "player.json");
    EXPECT_EQ(*webMember(before, "packName")->asString(), "Quote \" and\nnew line.pack");
    // The module shrinks from 1000 bytes to 10, as it would when it is optimized after the site
    // was laid out.
    writeWebFile(f.site / "app/GamePlayer.wasm", std::string(10, 'w'));
    GameExporter::writeWebPlayerConfig(f.site, "GamePlayer.wasm", "Quote \" and\nnew line.pack");
    const JSONValue after = readWebJSON(f.site / "player.json");
    EXPECT_EQ(*webMember(after, "wasmSize")->asInt(), 10);
    // Putting the old size back into a copy and comparing the whole value shows that no other
    // member changed, without naming the members one by one.
    JSONObject rest = *after.asObject();
    rest.set("wasmSize", JSONValue(1000));
    EXPECT_EQ(JSONValue(std::move(rest)), before);
    EXPECT_TRUE(readWebFile(f.site / "README.txt").starts_with("Quote \" and\nnew line: a web build"));
}

TEST(WebSite, JSONIsPrettySortedWithSlashesEscapedAndAFinalLineFeed) {
    // The keys are given out of order, and one slash is in a key and one in a value, since both
    // are escaped. The empty object has to stay on one line.
    const JSONValue value = JSONValue::parse(R"({"b": "a/b", "a": [1, {"c/d": true}], "e": {}})");
    const std::string text = GameExporter::json(value);
    EXPECT_EQ(text, "{\n  \"a\" : [\n    1,\n    {\n      \"c\\/d\" : true\n    }\n  ],\n  \"b\" : \"a\\/b\",\n"
                    "  \"e\" : {}\n}\n");
    // The escaped slashes and the spacing must not change what the text means.
    EXPECT_EQ(JSONValue::parse(text), value);
}

TEST(WebSite, TheEngineResourcesAreTheFirstBundleElseTheBundlesSourceFolder) {
    test::TemporaryFolder temp;
    GameExporter exporter{GameExportOptions{.name = "G",
                                            .gameTarget = "G",
                                            .gamePackage = temp.path() / "game",
                                            .enginePackage = temp.path() / "engine",
                                            .output = temp.path() / "Out",
                                            .cook = CookOptions{.target = CookTarget(CookPlatform::web)},
                                            .sceneOnly = true},
                          {}};
    // There is no products folder yet, so no bundle can be found and the package's own Bundle
    // folder is the answer.
    EXPECT_EQ(exporter.webEngineResources({}), temp.path() / "engine/Bundle");
    // The folders are made out of name order, so the result can't rest on creation order. "A_"
    // comes before "B_" and "Quarn_" and so wins; "0_" would sort before it but ends in .txt and
    // isn't a bundle.
    fs::create_directories(exporter.productsFolder() / "Quarn_EngineCore.resources");
    fs::create_directories(exporter.productsFolder() / "B_EngineCore.bundle");
    fs::create_directories(exporter.productsFolder() / "A_EngineCore.resources");
    fs::create_directories(exporter.productsFolder() / "0_EngineCore.bundle.txt");
    EXPECT_EQ(exporter.webEngineResources({}), exporter.productsFolder() / "A_EngineCore.resources");
}

namespace {

using ScopedVariable = test::ScopedEnvironment;

const fs::path fakeTools = fs::path(QUARN_FIXTURES_DIR) / "Export/bin";

/// A web export of a scene-only game whose build is the fake cmake, with the
/// page files of the engine package and a pack.
struct FakeWebExport {
    test::TemporaryFolder temp;
    // Built from the temporary folder's path, so it has to be declared after it.
    GameExporter exporter{GameExportOptions{.name = "Fake Game",
                                            .gameTarget = "FakeGame",
                                            .gamePackage = temp.path() / "game",
                                            .enginePackage = temp.path() / "engine",
                                            .output = temp.path() / "Out",
                                            .cook = CookOptions{.target = CookTarget(CookPlatform::web)},
                                            .sceneOnly = true},
                          {}};
    CookReport cook;
    // Grows over several runs, so a test that exports twice empties it in between.
    std::vector<std::string> lines;
    // The fake tools come first, so their cmake is found before a real one. The old PATH follows
    // because the checks still need sh, gzip and wc. A missing PATH gets a default, as a string
    // can't be built from a null pointer.
    ScopedVariable path{"PATH", fakeTools.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};

    // Stands in for the cooking step: the report names a pack that is written here, and runWeb
    // goes on from there. The page files are the engine's own, while the resources are one small
    // font.
    FakeWebExport() {
        fs::create_directories(exporter.playerPackage());
        fs::create_directories(temp.path() / "engine");
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "../../Web", temp.path() / "engine/Web", fs::copy_options::recursive);
        writeWebFile(temp.path() / "engine/Bundle/Fonts/Font.ttf", "font");
        cook.packPath = (temp.path() / "staging/Fake Game.pack").string();
        writeWebFile(cook.packPath, packWithHash("00112233445566ff"));
    }

    // The compiler and the root are plain paths that aren't looked up here; the root shows again
    // in the configure command that a test expects. Only brotli is searched for on the machine, so
    // it can be absent even when asked for, and tests that need it check this first.
    static WebToolchain toolchain(bool wasmOpt = true, bool gzip = true, bool brotli = true) {
        WebToolchain t;
        t.compiler = "/usr/bin/emcc";
        t.sdk = "/usr/share/emscripten";
        if (wasmOpt) t.wasmOpt = fakeTools / "wasm-opt";
        t.optimizationLevel = std::string(WebToolchain::defaultOptimizationLevel);
        if (gzip) t.gzip = "/bin/gzip";
        if (brotli) t.brotli = WebToolchain::tool("brotli", detail::processEnvironment(), "/");
        return t;
    }

    GameExportReport run(const WebToolchain& toolchain) {
        // Replaces the toolchain for the whole process, so what the machine has installed doesn't
        // decide the result.
        WebToolchain::replaceForTesting(toolchain);
        // Undoes the replacement when the function is left, also by an exception. The failure
        // tests depend on this, as runWeb throws in them and later tests must not see their
        // toolchain.
        struct Restore {
            ~Restore() { WebToolchain::replaceForTesting(std::nullopt); }
        } restore;
        return exporter.runWeb(cook, std::chrono::steady_clock::now(), [&](const std::string& line) { lines.push_back(line); });
    }

    fs::path site() const { return exporter.outputURL(); }
    fs::path module() const { return site() / "app/FakeGamePlayer.wasm"; }
    // Read from player.json and not from the file, so it shows whether the configuration was
    // rewritten after the module was optimized.
    int64_t wasmSize() const { return *webMember(readWebJSON(site() / "player.json"), "wasmSize")->asInt(); }
    // Compares only the start of a line, because many lines end in times or sizes that vary.
    bool said(std::string_view start) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    }
};

// A second way to get a compressed size, for comparison with the exporter's own. The path is
// passed as the shell's $0 and quoted there, so spaces and quotes in it do no harm; only the
// tool's text is read as shell words. The number parser skips the spaces that some versions of wc
// print first.
std::optional<int64_t> compressedBySize(const std::string& tool, const fs::path& file) {
    GameModuleBuilder::StepResult run = GameModuleBuilder::run({"sh", "-c", tool + " \"$0\" | wc -c", file.string()}, "/");
    if (!run.succeeded) return std::nullopt;
    return std::stoll(run.output);
}

} // namespace

TEST(WebBuild, AReleaseExportOptimisesTheModuleAndMeasuresItCompressed) {
    FakeWebExport f;
    const WebToolchain toolchain = FakeWebExport::toolchain();
    if (!toolchain.brotli) GTEST_SKIP() << "brotli isn't installed (scripts/setup installs it)";
    const GameExportReport report = f.run(toolchain);

    EXPECT_EQ(report.outputPath, f.site().string());
    EXPECT_EQ(report.executablePath, f.module().string());
    EXPECT_EQ(report.packPath, (f.site() / "game.pack").string());
    // The fake build makes a module of 4096 bytes and the fake wasm-opt leaves 2048, so this size
    // shows that the optimized module is the one that ships.
    EXPECT_EQ(report.executableBytes, 2048);
    EXPECT_EQ(f.wasmSize(), 2048);
    EXPECT_FALSE(fs::exists(f.site() / "app/FakeGamePlayer.wasm.opt"));
    // Measured again over the finished site, so the total has to be taken after the last file is
    // written.
    EXPECT_EQ(report.totalBytes, GameExporter::size(f.site()));
    // Both sizes are those of the module as shipped, so measuring has to come after optimizing.
    // The levels match those named in the "Measuring" line.
    EXPECT_EQ(report.wasmGzipBytes, compressedBySize("gzip -9 -c", f.module()));
    EXPECT_EQ(report.wasmBrotliBytes, compressedBySize("brotli -q 11 -c", f.module()));
    EXPECT_GE(report.buildSeconds, 0);
    EXPECT_EQ(report.linking, "static");
    // Only the module and the glue ship from the build folder.
    EXPECT_EQ(treeOf(f.site() / "app"), (std::set<std::string>{"FakeGamePlayer.js", "FakeGamePlayer.wasm"}));
    EXPECT_EQ(treeOf(f.site() / "engine"), (std::set<std::string>{"Fonts/Font.ttf", "manifest.json"}));

    // Stops the test on another count, because the checks below index into the lines.
    ASSERT_EQ(f.lines.size(), 7u) << ::testing::PrintToString(f.lines);
    const std::string package = f.exporter.playerPackage().string();
    // The command line differs by machine: NODE_PATH is set only where this folder exists.
    const std::string prefix = fs::is_directory("/usr/share/nodejs") ? "ENGINE_WASM=1 NODE_PATH=/usr/share/nodejs " : "ENGINE_WASM=1 ";
    // Both steps carry the variables, since a variable set before one command doesn't reach the
    // one after "&&".
    EXPECT_EQ(f.lines[0], "Building FakeGame with Engine for WebAssembly (release) (in " + package + ": " + prefix +
                              "cmake -S . -B .build/web-release -G Ninja -DCMAKE_BUILD_TYPE=Release "
                              "-DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake && " +
                              prefix + "cmake --build .build/web-release --target FakeGamePlayer)");
    EXPECT_TRUE(f.lines[1].starts_with("Built and packaged in ")) << f.lines[1];
    EXPECT_EQ(f.lines[2], "Writing " + f.site().string());
    EXPECT_EQ(f.lines[3], "Engine resources: 1 files (WGSL shaders, fonts)");
    // 4096 and 2048 bytes both round to 0.0 MB. The time after them varies, so only the start is
    // compared.
    EXPECT_TRUE(f.lines[4].starts_with("wasm-opt -Oz: 0.0 MB \u2192 0.0 MB in ")) << f.lines[4];
    EXPECT_EQ(f.lines[5], "Measuring the compressed sizes (gzip -9, brotli -q 11)");
    EXPECT_EQ(f.lines[6], report.summary());
    EXPECT_NE(f.lines[6].find(" gzip, "), std::string::npos) << f.lines[6];

    // A second export builds without configuring again and replaces the site.
    f.lines.clear();
    // The site holds a marker from the first export, which is what allows it to be replaced along
    // with this file.
    writeWebFile(f.site() / "stale.txt", "");
    f.run(toolchain);
    // Only the configure command has "-S .", so its absence means that the build folder was used
    // as it stood.
    EXPECT_EQ(f.lines[0].find("-S ."), std::string::npos) << f.lines[0];
    EXPECT_FALSE(fs::exists(f.site() / "stale.txt"));
}

TEST(WebBuild, WhatRunsAfterTheBuildFollowsTheConfigurationAndTheTools) {
    // One setup and what to expect from it. The flags say, in order, whether the wasm-opt result
    // line, the note about a missing wasm-opt and the line about measuring both sizes are printed,
    // and whether each size is reported.
    struct Case {
        const char* name;
        BuildConfiguration configuration;
        WebToolchain toolchain;
        int64_t wasmSize;
        bool optimised, note, measuring, gzip, brotli;
    };
    // wasm-opt is there but no level is set, so it must not run, and the note that it isn't
    // installed must not appear either.
    WebToolchain noLevel = FakeWebExport::toolchain();
    noLevel.optimizationLevel.reset();
    // Has no brotli, so the failing gzip is the only compressor and the report ends up with
    // neither size.
    WebToolchain failingGzip = FakeWebExport::toolchain(true, true, false);
    failingGzip.gzip = fakeTools / "fails";
    // 4096 is the module as built and 2048 the optimized one. With gzip alone a size is still
    // reported, but the line about both sizes isn't printed. A debug export neither optimizes nor
    // measures, even with the tools at hand.
    const std::vector<Case> cases{
        {"debug", BuildConfiguration::debug, FakeWebExport::toolchain(), 4096, false, false, false, false, false},
        {"level none", BuildConfiguration::release, noLevel, 4096, false, false, true, true, true},
        {"no wasm-opt", BuildConfiguration::release, FakeWebExport::toolchain(false), 4096, false, true, true, true, true},
        {"gzip alone", BuildConfiguration::release, FakeWebExport::toolchain(true, true, false), 2048, true, false, false,
         true, false},
        {"failing gzip", BuildConfiguration::release, failingGzip, 2048, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.brotli && !c.toolchain.brotli) GTEST_SKIP() << "brotli isn't installed (scripts/setup installs it)";
        // A new export for each case, so neither lines nor a configured build folder carry over.
        FakeWebExport f;
        f.exporter.options.configuration = c.configuration;
        const GameExportReport report = f.run(c.toolchain);
        EXPECT_EQ(f.wasmSize(), c.wasmSize);
        EXPECT_EQ(report.executableBytes, c.wasmSize);
        // The space matters: the result line starts with "wasm-opt " and the level, while the note
        // and the warning start with other words.
        EXPECT_EQ(f.said("wasm-opt "), c.optimised);
        EXPECT_EQ(f.said("Note: wasm-opt isn't installed, so the module isn't optimized for size (install binaryen: "
                         "`apt-get install binaryen`)"),
                  c.note);
        EXPECT_EQ(f.said("Measuring the compressed sizes"), c.measuring);
        EXPECT_EQ(report.wasmGzipBytes.has_value(), c.gzip);
        EXPECT_EQ(report.wasmBrotliBytes.has_value(), c.brotli);
        // A compressor that fails just leaves its size out; it isn't worth a warning.
        EXPECT_FALSE(f.said("Warning"));
    }
}

TEST(WebBuild, AFailingOptimiserShipsTheModuleAsBuiltWithAWarning) {
    FakeWebExport f;
    ScopedVariable fails("FAKE_WASM_OPT_FAILS", "200");
    // Leaves out both compressors, so the optimizer is the only tool that runs after the build.
    const GameExportReport report = f.run(FakeWebExport::toolchain(true, false, false));
    // The output file that the optimizer was to write must not be left in the site.
    EXPECT_FALSE(fs::exists(f.site() / "app/FakeGamePlayer.wasm.opt"));
    EXPECT_EQ(f.wasmSize(), 4096);
    EXPECT_EQ(report.executableBytes, 4096);
    const auto warning = std::find_if(f.lines.begin(), f.lines.end(),
                                      [](const std::string& l) { return l.starts_with("Warning: wasm-opt failed"); });
    ASSERT_NE(warning, f.lines.end());
    const std::string head = "Warning: wasm-opt failed, the module ships unoptimized: ";
    // The message is cut to 500 bytes, and the next check shows that they are the end of the
    // output, where the cause stands.
    EXPECT_EQ(warning->size(), head.size() + 500);
    EXPECT_TRUE(warning->ends_with("[wasm-validator error] the end of the failure\n")) << *warning;
}

TEST(WebBuild, FailuresBeforeTheSiteNameWhatWentWrong) {
    {
        FakeWebExport f;
        WebToolchain broken = FakeWebExport::toolchain();
        // The tools are all set, so the problem alone has to stop the export.
        broken.problem = "Web export needs Emscripten";
        try {
            f.run(broken);
            FAIL();
        } catch (const GameExportError& e) {
            EXPECT_EQ(e, GameExportError::webToolchain("Web export needs Emscripten"));
        }
    }
    {
        FakeWebExport f;
        ScopedVariable fails("FAKE_BUILD_FAILS", "no compiler");
        try {
            f.run(FakeWebExport::toolchain());
            FAIL();
        } catch (const GameExportError& e) {
            // The payload is searched rather than compared, as the build's message can stand among
            // other output.
            EXPECT_EQ(e.kind(), GameExportError::Kind::buildFailed);
            EXPECT_NE(e.payload().find("fake build: error: no compiler"), std::string::npos) << e.payload();
        }
        // The build comes before the site is written, so a failed one leaves no folder behind.
        EXPECT_FALSE(fs::exists(f.site()));
    }
    {
        FakeWebExport f;
        // Here the build itself succeeds but leaves no module, so the error has to come from
        // looking for the product, and it names the path that was expected.
        ScopedVariable noModule("FAKE_NO_MODULE", "1");
        try {
            f.run(FakeWebExport::toolchain());
            FAIL();
        } catch (const GameExportError& e) {
            EXPECT_EQ(e, GameExportError::missingProduct(
                             (f.exporter.productsFolder() / "FakeGamePlayer.wasm").string()));
        }
    }
}

TEST(WebBuild, CompressedSizesAreCountedFromTheCompressorsOutput) {
    test::TemporaryFolder temp;
    // A shell would split this name at the spaces and run the part in brackets, so it has to reach
    // the compressor as one untouched argument.
    const fs::path file = temp.path() / "it's a \"module\" $(touch x).wasm";
    writeWebFile(file, std::string(100000, 'a'));
    EXPECT_EQ(GameExporter::compressedSize(file, {"/bin/gzip", "-9", "-c"}), compressedBySize("gzip -9 -c", file));
    // cat passes its input through, so the size counted is exactly that of the file.
    EXPECT_EQ(GameExporter::compressedSize(file, {"cat"}), 100000);
    // A compressor that prints a megabyte and fails has no size, nor one that can't start.
    EXPECT_EQ(GameExporter::compressedSize(file, {(fakeTools / "fails").string()}), std::nullopt);
    EXPECT_EQ(GameExporter::compressedSize(file, {(temp.path() / "missing").string()}), std::nullopt);
    // gzip starts but can't open the file, which has to give no size rather than the size of empty
    // output.
    EXPECT_EQ(GameExporter::compressedSize(temp.path() / "missing.wasm", {"/bin/gzip", "-c"}), std::nullopt);
    // Only the input is left: the compressed bytes are counted without being stored beside it.
    EXPECT_EQ(treeOf(temp.path()).size(), 1u);
}

namespace {

/// The fixture game exported for the web with the real toolchain, once per
/// test program, through the whole run: its two scenes cooked, em++ builds
/// the fixture engine and game, wasm-opt, gzip and brotli run on the module.
struct FixtureWebExport {
    test::TemporaryFolder temp;
    std::unique_ptr<AssetDatabase> database;
    // Prepared from the database, so it is declared after it and destroyed before it.
    std::optional<GameExporter> exporter;
    std::vector<uint8_t> pack;
    std::optional<GameExportReport> report;
    std::vector<std::string> lines;
    // The module's size before wasm-opt, kept for comparison with the size that ships.
    int64_t builtModuleBytes = 0;

    // Works on copies of the fixtures, so build folders and output land in the temporary folder.
    // The report stays empty until the run has ended, and an exception from any step leaves no
    // fixture at all.
    FixtureWebExport() {
        const fs::path engine = temp.path() / "Engine", game = temp.path() / "Game", project = temp.path() / "Project";
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Engine", engine, fs::copy_options::recursive);
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "../../Web", engine / "Web", fs::copy_options::recursive);
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Game", game, fs::copy_options::recursive);
        test::writeText(project / "Project.json", R"({"format": "Quarn.Project", "version": 1, "name": "Fixture"})");
        for (const char* scene : {"Assets/Scenes/Hub.scene", "Assets/Scenes/Cave.scene"})
            test::writeText(project / scene, R"({"entities": [], "format": "Quarn.Scene", "version": 2})");
        // Opened and scanned after the scene files are written, so that both are there to be
        // found. The files lie under Assets, while the cook options name them from inside it, as
        // "Scenes/Hub.scene".
        database = std::make_unique<AssetDatabase>(Project::open(project));
        database->scan();
        exporter = GameExporter::prepare(
            *database, GameExportOptions{.name = "Fixture Game",
                                         .gameTarget = "FixtureGame",
                                         .gamePackage = game,
                                         .enginePackage = engine,
                                         .output = temp.path() / "Out",
                                         .cook = CookOptions{.scenes = {"Scenes/Hub.scene", "Scenes/Cave.scene"},
                                                             .target = CookTarget(CookPlatform::web)}});
        // The full run, which also cooks the scenes; the tests with fake tools enter later, at
        // runWeb.
        report = exporter->run([&](const std::string& line) { lines.push_back(line); });
        // The packaged folder still holds the module as built, because wasm-opt changes only the
        // copy in the site.
        builtModuleBytes = GameExporter::size(exporter->webPackagedFolder() / "FixtureGamePlayer.wasm");
        std::ifstream in(temp.path() / "Out/Fixture Game/game.pack", std::ios::binary);
        pack.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// An empty result means the real export can run. The toolchain's own problem comes first, as it
// says best what to install, and Node.js is asked last because that starts a process.
std::string webSkipReason() {
    const WebToolchain toolchain = WebToolchain::find();
    if (toolchain.problem) return *toolchain.problem;
    if (!toolchain.wasmOpt || !toolchain.gzip || !toolchain.brotli) return "wasm-opt, gzip or brotli isn't installed";
    if (!GameModuleBuilder::run({"node", "--version"}, "/").succeeded) return "Node.js isn't installed";
    return "";
}

// Made on the first call and kept to the end of the program, so tests can share one slow build.
// Call it only once webSkipReason has come back empty, as making it runs the real tools.
FixtureWebExport& fixtureWebExport() {
    static FixtureWebExport exported;
    return exported;
}

} // namespace

TEST(WebExport, TheFixtureGameExportsEndToEndAndRunsUnderNode) {
    if (const std::string reason = webSkipReason(); !reason.empty()) GTEST_SKIP() << reason << " (scripts/setup installs it)";
    FixtureWebExport& f = fixtureWebExport();
    const fs::path site = f.temp.path() / "Out/Fixture Game";
    // Ends the test if the report is empty, since it is read through from here on.
    ASSERT_TRUE(f.report);
    EXPECT_EQ(f.report->outputPath, site.string());
    EXPECT_TRUE(fs::is_regular_file(site / "app/FixtureGamePlayer.wasm"));
    EXPECT_TRUE(fs::is_regular_file(site / "app/FixtureGamePlayer.js"));
    EXPECT_EQ(readWebJSON(site / "engine/manifest.json"),
              JSONValue::parse(R"({"files": ["Fonts/Fixture.ttf", "Info.txt", "Shaders/fixture.wgsl"]})"));
    // The cooked pack, its staging folder gone.
    EXPECT_EQ(int64_t(f.pack.size()), f.report->cook.packBytes);
    EXPECT_FALSE(fs::exists(f.exporter->stagingFolder()));
    EXPECT_TRUE(f.lines.front().starts_with("Cooking Scenes/Hub.scene, Scenes/Cave.scene for web (")) << f.lines.front();

    const JSONValue config = readWebJSON(site / "player.json");
    EXPECT_EQ(*webMember(config, "packSize")->asInt(), int64_t(f.pack.size()));
    // The hash is stored in the pack as text, so bytes 32 to 47 can be compared without converting
    // them.
    EXPECT_EQ(*webMember(config, "packHash")->asString(), std::string(f.pack.begin() + 32, f.pack.begin() + 48));
    EXPECT_EQ(*webMember(config, "wasmSize")->asInt(), f.report->executableBytes);
    EXPECT_TRUE(readWebFile(site / "README.txt").starts_with("Fixture Game: a web build"));

    // wasm-opt shrank the module; both compressed sizes are in the summary.
    EXPECT_LT(f.report->executableBytes, f.builtModuleBytes);
    // Both must be there before they are read below; a tool that failed would have left its size
    // empty.
    ASSERT_TRUE(f.report->wasmGzipBytes && f.report->wasmBrotliBytes);
    EXPECT_LT(*f.report->wasmBrotliBytes, f.report->executableBytes);
    EXPECT_EQ(f.lines.back(), f.report->summary());
    EXPECT_NE(f.lines.back().find(" gzip, "), std::string::npos);
    EXPECT_NE(f.lines.back().find(" brotli)"), std::string::npos);
    std::cout << "[ figures  ] module built " << f.builtModuleBytes << " B, shipped " << f.report->executableBytes
              << " B, gzip " << *f.report->wasmGzipBytes << " B, brotli " << *f.report->wasmBrotliBytes << " B\n";

    // Runs in the site folder, as the module's path is relative to it. The flag turns off Node's
    // built-in fetch, so the glue has to load the module from disk.
    GameModuleBuilder::StepResult version =
        GameModuleBuilder::run({"node", "--no-experimental-fetch", "app/FixtureGamePlayer.js", "--version"}, site);
    EXPECT_TRUE(version.succeeded) << version.output;
    EXPECT_EQ(version.output, "Quarn fixture engine 0.1.0\n");

    // The site read as the loader reads it, the pack handed to the module.
    const fs::path checker = fs::path(QUARN_FIXTURES_DIR) / "../Web/check-site.mjs";
    // The exact output is compared, so the checker has to report the game's name and both scenes,
    // in the order in which they were given to the cook.
    GameModuleBuilder::StepResult checked =
        GameModuleBuilder::run({"node", "--no-experimental-fetch", checker.string(), site.string()}, site);
    EXPECT_TRUE(checked.succeeded) << checked.output;
    EXPECT_EQ(checked.output, "site: ok\ngame: Fixture Game\nscene: Scenes/Hub.scene\nscene: Scenes/Cave.scene\n");
}
