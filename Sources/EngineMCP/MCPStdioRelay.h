#pragma once
#include "EngineMCP/HTTP.h"
#include "EngineMCP/MCPConfigFile.h"
#include "EngineMCP/MCPInbox.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

namespace SSEParser {
/// Splits a server-sent-event stream into the JSON messages of its data
/// lines; bytes of an unfinished line or event wait for the next call.
struct Incremental {
    std::vector<uint8_t> buffer;
    std::vector<std::string> lines;
    std::vector<JSON> feed(std::span<const uint8_t> bytes);
};
} // namespace SSEParser

/// A minimal HTTP/1.1 client for loopback endpoints: one request per
/// connection, no proxy ever, Content-Length bodies or a body read to the
/// end of the connection.
namespace LoopbackHTTP {
struct Endpoint {
    std::string host; // as written in the URL, brackets kept
    uint16_t port = 80;
    std::string path;
    /// "http://" URLs whose host is a loopback name; none for anything else.
    static std::optional<Endpoint> parse(std::string_view url);
};
struct Response {
    int status = 0;
    std::map<std::string, std::string> headers; // lower-cased names
    std::vector<uint8_t> body;
};
/// Connects to the endpoint's loopback address; none when refused.
std::optional<Socket> connect(const Endpoint& endpoint);
/// Sends one request and reads the whole answer, waiting at most
/// `timeoutSeconds` for each next byte; none on any transport failure.
std::optional<Response> perform(const Endpoint& endpoint, const std::string& method,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                std::string_view body, double timeoutSeconds);
} // namespace LoopbackHTTP

/// Relays newline-delimited JSON-RPC from standard input to a live host's
/// Streamable HTTP endpoint and writes every answer, and every message the
/// host sends by itself on its event stream, as one line to the output.
class MCPStdioRelay {
public:
    MCPStdioRelay(MCPConfigFile config, std::shared_ptr<MCPOutput> output);
    ~MCPStdioRelay();

    /// The configuration of a live host: a loopback URL, a token, a process
    /// of this user that is running, and an endpoint that takes the token
    /// (a ping without a session answers 400). None otherwise.
    static std::optional<MCPConfigFile> liveHost(const std::filesystem::path& configPath, double timeoutSeconds);
    /// Claims standard output, relays standard input until it ends; answers 0.
    static int32_t run(const MCPConfigFile& config);

    /// Relays `inputFd` until it ends, then closes the session; answers 0.
    int32_t relay(int inputFd);
    /// One input line.
    void receive(std::vector<uint8_t> line);

    const MCPConfigFile config;
    const std::shared_ptr<MCPOutput> output;
    /// Where failures are logged (standard error by default); set it before
    /// relaying, since posting threads read it.
    std::function<void(const std::string&)> log;

private:
    std::optional<LoopbackHTTP::Endpoint> endpoint_;
    std::mutex lock_; // guards the next two and the in-flight count
    std::optional<std::string> sessionID_;
    std::optional<std::string> protocolVersion_;
    int inFlight_ = 0;
    std::condition_variable idle_;
    struct EventStream;
    std::shared_ptr<EventStream> stream_;

    std::vector<std::pair<std::string, std::string>> headersFor(const std::string& method);
    void post(const std::string& body, const std::vector<JSON>& messages);
    void fail(const std::vector<JSON>& messages, const std::string& text);
    void openEventStream();
    void closeSession();
    static JSON withID(const JSON& message, const std::optional<JSON>& id);
};

} // namespace quarn
