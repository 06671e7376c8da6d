#pragma once
#include "EngineMCP/JSON.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

/// The MCP configuration file ("mcp.json") through which a host serving MCP
/// over loopback HTTP tells local clients its endpoint and bearer token. The
/// file holds the token in clear text, so it is the owner's alone: mode 0600
/// in a folder of mode 0700.
struct MCPConfigFile {
    std::string url;
    std::string token;
    int32_t pid = 0;
    std::string serverName;

    /// {"url", "token", "pid", "mcpServers": {serverName: {"type": "http",
    /// "url", "headers": {"Authorization": "Bearer <token>"}}}}.
    JSON json() const;

    /// Writes the pretty text of `json()` to `path` in place. The folder is
    /// created (mode 0700) and must be a real directory of this user that no
    /// one else can write; the file is opened without following symlinks,
    /// must be this user's regular file with one link, and is made 0600
    /// before any byte is written. Throws FileError naming the path (never
    /// the token); a failure can leave an empty or partly written file.
    void write(const std::filesystem::path& path) const;

    /// The token of a readable file whose "token" is a string of at least 32
    /// hex digits; none otherwise.
    static std::optional<std::string> existingToken(const std::filesystem::path& path);
    /// The bytes of the regular file at `path` (symlinks followed); none for
    /// anything else (a FIFO, a device, a folder) and for an unreadable file.
    static std::optional<std::string> readText(const std::filesystem::path& path);

    friend bool operator==(const MCPConfigFile&, const MCPConfigFile&) = default;
};

} // namespace quarn
