#include "EngineMCP/HTTP.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace quarn {

SocketError::SocketError(std::string operation, int code)
    : Error(operation + " failed (error " + std::to_string(code) + ")"), operation(std::move(operation)), code(code) {}

Socket Socket::listen(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SocketError("socket", errno);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int code = errno;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        throw SocketError("bind to 127.0.0.1:" + std::to_string(port), code);
    }
    if (::listen(fd, 64) != 0) {
        int code = errno;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        throw SocketError("listen", code);
    }
    return Socket{fd};
}

std::optional<Socket> Socket::connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int r;
    do r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return std::nullopt;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Socket{fd};
}

bool Socket::send(std::span<const uint8_t> bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(handle, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool Socket::send(std::string_view text) const {
    return send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<uint8_t> Socket::receive(size_t capacity, double timeoutSeconds,
                                     const std::function<bool()>& mayTake) const {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                       std::chrono::duration<double>(timeoutSeconds < 0 ? 0 : timeoutSeconds));
    for (;;) {
        int ms = -1;
        if (timeoutSeconds >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            ms = int(std::clamp<long long>(left, 0, INT_MAX));
        }
        pollfd p{handle, POLLIN, 0};
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return {};
        if (mayTake && !mayTake()) return {};
        std::vector<uint8_t> bytes(capacity);
        ssize_t n;
        do n = ::recv(handle, bytes.data(), capacity, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return {};
        bytes.resize(size_t(n));
        return bytes;
    }
}

uint16_t Socket::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

void Socket::shutdownBoth() const {
    if (handle >= 0) ::shutdown(handle, SHUT_RDWR);
}

void Socket::close() {
    if (handle >= 0) ::close(handle);
    handle = -1;
}

// ---- Reading requests ----

namespace {

bool validUTF8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else return false;
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Length of a horizontal-space character (tab or a Unicode space separator)
// at the start of `s`, or 0.
size_t spaceAt(std::string_view s) {
    if (s.empty()) return 0;
    if (s[0] == ' ' || s[0] == '\t') return 1;
    static const char* const separators[] = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                             "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                             "\u200A", "\u202F", "\u205F", "\u3000"};
    for (const char* sep : separators)
        if (s.starts_with(sep)) return std::strlen(sep);
    return 0;
}

size_t spaceBefore(std::string_view s) {
    if (s.empty()) return 0;
    if (s.back() == ' ' || s.back() == '\t') return 1;
    for (size_t len : {2, 3})
        if (s.size() >= len && spaceAt(s.substr(s.size() - len)) == len) return len;
    return 0;
}

std::string_view trimSpace(std::string_view s) {
    while (size_t n = spaceAt(s)) s.remove_prefix(n);
    while (size_t n = spaceBefore(s)) s.remove_suffix(n);
    return s;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// An optional sign and digits; none when malformed or out of range.
std::optional<long long> parseDecimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (v > (LLONG_MAX - (c - '0')) / 10) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

} // namespace

HTTPRequestReader::Next HTTPRequestReader::parseHead(std::string_view head) {
    if (!validUTF8(head)) return Malformed{400, "Bad request head"};
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(head.substr(start));
            break;
        }
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    std::vector<std::string_view> pieces;
    std::string_view first = lines[0];
    for (size_t start = 0; start <= first.size();) {
        size_t end = first.find(' ', start);
        if (end == std::string_view::npos) end = first.size();
        if (end > start) pieces.push_back(first.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() != 3) return Malformed{400, "Bad request line"};

    HTTPRequest request;
    request.method = std::string(pieces[0]);
    std::string_view target = pieces[1];
    request.path = std::string(target.substr(0, target.find('?')));
    request.version = std::string(pieces[2]);
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = asciiLower(trimSpace(lines[i].substr(0, colon)));
        std::string value(trimSpace(lines[i].substr(colon + 1)));
        auto [it, inserted] = request.headers.emplace(name, value);
        if (!inserted) it->second += ", " + value;
    }
    if (request.headers.count("transfer-encoding")) return Malformed{411, "Send a Content-Length, not chunked encoding"};
    if (const std::string* length = request.header("content-length")) {
        auto v = parseDecimal(*length);
        if (!v || *v < 0) return Malformed{400, "Bad Content-Length"};
        if (*v > (long long)maxBody) return Malformed{413, "Request too large"};
        request.contentLength = size_t(*v);
    }
    return request;
}

bool HTTPRequestReader::receiveMore(double timeoutSeconds) {
    std::vector<uint8_t> bytes = socket_.receive(65536, timeoutSeconds, mayTake);
    if (bytes.empty()) return false;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
}

HTTPRequestReader::Next HTTPRequestReader::nextHead() {
    using clock = std::chrono::steady_clock;
    double limit = firstHeadStart_ ? firstHeadTimeout_ : headTimeout_;
    std::optional<clock::time_point> headStart = std::exchange(firstHeadStart_, std::nullopt);
    if (!headStart && !buffer_.empty()) headStart = clock::now();
    size_t searched = 0;
    for (;;) {
        auto begin = buffer_.begin() + std::ptrdiff_t(searched > 3 ? searched - 3 : 0);
        auto found = std::search(begin, buffer_.end(), headerEnd.begin(), headerEnd.end());
        if (found != buffer_.end()) {
            size_t headLength = size_t(found - buffer_.begin());
            std::string_view head(reinterpret_cast<const char*>(buffer_.data()), headLength);
            Next parsed = parseHead(head);
            buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(headLength + headerEnd.size()));
            return parsed;
        }
        searched = buffer_.size();
        if (buffer_.size() > maxHead) return Malformed{400, "Headers too large"};
        double timeout = idleTimeout_;
        if (headStart && limit >= 0) {
            double left = limit - std::chrono::duration<double>(clock::now() - *headStart).count();
            if (left <= 0) return Closed{};
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (!receiveMore(timeout)) return Closed{};
        if (!headStart) headStart = clock::now();
    }
}

bool HTTPRequestReader::readBody(HTTPRequest& request) {
    while (buffer_.size() < request.contentLength)
        if (!receiveMore(idleTimeout_)) return false;
    request.body.assign(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(request.contentLength));
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(request.contentLength));
    return true;
}

HTTPRequestReader::Next HTTPRequestReader::next() {
    Next head = nextHead();
    auto* request = std::get_if<HTTPRequest>(&head);
    if (request && !readBody(*request)) return Closed{};
    return head;
}

// ---- Writing responses ----

std::string HTTPResponse::reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

std::string HTTPResponse::head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

std::string HTTPResponse::bytes(bool keepAlive) const {
    auto list = headers;
    if (contentType) list.emplace_back("Content-Type", *contentType);
    list.emplace_back("Content-Length", std::to_string(body.size()));
    list.emplace_back("Connection", keepAlive ? "keep-alive" : "close");
    std::string out = head(status, list);
    out.append(body.begin(), body.end());
    return out;
}

bool HTTPResponse::write(const Socket& socket, bool keepAlive) const { return socket.send(bytes(keepAlive)); }

HTTPResponse HTTPResponse::jsonRPCError(int status, const MCPError& error) {
    JSON body = JSON::object({{"jsonrpc", "2.0"},
                              {"id", nullptr},
                              {"error", JSON::object({{"code", error.code}, {"message", error.message}})}});
    return HTTPResponse{status, {}, body.data(), "application/json"};
}

HTTPResponse HTTPResponse::text(int status, const std::string& body) {
    return HTTPResponse{status, {}, std::vector<uint8_t>(body.begin(), body.end()), "text/plain"};
}

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void blockAsyncSignalsOnThisThread() {
    sigset_t set;
    sigfillset(&set);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void nameThisThread(const char* name) {
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name);
    pthread_setname_np(pthread_self(), shortName);
}

} // namespace quarn
