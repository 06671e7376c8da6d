/*
 * Takes path texts apart by plain string work and expands what stands for something else in them,
 * a leading tilde or percent escapes. The functions returning a component, extension or parent
 * first normalize the slashes, so the index searches that follow never meet a doubled or trailing
 * slash. Only tilde expansion looks outside its argument, at the environment and the user
 * database.
 */
#include "EngineCore/Files/PathStrings.h"

#include "EngineCore/Text/UTF8.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// Collapses repeated slashes and drops a trailing one (but keeps "/").
std::string standardized(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    // The size test keeps the root: "//" has collapsed to "/" by now and must not become empty.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Index of the dot that starts the last component's extension, or npos.
size_t extensionDot(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // The dot must lie past the component's first character and before its last. In "a.b/c" the
    // dot is at 1 but the component starts at 4, so there is no extension; ".png" and "name." have
    // none either.
    if (dot == std::string::npos || dot <= start || dot + 1 == path.size()) return std::string::npos;
    return dot;
}

// An empty `user` means the current one: a non-empty HOME wins, then the user database. Gives an
// empty string when no entry is found.
std::string homeFolder(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (user.empty())
        getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
    else
        getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &result);
    // The entry's strings point into `buffer`, so the folder is copied out before that goes.
    return result && result->pw_dir ? std::string(result->pw_dir) : std::string();
}

} // namespace

std::string pathLastComponent(std::string_view path) {
    std::string p = standardized(path);
    if (p == "/") return p;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string pathFileExtension(std::string_view path) {
    std::string p = standardized(path);
    size_t dot = extensionDot(p);
    return dot == std::string::npos ? std::string() : p.substr(dot + 1);
}

std::string pathDeletingExtension(std::string_view path) {
    std::string p = standardized(path);
    size_t dot = extensionDot(p);
    return dot == std::string::npos ? p : p.substr(0, dot);
}

std::string pathDeletingLastComponent(std::string_view path) {
    std::string p = standardized(path);
    if (p == "/") return p;
    size_t slash = p.rfind('/');
    // A bare name has no parent to give, while a slash at index 0 means the parent is the root,
    // which cutting at that slash would lose.
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string pathExpandingTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    size_t slash = path.find('/');
    std::string user(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    std::string home = homeFolder(user);
    if (home.empty()) return std::string(path);
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash));
    // Normalized again because the home folder may end in a slash: "/" and "/x" join as "//x",
    // which becomes "/x".
    return standardized(home + rest);
}

std::vector<std::string_view> pathPieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // With "/a//b" the empty stretches at 0 and 3 are skipped, leaving "a" and "b". `start` ends
    // one past the size, which stops the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be inside the text: "%4" fails here, while "%41" gives 4 * 16 + 1 = 65,
        // "A".
        if (i + 2 >= text.size()) return std::nullopt;
        int high = digit(text[i + 1]), low = digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    // Checked on the whole result, since one character may be spread over several escapes, as in
    // "%C3%A9".
    if (!utf8::isValid(out)) return std::nullopt;
    return out;
}

} // namespace quarn
