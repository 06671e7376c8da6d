/*
 * Bridges a client on standard input and output to a host's MCP server over loopback HTTP. relay
 * cuts the input into lines and receive hands each to post, which sends it to the host and writes
 * the replies to the output. Lines with requests run on threads of their own, except initialize,
 * which finishes on the reading thread and then opens the event stream for messages the host sends
 * unasked. Those threads share sessionID_, protocolVersion_ and inFlight_ under lock_. Shutdown
 * waits for inFlight_ to reach zero before it stops the stream and deletes the session, because
 * the detached threads use the relay itself.
 */
#include "EngineMCP/MCPStdioRelay.h"
#include "EngineCore/Text/LogText.h"
#include "EngineMCP/MCPHTTPTransport.h"
#include "EngineMCP/MCPServer.h"
#include "EngineMCP/MCPStdioTransport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quarn {

namespace {

// Decodes UTF-8, putting U+FFFD in place of every invalid sequence.
std::string decodeLossy(std::span<const uint8_t> bytes) {
    std::string out;
    size_t i = 0, n = bytes.size();
    while (i < n) {
        uint8_t c = bytes[i];
        size_t len = 0;
        uint32_t cp = 0;
        // The lead byte gives the length and the first bits. C0, C1 and F5 upward match no branch
        // and keep length 0, as they can't start a valid sequence. Example: E2 82 AC starts with
        // 0x02, grows to 0x82 and ends as 0x20AC, the euro sign.
        if (c < 0x80) len = 1, cp = c;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        // A sequence cut short by the end of the input is invalid too: E2 82 at the end has 2
        // bytes left where 3 are needed.
        bool ok = len > 0 && n - i >= len;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        // Rejects sequences whose bits are well placed but whose value is not allowed: overlong
        // forms, surrogates and values above U+10FFFF. E0 80 AF, for example, decodes to 0x2F,
        // which is below 0x800. Two-byte forms need no such check, since C2 already starts at
        // 0x80.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Steps over one byte only, so a good character right after a broken one survives: E2
            // 82 41 gives two replacement characters and then "A".
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), len);
        i += len;
    }
    return out;
}

// A message that the relay answers itself when the host can't: one that owes
// a reply by the server's own rule and has an id to answer under. A message
// with an id and a result or an error but no string method is the client's
// response to the host, never a request, whatever else it holds.
bool isRequest(const JSON& m) { return m.isObject() && m.find("id") && MCPMessage::expectsReply(m); }

} // namespace

// ---- Server-sent events ----

std::vector<JSON> SSEParser::Incremental::feed(std::span<const uint8_t> bytes) {
    // An unfinished line stays in buffer and an unfinished event in lines, so the network may
    // split the stream anywhere. Even a cut inside a UTF-8 character does no harm, because
    // decoding waits for the whole line.
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    std::vector<JSON> out;
    size_t start = 0;
    for (size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] != '\n') continue;
        std::string line = decodeLossy(std::span(buffer.data() + start, i - start));
        start = i + 1;
        // Lines may end in LF or CRLF; without this, the blank line that ends an event would not
        // look empty in the CRLF form.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            // Other fields, such as event or id, and comment lines are dropped.
            if (line.starts_with("data:")) {
                std::string rest = line.substr(5);
                // One space after the colon belongs to the syntax; any further ones are data.
                if (rest.starts_with(" ")) rest.erase(0, 1);
                lines.push_back(std::move(rest));
            }
            continue;
        }
        // A blank line ends the event. Its data lines are joined with newlines, so one JSON value
        // may be spread over several. Repeated blank lines yield nothing, and an event that isn't
        // JSON is dropped without stopping the stream.
        if (!lines.empty()) {
            std::string text;
            for (size_t k = 0; k < lines.size(); ++k) text += (k ? "\n" : "") + lines[k];
            try {
                out.push_back(JSON::parse(text));
            } catch (const JSONParseError&) {
            }
        }
        // Cleared after a failed parse as well, so a bad event can't run into the next one.
        lines.clear();
    }
    // Removes the complete lines; the tail after the last newline waits for the next call.
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(start));
    return out;
}

// ---- Loopback HTTP client ----

