#include "EngineMCP/MCPHTTPTransport.h"
#include "EngineCore/Text/LogText.h"
#include "EngineMCP/MCPServer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

namespace quarn {

// ---- Reply channels ----

void HTTPReplyStream::send(const JSON& message) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(message);
        if (!message.find("method")) --remaining_;
    }
    condition_.notify_all();
}

void HTTPReplyStream::skip() {
    {
        std::lock_guard guard(lock_);
        --remaining_;
    }
    condition_.notify_all();
}

std::optional<JSON> HTTPReplyStream::next() {
    std::unique_lock guard(lock_);
    condition_.wait(guard, [&] { return !queue_.empty() || remaining_ <= 0; });
    if (queue_.empty()) return std::nullopt;
    JSON message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

void SSEStream::send(const JSON& message) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(message);
    }
    condition_.notify_all();
}

std::vector<JSON> SSEStream::wait(double timeoutSeconds) {
    std::unique_lock guard(lock_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(timeoutSeconds));
    condition_.wait_until(guard, deadline, [&] { return !queue_.empty(); });
    std::vector<JSON> out;
    out.swap(queue_);
    return out;
}

std::string SSE::event(const JSON& message) { return "event: message\ndata: " + message.text() + "\n\n"; }

// ---- Checks ----

std::string MCPHTTPTransport::makeToken() { return MCPClientSession::randomID() + MCPClientSession::randomID(); }

// ---- Shared state of the connection threads ----

struct MCPHTTPTransport::Core {
    std::string token;
    std::shared_ptr<MCPInbox> inbox;
    Limits limits;
    mutable std::mutex lock; // guards sessions and log
    std::map<std::string, std::shared_ptr<MCPClientSession>> sessions;
    std::function<void(const std::string&)> log = &MCPServer::logToStandardError;

    // One accepted connection. Its descriptor is closed only after it left
    // `connections`, so making room never shuts down a reused number.
    struct Connection {
        enum State : int { waiting, served, evicted };
        int fd = -1;
        // waiting: no request through the checks yet; served: one has been
        // (its peer holds the token), for the rest of its life; evicted:
        // shut down to make room.
        std::atomic<int> state{waiting};
        // Steady-clock nanoseconds of the accept or the last bytes received.
        std::atomic<int64_t> lastActivity{0};
    };
    // The connections being served; the accept loop waits on `slotFreed`
    // when they are at the cap and none can make room. `stopping` wakes it
    // for good.
    mutable std::mutex slotLock;
    std::condition_variable slotFreed;
    std::vector<std::shared_ptr<Connection>> connections;
    int active = 0; // connections not evicted
    bool stopping = false;

    static int64_t nowNanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // With `slotLock` held: shuts down the longest-idle connection that has
    // had no request through the checks, has no bytes waiting to be read and
    // has been idle for `makeRoomAfterIdle` (so a request on its way is never
    // cut off); false when there is none, with `retry` set to when one may
    // have become idle long enough.
    bool makeRoom(std::optional<int64_t>& retry) {
        for (;;) {
            int64_t now = nowNanoseconds();
            auto grace = int64_t(limits.makeRoomAfterIdle * 1e9);
            std::shared_ptr<Connection> idlest;
            for (const auto& c : connections) {
                if (c->state != Connection::waiting) continue;
                int unread = 0;
                if (::ioctl(c->fd, FIONREAD, &unread) == 0 && unread > 0) continue;
                int64_t since = c->lastActivity;
                if (now - since < grace) {
                    retry = std::min(retry.value_or(INT64_MAX), since + grace);
                    continue;
                }
                if (!idlest || since < idlest->lastActivity) idlest = c;
            }
            if (!idlest) return false;
            int expected = Connection::waiting;
            // Its thread may have let a request through meanwhile: then it
            // stays, and the next one is tried.
            if (!idlest->state.compare_exchange_strong(expected, Connection::evicted)) continue;
            ::shutdown(idlest->fd, SHUT_RDWR);
            --active;
            return true;
        }
    }

