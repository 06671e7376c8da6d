/*
 * Turns export options into keyed data and back. Configurations and architectures map to fixed
 * names, and the three folders travel as percent-encoded file URLs, which are checked again on
 * reading. Encoding and decoding use the same key strings, so a key changed on one side must
 * change on the other.
 */
#include "Engine/Packaging/GameExportOptions.h"

#include "EngineAssets/Project/Project.h"
#include "EngineCore/Files/PathStrings.h"

namespace quarn {

namespace fs = std::filesystem;

const std::array<BuildConfiguration, 2>& BuildConfiguration::allCases() {
    static constexpr std::array<BuildConfiguration, 2> cases = {release, debug};
    return cases;
}

std::string_view BuildConfiguration::name() const { return value == debug ? "debug" : "release"; }

// The match is exact and case-sensitive: "debug" is found, while the title "Debug" gives none.
std::optional<BuildConfiguration> BuildConfiguration::fromName(std::string_view text) {
    for (BuildConfiguration configuration : allCases())
        if (configuration.name() == text) return configuration;
    return std::nullopt;
}

std::string_view BuildConfiguration::title() const { return value == debug ? "Debug" : "Release"; }

const std::array<BuildArchitecture, 2>& BuildArchitecture::allCases() {
    static constexpr std::array<BuildArchitecture, 2> cases = {x86_64, arm64};
    return cases;
}

std::string_view BuildArchitecture::name() const { return value == arm64 ? "arm64" : "x86_64"; }

std::optional<BuildArchitecture> BuildArchitecture::fromName(std::string_view text) {
    for (BuildArchitecture architecture : allCases())
        if (architecture.name() == text) return architecture;
    return std::nullopt;
}

std::string_view BuildArchitecture::title(CookPlatform on) const {
    if (on == CookPlatform::macos) return value == arm64 ? "arm64 (Apple silicon)" : "x86_64 (Intel)";
    return value == arm64 ? "aarch64 (arm64)" : "x86_64";
}

namespace {

// The bytes a file URL's path keeps as they are: the unreserved characters,
// "/" and the path's own delimiters. "%", "?", "#", spaces, controls and
// every byte above ASCII are percent-encoded.
bool keptInFileURL(unsigned char c) {
    // Explicit ASCII ranges keep the answer independent of the locale, which `isalnum` would not.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
}

constexpr std::string_view fileScheme = "file://";

} // namespace

std::string GameExportOptions::folderURL(const fs::path& folder) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string path = standardizedPath(folder).string();
    std::string url(fileScheme);
    url.reserve(url.size() + path.size() + 1);
    // The byte must be unsigned: the shift below then stays within 0 to 15, where a negative
    // `char` would index outside the hex table.
    for (unsigned char c : path) {
        if (keptInFileURL(c)) {
            url += char(c);
        } else {
            url += '%';
            // High half first, then low: a space, 0x20, becomes "%20", and the UTF-8 bytes C3 A9
            // become "%C3%A9".
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    if (!url.ends_with('/')) url += '/';
    return url;
}

std::optional<fs::path> GameExportOptions::folder(std::string_view url) {
    if (!url.starts_with(fileScheme)) return std::nullopt;
    std::string_view encoded = url.substr(fileScheme.size());
    if (!encoded.starts_with('/') || encoded.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::optional<std::string> path = percentDecoded(encoded);
    // A "%00" decodes to a zero byte, which would cut the path short wherever it is passed on as a
    // C string.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return standardizedPath(*path);
}

namespace {

fs::path decodeExportFolder(KeyedDecodingContainer& c, const char* key) {
    std::string url = c.decode<std::string>(key);
    if (std::optional<fs::path> folder = GameExportOptions::folder(url)) return *folder;
    // The key is added to the container's path so that the error points at the folder field that
    // failed, not just at the options around it.
    CodingPath path = c.codingPath();
    path.emplace_back(key);
    throw DecodingError::dataCorrupted(path, "Invalid file URL " + url);
}

} // namespace

void GameExportOptions::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(gameTarget, "gameTarget");
    c.encode(folderURL(gamePackage), "gamePackage");
    c.encode(folderURL(enginePackage), "enginePackage");
    c.encode(folderURL(output), "output");
    c.encode(cook, "cook");
    c.encode(sceneOnly, "sceneOnly");
    c.encode(configuration, "configuration");
    c.encode(architecture, "architecture");
    c.encode(useDocker, "useDocker");
}

// Fields are read in the order written here, so with several bad folders the error names the
// first: `gamePackage`, then `enginePackage`, then `output`.
GameExportOptions GameExportOptions::decode(Decoder& decoder) {
    auto c = decoder.container();
    GameExportOptions options;
    options.name = c.decode<std::string>("name");
    options.gameTarget = c.decode<std::string>("gameTarget");
    options.gamePackage = decodeExportFolder(c, "gamePackage");
    options.enginePackage = decodeExportFolder(c, "enginePackage");
    options.output = decodeExportFolder(c, "output");
    options.cook = c.decode<CookOptions>("cook");
    options.sceneOnly = c.decode<bool>("sceneOnly");
    options.configuration = c.decode<BuildConfiguration>("configuration");
    options.architecture = c.decode<BuildArchitecture>("architecture");
    options.useDocker = c.decode<bool>("useDocker");
    return options;
}

} // namespace quarn