namespace LoopbackHTTP {

// Splits a plain http URL and refuses any host that isn't loopback. Example: after the scheme,
// "localhost:8123?x=1#top" gives host "localhost", port 8123 and path "/?x=1", as a bare query
// gets a slash and the fragment is never sent.
std::optional<Endpoint> Endpoint::parse(std::string_view url) {
    if (url.size() < 7 || lowercasedASCII(url.substr(0, 7)) != "http://") return std::nullopt;
    std::string_view rest = url.substr(7);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    Endpoint e;
    e.path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    if (e.path.starts_with("?")) e.path = "/" + e.path;
    if (size_t hash = e.path.find('#'); hash != std::string::npos) e.path.erase(hash);
    // User information before the host is refused outright, because the splitting below doesn't
    // know that form.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view port;
    // An IPv6 literal contains colons itself, so the port is looked for after the closing bracket.
    // The brackets stay in the host, where connect uses them to choose the address family.
    if (authority.starts_with("[")) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        e.host = std::string(authority.substr(0, close + 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        size_t colon = authority.find(':');
        e.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    // The bearer token goes to this endpoint, so a host beyond this machine must be refused before
    // anything is sent.
    if (e.host.empty() || !MCPHTTPTransport::isLoopback(e.host)) return std::nullopt;
    // With no port, or nothing after the colon, the endpoint keeps its default port.
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + unsigned(c - '0');
            // Checked after each digit, so the value can't pass 655359 and a long run of digits
            // can't overflow it.
            if (value > 65535) return std::nullopt;
        }
        e.port = uint16_t(value);
    }
    return e;
}

std::optional<Socket> connect(const Endpoint& endpoint) {
    if (endpoint.host.starts_with("[")) {
        int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(endpoint.port);
        // The bracketed text only selects the family; the address dialled is the IPv6 loopback
        // whatever the text says.
        address.sin6_addr = in6addr_loopback;
        int r;
        do r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(fd);
            return std::nullopt;
        }
        return Socket{fd};
    }
    // The host name isn't looked up here: only the port is passed on.
    return Socket::connectLoopback(endpoint.port);
}

namespace {
std::string requestHead(const Endpoint& endpoint, const std::string& method,
                        const std::vector<std::pair<std::string, std::string>>& headers, size_t bodyLength) {
    std::string host = endpoint.host + ":" + std::to_string(endpoint.port);
    std::string head = method + " " + endpoint.path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    // Asking the host to close the connection lets perform find the end of a body that comes
    // without a Content-Length.
    head += "Content-Length: " + std::to_string(bodyLength) + "\r\nConnection: close\r\n\r\n";
    return head;
}

// Reads a response head; what follows it stays in `buffer`. `timeout` bounds
// each wait for bytes, as a request timeout of a URL session does, so a long
// answer that keeps sending (progress events) is never cut off.
std::optional<Response> readHead(const Socket& socket, double timeout, std::vector<uint8_t>& buffer) {
    static const std::string_view end = "\r\n\r\n";
    for (;;) {
        // Searches the whole buffer before each receive, so an end mark split over two reads is
        // still found.
        auto found = std::search(buffer.begin(), buffer.end(), end.begin(), end.end());
        if (found != buffer.end()) {
            std::string head(buffer.begin(), found);
            // Removes the head and its four end bytes; what remains is the start of the body,
            // which perform continues from.
            buffer.erase(buffer.begin(), found + 4);
            Response response;
            size_t lineEnd = head.find("\r\n");
            std::string status = head.substr(0, lineEnd);
            size_t sp = status.find(' ');
            if (sp == std::string::npos || !status.starts_with("HTTP/")) return std::nullopt;
            // In "HTTP/1.1 200 OK" the space is at index 8, so atoi starts at "200 OK" and stops
            // after 200.
            response.status = std::atoi(status.c_str() + sp + 1);
            size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (at < head.size()) {
                size_t next = head.find("\r\n", at);
                if (next == std::string::npos) next = head.size();
                std::string line = head.substr(at, next - at);
                at = next + 2;
                size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                // A value made only of blanks yields npos here, which erases it whole.
                value.erase(0, value.find_first_not_of(" \t"));
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
                // Header names ignore case, so they are stored in lower case, the form the lookups
                // use. A repeated header keeps its last value.
                response.headers[lowercasedASCII(line.substr(0, colon))] = value;
            }
            return response;
        }
        // Limits the memory that an answer without an end to its head can take.
        if (buffer.size() > HTTPRequestReader::maxHead) return std::nullopt;
        auto bytes = socket.receive(65536, timeout);
        if (bytes.empty()) return std::nullopt;
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    }
}
} // namespace

