/*
 * Checks how the exporter finds outside programs: the Emscripten toolchain with its helper tools,
 * and docker. Most cases pass in an environment map and scratch folders, so the result follows
 * from files made on the spot and not from the machine's own PATH; where the fixed system folders
 * could still matter, the test allows for it. A search walks PATH and then fixed folders and takes
 * the first program it can run, and the toolchain search then derives the Emscripten root from the
 * compiler and reports the first problem it meets. The last WebToolchain test uses the real
 * process environment and skips where Emscripten is absent.
 */
#include "Engine/Packaging/GameExporter.h"
#include "Engine/Packaging/WebToolchain.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;
using Folders = std::vector<fs::path>;

/// A file at the path, executable or not.
fs::path discoveryFile(const fs::path& path, bool executable = true) {
    // A script that would succeed if it were run, so the permission bits are the only difference
    // between a program that counts and one that doesn't.
    test::writeText(path, "#!/bin/sh\nexit 0\n");
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
    return path;
}

/// An Emscripten root with its driver and, when asked, its toolchain file.
fs::path discoverySDK(const fs::path& root, bool withToolchainFile) {
    discoveryFile(root / "emcc");
    if (withToolchainFile) test::writeText(root / WebToolchain::toolchainFile, "# toolchain\n");
    return root;
}

} // namespace

TEST(WebToolchain, TheOptimizationLevelAndTheSearchList) {
    test::TemporaryFolder temp;
    // An empty value means the variable is unset; an empty level means that no optimization is
    // asked for.
    struct Level {
        std::optional<std::string> value;
        std::optional<std::string> level;
    };
    // Unset and empty both give the default. Only the exact word "none" turns optimizing off:
    // "None" is passed on as a level like other text.
    for (const Level& l : {Level{std::nullopt, "-Oz"}, Level{"", "-Oz"}, Level{"none", std::nullopt},
                           Level{"-O2", "-O2"}, Level{"None", "None"}}) {
        ToolEnvironment environment{{"PATH", ""}};
        if (l.value) environment["QUARN_WASM_OPT"] = *l.value;
        EXPECT_EQ(WebToolchain::find(environment, temp.path()).optimizationLevel, l.level) << l.value.value_or("unset");
    }
    // Empty entries are dropped; the fixed folders follow, duplicates kept.
    EXPECT_EQ(WebToolchain::searchFolders({{"PATH", ":/usr/bin:"}}),
              (Folders{"/usr/bin", "/usr/local/bin", "/usr/bin", "/bin"}));
    // With no PATH at all, the fixed folders are still searched.
    EXPECT_EQ(WebToolchain::searchFolders({}), (Folders{"/usr/local/bin", "/usr/bin", "/bin"}));
    // A relative entry names this process's folder, since tools run elsewhere.
    EXPECT_EQ(WebToolchain::searchFolders({{"PATH", "tools"}}).front(), fs::current_path() / "tools");
}

TEST(WebToolchain, ToolsAreTheFirstExecutableProgramOnTheList) {
    test::TemporaryFolder temp;
    // The first two folders on PATH are to be passed over: plain holds a file without execute
    // permission and a folder named like a tool, and odd has a "=" in its path. The tools in good
    // come last and must win.
    const fs::path plain = temp.path() / "plain", good = temp.path() / "good", odd = temp.path() / "a=b";
    discoveryFile(plain / "wasm-opt", false);
    fs::create_directories(plain / "brotli"); // a folder is no program
    discoveryFile(odd / "wasm-opt");
    discoveryFile(odd / "brotli");
    discoveryFile(good / "wasm-opt");
    discoveryFile(good / "brotli");
    const ToolEnvironment environment{{"PATH", plain.string() + ":" + odd.string() + ":" + good.string()}};
    EXPECT_EQ(WebToolchain::tool("wasm-opt", environment, temp.path()), good / "wasm-opt");
    const WebToolchain toolchain = WebToolchain::find(environment, temp.path());
    EXPECT_EQ(toolchain.wasmOpt, good / "wasm-opt");
    EXPECT_EQ(toolchain.brotli, good / "brotli");
    // The fixed folders are searched after PATH, so the name has to be one that no system folder
    // holds.
    EXPECT_EQ(WebToolchain::tool("no-such-tool-here", environment, temp.path()), std::nullopt);
}