    // A slot for `fd`, making room or waiting for one at the cap; none once
    // the transport stops.
    std::shared_ptr<Connection> admit(int fd) {
        std::unique_lock guard(slotLock);
        for (std::optional<int64_t> retry; !stopping && active >= limits.maxConnections && !makeRoom(retry);) {
            if (retry)
                slotFreed.wait_until(guard, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*retry)));
            else
                slotFreed.wait(guard);
            retry.reset();
        }
        if (stopping) return nullptr;
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->lastActivity = nowNanoseconds();
        connections.push_back(connection);
        ++active;
        return connection;
    }

    void release(const std::shared_ptr<Connection>& connection) {
        {
            std::lock_guard guard(slotLock);
            std::erase(connections, connection);
            if (connection->state != Connection::evicted) --active;
        }
        slotFreed.notify_all();
    }

    void logLine(const std::string& line) {
        std::function<void(const std::string&)> f;
        {
            std::lock_guard guard(lock);
            f = log;
        }
        if (f) f(line);
    }

    struct Streamed {};
    using Outcome = std::variant<HTTPResponse, Streamed>;

    void serve(const std::shared_ptr<Connection>& connection);
    std::optional<HTTPResponse> refusal(const HTTPRequest& request);
    Outcome respond(const HTTPRequest& request, const Socket& socket);
    std::variant<std::shared_ptr<MCPClientSession>, HTTPResponse> session(const HTTPRequest& request);
    Outcome post(const HTTPRequest& request, const Socket& socket);
    Outcome get(const HTTPRequest& request, const Socket& socket);
    Outcome remove(const HTTPRequest& request);
};

namespace {
HTTPResponse status(int code, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return HTTPResponse{code, std::move(headers), {}, std::nullopt};
}
HTTPResponse methodNotAllowed() { return status(405, {{"Allow", "GET, POST, DELETE"}}); }
bool acceptsEventStream(const HTTPRequest& request) {
    const std::string* accept = request.header("accept");
    return accept && accept->find("text/event-stream") != std::string::npos;
}
} // namespace

std::optional<HTTPResponse> MCPHTTPTransport::Core::refusal(const HTTPRequest& request) {
    if (request.path != MCPHTTPTransport::path) return status(404);
    const std::string* host = request.header("host");
    if (!host || !isLoopback(*host)) {
        logLine("MCP HTTP: refused a request for host " + (host ? loggable(*host) : std::string("(none)")));
        return HTTPResponse::text(403, "Forbidden host");
    }
    if (const std::string* origin = request.header("origin"); origin && !isLoopbackOrigin(*origin)) {
        logLine("MCP HTTP: refused a request from origin " + loggable(*origin));
        return HTTPResponse::text(403, "Forbidden origin");
    }
    const std::string* authorization = request.header("authorization");
    if (!authorization || !isValid(*authorization, token)) {
        HTTPResponse r = HTTPResponse::text(401, "Missing or wrong bearer token (see mcp.json)");
        r.headers.emplace_back("WWW-Authenticate", "Bearer");
        return r;
    }
    if (const std::string* version = request.header("mcp-protocol-version");
        version && !MCPProtocol::isSupported(*version))
        return HTTPResponse::jsonRPCError(400, MCPError::invalidRequest("Unsupported MCP-Protocol-Version " + *version));
    return std::nullopt;
}

std::variant<std::shared_ptr<MCPClientSession>, HTTPResponse>
MCPHTTPTransport::Core::session(const HTTPRequest& request) {
    const std::string* id = request.header("mcp-session-id");
    if (!id)
        return HTTPResponse::jsonRPCError(
            400, MCPError::invalidRequest("Missing Mcp-Session-Id header (send initialize first)"));
    std::lock_guard guard(lock);
    auto it = sessions.find(*id);
    if (it == sessions.end()) return HTTPResponse::jsonRPCError(404, MCPError::invalidRequest("Unknown or expired session"));
    return it->second;
}

MCPHTTPTransport::Core::Outcome MCPHTTPTransport::Core::respond(const HTTPRequest& request, const Socket& socket) {
    if (request.method == "POST") return post(request, socket);
    if (request.method == "GET") return get(request, socket);
    if (request.method == "DELETE") return remove(request);
    return methodNotAllowed();
}