// Makes one request on a connection of its own. nullopt means no usable answer: not connected, not
// sent, a bad head or a short body. An HTTP error status is still a Response, left for the caller
// to judge.
std::optional<Response> perform(const Endpoint& endpoint, const std::string& method,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                std::string_view body, double timeoutSeconds) {
    auto socket = connect(endpoint);
    if (!socket) return std::nullopt;
    double timeout = std::max(0.0, timeoutSeconds);
    std::optional<Response> result;
    if (socket->send(requestHead(endpoint, method, headers, body.size()) + std::string(body))) {
        std::vector<uint8_t> buffer;
        result = readHead(*socket, timeout, buffer);
        if (result) {
            auto length = result->headers.find("content-length");
            // SIZE_MAX stands for an answer without Content-Length, which is read until no more
            // bytes come.
            size_t want = SIZE_MAX;
            if (length != result->headers.end()) want = size_t(std::strtoull(length->second.c_str(), nullptr, 10));
            while (buffer.size() < want) {
                auto bytes = socket->receive(65536, timeout);
                if (bytes.empty()) break;
                buffer.insert(buffer.end(), bytes.begin(), bytes.end());
            }
            // A body shorter than announced is discarded, so callers don't mistake a cut-off
            // answer for a whole one. Without a length there is nothing to compare, and what
            // arrived counts as the body.
            if (want != SIZE_MAX && buffer.size() < want) result.reset();
            else {
                if (buffer.size() > want) buffer.resize(want);
                result->body = std::move(buffer);
            }
        }
    }
    // Nothing after the connect returns early, so the socket is closed on failure too.
    socket->shutdownBoth();
    socket->close();
    return result;
}

} // namespace LoopbackHTTP

// ---- The host's event stream ----

struct MCPStdioRelay::EventStream {
    Socket socket;
    std::thread reader;

    // The order matters: the shutdown wakes the reader from its blocking receive, the join waits
    // for it to leave, and only then is the descriptor closed. Closed earlier, its number could be
    // reused while the reader still used it. There is no thread to join if sending the request
    // failed.
    ~EventStream() {
        socket.shutdownBoth();
        if (reader.joinable()) reader.join();
        socket.close();
    }
};

// ---- The relay ----

MCPStdioRelay::MCPStdioRelay(MCPConfigFile config, std::shared_ptr<MCPOutput> output)
    : config(std::move(config)), output(std::move(output)),
      log([](const std::string& line) { MCPServer::logToStandardError(line); }),
      endpoint_(LoopbackHTTP::Endpoint::parse(this->config.url)) {}

MCPStdioRelay::~MCPStdioRelay() {
    // The detached threads started by receive use this object's members, so it must not go away
    // before the last one has counted itself out.
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return inFlight_ == 0; });
    guard.unlock();
    // This joins the reader thread, so it happens with the lock released.
    stream_.reset();
}

