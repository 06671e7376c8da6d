#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Environment variables by name, as the tool searches read them.
using ToolEnvironment = std::map<std::string, std::string, std::less<>>;

/// The tools a web export runs: Emscripten's compiler driver and root, the
/// WebAssembly optimizer and the two compressors, found once per process,
/// with one sentence for the user on what is missing. A plain value.
///
/// Every path here is absolute and never starts with "-" or holds "=":
/// outside commands run through "/usr/bin/env", which would read such a
/// word as an option or an assignment.
struct WebToolchain {
    /// The compiler driver, `emcc`.
    std::filesystem::path compiler;
    /// Emscripten's root, which holds "cmake/Modules/Platform/Emscripten.cmake".
    std::filesystem::path sdk;
    /// Why a web export can't run here; none when compiler and toolchain
    /// file are both there.
    std::optional<std::string> problem;
    std::optional<std::filesystem::path> wasmOpt;
    /// The flag handed to `wasm-opt`; none: the module is not optimised.
    std::optional<std::string> optimizationLevel;
    std::optional<std::filesystem::path> gzip;
    std::optional<std::filesystem::path> brotli;

    static constexpr std::string_view defaultOptimizationLevel = "-Oz";
    /// Where Debian installs the driver; named by the problem when no `emcc`
    /// is found.
    static constexpr std::string_view debianCompiler = "/usr/bin/emcc";
    /// The toolchain file, relative to the root.
    static constexpr std::string_view toolchainFile = "cmake/Modules/Platform/Emscripten.cmake";

    /// The process-wide toolchain: the first call runs `find(environment,
    /// home)` on the process's environment and home folder and keeps the
    /// result for the life of the process (thread-safe); later changes to
    /// the environment are not seen.
    static WebToolchain find();
    /// The toolchain as the environment and home folder give it:
    /// - `compiler`: QUARN_WASM_EMCC when set and not empty, else the `emcc`
    ///   that `tool` finds, else "/usr/bin/emcc";
    /// - `sdk`: QUARN_WASM_SDK when set and not empty, else the compiler's
    ///   folder with links resolved (Debian's "/usr/bin/emcc" leads into
    ///   "/usr/share/emscripten");
    /// - `optimizationLevel`: QUARN_WASM_OPT when set and not empty, else
    ///   "-Oz"; "none" gives none;
    /// - `wasmOpt`, `gzip`, `brotli`: `tool` of their names;
    /// - `problem`: a compiler that isn't an executable file, else a root
    ///   without the toolchain file (looked for only once the compiler is
    ///   there), else a variable naming no program path.
    /// Never fails.
    static WebToolchain find(const ToolEnvironment& environment, const std::filesystem::path& home);
    /// The first executable regular file of that name in the entries of
    /// PATH (split at ":", empty entries dropped, made absolute), then
    /// "/usr/local/bin", "/usr/bin" and "/bin"; duplicates are searched
    /// again. A candidate whose path holds "=" is passed over.
    static std::optional<std::filesystem::path> tool(std::string_view name, const ToolEnvironment& environment,
                                                     const std::filesystem::path& home);
    /// The folders `tool` searches, in order.
    static std::vector<std::filesystem::path> searchFolders(const ToolEnvironment& environment);

    /// Replaces what `find()` answers, for tests; none restores the found one.
    static void replaceForTesting(std::optional<WebToolchain> toolchain);

    friend bool operator==(const WebToolchain&, const WebToolchain&) = default;
};

namespace detail {
/// This process's environment variables.
ToolEnvironment processEnvironment();
/// HOME when set and not empty, else the user database's home folder.
std::filesystem::path homeFolder();
/// The non-empty entries of the environment's PATH, in order, made absolute
/// against the current folder.
std::vector<std::filesystem::path> pathEntries(const ToolEnvironment& environment);
/// Whether "/usr/bin/env" takes the text as a program: it does not start
/// with "-" and holds no "=".
bool isProgramPath(std::string_view path);
/// folder/name for the first folder where that is an executable regular
/// file and a program path; none when no folder has one.
std::optional<std::filesystem::path> firstExecutable(const std::vector<std::filesystem::path>& folders,
                                                     std::string_view name);
} // namespace detail

} // namespace quarn
