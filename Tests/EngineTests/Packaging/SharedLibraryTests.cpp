/*
 * Checks how an export picks the shared libraries that go with a game: from ldd's output on Linux,
 * and from product, runtime and zlib folders on Windows. The ldd text is first parsed into name
 * and path pairs, which the copy then filters by name and writes as real files into the game's lib
 * folder. One test runs this on its own executable and works out the expected names from a
 * separate ldd run; the others use small made-up files. The order of results is part of what is
 * compared, as the lists are vectors.
 */
#include "Engine/Packaging/GameExporter.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;
using Library = GameExporter::SharedLibrary;
using Files = std::vector<fs::path>;

// The file's text is its own name, so a copy's text tells which file it was made from, even when
// the copy has another name or the source was reached through a link.
fs::path librariesFile(const fs::path& path) {
    test::writeText(path, path.filename().string());
    return path;
}

} // namespace

TEST(SharedLibraries, LddLinesWithAPathAreKeptAndTheRestSkipped) {
    // The lines dropped have no arrow, no path after the arrow, or a relative path. Those kept
    // also cover a tab after the arrow, a carriage return before the line feed, a missing load
    // address and a last line without a line feed.
    const std::string output = "\tlinux-vdso.so.1 (0x00007ffd5c3f2000)\n"
                               "\tlibSDL2-2.0.so.0 => /lib/x86_64-linux-gnu/libSDL2-2.0.so.0 (0x00007f2a1c000000)\n"
                               "\tlibmissing.so.3 => not found\n"
                               "\t/lib64/ld-linux-x86-64.so.2 (0x00007f2a1c600000)\n"
                               "\n"
                               "libspng.so.0 =>\t/usr/lib/libspng.so.0\r\n"
                               "odd => relative/path (0x1)\n"
                               "libz.so.1 => /lib/libz.so.1";
    EXPECT_EQ(GameExporter::sharedLibraries(output),
              (std::vector<Library>{{"libSDL2-2.0.so.0", "/lib/x86_64-linux-gnu/libSDL2-2.0.so.0"},
                                    {"libspng.so.0", "/usr/lib/libspng.so.0"},
                                    {"libz.so.1", "/lib/libz.so.1"}}));
    EXPECT_TRUE(GameExporter::sharedLibraries("").empty());

    // The count and the last entry together show that long output is neither cut off nor shifted.
    std::string large;
    for (int i = 0; i < 100000; ++i) large += "\tlib" + std::to_string(i) + ".so => /lib/lib" + std::to_string(i) + ".so (0x0)\n";
    const std::vector<Library> many = GameExporter::sharedLibraries(large);
    ASSERT_EQ(many.size(), 100000u);
    EXPECT_EQ(many.back(), (Library{"lib99999.so", "/lib/lib99999.so"}));
}

TEST(SharedLibraries, BundlingCopiesTheRealFilesOfTheListedLibrariesUnderTheirNames) {
    test::TemporaryFolder temp;
    GameExporter exporter{GameExportOptions{.name = "Game", .output = temp.path()}, {}};
    const fs::path lib = temp.path() / "Game/lib";
    // This test program links the engine's libraries, which link the ones a
    // player ships.
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    const std::vector<std::string> copied = exporter.bundleSharedLibraries(executable, lib);
    const GameModuleBuilder::StepResult listed = GameModuleBuilder::run({"ldd", executable.string()}, temp.path());
    ASSERT_TRUE(listed.succeeded) << listed.output;
    // Built in ldd's order with the same prefix list, so the comparison below checks the order of
    // the copied names too.
    std::vector<std::string> expected;
    for (const Library& library : GameExporter::sharedLibraries(listed.output)) {
        const auto& prefixes = GameExporter::shippedLibraryPrefixes();
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return library.name.starts_with(p); }))
            expected.push_back(library.name);
    }
    EXPECT_EQ(copied, expected);
    // Without this, two empty lists would pass as equal.
    EXPECT_NE(std::find(copied.begin(), copied.end(), "libSDL2-2.0.so.0"), copied.end());
    for (const Library& library : GameExporter::sharedLibraries(listed.output)) {
        if (std::find(copied.begin(), copied.end(), library.name) == copied.end()) {
            EXPECT_FALSE(fs::exists(lib / library.name)) << library.name;
            continue;
        }
        EXPECT_FALSE(fs::is_symlink(lib / library.name)) << library.name;
        // ldd often gives the path of a link, so the text is compared with that of the file the
        // link leads to.
        EXPECT_EQ(test::readText(lib / library.name), test::readText(fs::canonical(library.path))) << library.name;
    }
    // These stay out even when ldd lists them for this program.
    for (const char* never : {"libc.so.6", "libvulkan.so.1", "libstdc++.so.6", "libz.so.1", "libX11.so.6"})
        EXPECT_FALSE(fs::exists(lib / never)) << never;

    // A second bundle into the same folder fails rather than replace a file.
    EXPECT_THROW(exporter.bundleSharedLibraries(executable, lib), fs::filesystem_error);
    // What ldd can't list bundles nothing.
    const fs::path script = temp.path() / "script.sh";
    test::writeText(script, "#!/bin/sh\n");
    EXPECT_TRUE(exporter.bundleSharedLibraries(script, temp.path() / "none").empty());
    EXPECT_FALSE(fs::exists(temp.path() / "none"));
}

