#pragma once
#include "Engine/Cooking/CookReport.h"
#include "Engine/Packaging/GameExportOptions.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

/// What a finished export made: where the result lies, the executable and
/// the pack in it, the cook's own report, timings, sizes and how the player
/// was linked.
///
/// JSON: one key per field, named as the field; the two compressed sizes
/// only when present. Reading requires the nine other keys.
struct GameExportReport {
    /// The export's output folder (for the web, the site folder).
    std::string outputPath;
    /// The player executable in the output (for the web, the module).
    std::string executablePath;
    /// The pack in the output.
    std::string packPath;
    /// The cook's report as the cook made it: its `packPath` names where the
    /// pack was cooked, a staging folder that is gone once the export ends.
    CookReport cook;
    /// Building the player (for the web, optimising the module included).
    double buildSeconds = 0;
    /// The whole export.
    double totalSeconds = 0;
    int64_t executableBytes = 0;
    /// Every regular file of the output folder.
    int64_t totalBytes = 0;
    /// How the engine and the game are linked into the player: "static".
    std::string linking = "static";
    /// The web module's size compressed with gzip and with brotli; absent
    /// for other exports or when not measured.
    std::optional<int64_t> wasmGzipBytes;
    std::optional<int64_t> wasmBrotliBytes;

    /// The line a user reads at the end of an export: "Exported /tmp/Out/web
    /// (12.3 MB: executable 9.0 MB (2.5 MB gzip, 1.9 MB brotli), pack 3.1 MB);
    /// cook 1.20 s, build 55.0 s, total 58.3 s". Megabytes are of 1048576
    /// bytes with one decimal (C locale, whatever the process's); the
    /// parenthesis after the executable holds the compressed sizes present,
    /// gzip first, and is left out when both are absent.
    std::string summary() const;

    void encode(Encoder& encoder) const;
    static GameExportReport decode(Decoder& decoder);
    friend bool operator==(const GameExportReport&, const GameExportReport&) = default;
};

/// Why an export failed; `what()` is the message the user reads, with the
/// payload inserted exactly as given. Equal when case and payloads are.
class GameExportError : public Error {
public:
    enum class Kind : uint8_t {
        noEnginePackage,
        wrongPlatform,
        wrongArchitecture,
        docker,
        missingSources,
        buildFailed,
        missingProduct,
        webToolchain,
        noGame,
        badName,
        foreignFolder,
        notAnExport,
    };

    /// "Couldn't find the engine's package from <places>: set "build":
    /// {"enginePackage": …} in Project.json (Settings › Project)".
    static GameExportError noEnginePackage(std::string places);
    /// "This machine can't build a <platform> executable (cross-compiling
    /// isn't supported); cook the pack alone with --cook", the platform by
    /// its name ("windows", not "Windows").
    static GameExportError wrongPlatform(CookPlatform platform);
    /// "This machine can't build a <host platform> <architecture> executable
    /// (only <host architecture>: the engine's C libraries are the system's)".
    static GameExportError wrongArchitecture(BuildArchitecture architecture);
    /// The message alone.
    static GameExportError docker(std::string message);
    /// "The game target's sources aren't at <folder> (exporting needs
    /// Sources/<Target>)".
    static GameExportError missingSources(std::string folder);
    /// "Building the player failed:\n" and the build's whole output.
    static GameExportError buildFailed(std::string output);
    /// "The build finished but <path> is missing".
    static GameExportError missingProduct(std::string path);
    /// The message alone.
    static GameExportError webToolchain(std::string message);
    /// "The project has no game code to export: set "game": {"target": …} in
    /// Project.json (or load one with --game)".
    static GameExportError noGame();
    /// A game name that can't be a file name: "The game's name '<name>' can't
    /// name a folder: no slashes, backslashes, control characters or leading
    /// hyphen". The name is shown log-safe (controls and backslashes as
    /// "\xNN", cut after 200 bytes); `payload()` keeps it whole.
    static GameExportError badName(std::string name);
    /// A game target that isn't an identifier: "The game target '<target>'
    /// isn't a target name: letters, digits and underscores only", shown as
    /// `badName` shows a name.
    static GameExportError badTarget(std::string target);

    /// Something the exporter didn't make stands where the player package's
    /// game folder goes: "<path> isn't a folder the exporter made; move it
    /// away". It is never removed.
    static GameExportError foreignFolder(std::string path);
    /// Something without the exporter's marker stands where the export goes:
    /// "Won't replace <path>: it isn't an export". It is never removed.
    static GameExportError notAnExport(std::string path);

    Kind kind() const { return kind_; }
    /// The text payload (places, message, folder, output, path, name or
    /// target); empty for the other cases.
    const std::string& payload() const { return payload_; }
    /// `wrongPlatform`'s platform.
    CookPlatform platform() const { return platform_; }
    /// `wrongArchitecture`'s architecture.
    BuildArchitecture architecture() const { return architecture_; }

    bool operator==(const GameExportError& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_ && platform_ == other.platform_ &&
               architecture_ == other.architecture_ && std::string_view(what()) == other.what();
    }

private:
    GameExportError(Kind kind, std::string payload, const std::string& text, CookPlatform platform = {},
                    BuildArchitecture architecture = {})
        : Error(text), kind_(kind), payload_(std::move(payload)), platform_(platform), architecture_(architecture) {}

    Kind kind_;
    std::string payload_;
    CookPlatform platform_;
    BuildArchitecture architecture_;
};

} // namespace quarn
