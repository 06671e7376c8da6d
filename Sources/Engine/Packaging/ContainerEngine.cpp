/*
 * Searches the environment's path entries, then the home folder's `.docker/bin`, then the fixed
 * folders for docker, and keeps the first search's answer for the process. A replacement set by
 * tests goes ahead of that answer.
 */
#include "Engine/Packaging/GameExporter.h"

#include <mutex>

namespace quarn {

namespace fs = std::filesystem;

std::vector<fs::path> GameExporter::dockerFolders() {
    return {"/usr/local/bin", "/opt/homebrew/bin", "/Applications/Docker.app/Contents/Resources/bin", "/usr/bin"};
}

std::optional<fs::path> GameExporter::findDocker(const ToolEnvironment& environment, const fs::path& home,
                                                 const std::vector<fs::path>& fixedFolders) {
    std::vector<fs::path> folders = detail::pathEntries(environment);
    if (!home.empty()) folders.push_back(fs::absolute(home) / ".docker/bin");
    folders.insert(folders.end(), fixedFolders.begin(), fixedFolders.end());
    return detail::firstExecutable(folders, "docker");
}

namespace {
std::mutex dockerReplacementLock;
// An empty outer optional means no replacement; a set outer one holding an empty inner one makes
// docker count as not found.
std::optional<std::optional<fs::path>> dockerReplacement;
} // namespace

std::optional<fs::path> GameExporter::dockerExecutable() {
    {
        // Checked on every call, so a replacement still takes effect after the search below has
        // been cached.
        std::lock_guard lock(dockerReplacementLock);
        if (dockerReplacement) return *dockerReplacement;
    }
    // A container engine installed while the process runs is not seen.
    static const std::optional<fs::path> found = findDocker(detail::processEnvironment(), detail::homeFolder());
    return found;
}

void GameExporter::replaceDockerForTesting(std::optional<std::optional<fs::path>> docker) {
    std::lock_guard lock(dockerReplacementLock);
    dockerReplacement = std::move(docker);
}

} // namespace quarn
