#include "EngineMCP/MCPHTTPTransport.h"
#include "EngineCore/Text/LogText.h"
#include "EngineMCP/MCPServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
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
        enum State { idle, busy, evicted };
        int fd = -1;
        // Guards the two below between the connection's thread, which takes
        // bytes only while the connection is not evicted, and making room,
        // which evicts only an idle one.
        std::mutex lock;
        // idle: waiting for a request with nothing read or buffered; busy:
        // bytes of a request taken, until it was answered; evicted: shut
        // down to make room.
        State state = idle;
        // Steady-clock nanoseconds of the accept, or of the end of the last
        // answer.
        int64_t idleSince = 0;
    };
    // The connections being served; `wake` tells the accept loop that one
    // ended or the transport stops.
    mutable std::mutex slotLock;
    std::vector<std::shared_ptr<Connection>> connections;
    int active = 0; // connections not evicted
    bool stopping = false;
    // Connections the accept loop holds until a place frees; while there are
    // any, answers close their connections.
    std::atomic<int> waiting{0};
    int wake = -1; // an eventfd

    ~Core() {
        if (wake >= 0) ::close(wake);
    }

    static int64_t nowNanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int64_t headDeadline() const { return int64_t(limits.firstHeadTimeout * 1e9); }

    void signal() const {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Called by the connection's thread before it takes bytes off the socket.
    static bool claim(Connection& c) {
        std::lock_guard guard(c.lock);
        if (c.state == Connection::evicted) return false;
        c.state = Connection::busy;
        return true;
    }
    // `since` is taken before the answer is written: the idle times of
    // connections then keep the order of their answers, whichever thread
    // gets here first.
    static void becomeIdle(Connection& c, int64_t since) {
        std::lock_guard guard(c.lock);
        if (c.state == Connection::busy) c.state = Connection::idle;
        c.idleSince = since;
    }

    // With `slotLock` held: shuts down the connection idle longest among
    // those idle, with no byte waiting to be read, for longer than the head
    // deadline. False when there is none, with `retry` lowered to when one
    // may have been idle long enough.
    bool makeRoom(int64_t now, int64_t& retry) {
        for (;;) {
            std::shared_ptr<Connection> idlest;
            int64_t idlestSince = 0;
            for (const auto& c : connections) {
                std::lock_guard guard(c->lock);
                if (!mayEvict(*c)) continue;
                if (now - c->idleSince <= headDeadline()) {
                    retry = std::min(retry, c->idleSince + headDeadline() + 1);
                    continue;
                }
                if (!idlest || c->idleSince < idlestSince) {
                    idlest = c;
                    idlestSince = c->idleSince;
                }
            }
            if (!idlest) return false;
            std::lock_guard guard(idlest->lock);
            // Its thread may have taken bytes since, or bytes may wait now:
            // then it stays, and the next one is tried.
            if (!mayEvict(*idlest)) continue;
            idlest->state = Connection::evicted;
            ::shutdown(idlest->fd, SHUT_RDWR);
            --active;
            return true;
        }
    }
    // With the connection's lock held.
    static bool mayEvict(const Connection& c) {
        if (c.state != Connection::idle) return false;
        int unread = 0;
        return ::ioctl(c.fd, FIONREAD, &unread) == 0 && unread == 0;
    }

    // A place for `fd` when one is free or can be made; none at the cap, or
    // once the transport stops.
    std::shared_ptr<Connection> admit(int fd, int64_t acceptedAt, int64_t& retry) {
        std::lock_guard guard(slotLock);
        if (stopping) return nullptr;
        if (active >= limits.maxConnections && !makeRoom(nowNanoseconds(), retry)) return nullptr;
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->idleSince = acceptedAt;
        connections.push_back(connection);
        ++active;
        return connection;
    }

    void release(const std::shared_ptr<Connection>& connection) {
        {
            std::lock_guard guard(slotLock);
            std::erase(connections, connection);
            std::lock_guard own(connection->lock);
            if (connection->state != Connection::evicted) --active;
        }
        signal();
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
    // Once bytes of a request are taken the connection is owed an answer, so
    // it can no longer be closed to make room; one closed just now takes none.
    reader.mayTake = [&accepted] { return claim(*accepted); };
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
        if (!reader.readBody(request)) break;
        Outcome outcome = respond(request, socket);
        if (std::holds_alternative<Streamed>(outcome)) break;
        // While new connections wait for a place, this one gives its place up.
        keepAlive = keepAlive && waiting.load() == 0;
        const int64_t answeredAt = nowNanoseconds();
        if (!std::get<HTTPResponse>(outcome).write(socket, keepAlive) || !keepAlive) break;
        if (!reader.hasBuffered()) becomeIdle(*accepted, answeredAt);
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
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || ::fcntl(listener->handle, F_SETFL, ::fcntl(listener->handle, F_GETFL) | O_NONBLOCK) != 0) {
        SocketError failure(wake < 0 ? "eventfd" : "fcntl", errno);
        if (wake >= 0) ::close(wake);
        listener->shutdownBoth();
        listener->close();
        throw failure;
    }
    std::shared_ptr<MCPHTTPTransport> transport(new MCPHTTPTransport());
    transport->core_ = std::make_shared<Core>();
    transport->core_->token = std::move(token);
    transport->core_->inbox = std::move(inbox);
    transport->core_->limits = limits;
    transport->core_->wake = wake;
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
    core_->signal();
    // The descriptor is closed only after the accept thread is gone, so its
    // number cannot be reused under it.
    if (acceptThread_.joinable()) acceptThread_.join();
    listener_.shutdownBoth();
    listener_.close();
}

