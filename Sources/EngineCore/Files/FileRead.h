#pragma once
#include "EngineCore/Files/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

namespace quarn {

/// No cap on a read: for files the engine itself wrote and reads back.
inline constexpr std::size_t unlimitedRead = std::numeric_limits<std::size_t>::max();

/// The whole contents of a regular file. The file is opened without
/// waiting on a pipe or a device, and anything but a regular file is
/// refused, so a planted named pipe never hangs the reader. Throws
/// FileError ("couldn't read <path>: <reason>") when it cannot be opened,
/// is a folder (EISDIR), is not a regular file (EINVAL, reason "not a
/// regular file"), holds more than `limit` bytes (EFBIG, reason "larger
/// than 16 MiB"; nothing that size is allocated) or cannot be read.
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path, std::size_t limit = unlimitedRead);

/// A regular file opened for reading as `readWholeFile` opens it, never
/// waiting on a pipe or a device; throws the same FileError.
FileDescriptor openRegularFile(const std::filesystem::path& path);
/// Throws that FileError unless the open descriptor is a regular file.
void requireRegularFile(int fd, const std::filesystem::path& displayPath);
/// Throws the FileError of a file past `limit` bytes (EFBIG, "couldn't read
/// <path>: larger than 16 MiB").
[[noreturn]] void throwFileTooLarge(const std::filesystem::path& path, std::size_t limit);
/// Everything from the descriptor's position to its end, no more than
/// `limit` bytes (EFBIG past it, however large the file is or grows);
/// throws FileError naming `displayPath`.
std::vector<uint8_t> readToEnd(int fd, const std::filesystem::path& displayPath, std::size_t limit = unlimitedRead);

} // namespace quarn
