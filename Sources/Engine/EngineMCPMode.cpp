/*
 * Turns the ENGINE_MCP text into a start mode and a mode back into text, with unknown text ending
 * as stdio rather than as an error.
 */
#include "Engine/EngineMCPMode.h"

#include "EngineCore/Text/UTF8.h"

#include <charconv>
#include <cstdlib>

namespace quarn {

EngineMCPMode EngineMCPMode::parse(std::string_view text) {
    std::string lower = utf8::lowercased(text);
    if (lower.empty() || lower == "0" || lower == "off") return off();
    if (lower == "http") return http(defaultHTTPPort);
    constexpr std::string_view prefix = "http:";
    if (lower.starts_with(prefix)) {
        // A view into `lower`, taken through `string_view`; `lower.substr` would return a
        // temporary string and leave `digits` dangling.
        std::string_view digits = std::string_view(lower).substr(prefix.size());
        // Digits only: from_chars would take a sign, and "http:" alone or a
        // port past 16 bits falls through to stdio.
        bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        // Wider than a port, so that 70000 is read whole and then refused by the 65535 test; a
        // number past 32 bits sets `ec` instead.
        uint32_t port = 0;
        if (allDigits) {
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
            if (ec == std::errc() && end == digits.data() + digits.size() && port <= 65535)
                return http(static_cast<uint16_t>(port));
        }
    }
    return stdio();
}

std::optional<EngineMCPMode> EngineMCPMode::fromEnvironment() {
    const char* value = std::getenv("ENGINE_MCP");
    if (!value) return std::nullopt;
    return parse(value);
}

std::string EngineMCPMode::description() const {
    switch (kind) {
    case Kind::off: return "off";
    case Kind::stdio: return "stdio";
    case Kind::http: return "http:" + std::to_string(port);
    }
    // Reached only if `kind` holds a value outside the enum.
    return "off";
}

} // namespace quarn
