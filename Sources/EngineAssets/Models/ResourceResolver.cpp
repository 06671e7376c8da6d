/*
 * Turns a reference found in a model file into bytes, from a data URI, from the `load` callback or
 * from a file below `baseURL`. `classify` sorts the reference by its text alone, without touching
 * the disk, and `data` acts on the kind it gets. A relative path goes to `load` when one is set;
 * otherwise links are resolved, the result is compared with the resolved base folder, and only
 * then is the file opened and read. `readRegularFile` shares the reading step but reports failure
 * through `error`, where `data` throws GLTFError.
 */
#include "EngineAssets/Models/ResourceResolver.h"

#include "EngineAssets/Models/GLTFDecodeBudget.h"
#include "EngineAssets/Models/GLTFError.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Text/Base64.h"
#include "EngineCore/Text/LogText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// Inclusive: a file of exactly this many bytes is still read.
constexpr int64_t resourceFileLimit = int64_t(1) << 31;

// Paths from the file go into messages with control bytes made visible.
std::string resourcePathShown(std::string_view path) { return loggable(path, 1024); }

bool isURISchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// Lexically: empty pieces and "." dropped, ".." taking one back; climbing
// above the start leaves.
bool resourceStaysInside(std::string_view path) {
    // Depth below the start: "a/../b" runs 1, 0, 1 and stays inside, while "a/../../b" runs 1, 0,
    // -1 and leaves at the second "..".
    int64_t depth = 0;
    for (std::string_view piece : pathPieces(path)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (--depth < 0) return false;
        } else {
            ++depth;
        }
    }
    return true;
}

// Every link is followed, so the path must exist; `error` is set only on failure. With a null
// buffer realpath allocates the result, which is why it is freed here.
std::optional<std::string> resourceRealPath(const std::filesystem::path& path, std::string& error) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Compares text, so both paths must already be resolved. The byte after the prefix must be a
// slash: folder "/m/car" holds "/m/car/a.bin" but not "/m/cart/a.bin". The root is handled first
// because its own slash is the last byte of the prefix.
bool resourceIsWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Owns the descriptor and closes it on every way out of the scope, exceptions included; a failed
// open leaves it negative and nothing is closed.
struct ResourceFile {
    int fd = -1;
    ~ResourceFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads an open regular file whole; `error` on failure.
std::optional<std::vector<uint8_t>> readOpenResourceFile(int fd, std::string& error, GLTFDecodeBudget* budget) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    if (st.st_size > resourceFileLimit) {
        error = "the file is larger than 2 GiB";
        return std::nullopt;
    }
    // Charged from the reported size before the buffer is allocated.
    if (budget) budget->charge(uint64_t(st.st_size));
    std::vector<uint8_t> bytes(std::size_t(st.st_size));
    std::size_t done = 0;
    // One read may return fewer bytes than asked for, so the loop goes on from `done`; a call
    // interrupted by a signal is repeated.
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    // A file that shrank while being read gives what it held.
    bytes.resize(done);
    return bytes;
}

} // namespace

ResourceResolver::Reference ResourceResolver::classify(std::string_view uri) {
    if (uri.starts_with("data:")) return {Reference::Kind::data, std::string()};
    std::size_t colon = uri.find(':');
    // A colon at position 0 or 1 makes no scheme, so "a:b.png" is a path. So is "my file:1.png",
    // since a blank cannot stand in a scheme.
    if (colon != std::string_view::npos && colon > 1) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon && scheme; ++i) scheme = isURISchemeCharacter(uri[i]);
        if (scheme) return {Reference::Kind::scheme, std::string()};
    }
    // Decoded before the folder check, so "%2e%2e/x" is judged as "../x". Text that does not
    // decode is taken literally.
    std::optional<std::string> decoded = percentDecoded(uri);
    std::string path = decoded ? std::move(*decoded) : std::string(uri);
    // A NUL is refused because system calls would end the path there and open something other than
    // the text checked.
    bool outside = path.find('\0') != std::string::npos || path.starts_with('/') || !resourceStaysInside(path);
    return {outside ? Reference::Kind::outside : Reference::Kind::relative, std::move(path)};
}

std::optional<std::vector<uint8_t>> ResourceResolver::readRegularFile(const std::filesystem::path& path,
                                                                      std::string& error, GLTFDecodeBudget* budget) {
    // Non-blocking, so that opening a FIFO returns at once; the type check
    // then refuses it.
    ResourceFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return readOpenResourceFile(file.fd, error, budget);
}

