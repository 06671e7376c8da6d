/*
 * Turns the result of a cook into one line of text for the user, and into keyed JSON and back. The
 * summary is built left to right from the report's fields, with local helpers giving the byte
 * totals one common form. encode and decode are a matched pair, so a field added to one needs the
 * same key and type in the other.
 */
#include "Engine/Cooking/CookReport.h"

#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Text/FloatText.h"

namespace quarn {

namespace {

std::string reportMegabytes(int64_t bytes) { return posixFormatted("%.2f MB", double(bytes) / 1048576.0); }

// With raw 2097152 and stored 524288 the result is "2.00 MB → 0.50 MB"; with stored 0 or 2097152
// it is "2.00 MB". The comparison is on bytes, so totals a few bytes apart can show the same
// figure on both sides of the arrow.
std::string reportPair(int64_t raw, int64_t stored) {
    if (stored < 1 || stored == raw) return reportMegabytes(raw);
    return reportMegabytes(raw) + " → " + reportMegabytes(stored);
}

} // namespace

std::string CookReport::summary() const {
    std::string line = std::to_string(assetCount) + " assets, ";
    // Only a count of exactly 1 drops the plural, so none reads "0 scenes".
    line += std::to_string(scenes.size()) + " scene" + (scenes.size() == 1 ? "" : "s");
    line += " → " + pathLastComponent(packPath) + " ";
    line += "(" + reportMegabytes(packBytes) + ": textures " + reportPair(textureBytes, storedTextureBytes) +
            ", meshes " + reportPair(meshBytes, storedMeshBytes) + ", ";
    line += "files " + reportPair(fileBytes, storedFileBytes) + "); ";
    line += std::to_string(imported.size()) + " imported, " + std::to_string(fromLibrary) + " from Library, " +
            std::to_string(fromCookCache) + " from the cook cache, ";
    line += posixFormatted("%.2f s", seconds);
    return line;
}

void CookReport::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(packPath, "packPath");
    c.encodeIfPresent(manifestPath, "manifestPath");
    c.encode(scenes, "scenes");
    c.encode(assetCount, "assetCount");
    c.encode(imported, "imported");
    c.encode(fromLibrary, "fromLibrary");
    c.encode(fromCookCache, "fromCookCache");
    c.encode(files, "files");
    c.encode(packBytes, "packBytes");
    c.encode(textureBytes, "textureBytes");
    c.encode(meshBytes, "meshBytes");
    c.encode(fileBytes, "fileBytes");
    c.encode(seconds, "seconds");
    c.encode(warnings, "warnings");
    c.encode(storedTextureBytes, "storedTextureBytes");
    c.encode(storedMeshBytes, "storedMeshBytes");
    c.encode(storedFileBytes, "storedFileBytes");
}

// Fills a default report key by key; only the manifest path may be missing, because encode leaves
// its key out when there is none.
CookReport CookReport::decode(Decoder& decoder) {
    auto c = decoder.container();
    CookReport r;
    r.packPath = c.decode<std::string>("packPath");
    r.manifestPath = c.decodeIfPresent<std::string>("manifestPath");
    r.scenes = c.decode<std::vector<std::string>>("scenes");
    r.assetCount = c.decode<int64_t>("assetCount");
    r.imported = c.decode<std::vector<std::string>>("imported");
    r.fromLibrary = c.decode<int64_t>("fromLibrary");
    r.fromCookCache = c.decode<int64_t>("fromCookCache");
    r.files = c.decode<int64_t>("files");
    r.packBytes = c.decode<int64_t>("packBytes");
    r.textureBytes = c.decode<int64_t>("textureBytes");
    r.meshBytes = c.decode<int64_t>("meshBytes");
    r.fileBytes = c.decode<int64_t>("fileBytes");
    r.seconds = c.decode<double>("seconds");
    r.warnings = c.decode<std::vector<std::string>>("warnings");
    r.storedTextureBytes = c.decode<int64_t>("storedTextureBytes");
    r.storedMeshBytes = c.decode<int64_t>("storedMeshBytes");
    r.storedFileBytes = c.decode<int64_t>("storedFileBytes");
    return r;
}

} // namespace quarn
