/*
 * Pins down the values an export takes in and gives back: options and report as JSON, and the
 * titles, summary lines and error messages people read. The two helpers build one filled-in
 * options value and one web report, and the tests change single fields or single pieces of their
 * JSON text from there. Reading is held to be strict, so a missing key, an unknown name or a
 * malformed folder URL has to throw DecodingError; only the compressed sizes of a web build may be
 * absent. Texts are compared in full, so a changed word or rounding shows up here.
 */
#include "Engine/Packaging/GameExportOptions.h"
#include "Engine/Packaging/GameExportReport.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;

namespace {

// The paths hold a space, a percent sign, a "#" and a letter beyond ASCII, each of which has to be
// escaped in a file URL and come back unchanged.
GameExportOptions exportValuesOptions() {
    return GameExportOptions{.name = "My Game",
                             .gameTarget = "MyGame",
                             .gamePackage = "/tmp/My Games/100% done",
                             .enginePackage = "/opt/Quarn",
                             .output = "/tmp/Out #1/Café",
                             .cook = CookOptions{.scenes = {"Scenes/hub.scene"}, .target = CookTarget(CookPlatform::web)},
                             .sceneOnly = true,
                             .configuration = BuildConfiguration::debug,
                             .architecture = BuildArchitecture::arm64,
                             .useDocker = true};
}

// The sizes are picked to come out even when divided by 1048576: 9437184 is 9.0 MB and 2621440 is
// 2.5 MB. The total is more than executable and pack together, so a summary that added those two
// up would show a different number. The cook's own pack path differs from the exported one.
GameExportReport exportValuesWebReport() {
    GameExportReport report;
    report.outputPath = "/tmp/Out/web";
    report.executablePath = "/tmp/Out/web/game.wasm";
    report.packPath = "/tmp/Out/web/game.pack";
    report.cook.packPath = "/tmp/Out/.Demo-export/Demo.pack";
    report.cook.packBytes = 3250586;
    report.cook.seconds = 1.2;
    report.buildSeconds = 55.0;
    report.totalSeconds = 58.3;
    report.executableBytes = 9437184;
    report.totalBytes = 12897485;
    report.wasmGzipBytes = 2621440;
    report.wasmBrotliBytes = 1992294;
    return report;
}

// Replaces the first match only. If the piece isn't there the test fails, since the unchanged text
// would otherwise test nothing. EXPECT is used because gtest's ASSERT macros can't be used in a
// function that returns a value.
std::string exportValuesReplaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

} // namespace

TEST(BuildSettings, TitlesAndNamesMatchExactly) {
    EXPECT_EQ(BuildConfiguration(BuildConfiguration::release).title(), "Release");
    EXPECT_EQ(BuildConfiguration(BuildConfiguration::debug).title(), "Debug");
    EXPECT_EQ(BuildConfiguration::fromName("debug"), BuildConfiguration::debug);
    // Names are matched exactly: no other case, no trimming, and an empty text is no
    // configuration.
    for (const char* text : {"Release", "DEBUG", "release ", ""}) EXPECT_FALSE(BuildConfiguration::fromName(text)) << text;
    // "aarch64" appears in titles but is not a name that can be read back; the name is "arm64".
    EXPECT_FALSE(BuildArchitecture::fromName("aarch64"));
    EXPECT_EQ(BuildArchitecture::fromName("arm64"), BuildArchitecture::arm64);

    struct Title {
        BuildArchitecture architecture;
        CookPlatform on;
        const char* title;
    };
    // The title depends on the platform as well: macOS names the processor family, while Linux and
    // the web show arm64 under its other name, aarch64.
    for (const Title& t : {Title{BuildArchitecture::x86_64, CookPlatform::macos, "x86_64 (Intel)"},
                           Title{BuildArchitecture::arm64, CookPlatform::macos, "arm64 (Apple silicon)"},
                           Title{BuildArchitecture::x86_64, CookPlatform::linux, "x86_64"},
                           Title{BuildArchitecture::arm64, CookPlatform::linux, "aarch64 (arm64)"},
                           Title{BuildArchitecture::arm64, CookPlatform::web, "aarch64 (arm64)"},
                           Title{BuildArchitecture::x86_64, CookPlatform::windows, "x86_64"}})
        EXPECT_EQ(t.architecture.title(t.on), t.title) << t.architecture.name() << " on " << t.on.name();

    // This machine builds exactly its own platform, for either architecture.
    for (BuildArchitecture architecture : BuildArchitecture::allCases())
        for (CookPlatform platform : CookPlatform::allCases())
            EXPECT_EQ(architecture.canBuild(platform), platform == CookPlatform::linux)
                << architecture.name() << " " << platform.name();
#if defined(__x86_64__)
    // Only checked where the compiler says the test itself was built for x86_64, as the answer
    // differs elsewhere.
    EXPECT_EQ(BuildArchitecture::current(), BuildArchitecture::x86_64);
#endif
}