// Tells whether the config file describes a host that is still running. The file must parse, its
// process must exist and its endpoint must answer; the network comes last, and any failed step
// gives nullopt.
std::optional<MCPConfigFile> MCPStdioRelay::liveHost(const std::filesystem::path& configPath, double timeoutSeconds) {
    std::optional<std::string> bytes = MCPConfigFile::readText(configPath);
    if (!bytes) return std::nullopt;
    JSON file;
    try {
        file = JSON::parse(*bytes);
    } catch (const JSONParseError&) {
        return std::nullopt;
    }
    const JSON* url = file.find("url");
    const JSON* token = file.find("token");
    if (!url || !url->isString() || !token || !token->isString()) return std::nullopt;
    auto endpoint = LoopbackHTTP::Endpoint::parse(*url->stringPointer());
    if (!endpoint) return std::nullopt;
    const JSON* pidValue = file.find("pid");
    std::optional<int64_t> pid64 = pidValue ? pidValue->intValue() : std::nullopt;
    if (!pid64) return std::nullopt;
    int32_t pid = int32_t(uint32_t(uint64_t(*pid64) & 0xFFFFFFFFu));
    // For kill, zero and negative values address process groups rather than one process.
    if (pid <= 0) return std::nullopt;
    // A process we may not signal belongs to another user; the file is ours
    // alone, so its host would be ours too: such a pid is not our host.
    if (::kill(pid, 0) != 0) return std::nullopt;

    auto answer = LoopbackHTTP::perform(*endpoint, "POST",
                                        {{"Authorization", "Bearer " + *token->stringPointer()},
                                         {"Content-Type", "application/json"},
                                         {"Accept", "application/json"}},
                                        R"({"jsonrpc":"2.0","id":0,"method":"ping"})", timeoutSeconds);
    // The ping carries the token but no session id, and 400 is the only status accepted as the
    // host's. A live pid alone proves little, as the system may have given it to another process.
    if (!answer || answer->status != 400) return std::nullopt;
    // The name is optional: without an entry it stays empty and the host still counts as live.
    std::string serverName;
    if (const JSON* servers = file.find("mcpServers"))
        if (const auto* o = servers->objectValue(); o && !o->empty()) serverName = o->begin()->first;
    return MCPConfigFile{*url->stringPointer(), *token->stringPointer(), pid, serverName};
}

int32_t MCPStdioRelay::run(const MCPConfigFile& config) {
    // Comes before any output, so that a peer closing its end shows up as a failed write instead
    // of a signal that ends the process.
    ignoreBrokenPipe();
    int out = MCPStdioTransport::claimStandardOutput();
    auto output = std::make_shared<LineOutput>(out);
    MCPStdioRelay relay(config, output);
    // Logged to standard error, because standard output carries protocol messages.
    MCPServer::logToStandardError("MCP: attached to the running host at " + config.url + " (pid " +
                                  std::to_string(config.pid) + ")");
    return relay.relay(0);
}

int32_t MCPStdioRelay::relay(int inputFd) {
    std::vector<uint8_t> buffer;
    while (auto chunk = MCPStdioTransport::read(inputFd)) {
        buffer.insert(buffer.end(), chunk->begin(), chunk->end());
        // A chunk may hold several lines or part of one. If it ends in the middle of a message,
        // the rest stays in buffer until a later chunk brings the newline.
        for (;;) {
            auto newline = std::find(buffer.begin(), buffer.end(), uint8_t('\n'));
            if (newline == buffer.end()) break;
            std::vector<uint8_t> line(buffer.begin(), newline);
            buffer.erase(buffer.begin(), newline + 1);
            receive(std::move(line));
        }
    }
    // The last line may end with the input instead of a newline.
    if (!buffer.empty()) receive(std::move(buffer));
    {
        // The input has ended, but requests may still be running: their answers must be written
        // before the session is deleted.
        std::unique_lock guard(lock_);
        idle_.wait(guard, [&] { return inFlight_ == 0; });
    }
    closeSession();
    return 0;
}

