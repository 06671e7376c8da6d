#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quarn {

/// The whole contents of a file. Throws FileError ("couldn't read <path>:
/// <reason>") when it cannot be opened or read.
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);

} // namespace quarn