TEST(WebToolchain, EachProblemSaysWhatIsMissing) {
    test::TemporaryFolder temp;
    const fs::path complete = discoverySDK(temp.path() / "emsdk", true);
    const fs::path bare = discoverySDK(temp.path() / "bare", false);

    // No compiler: the first problem, and the toolchain file isn't looked for.
    const fs::path missing = temp.path() / "nowhere/emcc";
    // The root named here lacks the toolchain file as well, so two things are wrong at once and
    // the message must be about the compiler.
    WebToolchain toolchain = WebToolchain::find(
        {{"PATH", ""}, {"QUARN_WASM_EMCC", missing.string()}, {"QUARN_WASM_SDK", bare.string()}}, temp.path());
    EXPECT_EQ(toolchain.problem, "Web export needs Emscripten (emcc), which isn't at " + missing.string() +
                                     ": install it with `apt-get install emscripten binaryen` (Debian 12 ships "
                                     "3.1.6). QUARN_WASM_EMCC can name another emcc.");
    // Nothing on the search list: Debian's place is named (when it has none).
    if (!fs::exists(WebToolchain::debianCompiler)) {
        // The temporary folder itself has no emcc, only its subfolders do, and a search doesn't
        // look below the folders on its list.
        toolchain = WebToolchain::find({{"PATH", temp.path().string()}}, temp.path());
        EXPECT_NE(toolchain.problem.value_or("").find("which isn't at /usr/bin/emcc:"), std::string::npos);
    }

    // A compiler without the toolchain file beside it: the second problem.
    toolchain = WebToolchain::find({{"PATH", bare.string()}}, temp.path());
    // The compiler is reported even though the toolchain has a problem.
    EXPECT_EQ(toolchain.compiler, bare / "emcc");
    EXPECT_EQ(toolchain.problem, "Web export needs Emscripten's CMake toolchain file, which isn't at " +
                                     (bare / WebToolchain::toolchainFile).string() +
                                     ": reinstall emscripten. QUARN_WASM_SDK can name another Emscripten root.");

    // The root is the compiler's folder with links resolved (as Debian's
    // /usr/bin/emcc leads into /usr/share/emscripten), or QUARN_WASM_SDK.
    fs::create_directories(temp.path() / "bin");
    // The compiler keeps the path under which it was found, while the root comes from the link's
    // target. Taken from the link's own folder, the root would be bin, which has no toolchain
    // file.
    fs::create_symlink(complete / "emcc", temp.path() / "bin/emcc");
    toolchain = WebToolchain::find({{"PATH", (temp.path() / "bin").string()}}, temp.path());
    EXPECT_EQ(toolchain.compiler, temp.path() / "bin/emcc");
    EXPECT_EQ(toolchain.sdk, complete);
    // The message is read only when the check fails, which is when there is a problem to read.
    EXPECT_FALSE(toolchain.problem) << *toolchain.problem;
    // The compiler's own folder has no toolchain file, so the lack of a problem shows that the
    // named root replaced it.
    toolchain = WebToolchain::find({{"QUARN_WASM_EMCC", (bare / "emcc").string()}, {"QUARN_WASM_SDK", complete.string()}},
                                   temp.path());
    EXPECT_EQ(toolchain.sdk, complete);
    EXPECT_FALSE(toolchain.problem);

    // Words that /usr/bin/env would read as an option or an assignment.
    for (const std::string& word : {std::string("-emcc"), std::string("CC=") + (complete / "emcc").string()}) {
        toolchain = WebToolchain::find({{"QUARN_WASM_EMCC", word}}, temp.path());
        EXPECT_EQ(toolchain.problem, "QUARN_WASM_EMCC's " + word +
                                         " isn't a program path: it may not start with \"-\" or hold \"=\"");
    }
    // This root is complete, so the "=" in its path is the only thing left to object to.
    const fs::path odd = discoverySDK(temp.path() / "x=y", true);
    toolchain = WebToolchain::find({{"QUARN_WASM_EMCC", (bare / "emcc").string()}, {"QUARN_WASM_SDK", odd.string()}},
                                   temp.path());
    EXPECT_NE(toolchain.problem.value_or("").find("isn't a program path"), std::string::npos);
}