MCPHTTPTransport::Core::Outcome MCPHTTPTransport::Core::post(const HTTPRequest& request, const Socket& socket) {
    JSON body;
    try {
        body = JSON::parse(std::span<const uint8_t>(request.body));
    } catch (const JSONParseError&) {
        return HTTPResponse::jsonRPCError(400, MCPError::parseError("Parse error"));
    }
    std::vector<JSON> messages;
    bool isBatch = body.isArray();
    if (isBatch) {
        if (body.arrayValue()->empty()) return HTTPResponse::jsonRPCError(400, MCPError::invalidRequest("Empty batch"));
        messages = *body.arrayValue();
    } else {
        messages.push_back(body);
    }

    bool initializes = false;
    int requests = 0;
    for (const auto& m : messages) {
        // The server answers by the same rule, so the count always comes out.
        if (MCPMessage::expectsReply(m)) ++requests;
        if (!m.isObject()) continue;
        const JSON* method = m.find("method");
        if (method && method->isString() && *method->stringPointer() == "initialize") initializes = true;
    }
    std::shared_ptr<MCPClientSession> client;
    if (initializes) {
        client = std::make_shared<MCPClientSession>(MCPClientSession::randomID());
        std::lock_guard guard(lock);
        sessions[client->id] = client;
    } else {
        auto found = session(request);
        if (auto* refused = std::get_if<HTTPResponse>(&found)) return *refused;
        client = std::get<std::shared_ptr<MCPClientSession>>(found);
    }

    if (requests == 0) {
        inbox->post(MCPEvent::messages(std::move(messages), client, std::make_shared<DiscardingOutput>()));
        return status(202);
    }
    auto stream = std::make_shared<HTTPReplyStream>(requests);
    inbox->post(MCPEvent::messages(std::move(messages), client, stream));
    std::vector<std::pair<std::string, std::string>> headers{{"Mcp-Session-Id", client->id}};

    if (acceptsEventStream(request)) {
        headers.emplace_back("Content-Type", "text/event-stream");
        headers.emplace_back("Cache-Control", "no-cache");
        headers.emplace_back("Connection", "close");
        if (socket.send(HTTPResponse::head(200, headers)))
            while (auto message = stream->next())
                if (!socket.send(SSE::event(*message))) break;
        return Streamed{};
    }

    JSON::Array replies;
    while (auto message = stream->next())
        if (!(message->isObject() && message->find("method"))) replies.push_back(std::move(*message));
    if (initializes && !replies.empty() && replies.front().isObject() && replies.front().find("error")) {
        std::lock_guard guard(lock);
        sessions.erase(client->id);
    }
    JSON answer = !isBatch && replies.size() == 1 ? replies.front() : JSON(std::move(replies));
    return HTTPResponse{200, std::move(headers), answer.data(), "application/json"};
}

MCPHTTPTransport::Core::Outcome MCPHTTPTransport::Core::get(const HTTPRequest& request, const Socket& socket) {
    if (!acceptsEventStream(request)) return methodNotAllowed();
    auto found = session(request);
    if (auto* refused = std::get_if<HTTPResponse>(&found)) return *refused;
    auto client = std::get<std::shared_ptr<MCPClientSession>>(found);
    auto stream = std::make_shared<SSEStream>();
    client->setNotifications(stream);
    std::string head = HTTPResponse::head(200, {{"Content-Type", "text/event-stream"},
                                                {"Cache-Control", "no-cache"},
                                                {"Mcp-Session-Id", client->id},
                                                {"Connection", "close"}});
    if (socket.send(head)) {
        while (client->notifications() == stream) {
            std::vector<JSON> messages = stream->wait(limits.keepAliveInterval);
            std::string bytes;
            for (const auto& m : messages) bytes += SSE::event(m);
            if (messages.empty()) bytes = ": keepalive\n\n";
            if (!socket.send(bytes)) break;
        }
    }
    client->clearNotificationsIf(stream.get());
    return Streamed{};
}

MCPHTTPTransport::Core::Outcome MCPHTTPTransport::Core::remove(const HTTPRequest& request) {
    auto found = session(request);
    if (auto* refused = std::get_if<HTTPResponse>(&found)) return *refused;
    auto client = std::get<std::shared_ptr<MCPClientSession>>(found);
    {
        std::lock_guard guard(lock);
        sessions.erase(client->id);
    }
    client->setNotifications(nullptr);
    inbox->post(MCPEvent::closed(client));
    return status(200);
}

