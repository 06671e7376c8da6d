#pragma once
// Helpers for driving the transports from tests: a raw loopback HTTP client
// and a way to run client work on a thread while the main thread pumps.
#include "EngineMCP/HTTP.h"
#include "EngineMCP/MCPServer.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <future>
#include <map>
#include <string>

namespace quarn::mcptest {

struct RawResponse {
    int status = 0;
    std::map<std::string, std::string> headers; // lower-cased names
    std::string body;
    bool closed = false; // the server closed the connection after it
    const std::string& header(const std::string& name) const {
        static const std::string none;
        auto it = headers.find(name);
        return it == headers.end() ? none : it->second;
    }
    bool has(const std::string& name) const { return headers.count(name) > 0; }
};

/// A client connection that reads responses one by one.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        auto s = Socket::connectLoopback(port);
        if (s) socket_ = *s;
    }
    /// Takes over a connected socket.
    explicit RawClient(Socket connected) : socket_(connected) {}
    ~RawClient() { socket_.close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return socket_.handle >= 0; }
    bool send(std::string_view bytes) { return socket_.send(bytes); }
    const Socket& socket() const { return socket_; }

    /// Reads one response: by Content-Length, else to the end of the connection.
    RawResponse read(double timeout = 5) {
        RawResponse r;
        size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!more(timeout)) return r;
        std::string head = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        r.status = std::atoi(head.c_str() + head.find(' ') + 1);
        for (size_t at = head.find("\r\n"); at != std::string::npos;) {
            size_t next = head.find("\r\n", at + 2);
            std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            at = next;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = char(std::tolower((unsigned char)c));
            r.headers[name] = line.substr(colon + 2);
        }
        if (r.has("content-length")) {
            size_t length = std::stoul(r.header("content-length"));
            while (buffer_.size() < length)
                if (!more(timeout)) break;
            r.body = buffer_.substr(0, length);
            buffer_.erase(0, std::min(length, buffer_.size()));
        } else {
            while (more(timeout)) {}
            r.body = std::move(buffer_);
            buffer_.clear();
        }
        r.closed = r.header("connection") == "close";
        return r;
    }

    /// Waits for the next bytes of a stream; empty at its end or on timeout.
    std::string readSome(double timeout = 5) {
        if (!buffer_.empty()) return std::exchange(buffer_, {});
        auto bytes = socket_.receive(65536, timeout);
        return std::string(bytes.begin(), bytes.end());
    }
    /// Whether the server ends the connection within `timeout` (bytes before
    /// the end are dropped).
    bool endsWithin(double timeout) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() < 0) return false;
            pollfd p{socket_.handle, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) return false;
            char bytes[4096];
            ssize_t n = ::recv(socket_.handle, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        }
    }

private:
    Socket socket_;
    std::string buffer_;
    bool more(double timeout) {
        auto bytes = socket_.receive(65536, timeout);
        if (bytes.empty()) return false;
        buffer_.append(bytes.begin(), bytes.end());
        return true;
    }
};

/// Runs `work` on a thread while this (main) thread pumps `server`; answers
/// what `work` returned.
template <typename F>
auto whilePumping(MCPServer& server, F work) {
    auto future = std::async(std::launch::async, std::move(work));
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        server.inbox->wait(0.005);
        server.pump();
    }
    return future.get();
}

/// A request head with the given extra header lines (each ending in CRLF).
inline std::string requestText(const std::string& method, const std::string& extra, const std::string& body = "",
                               const std::string& target = "/mcp") {
    return method + " " + target + " HTTP/1.1\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace quarn::mcptest
