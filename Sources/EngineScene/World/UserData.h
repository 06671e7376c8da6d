#pragma once
#include "EngineCore/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <string_view>

namespace quarn {

/// The per-application folder that holds save games and settings files.
namespace UserData {

/// "ENGINE_USER_DATA_DIR": when set to a non-empty path, every application
/// uses that folder as it is (relative to the working directory).
inline constexpr std::string_view overrideVariable = "ENGINE_USER_DATA_DIR";

bool isOverridden();

/// The override folder, else `$XDG_DATA_HOME/<app>`, else
/// `~/.local/share/<app>`. Creates nothing. An app name that would leave its
/// folder (empty, ".", "..", or holding "/" or NUL) throws `Error`.
std::filesystem::path directory(std::string_view app);

/// Called after user data changed (a settings save or reset); process-wide,
/// unsynchronised, run on the thread that made the change.
std::function<void()>& onChange();
/// Calls `onChange()` when it is set.
void changed();

/// Throws `Error` naming the kind of name ("application folder", "settings
/// file") when `name` is empty, ".", ".." or holds "/" or NUL.
void checkFileName(std::string_view name, std::string_view what);

} // namespace UserData

/// Writes whole files so that readers see the old file or the new one.
namespace AtomicFile {

/// Creates the missing folders above `path`, then writes through
/// `writeFileAtomically` (hidden temporary sibling, flushed, renamed over the
/// target). `beforeCommit` runs after the bytes are on disk and before the
/// rename. Any failure removes the temporary file, leaves the target as it
/// was and throws `FileError` (or what the hook threw).
void write(std::span<const uint8_t> bytes, const std::filesystem::path& path,
           const std::function<void()>& beforeCommit = {});
void write(std::string_view bytes, const std::filesystem::path& path,
           const std::function<void()>& beforeCommit = {});

} // namespace AtomicFile

namespace detail {
/// Removes the file; false when there was none. Other errors throw `FileError`.
bool removeFileIfPresent(const std::filesystem::path& url);
} // namespace detail

} // namespace quarn
