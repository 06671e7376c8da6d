#pragma once
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleError.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Loads game modules built as shared libraries into a running host, and
// rebuilt versions of them later in the same process.
//
// Opening a library runs its static constructors before any check here (the
// marker, the entry, the version), and a refused library stays loaded: load
// only libraries that the user or the module builder chose.
//
// A host that loads modules links the engine into its executable with
// exported symbols (CMake ENABLE_EXPORTS), so that a module's references to
// engine code bind to the host's engine; modules are CMake MODULE libraries
// with default visibility that link none of the engine themselves
// (`quarn_game_module` in the build helpers).

namespace quarn {

/// One module library opened and entered. Held by `std::shared_ptr`. The
/// library is never closed: its code stays in the process, so the module and
/// everything it registered stay valid while anything holds them.
class LoadedGameModule {
public:
    LoadedGameModule(std::shared_ptr<GameModule> module, std::filesystem::path sourceURL,
                     std::filesystem::path loadedURL, int64_t duplicateClassWarnings, void* handle);

    /// The filled module.
    const std::shared_ptr<GameModule>& module() const { return module_; }
    /// The library path given to `load`.
    const std::filesystem::path& sourceURL() const { return sourceURL_; }
    /// The file actually opened: the copy, or `sourceURL` without one.
    const std::filesystem::path& loadedURL() const { return loadedURL_; }
    /// When the load finished.
    std::chrono::system_clock::time_point loadedAt() const { return loadedAt_; }
    /// Duplicate-class lines filtered out while the library was opened.
    int64_t duplicateClassWarnings = 0;

private:
    std::shared_ptr<GameModule> module_;
    std::filesystem::path sourceURL_;
    std::filesystem::path loadedURL_;
    std::chrono::system_clock::time_point loadedAt_;
    // The dynamic loader's handle, kept with the module; never closed.
    [[maybe_unused]] void* handle_;
};

namespace GameModuleLoader {

/// The file extension of module libraries here.
inline constexpr const char* libraryExtension = "so";

/// Opens the library at `library` (a fresh copy of it when `copy` is set,
/// so that a rebuilt library at the same path loads as new code), refuses one
/// that embeds its own engine or has no entry, calls the entry with a new
/// `GameModule` and names an unnamed module after the file. Throws
/// GameModuleError (notFound, loadFailed, embedsEngine, noEntryPoint,
/// versionMismatch) or, for the copy, FileError. A refusal changes nothing
/// of the host but the open library and its copy, which stays. Main thread.
std::shared_ptr<LoadedGameModule> load(const std::filesystem::path& library, bool copy);

/// Takes what the module registered process-wide (its visual-script nodes
/// and events, with their custom event names) out again; nodes another
/// module has since taken over stay. The library stays open and the module
/// object valid, so scripts compiled earlier keep working. Call it when the
/// host drops the module, after removing its systems. Main thread.
void unload(const LoadedGameModule& loaded);

/// The folder of copies: "velkor-modules" in the per-user temporary folder,
/// then the process id. Not created here.
std::filesystem::path copiesFolder();

/// Makes `copiesFolder()` (both levels owner-only, checked to be real
/// folders of this user) and answers the next copy's path there:
/// "<name>-<N>.<extension>", N counting copies over the process from 1
/// ("so" for a source without an extension). Throws FileError naming a
/// folder that is planted, foreign or cannot be made.
std::filesystem::path uniqueCopyURL(const std::filesystem::path& source);

/// Runs `body` with standard error sent to an unlinked temporary file, then
/// writes what was captured back to standard error without the lines that
/// begin "objc[" and contain " is implemented in both ", and answers how
/// many it dropped. The crash reporter writes to the real standard error
/// meanwhile. Without a temporary file the body runs unfiltered (count 0).
/// Standard error is restored also when `body` throws. Main thread.
int64_t filteringDuplicateClassWarnings(const std::function<void()>& body);

/// The same for a body with a result: answers it and the count.
template <class Body>
    requires(!std::is_void_v<std::invoke_result_t<Body&>>)
std::pair<std::invoke_result_t<Body&>, int64_t> filteringDuplicateClassWarnings(Body&& body) {
    std::optional<std::invoke_result_t<Body&>> result;
    int64_t count = filteringDuplicateClassWarnings(std::function<void()>([&] { result.emplace(body()); }));
    return {std::move(*result), count};
}

/// The captured text without duplicate-class lines, and how many there were;
/// line breaks (a final one included) survive. Invalid UTF-8 is replaced.
std::pair<std::string, int64_t> withoutDuplicateClassLines(std::string_view captured);

} // namespace GameModuleLoader

} // namespace quarn
