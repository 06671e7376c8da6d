/*
 * Chooses an application's data folder from environment variables, vets names before they become
 * path parts, and writes or removes files. The variables are read anew on each call, so a change
 * to them takes effect at once. Writing first makes the parent folders and then leaves the atomic
 * replacement to writeFileAtomically.
 */
#include "EngineScene/World/UserData.h"

#include "EngineCore/Files/AtomicWrite.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both come back as an empty string, so callers need to test
// for emptiness alone.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

bool UserData::isOverridden() { return !environment(overrideVariable.data()).empty(); }

void UserData::checkFileName(std::string_view name, std::string_view what) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        std::string shown;
        // A NUL is spelled out as a backslash and a zero, since a raw one would cut the message
        // short wherever it is read as a C string.
        for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        throw Error("Invalid " + std::string(what) + " name '" + shown + "'");
    }
}

fs::path UserData::directory(std::string_view app) {
    // Comes before the override is looked at, so a bad name throws even when the override leaves
    // it unused.
    checkFileName(app, "application folder");
    std::string overridden = environment(overrideVariable.data());
    if (!overridden.empty()) return fs::path(overridden);
    std::string data = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    if (!data.empty() && data.front() == '/') return fs::path(data) / std::string(app);
    std::string home = environment("HOME");
    return fs::path(home) / ".local" / "share" / std::string(app);
}

std::function<void()>& UserData::onChange() {
    // Leaked: a save from a static destructor must not meet a dead closure.
    static auto* closure = new std::function<void()>();
    return *closure;
}

void UserData::changed() {
    if (onChange()) onChange()();
}

void AtomicFile::write(std::span<const uint8_t> bytes, const fs::path& path,
                       const std::function<void()>& beforeCommit) {
    fs::path folder = path.parent_path();
    // A bare file name has an empty parent path, and then there is no folder to create.
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            throw FileError(folder, error.value(), "couldn't create " + folder.string() + ": " + error.message());
    }
    writeFileAtomically(path, bytes, 0644, beforeCommit);
}

void AtomicFile::write(std::string_view bytes, const fs::path& path, const std::function<void()>& beforeCommit) {
    write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), path, beforeCommit);
}

namespace detail {

bool removeFileIfPresent(const fs::path& url) {
    struct stat info;
    // lstat does not follow links, so a dangling symbolic link counts as present, and unlink
    // removes the link, not its target.
    if (::lstat(url.c_str(), &info) != 0) return false;
    if (::unlink(url.c_str()) != 0) {
        // Copied first, because building the message may overwrite errno.
        int code = errno;
        throw FileError(url, code, "couldn't remove " + url.string() + ": " + std::strerror(code));
    }
    return true;
}

} // namespace detail

} // namespace quarn
