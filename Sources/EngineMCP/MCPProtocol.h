#pragma once
#include "EngineCore/Error.h"
#include "EngineCore/Text/Base64.h"
#include "EngineMCP/JSON.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

class MCPCallContext;

/// The protocol versions the server speaks, newest first, and the rule that
/// picks one for a client.
struct MCPProtocol {
    static constexpr std::string_view v2025_06_18 = "2025-06-18";
    static constexpr std::string_view v2025_03_26 = "2025-03-26";
    static constexpr std::string_view v2024_11_05 = "2024-11-05";
    static constexpr std::string_view latest = v2025_06_18;
    static constexpr std::array<std::string_view, 3> supportedVersions{v2025_06_18, v2025_03_26, v2024_11_05};

    static bool isSupported(std::string_view version);
    /// The requested version when it is supported exactly, else `latest`.
    static std::string negotiate(const std::optional<std::string>& requested);
    /// Whether `version` is at least `minimum`; versions are dates, so text
    /// order is date order.
    static bool atLeast(std::string_view version, std::string_view minimum) { return !(version < minimum); }
};

/// Hints about a tool; absent members are left out of the rendering.
struct MCPToolAnnotations {
    std::optional<std::string> title{};
    std::optional<bool> readOnlyHint{};
    std::optional<bool> destructiveHint{};
    std::optional<bool> idempotentHint{};
    std::optional<bool> openWorldHint{};

    JSON json() const;
    friend bool operator==(const MCPToolAnnotations&, const MCPToolAnnotations&) = default;
};

/// One tool as "tools/list" reports it.
struct MCPTool {
    std::string name;
    std::optional<std::string> title{};
    std::string description;
    JSON inputSchema;
    std::optional<JSON> outputSchema{};
    std::optional<MCPToolAnnotations> annotations{};

    /// The tool object for a session of `protocolVersion`: "title" and
    /// "outputSchema" only from "2025-06-18".
    JSON json(std::string_view protocolVersion) const;
    /// 1 to 128 bytes of ASCII letters, digits, '_', '-' and '.'.
    static bool isValidName(std::string_view name);
    friend bool operator==(const MCPTool&, const MCPTool&) = default;
};

/// One image part of a tool result.
struct MCPImageContent {
    std::vector<uint8_t> data;
    std::string mimeType;
    friend bool operator==(const MCPImageContent&, const MCPImageContent&) = default;
};

/// The result of one tool call; a failed tool is still a successful answer.
struct MCPToolResult {
    std::vector<std::string> text;
    std::vector<MCPImageContent> images;
    std::optional<JSON> structuredContent{};
    bool isError = false;

    /// The "result" object of a "tools/call" answer for `protocolVersion`.
    JSON json(std::string_view protocolVersion) const;
    /// A result carrying `value` as structured content, with `text` (or the
    /// value's pretty text) as its one text part.
    static MCPToolResult success(const JSON& value, std::optional<std::string> text = std::nullopt);
    /// A failed result with `message` as its one text part.
    static MCPToolResult error(std::string message);
    friend bool operator==(const MCPToolResult&, const MCPToolResult&) = default;
};

/// What a tool answers: a result now, or a poll function that the server
/// calls on the main thread once per pump until it yields a result.
struct MCPToolOutcome {
    using Poll = std::function<std::optional<MCPToolResult>(MCPCallContext&)>;
    std::variant<MCPToolResult, Poll> value;

    static MCPToolOutcome result(MCPToolResult r) { return {std::move(r)}; }
    static MCPToolOutcome pending(Poll poll) { return {std::move(poll)}; }
};

struct MCPResource {
    std::string uri;
    std::string name;
    std::optional<std::string> title{}, description{}, mimeType{};
    JSON json() const;
    friend bool operator==(const MCPResource&, const MCPResource&) = default;
};

struct MCPResourceTemplate {
    std::string uriTemplate;
    std::string name;
    std::optional<std::string> title{}, description{}, mimeType{};
    JSON json() const;
    friend bool operator==(const MCPResourceTemplate&, const MCPResourceTemplate&) = default;
};

/// The text contents of one resource.
struct MCPResourceContents {
    std::string uri;
    std::optional<std::string> mimeType{};
    std::string text;
    JSON json() const;
    friend bool operator==(const MCPResourceContents&, const MCPResourceContents&) = default;
};

/// A JSON-RPC error: raised by request handlers and sent as an error answer.
/// `what()` is the message followed by the code in parentheses.
class MCPError : public Error {
public:
    MCPError(int64_t code, std::string message, std::optional<JSON> data = std::nullopt);
    int64_t code;
    std::string message;
    std::optional<JSON> data{};

    /// The "error" member of an answer: code, message and data when present.
    JSON json() const;

    static MCPError parseError(std::string message) { return MCPError(-32700, std::move(message)); }
    static MCPError invalidRequest(std::string message) { return MCPError(-32600, std::move(message)); }
    static MCPError methodNotFound(const std::string& method) {
        return MCPError(-32601, "Method not found: " + method);
    }
    static MCPError invalidParams(std::string message) { return MCPError(-32602, std::move(message)); }
    static MCPError internalError(std::string message) { return MCPError(-32603, std::move(message)); }
    static MCPError resourceNotFound(const std::string& uri) {
        return MCPError(-32002, "Resource not found", JSON::object({{"uri", uri}}));
    }

    friend bool operator==(const MCPError& a, const MCPError& b) {
        return a.code == b.code && a.message == b.message && a.data == b.data;
    }
};

/// A tool set. The server holds it weakly and calls it on the main thread.
class MCPToolProvider {
public:
    virtual ~MCPToolProvider() = default;
    virtual std::vector<MCPTool> tools() const = 0;
    /// `arguments` is always an object. Never throws: a tool reports its own
    /// failure in the result's error flag.
    virtual MCPToolOutcome callTool(const std::string& name, const JSON& arguments, MCPCallContext& context) = 0;
};

/// A source of resources. The server holds it weakly and calls it on the main thread.
class MCPResourceProvider {
public:
    virtual ~MCPResourceProvider() = default;
    virtual std::vector<MCPResource> resources() const = 0;
    virtual std::vector<MCPResourceTemplate> resourceTemplates() const { return {}; }
    /// None when no resource has `uri`; an empty list is a valid answer.
    virtual std::optional<std::vector<MCPResourceContents>> readResource(const std::string& uri) = 0;
};

} // namespace quarn
