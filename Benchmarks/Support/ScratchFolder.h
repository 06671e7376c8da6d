// Scratch folders for benchmarks that need files: fresh under the system's
// temporary folder (TMPDIR), and gone when the benchmark is done with them.
#pragma once
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace quarn::bench {

/// A new, empty folder "<prefix>-XXXXXX" under the temporary folder; throws
/// when none can be made, so no benchmark writes beside a bad path.
inline std::filesystem::path makeScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "can't make the scratch folder " + pattern);
    return pattern;
}

/// A scratch folder removed, with all it holds, on destruction. Declare it
/// before whatever keeps files open in it, so they close first.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "quarn-bench") : path_(makeScratchFolder(prefix)) {}
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace quarn::bench
