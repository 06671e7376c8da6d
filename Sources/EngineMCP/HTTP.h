#pragma once
#include "EngineCore/Error.h"
#include "EngineMCP/MCPProtocol.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn {

/// The text with ASCII capitals lowered, as header names and schemes compare.
inline std::string lowercasedASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

/// A failed socket call: the operation and the errno right after it.
/// `what()` is "<operation> failed (error <n>)".
class SocketError : public Error {
public:
    SocketError(std::string operation, int code);
    std::string operation;
    int code;
};

/// An open socket descriptor. Copies share the descriptor; whoever opened it
/// closes it.
struct Socket {
    int handle = -1;

    /// A TCP listener on 127.0.0.1 (port 0: any free port), backlog 64.
    /// Throws SocketError ("socket", "bind to 127.0.0.1:<port>", "listen").
    static Socket listen(uint16_t port);
    /// A connection to 127.0.0.1:`port`, or none.
    static std::optional<Socket> connectLoopback(uint16_t port);

    /// Writes every byte (retrying interrupted calls, never raising SIGPIPE);
    /// false when the peer is gone or the write failed.
    bool send(std::span<const uint8_t> bytes) const;
    bool send(std::string_view text) const;
    /// Up to `capacity` bytes, waiting at most `timeoutSeconds` (negative:
    /// no limit). Empty on end of stream, error or timeout, and when
    /// `mayTake`, asked once bytes wait and before they are taken, says no.
    std::vector<uint8_t> receive(size_t capacity, double timeoutSeconds,
                                 const std::function<bool()>& mayTake = {}) const;
    /// The bound port (0 when it can't be read).
    uint16_t localPort() const;
    void shutdownBoth() const;
    void close();
};

/// One request as the reader returns it.
struct HTTPRequest {
    std::string method;
    /// The target before its first "?".
    std::string path;
    std::string version;
    /// Lower-cased names; a repeated header's values joined with ", ".
    std::map<std::string, std::string> headers;
    std::vector<uint8_t> body;

    const std::string* header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? nullptr : &it->second;
    }
    /// The "content-length" the head announced (valid once the head was read).
    size_t contentLength = 0;
};

/// Reads successive requests from one connection. Bytes of a pipelined
/// request stay buffered for the next call. One thread only.
class HTTPRequestReader {
public:
    static constexpr size_t maxHead = 65536;
    static constexpr size_t maxBody = 16777216;
    static constexpr std::string_view headerEnd = "\r\n\r\n";

    struct Malformed {
        int status;
        std::string message;
    };
    struct Closed {};
    using Next = std::variant<HTTPRequest, Malformed, Closed>;

    /// `idleTimeout` bounds each wait for bytes; `headTimeout` bounds the time
    /// to a head's end (negative: no limit): for later heads of a kept-alive
    /// connection from their first byte; for the first head from the
    /// reader's creation, so a peer that never sends a byte is cut off too,
    /// and then `firstHeadTimeout` holds instead when given.
    explicit HTTPRequestReader(Socket socket, double idleTimeout = 60, double headTimeout = -1,
                               std::optional<double> firstHeadTimeout = std::nullopt)
        : socket_(socket), idleTimeout_(idleTimeout), headTimeout_(headTimeout),
          firstHeadTimeout_(firstHeadTimeout.value_or(headTimeout)),
          firstHeadStart_(std::chrono::steady_clock::now()) {}

    /// Asked before bytes that wait are taken off the socket; false ends the
    /// read as if the peer had closed, with nothing taken.
    std::function<bool()> mayTake;
    /// Whether bytes of a further request are already buffered.
    bool hasBuffered() const { return !buffer_.empty(); }

    /// One whole request: the head, then its body.
    Next next();
    /// The head only, with every head-level check; the body is not read, so
    /// a caller may refuse the request before a body byte arrives.
    Next nextHead();
    /// Reads the body that `request`'s head announced; false when the
    /// connection ended first.
    bool readBody(HTTPRequest& request);

    /// Head parsing on its own, for tests and fuzzing: `head` is the text
    /// before the blank line.
    static Next parseHead(std::string_view head);

private:
    Socket socket_;
    double idleTimeout_, headTimeout_, firstHeadTimeout_;
    std::optional<std::chrono::steady_clock::time_point> firstHeadStart_;
    std::vector<uint8_t> buffer_;
    bool receiveMore(double timeoutSeconds);
};

struct HTTPResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::vector<uint8_t> body{};
    std::optional<std::string> contentType{};

    /// Writes head and body in one send, adding Content-Type, Content-Length
    /// and Connection; false when not every byte went out.
    bool write(const Socket& socket, bool keepAlive) const;
    /// The bytes written by `write` (for tests).
    std::string bytes(bool keepAlive) const;

    static std::string head(int status, const std::vector<std::pair<std::string, std::string>>& headers);
    static std::string reason(int status);
    /// A JSON-RPC error body with id null and no data.
    static HTTPResponse jsonRPCError(int status, const MCPError& error);
    static HTTPResponse text(int status, const std::string& body);
};

/// Ignores SIGPIPE for the process, so writes to a vanished peer fail instead.
void ignoreBrokenPipe();
/// Blocks asynchronous signals on the calling thread, so they reach the main
/// thread and never interrupt a transport thread's calls.
void blockAsyncSignalsOnThisThread();
/// Names the calling thread (at most 15 bytes reach the system).
void nameThisThread(const char* name);

} // namespace quarn