TEST(WebToolchain, FoundOncePerProcessAndReadyWhereEmscriptenIsInstalled) {
    // The vector has its full size before the threads start, so the references stay valid, and
    // each thread writes only its own slot. Joining comes before reading, so no lock is needed.
    std::vector<WebToolchain> seen(8);
    std::vector<std::thread> threads;
    for (WebToolchain& slot : seen) threads.emplace_back([&slot] { slot = WebToolchain::find(); });
    for (std::thread& thread : threads) thread.join();
    for (const WebToolchain& toolchain : seen) EXPECT_EQ(toolchain, seen.front());

    const WebToolchain toolchain = seen.front();
    // A missing compiler skips the test, but one that is there must come without a problem.
    if (toolchain.compiler.empty() || !fs::exists(toolchain.compiler))
        GTEST_SKIP() << "Emscripten isn't installed here: " << toolchain.problem.value_or("");
    EXPECT_FALSE(toolchain.problem) << *toolchain.problem;
    EXPECT_TRUE(fs::is_regular_file(toolchain.sdk / WebToolchain::toolchainFile));
}

TEST(ContainerEngine, DockerIsTheFirstExecutableOnPathThenTheFixedFolders) {
    test::TemporaryFolder temp;
    const fs::path onPath = temp.path() / "path", fixed = temp.path() / "fixed", home = temp.path() / "home";
    discoveryFile(fixed / "docker");
    discoveryFile(onPath / "docker");
    // The empty entries at both ends must not count as folders to search.
    const ToolEnvironment environment{{"PATH", ":" + onPath.string() + ":"}};
    EXPECT_EQ(GameExporter::findDocker(environment, home, {fixed}), onPath / "docker");

    // A "docker" that can't run is passed over, as is one in a folder whose
    // path /usr/bin/env would take for an assignment.
    fs::permissions(onPath / "docker", fs::perms(0644));
    EXPECT_EQ(GameExporter::findDocker(environment, home, {fixed}), fixed / "docker");
    // This docker can be run, so it is passed over for its path alone.
    discoveryFile(temp.path() / "a=b/docker");
    EXPECT_EQ(GameExporter::findDocker({{"PATH", (temp.path() / "a=b").string()}}, home, {fixed}), fixed / "docker");

    // The home folder's Docker Desktop folder comes after PATH, before the fixed ones.
    discoveryFile(home / ".docker/bin/docker");
    // The docker on PATH still lacks execute permission here, so the search moves on and reaches
    // the home folder before the fixed one.
    EXPECT_EQ(GameExporter::findDocker(environment, home, {fixed}), home / ".docker/bin/docker");

    // With no PATH, no such home folder and no fixed folders, there is no result rather than an
    // error.
    EXPECT_EQ(GameExporter::findDocker({}, temp.path() / "nohome", {}), std::nullopt);
    EXPECT_EQ(GameExporter::dockerFolders().front(), fs::path("/usr/local/bin"));
    // Whether or not docker is installed here, two calls have to agree.
    EXPECT_EQ(GameExporter::dockerExecutable(), GameExporter::dockerExecutable());
}