TEST(SharedLibraries, OnlyShippedNamesThatArePlainFileNamesAreCopied) {
    test::TemporaryFolder temp;
    // The listed path is a link to this versioned file. The copy has the link's name but must hold
    // the text "libspng.so.0.7.3", which shows that the link was followed.
    const fs::path real = librariesFile(temp.path() / "system/libspng.so.0.7.3");
    fs::create_symlink(real, temp.path() / "system/libspng.so.0");
    const fs::path lib = temp.path() / "Game/lib";
    // One entry to copy and two to pass over: a name without a shipped prefix, and a name that
    // begins like a shipped one but climbs out of the folder. From Game/lib, its three ".." steps
    // lead to the temporary folder, where "escaped" would appear.
    const std::vector<Library> listed{{"libspng.so.0", (temp.path() / "system/libspng.so.0").string()},
                                      {"libz.so.1", real.string()},
                                      {"libspng.so.0/../../../escaped", real.string()}};
    EXPECT_EQ(GameExporter::copySharedLibraries(listed, lib), std::vector<std::string>{"libspng.so.0"});
    EXPECT_EQ(test::folderNames(lib), std::vector<std::string>{"libspng.so.0"});
    EXPECT_FALSE(fs::is_symlink(lib / "libspng.so.0"));
    EXPECT_EQ(test::readText(lib / "libspng.so.0"), "libspng.so.0.7.3");
    EXPECT_FALSE(fs::exists(temp.path() / "escaped"));
    // A listed library that isn't there fails the copy.
    EXPECT_THROW(GameExporter::copySharedLibraries({{"libicuuc.so.72", (temp.path() / "system/none.so").string()}}, lib),
                 fs::filesystem_error);
    // The folder exists from the copy above, so it has to go before the next check can tell
    // whether a new one is made.
    fs::remove_all(lib);
    // Nothing shipped listed: no folder is made.
    EXPECT_TRUE(GameExporter::copySharedLibraries({listed[1]}, lib).empty());
    EXPECT_FALSE(fs::exists(lib));
}

TEST(SharedLibraries, WindowsDLLsFromTheProductsTheRuntimeAndZlib) {
    test::TemporaryFolder temp;
    const fs::path products = temp.path() / "products", runtime = temp.path() / "runtime", other = temp.path() / "other";
    const fs::path engine = librariesFile(products / "Engine.dll");
    const fs::path game = librariesFile(products / "Game.DLL");
    librariesFile(products / "Game.pdb");
    const fs::path runtimeCore = librariesFile(runtime / std::string(GameExporter::windowsRuntimeLibrary));
    const fs::path gcc = librariesFile(runtime / "libgcc_s_seh-1.dll");
    librariesFile(runtime / "ENGINE.dll"); // the products' file of that name wins
    const fs::path zlib1 = librariesFile(other / "zlib1.dll");
    const fs::path libz = librariesFile(other / "libz.dll");

    // With no environment, only the products folder counts. The extension matches in either case,
    // so Game.DLL is in and Game.pdb is out.
    EXPECT_EQ(GameExporter::windowsLibraries(products, {}), (Files{engine, game}));
    // The empty entry is passed over and the repeated runtime folder adds nothing twice. Products
    // come first, then the runtime folder's DLLs, then zlib, with zlib1.dll ahead of libz.dll
    // although it sorts after it.
    const std::string path = runtime.string() + ";;" + other.string() + ";" + runtime.string();
    EXPECT_EQ(GameExporter::windowsLibraries(products, {{"Path", path}}),
              (Files{engine, game, gcc, runtimeCore, zlib1, libz}));
    // The first of names that differ only in case is taken.
    EXPECT_EQ(GameExporter::windowsLibraries(products, {{"PATH", other.string()}, {"path", runtime.string()}}),
              (Files{engine, game, zlib1, libz}));

    // ZLIB_DIR's bin folder replaces the search, unless it holds none.
    const fs::path zlibDir = temp.path() / "zlib";
    // Only the zlib DLL is taken from this folder, not other.dll beside it. The variable is found
    // in lower case as well.
    const fs::path zBin = librariesFile(zlibDir / "bin/zlibwapi.dll");
    librariesFile(zlibDir / "bin/other.dll");
    EXPECT_EQ(GameExporter::windowsLibraries(products, {{"PATH", other.string()}, {"zlib_dir", zlibDir.string()}}),
              (Files{engine, game, zBin}));
    // This folder has zlib files but no bin folder, so the search goes back to PATH.
    EXPECT_EQ(GameExporter::windowsLibraries(products, {{"PATH", other.string()}, {"ZLIB_DIR", other.string()}}),
              (Files{engine, game, zlib1, libz}));
}
