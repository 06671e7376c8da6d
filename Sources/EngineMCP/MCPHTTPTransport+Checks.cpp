// The refusal checks on their own: they read outside input and have no
// other dependency, so the fuzz targets build them alone.
#include "EngineMCP/MCPHTTPTransport.h"

namespace quarn {

bool MCPHTTPTransport::isLoopback(std::string_view host) {
    std::string_view name;
    if (host.starts_with("[")) {
        name = host.substr(1);
        name = name.substr(0, name.find(']'));
    } else {
        name = host.substr(0, host.find(':'));
    }
    std::string l = lowercasedASCII(name);
    return l == "127.0.0.1" || l == "localhost" || l == "::1";
}

bool MCPHTTPTransport::isLoopbackOrigin(std::string_view origin) {
    // scheme "://" [userinfo "@"] host [":" port] [path]
    size_t colon = origin.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme = lowercasedASCII(origin.substr(0, colon));
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = scheme[i];
        bool ok = (c >= 'a' && c <= 'z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    if (scheme != "http" && scheme != "https") return false;
    std::string_view rest = origin.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The host is what follows the last "@": "http://localhost@evil" names evil.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host, port;
    if (authority.starts_with("[")) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            port = after.substr(1);
        }
    } else {
        size_t c = authority.find(':');
        host = authority.substr(0, c);
        if (c != std::string_view::npos) port = authority.substr(c + 1);
    }
    for (char c : port)
        if (c < '0' || c > '9') return false;
    if (host.empty() || host == "[]") return false;
    return isLoopback(host);
}

bool MCPHTTPTransport::isValid(std::string_view authorization, std::string_view token) {
    size_t start = authorization.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    authorization.remove_prefix(start);
    size_t space = authorization.find(' ');
    if (space == std::string_view::npos) return false;
    if (lowercasedASCII(authorization.substr(0, space)) != "bearer") return false;
    std::string_view credential = authorization.substr(space + 1);
    const char* ws = " \t\r\n\v\f";
    size_t b = credential.find_first_not_of(ws);
    if (b == std::string_view::npos) return false;
    credential = credential.substr(b, credential.find_last_not_of(ws) - b + 1);
    if (token.empty() || credential.size() != token.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) difference |= (unsigned char)(credential[i] ^ token[i]);
    return difference == 0;
}

} // namespace quarn
