#pragma once
#include "EngineCore/Error.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace quarn {

/// A file operation that failed, with the path and the errno it failed with.
class FileError : public Error {
public:
    /// `reason` is the system's text for `code`.
    FileError(std::filesystem::path path, int code, const std::string& description)
        : Error(description), path(std::move(path)), code(code), reason(std::strerror(code)) {}
    /// With a reason of the caller's where the system's text would mislead
    /// ("not a regular file" for a pipe, whose code is EINVAL).
    FileError(std::filesystem::path path, int code, const std::string& description, std::string reason)
        : Error(description), path(std::move(path)), code(code), reason(std::move(reason)) {}
    std::filesystem::path path;
    int code;
    /// What went wrong, without the path: the end of the description.
    std::string reason;
};

/// Writes all of `bytes` to an open descriptor, retrying short and
/// interrupted writes; false (with errno set) when a write fails.
bool writeAllToDescriptor(int fd, std::span<const uint8_t> bytes);
bool writeAllToDescriptor(int fd, std::string_view text);

/// Writes `bytes` to `path` so that readers see either the old file or the
/// whole new one: a temporary sibling is written, flushed to disk and renamed
/// over the destination, then the folder is flushed. The temporary file is
/// removed when anything fails. Throws FileError naming the path.
/// `beforeCommit`, when given, runs once the new bytes are on disk and
/// before they replace the destination; what it throws passes through
/// (after the temporary file is removed) and the destination is untouched.
void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         unsigned mode = 0644, const std::function<void()>& beforeCommit = {});
void writeFileAtomically(const std::filesystem::path& path, std::string_view text, unsigned mode = 0644);
/// As `writeFileAtomically`, without flushing to disk: readers still see the
/// old file or the whole new one, but after a crash the file may be old,
/// empty or missing. For caches that are made again when damaged, where two
/// disk flushes per write would cost more than the work they keep.
void writeCacheFileAtomically(const std::filesystem::path& path, std::string_view text, unsigned mode = 0644);

/// The one atomic write the ones above and ConfinedFolder share: `name` (a
/// plain name, no "/") in the open folder `folder`, its temporary sibling
/// made there exclusively and never through a link. `durable` flushes the
/// file and the folder to disk. Errors name `displayPath`.
void writeFileAtomicallyAt(int folder, const std::string& name, const std::filesystem::path& displayPath,
                           std::span<const uint8_t> bytes, unsigned mode, bool durable,
                           const std::function<void()>& beforeCommit = {});

} // namespace quarn