TEST(GameExportOptions, JSONHasTenKeysWithFolderURLsAndReadsBackEqual) {
    const GameExportOptions options = exportValuesOptions();
    EXPECT_EQ(options.platform(), CookPlatform::web);
    const JSONValue tree = JSONValue::encoding(options);
    ASSERT_TRUE(tree.isObject());
    // One key for each of the ten fields; the platform is derived and isn't counted.
    EXPECT_EQ(tree.asObject()->size(), 10u);
    // Folders end in a slash in the URL even though the path had none. The percent sign itself
    // becomes %25, otherwise "% d" would be read as a broken escape.
    EXPECT_EQ(*tree.member("gamePackage")->asString(), "file:///tmp/My%20Games/100%25%20done/");
    // An unescaped "#" would begin a fragment and cut the path short. The é is written as its two
    // UTF-8 bytes, C3 and A9.
    EXPECT_EQ(*tree.member("output")->asString(), "file:///tmp/Out%20%231/Caf%C3%A9/");
    EXPECT_EQ(*tree.member("enginePackage")->asString(), "file:///opt/Quarn/");
    EXPECT_EQ(*tree.member("configuration")->asString(), "debug");
    EXPECT_EQ(*tree.member("architecture")->asString(), "arm64");
    // The cook's options are nested exactly as they would be encoded by themselves.
    EXPECT_EQ(AssetJSON::canonical(*tree.member("cook")), AssetJSON::canonical(JSONValue::encoding(options.cook)));
    EXPECT_EQ(AssetJSON::decodeFile<GameExportOptions>(AssetJSON::encode(options)), options);

    // The platform is the cook's; there is no key of its own.
    GameExportOptions linux = options;
    // Changing the cook's target is enough to change platform(), so the two can't disagree.
    linux.cook.target = CookTarget(CookPlatform::linux);
    EXPECT_EQ(linux.platform(), CookPlatform::linux);
    EXPECT_FALSE(JSONValue::encoding(linux).member("platform"));

    // Folders are written absolute and standardized; the root stays "/".
    EXPECT_EQ(GameExportOptions::folderURL("/a/./b/../c/"), "file:///a/c/");
    // The root already ends in a slash, so no second one is added.
    EXPECT_EQ(GameExportOptions::folderURL("/"), "file:///");
    EXPECT_EQ(GameExportOptions::folder("file:///"), std::filesystem::path("/"));
    // An escaped question mark is part of the folder's name; a bare one would start a query, which
    // reading refuses.
    EXPECT_EQ(GameExportOptions::folder("file:///a%3Fb/"), std::filesystem::path("/a?b"));
}

