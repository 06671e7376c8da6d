#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace quarn {

/// A whole file mapped read-only and private. The mapping lives as long as
/// the object; files are replaced by renaming a new file over them, never
/// rewritten in place, so the bytes seen here never change.
class MappedFile {
public:
    /// Maps the file at `path`. An empty file maps to an empty span. Throws
    /// FileError ("couldn't read <path>: <reason>") when it cannot be opened,
    /// is not a regular file or cannot be mapped; a named pipe is refused
    /// at once, never waited on.
    static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);
    /// Maps the open file `fd` (which stays the caller's); errors name
    /// `displayPath`.
    static std::shared_ptr<const MappedFile> map(int fd, const std::filesystem::path& displayPath);

    std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(address_), size_}; }

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

private:
    MappedFile(void* address, std::size_t size) : address_(address), size_(size) {}
    void* address_;
    std::size_t size_;
};

} // namespace quarn
