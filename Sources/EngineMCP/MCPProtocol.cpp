/*
 * Renders the protocol's value types as JSON and picks the version a session speaks. The rendering
 * of tools and tool results depends on that version, so members an older client does not know are
 * left out; the other types render the same for every version. Optional members that hold no value
 * are omitted rather than written as null.
 */
#include "EngineMCP/MCPProtocol.h"

#include <algorithm>

namespace quarn {

bool MCPProtocol::isSupported(std::string_view version) {
    return std::find(supportedVersions.begin(), supportedVersions.end(), version) != supportedVersions.end();
}

std::string MCPProtocol::negotiate(const std::optional<std::string>& requested) {
    // Only an exact match is kept: "2024-11-05" comes back unchanged, while "2025-01-01", though
    // between two supported dates, yields "2025-06-18".
    if (requested && isSupported(*requested)) return *requested;
    return std::string(latest);
}

JSON MCPToolAnnotations::json() const {
    JSON o = JSON::object();
    if (title) o.set("title", *title);
    // Tests presence, not the value, so a hint explicitly set to false is still written.
    if (readOnlyHint) o.set("readOnlyHint", *readOnlyHint);
    if (destructiveHint) o.set("destructiveHint", *destructiveHint);
    if (idempotentHint) o.set("idempotentHint", *idempotentHint);
    if (openWorldHint) o.set("openWorldHint", *openWorldHint);
    return o;
}

JSON MCPTool::json(std::string_view protocolVersion) const {
    JSON o = JSON::object({{"name", name}, {"description", description}, {"inputSchema", inputSchema}});
    // For a "2025-03-26" session this is false, which drops title and outputSchema but keeps
    // annotations.
    bool modern = MCPProtocol::atLeast(protocolVersion, MCPProtocol::v2025_06_18);
    if (title && modern) o.set("title", *title);
    if (outputSchema && modern) o.set("outputSchema", *outputSchema);
    if (annotations) o.set("annotations", annotations->json());
    return o;
}

bool MCPTool::isValidName(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    // Explicit ASCII ranges keep the check independent of the locale and reject every byte of a
    // multibyte UTF-8 character.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

JSON MCPToolResult::json(std::string_view protocolVersion) const {
    JSON::Array content;
    // Text parts come before images whatever order they were added in, and content is written as
    // an array even when both lists are empty.
    for (const auto& t : text) content.push_back(JSON::object({{"type", "text"}, {"text", t}}));
    for (const auto& image : images)
        content.push_back(
            JSON::object({{"type", "image"}, {"data", base64Encode(image.data)}, {"mimeType", image.mimeType}}));
    JSON o = JSON::object({{"content", JSON(std::move(content))}, {"isError", isError}});
    if (structuredContent && MCPProtocol::atLeast(protocolVersion, MCPProtocol::v2025_06_18))
        o.set("structuredContent", *structuredContent);
    return o;
}

MCPToolResult MCPToolResult::success(const JSON& value, std::optional<std::string> text) {
    MCPToolResult r;
    // Older sessions never see the structured value, so the text part must carry it for them.
    r.text.push_back(text ? std::move(*text) : value.prettyText());
    r.structuredContent = value;
    return r;
}

MCPToolResult MCPToolResult::error(std::string message) {
    MCPToolResult r;
    r.text.push_back(std::move(message));
    r.isError = true;
    return r;
}

JSON MCPResource::json() const {
    JSON o = JSON::object({{"uri", uri}, {"name", name}});
    if (title) o.set("title", *title);
    if (description) o.set("description", *description);
    if (mimeType) o.set("mimeType", *mimeType);
    return o;
}

JSON MCPResourceTemplate::json() const {
    JSON o = JSON::object({{"uriTemplate", uriTemplate}, {"name", name}});
    if (title) o.set("title", *title);
    if (description) o.set("description", *description);
    if (mimeType) o.set("mimeType", *mimeType);
    return o;
}

JSON MCPResourceContents::json() const {
    // Text is written even when empty, so an empty resource still renders as contents.
    JSON o = JSON::object({{"uri", uri}, {"text", text}});
    if (mimeType) o.set("mimeType", *mimeType);
    return o;
}

MCPError::MCPError(int64_t code, std::string message, std::optional<JSON> data)
    : Error(message + " (" + std::to_string(code) + ")"), code(code), message(std::move(message)),
      data(std::move(data)) {}

JSON MCPError::json() const {
    JSON o = JSON::object({{"code", code}, {"message", message}});
    if (data) o.set("data", *data);
    return o;
}

} // namespace quarn
