#pragma once
#include "EngineMCP/HTTP.h"
#include "EngineMCP/MCPInbox.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quarn {

/// The reply channel of one POST that holds requests: the connection thread
/// takes messages with `next()` until every request was answered or skipped.
class HTTPReplyStream : public MCPOutput {
public:
    explicit HTTPReplyStream(int requests) : remaining_(requests) {}
    void send(const JSON& message) override;
    void skip() override;
    /// The next message, waiting without limit; none once every request was
    /// answered or skipped and every message taken.
    std::optional<JSON> next();

private:
    std::mutex lock_;
    std::condition_variable condition_;
    std::deque<JSON> queue_;
    int remaining_;
};

/// The notification channel of one GET event stream.
class SSEStream : public MCPOutput {
public:
    void send(const JSON& message) override;
    /// The queued messages, waiting up to `timeoutSeconds` for the first.
    std::vector<JSON> wait(double timeoutSeconds);

private:
    std::mutex lock_;
    std::condition_variable condition_;
    std::vector<JSON> queue_;
};

/// The reply channel of a POST holding only notifications and responses.
class DiscardingOutput : public MCPOutput {
public:
    void send(const JSON&) override {}
};

namespace SSE {
/// "event: message\ndata: <compact JSON>\n\n".
std::string event(const JSON& message);
}

/// The Model Context Protocol over HTTP on 127.0.0.1 at "/mcp": POST carries
/// messages (answered as JSON or as an event stream), GET opens a session's
/// notification stream, DELETE ends a session. Every request must come from a
/// loopback host and origin and carry the bearer token. The transport runs on
/// its own threads ("MCP HTTP" accepting, one per connection) and reaches the
/// server only through its inbox. The token is never logged.
class MCPHTTPTransport {
public:
    static constexpr std::string_view path = "/mcp";

    /// Bounds that keep a hostile local peer from exhausting the process or
    /// keeping agents out.
    struct Limits {
        /// Connections served at once. At the cap a new connection takes the
        /// place of one that waits for a request and has sent no byte for
        /// longer than `firstHeadTimeout` (one idle longest first); when none
        /// has, it waits that long for a place and is then answered 503 with
        /// Retry-After. A connection that has sent bytes of a request is never
        /// closed to make room, and while others wait each answer closes its
        /// connection, so places free as calls are answered.
        int maxConnections = 64;
        /// New connections waiting for a place at once; one more is answered
        /// 503 at once.
        int maxWaiting = 64;
        /// Longest wait for the next byte of a request.
        double idleTimeout = 60;
        /// Longest time from the accept to the end of a connection's first
        /// request head: a peer that sends nothing is cut off this soon. Also
        /// the silence after which a waiting connection may make room, and
        /// the longest a new connection waits for a place.
        double firstHeadTimeout = 2;
        /// Longest time from a later request head's first byte to its end.
        double headTimeout = 10;
        /// Silence after which an open GET stream writes a keep-alive comment.
        double keepAliveInterval = 15;
    };

    /// Listens on `port`, then `port`+1 ... `port`+`fallbackPorts` (up to
    /// 65535), then any free port, and starts accepting. Throws the
    /// SocketError of the last attempt when none works.
    static std::shared_ptr<MCPHTTPTransport> start(std::shared_ptr<MCPInbox> inbox, uint16_t port, int fallbackPorts,
                                                   std::string token, Limits limits);
    static std::shared_ptr<MCPHTTPTransport> start(std::shared_ptr<MCPInbox> inbox, uint16_t port, int fallbackPorts,
                                                   std::string token) {
        return start(std::move(inbox), port, fallbackPorts, std::move(token), Limits{});
    }

    ~MCPHTTPTransport();
    MCPHTTPTransport(const MCPHTTPTransport&) = delete;
    MCPHTTPTransport& operator=(const MCPHTTPTransport&) = delete;

    uint16_t port() const { return port_; }
    /// The bearer token every request must present.
    const std::string& token() const;
    /// "http://127.0.0.1:<port>/mcp".
    std::string url() const;
    /// Stops accepting; connections being served end with their clients.
    /// A second call does nothing.
    void stop();
    /// Replaces the log of refused hosts and origins (standard error by default).
    void setLog(std::function<void(const std::string&)> log);
    /// Connections being served now (not counting those closed to make room
    /// nor those waiting for a place).
    int activeConnections() const;

    /// 64 lowercase hex digits from the secure random source.
    static std::string makeToken();
    static bool isLoopback(std::string_view host);
    static bool isLoopbackOrigin(std::string_view origin);
    /// "Bearer <token>" (scheme in any case), compared in constant time; an
    /// empty token never matches.
    static bool isValid(std::string_view authorization, std::string_view token);

    struct Core;

private:
    MCPHTTPTransport() = default;
    std::shared_ptr<Core> core_;
    Socket listener_;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::mutex stopLock_;
    bool stopped_ = false;
    void acceptLoop();
};

} // namespace quarn
