/*
 * Turns the outcome of an export into text and keyed data: a finished report becomes one line for
 * the user or a set of encoded keys, and a failure becomes an error whose message is put together
 * here. Encoding and decoding mirror each other key by key, so a field added to one has to be
 * added to the other. The error constructor is private, so callers go through the factories, which
 * finish the message before they move their argument into the payload.
 */
#include "Engine/Packaging/GameExportReport.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/LogText.h"

namespace quarn {

namespace {

std::string exportMegabytes(int64_t bytes) { return posixFormatted("%.1f MB", double(bytes) / 1048576.0); }

} // namespace

std::string GameExportReport::summary() const {
    std::string compressed;
    // Tests that the size is present, not that it is above zero, so a measured size of 0 would
    // still be printed.
    if (wasmGzipBytes) compressed = exportMegabytes(*wasmGzipBytes) + " gzip";
    if (wasmBrotliBytes) {
        if (!compressed.empty()) compressed += ", ";
        compressed += exportMegabytes(*wasmBrotliBytes) + " brotli";
    }
    // Adds the leading space and the parentheses only around real content, so the text can be
    // appended unconditionally below. With brotli alone at 1992294 bytes it is " (1.9 MB brotli)".
    if (!compressed.empty()) compressed = " (" + compressed + ")";
    std::string line = "Exported " + outputPath;
    // The parenthesis opened here closes after the pack size on the next line, so the two appends
    // belong together.
    line += " (" + exportMegabytes(totalBytes) + ": executable " + exportMegabytes(executableBytes) + compressed;
    line += ", pack " + exportMegabytes(cook.packBytes) + "); ";
    line += posixFormatted("cook %.2f s", cook.seconds) + posixFormatted(", build %.1f s", buildSeconds) +
            posixFormatted(", total %.1f s", totalSeconds);
    return line;
}

void GameExportReport::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(outputPath, "outputPath");
    c.encode(executablePath, "executablePath");
    c.encode(packPath, "packPath");
    c.encode(cook, "cook");
    c.encode(buildSeconds, "buildSeconds");
    c.encode(totalSeconds, "totalSeconds");
    c.encode(executableBytes, "executableBytes");
    c.encode(totalBytes, "totalBytes");
    c.encode(linking, "linking");
    // An absent size writes no key at all, which is what lets decoding tell "not measured" from a
    // size of 0.
    c.encodeIfPresent(wasmGzipBytes, "wasmGzipBytes");
    c.encodeIfPresent(wasmBrotliBytes, "wasmBrotliBytes");
}

// Starts from a default report and overwrites its fields, so the two compressed sizes end up empty
// when their keys are missing. The key strings and the number types must stay those that encoding
// uses.
GameExportReport GameExportReport::decode(Decoder& decoder) {
    auto c = decoder.container();
    GameExportReport r;
    r.outputPath = c.decode<std::string>("outputPath");
    r.executablePath = c.decode<std::string>("executablePath");
    r.packPath = c.decode<std::string>("packPath");
    r.cook = c.decode<CookReport>("cook");
    r.buildSeconds = c.decode<double>("buildSeconds");
    r.totalSeconds = c.decode<double>("totalSeconds");
    r.executableBytes = c.decode<int64_t>("executableBytes");
    r.totalBytes = c.decode<int64_t>("totalBytes");
    r.linking = c.decode<std::string>("linking");
    r.wasmGzipBytes = c.decodeIfPresent<int64_t>("wasmGzipBytes");
    r.wasmBrotliBytes = c.decodeIfPresent<int64_t>("wasmBrotliBytes");
    return r;
}

GameExportError GameExportError::noEnginePackage(std::string places) {
    std::string text = "Couldn't find the engine's package from " + places +
                       ": set \"build\": {\"enginePackage\": …} in Project.json (Settings › Project)";
    return GameExportError(Kind::noEnginePackage, std::move(places), text);
}

GameExportError GameExportError::wrongPlatform(CookPlatform platform) {
    std::string text = "This machine can't build a " + std::string(platform.name()) +
                       " executable (cross-compiling isn't supported); cook the pack alone with --cook";
    return GameExportError(Kind::wrongPlatform, {}, text, platform);
}

// Names the host's platform and architecture in the message only; `platform()` of this error stays
// at its default, as the empty braces show.
GameExportError GameExportError::wrongArchitecture(BuildArchitecture architecture) {
    std::string text = "This machine can't build a " + std::string(CookPlatform::current().name()) + " " +
                       std::string(architecture.name()) + " executable (only " +
                       std::string(BuildArchitecture::current().name()) +
                       ": the engine's C libraries are the system's)";
    return GameExportError(Kind::wrongArchitecture, {}, text, {}, architecture);
}

GameExportError GameExportError::docker(std::string message) {
    // The message serves as both text and payload. It is copied first because the constructor
    // takes the text by reference, and moving the same string into the payload could empty it
    // before it is read.
    std::string text = message;
    return GameExportError(Kind::docker, std::move(message), text);
}

GameExportError GameExportError::missingSources(std::string folder) {
    std::string text = "The game target's sources aren't at " + folder + " (exporting needs Sources/<Target>)";
    return GameExportError(Kind::missingSources, std::move(folder), text);
}

// The container build also reports a failed image build through this case, with its own first line
// put before the output.
GameExportError GameExportError::buildFailed(std::string output) {
    std::string text = "Building the player failed:\n" + output;
    return GameExportError(Kind::buildFailed, std::move(output), text);
}

GameExportError GameExportError::missingProduct(std::string path) {
    std::string text = "The build finished but " + path + " is missing";
    return GameExportError(Kind::missingProduct, std::move(path), text);
}

GameExportError GameExportError::webToolchain(std::string message) {
    std::string text = message;
    return GameExportError(Kind::webToolchain, std::move(message), text);
}

GameExportError GameExportError::noGame() {
    return GameExportError(Kind::noGame, {},
                           "The project has no game code to export: set \"game\": {\"target\": …} in Project.json "
                           "(or load one with --game)");
}

GameExportError GameExportError::badName(std::string name) {
    std::string text = "The game's name '" + loggable(name) +
                       "' can't name a folder: no slashes, backslashes, control characters or leading hyphen";
    return GameExportError(Kind::badName, std::move(name), text);
}

// Shares the kind `badName`, so `kind()` can't tell a bad target from a bad name. Two such errors
// with the same payload still compare unequal, because equality looks at the message too.
GameExportError GameExportError::badTarget(std::string target) {
    std::string text =
        "The game target '" + loggable(target) + "' isn't a target name: letters, digits and underscores only";
    return GameExportError(Kind::badName, std::move(target), text);
}

GameExportError GameExportError::foreignFolder(std::string path) {
    std::string text = path + " isn't a folder the exporter made; move it away";
    return GameExportError(Kind::foreignFolder, std::move(path), text);
}

GameExportError GameExportError::notAnExport(std::string path) {
    const std::string text = "Won't replace " + path + ": it isn't an export";
    return GameExportError(Kind::notAnExport, std::move(path), text);
}

} // namespace quarn