TEST(GameExportOptions, ReadingNeedsEveryKeyKnownNamesAndFileURLs) {
    // The replacements below match this text literally, so they depend on the canonical form
    // having no spaces around colons and commas.
    const std::string full = AssetJSON::canonical(JSONValue::encoding(exportValuesOptions()));
    // Each text differs from a valid one in a single place. The first two lose a key, the next two
    // use names that aren't known, and the rest spoil one URL: no scheme, a host ("opt"), another
    // scheme, a query, a broken escape, a zero byte, a byte that isn't UTF-8, and a number in
    // place of a string. "sceneOnly" is removed with its comma, so the text stays valid JSON and
    // only the missing key can cause the error.
    for (const std::string& text : {
             exportValuesReplaced(full, R"("useDocker":true)", R"("docker":true)"),
             exportValuesReplaced(full, R"("sceneOnly":true,)", ""),
             exportValuesReplaced(full, R"("configuration":"debug")", R"("configuration":"Debug")"),
             exportValuesReplaced(full, R"("architecture":"arm64")", R"("architecture":"aarch64")"),
             exportValuesReplaced(full, R"("file:///opt/Quarn/")", R"("/opt/Quarn")"),
             exportValuesReplaced(full, R"("file:///opt/Quarn/")", R"("file://opt/Quarn/")"),
             exportValuesReplaced(full, R"("file:///opt/Quarn/")", R"("https:///opt/Quarn/")"),
             exportValuesReplaced(full, R"("file:///opt/Quarn/")", R"("file:///opt/Quarn/?x")"),
             exportValuesReplaced(full, R"("file:///opt/Quarn/")", R"("file:///opt/%zz/")"),
             exportValuesReplaced(full, R"("file:///opt/Quarn/")", R"("file:///opt/%00/")"),
             exportValuesReplaced(full, R"("file:///opt/Quarn/")", R"("file:///opt/%FF/")"),
             exportValuesReplaced(full, R"("file:///opt/Quarn/")", "7"),
         })
        EXPECT_THROW(AssetJSON::decodeFile<GameExportOptions>(text), DecodingError) << text;
}

TEST(GameExportReport, SummaryReadsAsOneLineInEachForm) {
    GameExportReport report = exportValuesWebReport();
    // The cook's time has two decimals (1.2 reads as 1.20) and the other times have one. Sizes
    // have one decimal, so 12897485 bytes read as 12.3 MB.
    EXPECT_EQ(report.summary(), "Exported /tmp/Out/web (12.3 MB: executable 9.0 MB (2.5 MB gzip, 1.9 MB brotli), "
                                "pack 3.1 MB); cook 1.20 s, build 55.0 s, total 58.3 s");
    // Each compressed size is left out by itself, together with its comma; once both are gone the
    // inner brackets go too.
    report.wasmGzipBytes.reset();
    EXPECT_EQ(report.summary(), "Exported /tmp/Out/web (12.3 MB: executable 9.0 MB (1.9 MB brotli), pack 3.1 MB); "
                                "cook 1.20 s, build 55.0 s, total 58.3 s");
    report.wasmGzipBytes = 2621440;
    report.wasmBrotliBytes.reset();
    EXPECT_EQ(report.summary(), "Exported /tmp/Out/web (12.3 MB: executable 9.0 MB (2.5 MB gzip), pack 3.1 MB); "
                                "cook 1.20 s, build 55.0 s, total 58.3 s");
    report.wasmGzipBytes.reset();
    EXPECT_EQ(report.summary(), "Exported /tmp/Out/web (12.3 MB: executable 9.0 MB, pack 3.1 MB); "
                                "cook 1.20 s, build 55.0 s, total 58.3 s");
    // A report nobody has filled in already says "static".
    EXPECT_EQ(GameExportReport{}.linking, "static");
}

TEST(GameExportReport, JSONLeavesOutAbsentSizesAndNeedsTheOthers) {
    const GameExportReport web = exportValuesWebReport();
    EXPECT_EQ(AssetJSON::decodeFile<GameExportReport>(AssetJSON::encode(web)), web);
    GameExportReport native = web;
    native.wasmGzipBytes.reset();
    native.wasmBrotliBytes.reset();
    const JSONValue tree = JSONValue::encoding(native);
    // An absent size has no key at all instead of a null, so nine keys remain of eleven.
    EXPECT_EQ(tree.asObject()->size(), 9u);
    EXPECT_EQ(AssetJSON::decodeFile<GameExportReport>(AssetJSON::encode(native)), native);

    const std::string full = AssetJSON::canonical(JSONValue::encoding(web));
    // The comma in front is removed along with the key to keep the text valid. One size can be
    // missing while the other is still read.
    const GameExportReport withoutGzip =
        AssetJSON::decodeFile<GameExportReport>(exportValuesReplaced(full, R"(,"wasmGzipBytes":2621440)", ""));
    EXPECT_FALSE(withoutGzip.wasmGzipBytes);
    EXPECT_EQ(withoutGzip.wasmBrotliBytes, 1992294);
    // The field has a default in the struct, but that doesn't stand in for a key missing from the
    // file.
    EXPECT_THROW(AssetJSON::decodeFile<GameExportReport>(exportValuesReplaced(full, R"("linking":"static",)", "")),
                 DecodingError);
    // The value taken out is zero, and still its absence is an error: a missing count isn't read
    // as zero.
    EXPECT_THROW(
        AssetJSON::decodeFile<GameExportReport>(exportValuesReplaced(full, R"("storedMeshBytes":0,)", "")),
        DecodingError);
}

TEST(GameExportError, EveryCaseReadsAsWritten) {
    struct Case {
        GameExportError error;
        GameExportError::Kind kind;
        const char* text;
    };
    using Kind = GameExportError::Kind;
    // Each row gives an error, the kind it must report and its complete message. Docker, web
    // toolchain and build failures carry their text through, and the last two rows share a kind
    // but not a message.
    const Case cases[] = {
        {GameExportError::noEnginePackage("/tmp/a or /tmp/b"), Kind::noEnginePackage,
         "Couldn't find the engine's package from /tmp/a or /tmp/b: set \"build\": {\"enginePackage\": …} in "
         "Project.json (Settings › Project)"},
        {GameExportError::wrongPlatform(CookPlatform::windows), Kind::wrongPlatform,
         "This machine can't build a windows executable (cross-compiling isn't supported); cook the pack alone "
         "with --cook"},
        {GameExportError::wrongArchitecture(BuildArchitecture::arm64), Kind::wrongArchitecture,
         "This machine can't build a linux arm64 executable (only x86_64: the engine's C libraries are the "
         "system's)"},
        {GameExportError::docker("Docker builds Linux games only"), Kind::docker, "Docker builds Linux games only"},
        {GameExportError::missingSources("/g/Sources/Game"), Kind::missingSources,
         "The game target's sources aren't at /g/Sources/Game (exporting needs Sources/<Target>)"},
        {GameExportError::buildFailed(""), Kind::buildFailed, "Building the player failed:\n"},
        {GameExportError::missingProduct("/g/.build/release/GamePlayer"), Kind::missingProduct,
         "The build finished but /g/.build/release/GamePlayer is missing"},
        {GameExportError::webToolchain("Web export needs Emscripten"), Kind::webToolchain,
         "Web export needs Emscripten"},
        {GameExportError::noGame(), Kind::noGame,
         "The project has no game code to export: set \"game\": {\"target\": …} in Project.json (or load one with "
         "--game)"},
        {GameExportError::badName("a/b"), Kind::badName,
         "The game's name 'a/b' can't name a folder: no slashes, backslashes, control characters or leading "
         "hyphen"},
        {GameExportError::badTarget("x\"; system(1)"), Kind::badName,
         "The game target 'x\"; system(1)' isn't a target name: letters, digits and underscores only"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.text;
        EXPECT_STREQ(c.error.what(), c.text);
        EXPECT_EQ(c.error, c.error);
    }
    // The payload is the build's output alone, without the line that what() puts in front.
    EXPECT_EQ(GameExportError::buildFailed("out").payload(), "out");
    EXPECT_EQ(GameExportError::wrongPlatform(CookPlatform::macos).platform(), CookPlatform::macos);
    // The same text under two kinds makes two different errors.
    EXPECT_FALSE(GameExportError::docker("a") == GameExportError::webToolchain("a"));
    // Here even kind and payload are the same, so equality has to tell a bad name from a bad
    // target by something more.
    EXPECT_FALSE(GameExportError::badName("a") == GameExportError::badTarget("a"));
    // A name shown in a message can't start a line of its own; the payload stays whole.
    const GameExportError newline = GameExportError::badName("a\nb");
    EXPECT_EQ(std::string(newline.what()).find('\n'), std::string::npos);
    EXPECT_EQ(newline.payload(), "a\nb");
}