void MCPStdioRelay::receive(std::vector<uint8_t> line) {
    // Drops every carriage return, not just a trailing one. JSON strings can't contain a raw one,
    // so no content is lost.
    line.erase(std::remove(line.begin(), line.end(), uint8_t('\r')), line.end());
    // Also true for an empty line, so blank lines are ignored rather than answered with a parse
    // error.
    if (std::all_of(line.begin(), line.end(), [](uint8_t c) { return c == ' ' || c == '\t'; })) return;
    JSON value;
    try {
        value = JSON::parse(std::span<const uint8_t>(line));
    } catch (const JSONParseError&) {
        // The id is null because none could be read from the broken line.
        output->send(JSON::object({{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", MCPError::parseError("Parse error").json()}}));
        return;
    }
    // A batch and a single message are both handled as a list, while the body keeps the text of
    // the line.
    std::vector<JSON> messages = value.isArray() ? *value.arrayValue() : std::vector<JSON>{value};
    std::string body(line.begin(), line.end());
    bool initializes = std::any_of(messages.begin(), messages.end(), [](const JSON& m) {
        const JSON* method = m.find("method");
        return method && method->isString() && *method->stringPointer() == "initialize";
    });
    // Runs on the reading thread, so the session id and protocol version are stored before the
    // next line is read. A line sent alongside it could go out without those headers. The event
    // stream comes second because it needs the session id.
    if (initializes) {
        post(body, messages);
        openEventStream();
        return;
    }
    if (std::any_of(messages.begin(), messages.end(), isRequest)) {
        {
            // Counted before the thread exists; otherwise relay could see zero and close the
            // session under a request about to start.
            std::lock_guard guard(lock_);
            ++inFlight_;
        }
        // A long tool call must not hold up later lines.
        std::thread([this, body = std::move(body), messages = std::move(messages)] {
            post(body, messages);
            std::lock_guard guard(lock_);
            --inFlight_;
            // Notified with the lock still held, so a waiting destructor can't go on and destroy
            // idle_ during this call.
            idle_.notify_all();
        }).detach();
        return;
    }
    // Notifications and client responses stay on the reading thread, so they reach the host in the
    // order they came.
    post(body, messages);
}

// The session and version headers are added once the host has given their values, so the first
// initialize carries neither. The lock is needed because post may be storing them on another
// thread.
std::vector<std::pair<std::string, std::string>> MCPStdioRelay::headersFor(const std::string&) {
    std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + config.token}};
    std::lock_guard guard(lock_);
    if (sessionID_) headers.emplace_back("Mcp-Session-Id", *sessionID_);
    if (protocolVersion_) headers.emplace_back("MCP-Protocol-Version", *protocolVersion_);
    return headers;
}

void MCPStdioRelay::fail(const std::vector<JSON>& messages, const std::string& text) {
    // The text may quote the host's body: escaped and cut for the log, whole
    // in the answers.
    if (log) log("MCP relay: " + loggable(text));
    // Each request of a batch gets its own error, or its caller would keep waiting; notifications
    // and responses get none.
    for (const auto& m : messages)
        if (isRequest(m))
            output->send(JSON::object(
                {{"jsonrpc", "2.0"}, {"id", *m.find("id")}, {"error", JSON::object({{"code", -32603}, {"message", text}})}}));
}

// Fills in an id only where it is missing or null: an error that came back under null for request
// 5 goes out with id 5, while one that has its own id is left alone.
JSON MCPStdioRelay::withID(const JSON& message, const std::optional<JSON>& id) {
    if (!message.isObject()) return message;
    const JSON* current = message.find("id");
    if (current && !current->isNull()) return message;
    JSON out = message;
    out.set("id", id.value_or(JSON()));
    return out;
}

void MCPStdioRelay::post(const std::string& body, const std::vector<JSON>& messages) {
    auto headers = headersFor("POST");
    headers.emplace_back("Content-Type", "application/json");
    headers.emplace_back("Accept", "application/json, text/event-stream");
    std::optional<LoopbackHTTP::Response> answer;
    // The 60 seconds limit each wait for bytes, not the whole exchange, so a long tool call that
    // keeps sending progress may take longer.
    if (endpoint_) answer = LoopbackHTTP::perform(*endpoint_, "POST", headers, body, 60);
    if (!answer) {
        fail(messages, "The editor at " + config.url + " went away");
        return;
    }
    // Taken from an answer of any status; later requests then send it through headersFor.
    if (auto id = answer->headers.find("mcp-session-id"); id != answer->headers.end()) {
        std::lock_guard guard(lock_);
        sessionID_ = id->second;
    }
    if (answer->status == 200) {
        std::vector<JSON> replies;
        auto type = answer->headers.find("content-type");
        // Searched for rather than compared, as the type may be followed by parameters such as a
        // charset.
        if (type != answer->headers.end() && type->second.find("text/event-stream") != std::string::npos) {
            SSEParser::Incremental parser;
            replies = parser.feed(answer->body);
        } else {
            try {
                replies.push_back(JSON::parse(std::span<const uint8_t>(answer->body)));
            } catch (const JSONParseError&) {
            }
        }
        for (const auto& reply : replies) {
            const JSON* result = reply.find("result");
            const JSON* version = result ? result->find("protocolVersion") : nullptr;
            // An initialize result is recognised by its shape, a protocolVersion next to a
            // serverInfo. The version is stored before the reply goes out, so it is in place when
            // the client acts on it.
            if (version && version->isString() && result->find("serverInfo")) {
                std::lock_guard guard(lock_);
                protocolVersion_ = *version->stringPointer();
            }
            output->send(reply);
        }
        return;
    }
    // The host accepted the message and has nothing to return.
    if (answer->status == 202) return;
    try {
        JSON error = JSON::parse(std::span<const uint8_t>(answer->body));
        // A JSON-RPC error from the host is passed on only for a single message. For a batch it
        // can't be tied to one id, so fail answers each request instead.
        if (error.find("error") && messages.size() == 1) {
            const JSON* id = messages[0].find("id");
            output->send(withID(error, id ? std::optional<JSON>(*id) : std::nullopt));
            return;
        }
    } catch (const JSONParseError&) {
    }
    fail(messages, "The editor answered HTTP " + std::to_string(answer->status) + ": " + decodeLossy(answer->body));
}

void MCPStdioRelay::openEventStream() {
    {
        std::lock_guard guard(lock_);
        // Without a session there is nothing to subscribe to; the relay still forwards requests,
        // just without unasked messages from the host.
        if (!sessionID_) return;
    }
    if (!endpoint_) return;
    // Doesn't go through perform, which waits for the whole body, while this one stays open as
    // long as the session.
    auto socket = LoopbackHTTP::connect(*endpoint_);
    if (!socket) return;
    auto headers = headersFor("GET");
    headers.emplace_back("Accept", "text/event-stream");
    std::string host = endpoint_->host + ":" + std::to_string(endpoint_->port);
    std::string head = "GET " + endpoint_->path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    // The reader thread takes the socket and the output but not this object. If it held the stream
    // too, it would keep it alive, and the destructor that stops the thread could not run.
    auto stream = std::make_shared<EventStream>();
    stream->socket = *socket;
    if (!socket->send(head)) return; // the stream's destructor closes the socket
    // Status and headers are not looked at: whatever follows the head is fed
    // to the parser, and the stream simply ends when the host ends it.
    stream->reader = std::thread([s = stream->socket, out = output] {
        nameThisThread("MCP relay events");
        blockAsyncSignalsOnThisThread();
        std::vector<uint8_t> buffer;
        static const std::string_view end = "\r\n\r\n";
        bool inBody = false;
        SSEParser::Incremental parser;
        for (;;) {
            // Silence is normal on this stream, so the wait has no positive limit as in perform.
            // The EventStream destructor ends it by shutting the socket down.
            auto bytes = s.receive(65536, -1);
            if (bytes.empty()) return;
            if (!inBody) {
                buffer.insert(buffer.end(), bytes.begin(), bytes.end());
                auto found = std::search(buffer.begin(), buffer.end(), end.begin(), end.end());
                if (found == buffer.end()) continue;
                // The read that completes the head may already contain events, so the bytes after
                // the blank line go to the parser.
                bytes.assign(found + 4, buffer.end());
                inBody = true;
            }
            for (const auto& m : parser.feed(bytes)) out->send(m);
        }
    });
    // Replaces the stream of an earlier initialize, whose destructor then stops and joins its
    // reader.
    stream_ = stream;
}

void MCPStdioRelay::closeSession() {
    // The reader is stopped first, so no event is written to the client once the session is being
    // deleted.
    stream_.reset();
    std::optional<std::string> id;
    {
        std::lock_guard guard(lock_);
        // Copied out so that the lock is free again when headersFor takes it below.
        id = sessionID_;
    }
    if (!id || !endpoint_) return;
    // The answer is ignored and the wait kept short, since the relay is leaving either way and the
    // host may already be gone.
    LoopbackHTTP::perform(*endpoint_, "DELETE", headersFor("DELETE"), "", 2);
}

} // namespace quarn
