#include "EngineMCP/MCPConfigFile.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/PrivateFolder.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

JSON MCPConfigFile::json() const {
    JSON entry = JSON::object({{"type", "http"},
                               {"url", url},
                               {"headers", JSON::object({{"Authorization", "Bearer " + token}})}});
    return JSON::object(
        {{"url", url}, {"token", token}, {"pid", pid}, {"mcpServers", JSON::object({{serverName, entry}})}});
}

namespace {
[[noreturn]] void fail(const fs::path& path, int code, const std::string& problem) {
    throw FileError(path, code, "couldn't write " + path.string() + ": " + problem);
}
} // namespace

void MCPConfigFile::write(const fs::path& path) const {
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    ensurePrivateFolder(folder);
    std::string text = json().prettyText();

    // Non-blocking, so a FIFO planted at the path can't hold start-up: with
    // no reader it fails here, with one the check below refuses it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        int code = errno;
        fail(path, code,
             code == ELOOP ? "it is a symbolic link" : code == ENXIO ? "not a regular file" : std::strerror(code));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int code = errno;
        ::close(fd);
        fail(path, code, std::strerror(code));
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        fail(path, EPERM, "not a regular file of this user with a single link");
    }
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        int code = errno;
        ::close(fd);
        fail(path, code, std::strerror(code));
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = n < 0 ? errno : EIO;
            ::close(fd);
            fail(path, code, std::strerror(code));
        }
        done += size_t(n);
    }
    if (::fchmod(fd, 0600) != 0) {
        int code = errno;
        ::close(fd);
        fail(path, code, std::strerror(code));
    }
    if (::close(fd) != 0) fail(path, errno, std::strerror(errno));
}

std::optional<std::string> MCPConfigFile::readText(const fs::path& path) {
    // Non-blocking open and a regular-file check: a FIFO or a device at the
    // path must not hang the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.emplace();
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) text.reset();
            if (n <= 0) break;
            text->append(chunk, size_t(n));
        }
    }
    ::close(fd);
    return text;
}

std::optional<std::string> MCPConfigFile::existingToken(const fs::path& path) {
    std::optional<std::string> bytes = readText(path);
    if (!bytes) return std::nullopt;
    try {
        JSON file = JSON::parse(*bytes);
        const JSON* token = file.find("token");
        if (!token || !token->isString()) return std::nullopt;
        const std::string& t = *token->stringPointer();
        if (t.size() < 32) return std::nullopt;
        for (char c : t)
            if (!std::isxdigit((unsigned char)c)) return std::nullopt;
        return t;
    } catch (const JSONParseError&) {
        return std::nullopt;
    }
}

} // namespace quarn