namespace {

// A connection accepted at the cap, waiting for a place.
struct HeldConnection {
    int fd;
    int64_t since;
};
// A connection answered 503, kept until its peer closes.
struct ClosingConnection {
    int fd;
    int64_t until;
};

bool hasUnread(int fd) {
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
}

// Reads and drops what the peer sent so far; true once it closed its end or
// the connection failed.
bool drainedToEnd(int fd) {
    uint8_t scratch[4096];
    for (int i = 0; i < 64; ++i) {
        ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    return false;
}

std::string busyAnswer(int cap) {
    HTTPResponse r = HTTPResponse::jsonRPCError(
        503, MCPError(-32000, "Too many connections (" + std::to_string(cap) + " are served at once); try again"));
    r.headers.emplace_back("Retry-After", "1");
    return r.bytes(false);
}

} // namespace

void MCPHTTPTransport::acceptLoop() {
    nameThisThread("MCP HTTP");
    blockAsyncSignalsOnThisThread();
    Core& core = *core_;
    const int64_t deadline = core.headDeadline();
    const std::string busy = busyAnswer(core.limits.maxConnections);
    std::deque<HeldConnection> held; // in the order of their accept
    std::vector<ClosingConnection> closing;
    int64_t acceptPausedUntil = 0;

    auto refuse = [&](int fd, int64_t now) {
        [[maybe_unused]] ssize_t sent = ::send(fd, busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // Closing over request bytes not read would reset the connection,
        // which may drop the answer before the client reads it: wait for the
        // peer to close its end first, within the head deadline.
        if (drainedToEnd(fd) || closing.size() >= size_t(core.limits.maxWaiting)) ::close(fd);
        else closing.push_back({fd, now + deadline});
    };
    auto serve = [&](const std::shared_ptr<Core::Connection>& connection) {
        try {
            std::thread([core = core_, connection] {
                nameThisThread("MCP HTTP conn");
                blockAsyncSignalsOnThisThread();
                core->serve(connection);
                core->release(connection);
                ::close(connection->fd);
            }).detach();
        } catch (const std::system_error&) {
            core.release(connection);
            ::close(connection->fd);
        }
    };

    for (;;) {
        {
            std::lock_guard guard(core.slotLock);
            if (core.stopping) break;
        }
        int64_t now = Core::nowNanoseconds();
        // Places go first to held connections whose request has arrived,
        // then in the order of their accept.
        int64_t retry = INT64_MAX;
        while (!held.empty()) {
            auto pick = std::find_if(held.begin(), held.end(), [](const HeldConnection& h) { return hasUnread(h.fd); });
            if (pick == held.end()) pick = held.begin();
            std::shared_ptr<Core::Connection> connection = core.admit(pick->fd, pick->since, retry);
            if (!connection) break;
            held.erase(pick);
            serve(connection);
        }
        while (!held.empty() && now - held.front().since >= deadline) {
            refuse(held.front().fd, now);
            held.pop_front();
        }
        core.waiting = int(held.size());

        bool listening = now >= acceptPausedUntil;
        std::vector<pollfd> fds{{core.wake, POLLIN, 0}, {listening ? listener_.handle : -1, POLLIN, 0}};
        int64_t until = listening ? INT64_MAX : acceptPausedUntil;
        if (!held.empty()) until = std::min({until, held.front().since + deadline, retry});
        for (const ClosingConnection& c : closing) {
            fds.push_back({c.fd, POLLIN, 0});
            until = std::min(until, c.until);
        }
        int timeout = until == INT64_MAX ? -1 : int(std::clamp<int64_t>((until - now + 999999) / 1000000, 0, INT_MAX));
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(core.wake, &count, sizeof count);
        }
        now = Core::nowNanoseconds();

        std::vector<ClosingConnection> stillClosing;
        for (size_t i = 0; i < closing.size(); ++i) {
            bool ended = (fds[2 + i].revents != 0 && drainedToEnd(closing[i].fd)) || now >= closing[i].until;
            if (ended) ::close(closing[i].fd);
            else stillClosing.push_back(closing[i]);
        }
        closing = std::move(stillClosing);

        if (!listening || fds[1].revents == 0) continue;
        // A bounded batch, so held connections get their turn in between.
        for (int i = 0; i < 64; ++i) {
            int fd = ::accept4(listener_.handle, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                // Out of descriptors or memory, or a transient failure: wait a
                // little and go on; only stop() ends the loop.
                acceptPausedUntil = now + 50'000'000;
                break;
            }
            if (held.size() >= size_t(core.limits.maxWaiting)) refuse(fd, now);
            else held.push_back({fd, now});
        }
    }
    for (const HeldConnection& h : held) ::close(h.fd);
    for (const ClosingConnection& c : closing) ::close(c.fd);
}

} // namespace quarn
