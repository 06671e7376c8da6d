#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quarn {

/// The whole contents of a regular file. The file is opened without
/// waiting on a pipe or a device, and anything but a regular file is
/// refused, so a planted named pipe never hangs the reader. Throws
/// FileError ("couldn't read <path>: <reason>") when it cannot be opened,
/// is a folder (EISDIR), is not a regular file (EINVAL, reason "not a
/// regular file") or cannot be read.
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);

/// Throws that FileError unless the open descriptor is a regular file.
void requireRegularFile(int fd, const std::filesystem::path& displayPath);
/// Everything from the descriptor's position to its end; throws FileError
/// naming `displayPath`.
std::vector<uint8_t> readToEnd(int fd, const std::filesystem::path& displayPath);

} // namespace quarn
