#pragma once
#include "EngineMCP/JSON.h"
#include "EngineMCP/MCPCallContext.h"
#include "EngineMCP/MCPInbox.h"
#include "EngineMCP/MCPProtocol.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarn {

/// The Model Context Protocol engine: JSON-RPC 2.0 over whatever transport
/// posts into its inbox. It owns no thread: the host calls `pump()` on the
/// main thread once per frame, which answers every queued message through its
/// reply channel and polls the tool calls still pending. Every member is for
/// the main thread only, except `inbox`, which any thread may post into.
class MCPServer {
public:
    struct Info {
        std::string name;
        std::optional<std::string> title;
        std::string version;
    };

    explicit MCPServer(Info info, std::optional<std::string> instructions = std::nullopt);

    const Info info;
    std::optional<std::string> instructions;
    /// Held weakly: the server never keeps a provider alive.
    std::weak_ptr<MCPToolProvider> tools;
    std::weak_ptr<MCPResourceProvider> resources;
    const std::shared_ptr<MCPInbox> inbox;
    /// Receives each log line; standard error by default.
    std::function<void(const std::string&)> log;

    /// Drains the inbox, answers every message, then polls pending tool calls.
    void pump();

    void toolsChanged();
    void resourcesChanged();
    /// Sends "notifications/resources/updated" to each session subscribed to `uri`.
    void resourceUpdated(const std::string& uri);

    size_t clientCount() const { return sessions_.size(); }
    /// Names of the sessions that gave one, in ascending order.
    std::vector<std::string> clientNames() const;
    std::optional<std::string> clientName(const MCPClientSession& session) const;
    std::set<std::string> subscribedResources() const;
    bool hasPendingCalls() const { return !pending_.empty(); }

    /// Writes `line` and a newline to standard error in one write.
    static void logToStandardError(const std::string& line);

private:
    struct SessionState {
        std::shared_ptr<MCPClientSession> client;
        std::string protocolVersion{MCPProtocol::latest};
        std::optional<std::string> clientName;
        bool initialized = false;
        std::set<std::string> subscriptions;
    };
    struct PendingCall {
        std::shared_ptr<MCPCallContext> context;
        MCPToolOutcome::Poll poll;
    };

    std::map<const MCPClientSession*, SessionState> sessions_;
    std::vector<PendingCall> pending_;

    /// Whether the message's reply was sent or its tool call left pending.
    bool handle(const JSON& message, const std::shared_ptr<MCPClientSession>& session,
                const std::shared_ptr<MCPOutput>& reply);
    std::optional<JSON> run(const std::string& method, const JSON& params, const JSON& id,
                            const std::shared_ptr<MCPClientSession>& session,
                            const std::shared_ptr<MCPOutput>& reply);
    void notification(const std::string& method, const JSON& params, const MCPClientSession& session);
    std::optional<JSON> callTool(const JSON& params, const JSON& id, const std::shared_ptr<MCPClientSession>& session,
                                 const std::shared_ptr<MCPOutput>& reply);
    void pollPending();
    void sessionClosed(const std::shared_ptr<MCPClientSession>& session);
    SessionState& state(const std::shared_ptr<MCPClientSession>& session);
    static SessionState newState(const std::shared_ptr<MCPClientSession>& session);
    void broadcast(const std::string& method);
};

/// The JSON-RPC message shapes the server sends.
namespace MCPMessage {
JSON result(const JSON& id, const JSON& result);
JSON error(const JSON& id, const MCPError& error);
JSON notification(const std::string& method, std::optional<JSON> params = std::nullopt);
} // namespace MCPMessage

} // namespace quarn
