/*
 * Gathers what a web export needs to run: it reads the environment into a map, turns PATH into
 * absolute folders and looks there for the compiler driver, the optimizer and the compressors. The
 * search with explicit arguments fills one value from top to bottom and returns early at the first
 * obstacle, leaving a sentence in `problem` while the members set so far stay usable. The search
 * without arguments runs it once on the process's own environment and caches the result, unless a
 * mutex-guarded replacement is set.
 */
#include "Engine/Packaging/WebToolchain.h"

#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace quarn {

namespace fs = std::filesystem;

namespace detail {

ToolEnvironment processEnvironment() {
    ToolEnvironment environment;
    // `environ` may itself be null, so it is tested along with the entry that ends the list.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Only the first "=" splits an entry: "A=b=c" gives the name "A" and the value "b=c".
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // The first of repeated names is the one getenv answers.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The strings in `entry` point into `buffer`, so the path returned below must copy the text
    // before the buffer goes. A failed lookup, also one whose record exceeds the buffer, ends in
    // an empty path.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::vector<fs::path> pathEntries(const ToolEnvironment& environment) {
    std::vector<fs::path> folders;
    auto path = environment.find("PATH");
    if (path == environment.end()) return folders;
    std::string_view rest = path->second;
    // With the current folder "/w", "/a::b" gives "/a", then an empty entry that is dropped, then
    // "/w/b". The last entry has no colon: `substr` takes all that is left and the loop breaks.
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        // A relative entry means this process's folder; the child runs
        // elsewhere, so the folder is named whole.
        if (!entry.empty()) folders.push_back(entry.starts_with('/') ? fs::path(entry) : fs::absolute(entry));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

bool isProgramPath(std::string_view path) {
    return !path.empty() && !path.starts_with('-') && path.find('=') == std::string_view::npos;
}

std::optional<fs::path> firstExecutable(const std::vector<fs::path>& folders, std::string_view name) {
    std::string candidate;
    for (const fs::path& folder : folders) {
        candidate.assign(folder.native());
        if (!candidate.ends_with('/')) candidate += '/';
        candidate += name;
        // Most folders lack the name: one call answers those.
        if (::access(candidate.c_str(), X_OK) != 0) continue;
        // A folder can pass the `access` test too, since its execute bit means it may be searched;
        // only a regular file counts as a program.
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!isProgramPath(candidate)) continue;
        return fs::path(candidate);
    }
    return std::nullopt;
}

} // namespace detail