ResourceResolver::Resource ResourceResolver::data(std::string_view uri, std::string_view what,
                                                  GLTFDecodeBudget* budget) const {
    const std::string label(what);
    Reference reference = classify(uri);
    switch (reference.kind) {
    case Reference::Kind::data: {
        std::size_t comma = uri.find(',');
        if (comma == std::string_view::npos) throw GLTFError::invalidData(label + ": data URI without a comma");
        // 5 is the length of "data:". In "data:image/png;base64,AAAA" the comma is at 21, so the
        // header is the 16 bytes "image/png;base64".
        std::string_view header = uri.substr(5, comma - 5);
        std::string_view payload = uri.substr(comma + 1);
        std::optional<std::string> mimeType;
        bool base64 = false;
        bool first = true;
        std::size_t at = 0;
        // `at` ends one past the header's size, which stops the loop. Only the first piece that is
        // not empty can be the media type, and it needs a slash; other parameters are passed over.
        while (at <= header.size()) {
            std::size_t end = header.find(';', at);
            if (end == std::string_view::npos) end = header.size();
            std::string_view piece = header.substr(at, end - at);
            at = end + 1;
            if (piece.empty()) continue;
            if (first && piece.find('/') != std::string_view::npos) mimeType = std::string(piece);
            first = false;
            if (piece == "base64") base64 = true;
        }
        Resource resource;
        resource.mimeType = std::move(mimeType);
        // The Base64 charge is an upper bound taken before decoding: 10 characters charge 10 / 4 *
        // 3 + 3 = 9 bytes for at most 7.
        if (base64) {
            // The lenient decoder skips what is not Base64 and never fails.
            if (budget) budget->charge(payload.size() / 4 * 3 + 3);
            resource.bytes = std::make_shared<const std::vector<uint8_t>>(base64DecodeLenient(payload));
        } else {
            std::optional<std::string> text = percentDecoded(payload);
            if (!text) throw GLTFError::invalidData(label + ": invalid percent encoding in data URI");
            if (budget) budget->charge(text->size());
            resource.bytes = std::make_shared<const std::vector<uint8_t>>(text->begin(), text->end());
        }
        return resource;
    }
    case Reference::Kind::scheme:
        throw GLTFError::missingResource(label + ": only relative and data: URIs are supported, got " +
                                         resourcePathShown(uri));
    case Reference::Kind::outside:
        throw GLTFError::missingResource(label + " '" + resourcePathShown(reference.path) + "': the path leaves the model's folder");
    case Reference::Kind::relative: break;
    }
    const std::string& path = reference.path;
    // The loader wins over `baseURL` and receives the decoded path. The charge stands outside the
    // try block, so an exception from it is not reworded as a missing resource.
    if (load) {
        std::vector<uint8_t> bytes;
        try {
            bytes = load(path);
        } catch (const std::exception& error) {
            throw GLTFError::missingResource(label + " '" + resourcePathShown(path) + "': " + error.what());
        }
        if (budget) budget->charge(bytes.size());
        return {std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), std::nullopt};
    }
    if (!baseURL)
        throw GLTFError::missingResource(label + " '" + resourcePathShown(path) + "': no base URL or resource loader to resolve it");

    // `path` cannot start with a slash here; an absolute right side would replace the base.
    const std::filesystem::path full = *baseURL / path;
    auto unreadable = [&](const std::string& error) {
        return GLTFError::missingResource(label + " '" + resourcePathShown(full.string()) + "': " + error);
    };
    auto leaves = [&] {
        return GLTFError::missingResource(label + " '" + resourcePathShown(path) + "': the path leaves the model's folder");
    };
    // Links are followed by name first, so that a target outside the folder
    // is refused before it is opened; the opened file is checked again.
    std::string error;
    // The base is resolved too, since it may itself be reached through a link and the comparison
    // needs both in the same form.
    std::optional<std::string> folder = resourceRealPath(*baseURL, error);
    if (!folder) throw unreadable(error);
    std::optional<std::string> target = resourceRealPath(full, error);
    if (!target) throw unreadable(error);
    if (!resourceIsWithin(*target, *folder)) throw leaves();
    // The type is checked before opening, because opening a device can have effects of its own.
    struct stat st {};
    if (::stat(target->c_str(), &st) != 0) throw unreadable(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw unreadable("not a regular file");
    // The target is already resolved, so its last component should be no link; if one has taken
    // its place since, the open fails.
    ResourceFile file{::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)};
    if (file.fd < 0) throw unreadable(std::strerror(errno));
    char opened[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(file.fd);
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t length = ::readlink(link.c_str(), opened, sizeof opened - 1);
    if (length > 0) {
        opened[length] = 0;
        // Compares the opened file's own path, which shows a parent folder exchanged after the
        // first comparison, before any byte is read.
        if (!resourceIsWithin(opened, *folder)) throw leaves();
    }
    std::optional<std::vector<uint8_t>> bytes = readOpenResourceFile(file.fd, error, budget);
    if (!bytes) throw unreadable(error);
    return {std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)), std::nullopt};
}

} // namespace quarn