void MCPHTTPTransport::Core::serve(const std::shared_ptr<Connection>& accepted) {
    Socket socket{accepted->fd};
    struct timeval tv{};
    tv.tv_sec = time_t(limits.idleTimeout);
    tv.tv_usec = suseconds_t((limits.idleTimeout - double(tv.tv_sec)) * 1e6);
    ::setsockopt(socket.handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    HTTPRequestReader reader(socket, limits.idleTimeout, limits.headTimeout, limits.firstHeadTimeout);
    reader.onBytes = [&accepted] { accepted->lastActivity = nowNanoseconds(); };
    for (;;) {
        HTTPRequestReader::Next next = reader.nextHead();
        if (auto* bad = std::get_if<HTTPRequestReader::Malformed>(&next)) {
            HTTPResponse::text(bad->status, bad->message).write(socket, false);
            break;
        }
        if (std::holds_alternative<HTTPRequestReader::Closed>(next)) break;
        HTTPRequest& request = std::get<HTTPRequest>(next);
        const std::string* connection = request.header("connection");
        bool keepAlive = !(connection && lowercasedASCII(*connection) == "close") && request.version != "HTTP/1.0";
        // Refusals need only the head; the body of a refused request is never
        // read, so the connection closes after the answer.
        if (auto refused = refusal(request)) {
            refused->write(socket, false);
            break;
        }
        // From here the connection is owed an answer, so it can no longer be
        // closed to make room; one closed just now lets this request go.
        int expected = Connection::waiting;
        if (!accepted->state.compare_exchange_strong(expected, Connection::served) &&
            expected == Connection::evicted)
            break;
        if (!reader.readBody(request)) break;
        Outcome outcome = respond(request, socket);
        if (std::holds_alternative<Streamed>(outcome)) break;
        if (!std::get<HTTPResponse>(outcome).write(socket, keepAlive) || !keepAlive) break;
    }
    socket.shutdownBoth();
}

// ---- The transport ----

std::shared_ptr<MCPHTTPTransport> MCPHTTPTransport::start(std::shared_ptr<MCPInbox> inbox, uint16_t port,
                                                          int fallbackPorts, std::string token, Limits limits) {
    ignoreBrokenPipe();
    std::vector<uint16_t> ports;
    if (port != 0)
        for (int offset = 0; offset <= fallbackPorts && int(port) + offset <= 65535; ++offset)
            ports.push_back(uint16_t(port + offset));
    ports.push_back(0);
    std::optional<Socket> listener;
    for (size_t i = 0; i < ports.size() && !listener; ++i) {
        try {
            listener = Socket::listen(ports[i]);
        } catch (const SocketError&) {
            if (i + 1 == ports.size()) throw;
        }
    }
    std::shared_ptr<MCPHTTPTransport> transport(new MCPHTTPTransport());
    transport->core_ = std::make_shared<Core>();
    transport->core_->token = std::move(token);
    transport->core_->inbox = std::move(inbox);
    transport->core_->limits = limits;
    transport->listener_ = *listener;
    transport->port_ = listener->localPort();
    transport->acceptThread_ = std::thread([t = transport.get()] { t->acceptLoop(); });
    return transport;
}

MCPHTTPTransport::~MCPHTTPTransport() { stop(); }

std::string MCPHTTPTransport::url() const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

void MCPHTTPTransport::setLog(std::function<void(const std::string&)> log) {
    std::lock_guard guard(core_->lock);
    core_->log = std::move(log);
}

const std::string& MCPHTTPTransport::token() const { return core_->token; }

int MCPHTTPTransport::activeConnections() const {
    std::lock_guard guard(core_->slotLock);
    return core_->active;
}

void MCPHTTPTransport::stop() {
    {
        std::lock_guard guard(stopLock_);
        if (stopped_) return;
        stopped_ = true;
    }
    {
        std::lock_guard guard(core_->slotLock);
        core_->stopping = true;
    }
    core_->slotFreed.notify_all();
    // shutdown wakes the blocked accept; the descriptor is closed only after
    // the accept thread is gone, so its number cannot be reused under it.
    listener_.shutdownBoth();
    if (acceptThread_.joinable()) acceptThread_.join();
    listener_.close();
}

void MCPHTTPTransport::acceptLoop() {
    nameThisThread("MCP HTTP");
    blockAsyncSignalsOnThisThread();
    for (;;) {
        int fd = ::accept4(listener_.handle, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::lock_guard guard(core_->slotLock);
            if (core_->stopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory, or a transient failure: wait a
            // little and go on; only stop() ends the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // At the cap with no connection to spare, this one waits here and
        // further ones in the listen queue: closing a connection that may
        // hold a request would leave its client not knowing whether it ran.
        std::shared_ptr<Core::Connection> connection = core_->admit(fd);
        if (!connection) {
            ::close(fd);
            return;
        }
        try {
            std::thread([core = core_, connection] {
                nameThisThread("MCP HTTP conn");
                blockAsyncSignalsOnThisThread();
                core->serve(connection);
                core->release(connection);
                ::close(connection->fd);
            }).detach();
        } catch (const std::system_error&) {
            core_->release(connection);
            ::close(fd);
        }
    }
}

} // namespace quarn