namespace {

std::mutex webToolchainReplacementLock;
std::optional<WebToolchain> webToolchainReplacement;

// A variable set to nothing reads as unset, so callers have a single case to handle.
std::optional<std::string> toolchainVariable(const ToolEnvironment& environment, std::string_view name) {
    auto found = environment.find(name);
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

bool isExecutableFile(const fs::path& path) {
    struct stat st {};
    return ::access(path.c_str(), X_OK) == 0 && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string notAProgramPath(const std::string& what, const std::string& path) {
    return what + " " + path + " isn't a program path: it may not start with \"-\" or hold \"=\"";
}

} // namespace

std::vector<fs::path> WebToolchain::searchFolders(const ToolEnvironment& environment) {
    std::vector<fs::path> folders = detail::pathEntries(environment);
    // These come after PATH, so the user's own choice wins, and they still give a search something
    // to look through when PATH is missing.
    for (const char* fixed : {"/usr/local/bin", "/usr/bin", "/bin"}) folders.emplace_back(fixed);
    return folders;
}

std::optional<fs::path> WebToolchain::tool(std::string_view name, const ToolEnvironment& environment,
                                           [[maybe_unused]] const fs::path& home) {
    return detail::firstExecutable(searchFolders(environment), name);
}

WebToolchain WebToolchain::find(const ToolEnvironment& environment, const fs::path& home) {
    WebToolchain toolchain;
    const std::vector<fs::path> folders = searchFolders(environment);
    toolchain.wasmOpt = detail::firstExecutable(folders, "wasm-opt");
    toolchain.gzip = detail::firstExecutable(folders, "gzip");
    toolchain.brotli = detail::firstExecutable(folders, "brotli");
    (void)home;

    // Unset gives "-Oz", "-O2" is kept as written, and "none" leaves the member empty.
    std::optional<std::string> level = toolchainVariable(environment, "QUARN_WASM_OPT");
    if (!level) toolchain.optimizationLevel = std::string(defaultOptimizationLevel);
    else if (*level != "none") toolchain.optimizationLevel = *level;

    std::optional<std::string> named = toolchainVariable(environment, "QUARN_WASM_EMCC");
    std::optional<std::string> root = toolchainVariable(environment, "QUARN_WASM_SDK");
    // `lexically_normal` folds "." and ".." by text alone and follows no links; links are resolved
    // only further down, for the root.
    if (named) toolchain.compiler = fs::absolute(*named).lexically_normal();
    else toolchain.compiler = detail::firstExecutable(folders, "emcc").value_or(fs::path(debianCompiler));
    // The text is tested as the user wrote it: once made absolute, "-emcc" would start with "/"
    // and its leading dash would go unnoticed.
    if (named && !detail::isProgramPath(*named)) {
        toolchain.sdk = root ? fs::absolute(*root).lexically_normal() : toolchain.compiler.parent_path();
        toolchain.problem = notAProgramPath("QUARN_WASM_EMCC's", *named);
        return toolchain;
    }

    // This also covers the fallback path above, which is taken without a look at the disk.
    if (!isExecutableFile(toolchain.compiler)) {
        toolchain.sdk = root ? fs::absolute(*root).lexically_normal() : toolchain.compiler.parent_path();
        toolchain.problem = "Web export needs Emscripten (emcc), which isn't at " + toolchain.compiler.string() +
                            ": install it with `apt-get install emscripten binaryen` (Debian 12 ships 3.1.6). "
                            "QUARN_WASM_EMCC can name another emcc.";
        return toolchain;
    }
    if (root) {
        toolchain.sdk = fs::absolute(*root).lexically_normal();
    } else {
        std::error_code error;
        // The overload with an error code doesn't throw on a file system error; the root then
        // falls back to the unresolved compiler's folder.
        fs::path resolved = fs::canonical(toolchain.compiler, error);
        toolchain.sdk = (error ? toolchain.compiler : resolved).parent_path();
    }
    // The root is absolute by now, so only an "=" in it can fail this test, as in "/opt/a=b".
    if (!detail::isProgramPath(toolchain.sdk.string())) {
        toolchain.problem = notAProgramPath(root ? "QUARN_WASM_SDK's" : "Emscripten's root", toolchain.sdk.string());
        return toolchain;
    }
    std::error_code error;
    const fs::path file = toolchain.sdk / toolchainFile;
    if (!fs::is_regular_file(file, error)) {
        toolchain.problem = "Web export needs Emscripten's CMake toolchain file, which isn't at " + file.string() +
                            ": reinstall emscripten. QUARN_WASM_SDK can name another Emscripten root.";
    }
    return toolchain;
}

WebToolchain WebToolchain::find() {
    {
        // The lock covers just the copy of the replacement and is released before the search,
        // which touches the disk.
        std::lock_guard lock(webToolchainReplacementLock);
        if (webToolchainReplacement) return *webToolchainReplacement;
    }
    // Initialised once, even when several threads arrive together. A replacement leaves this value
    // alone, so clearing it brings back the same result without a new search.
    static const WebToolchain found = find(detail::processEnvironment(), detail::homeFolder());
    return found;
}

void WebToolchain::replaceForTesting(std::optional<WebToolchain> toolchain) {
    std::lock_guard lock(webToolchainReplacementLock);
    webToolchainReplacement = std::move(toolchain);
}

} // namespace quarn
