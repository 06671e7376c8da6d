#pragma once
#include "EngineMCP/JSON.h"
#include "EngineMCP/MCPInbox.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

/// One "tools/call" as the tool sees it: its request, its session, progress
/// reporting and the client's cancellation. Main thread only.
class MCPCallContext {
public:
    MCPCallContext(JSON requestID, std::optional<JSON> progressToken, std::shared_ptr<MCPClientSession> session,
                   std::shared_ptr<MCPOutput> reply, std::string protocolVersion)
        : requestID(std::move(requestID)), progressToken(std::move(progressToken)), session(std::move(session)),
          protocolVersion(std::move(protocolVersion)), reply(std::move(reply)) {}

    const JSON requestID;
    const std::optional<JSON> progressToken;
    const std::shared_ptr<MCPClientSession> session;
    const std::string protocolVersion;
    /// Set by the server when the client cancels the call.
    bool isCancelled = false;
    /// The reply channel of the batch that carried the call.
    const std::shared_ptr<MCPOutput> reply;
    double lastProgress = -std::numeric_limits<double>::infinity();

    /// Sends one "notifications/progress" when the client gave a progress
    /// token and `value` is greater than the last value sent (NaN never is).
    /// The message goes out only to sessions of "2025-03-26" or later.
    void progress(double value, std::optional<double> total = std::nullopt,
                  std::optional<std::string> message = std::nullopt);
};

} // namespace quarn
