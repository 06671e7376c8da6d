#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// Whether and how the engine's MCP server starts: not at all, on standard
/// input and output, or as a loopback HTTP server on a port.
struct EngineMCPMode {
    enum class Kind : uint8_t { http, off, stdio };

    Kind kind = Kind::off;
    /// The port of `http`.
    uint16_t port = 0;

    static constexpr uint16_t defaultHTTPPort = 7334;

    static EngineMCPMode http(uint16_t port) { return {Kind::http, port}; }
    static EngineMCPMode off() { return {Kind::off, 0}; }
    static EngineMCPMode stdio() { return {Kind::stdio, 0}; }

    /// The mode a value of ENGINE_MCP names, compared in lower case: "0",
    /// "" and "off" are off; "http" is http on 7334; "http:" and a decimal
    /// port up to 65535 is http on it; anything else (a bad port included)
    /// is stdio.
    static EngineMCPMode parse(std::string_view text);
    /// `parse` of ENGINE_MCP; nothing when the variable is unset.
    static std::optional<EngineMCPMode> fromEnvironment();

    /// "off", "stdio" or "http:<port>".
    std::string description() const;

    bool operator==(const EngineMCPMode&) const = default;
};

} // namespace quarn
