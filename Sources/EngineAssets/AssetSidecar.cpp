/*
 * Reads and writes the sidecar beside a source file, which holds the asset's id and its optional
 * importer and settings as versioned JSON. The file functions deal with paths and errors, while
 * encode and decode define the fields.
 */
#include "EngineAssets/AssetSidecar.h"

#include "EngineCore/AtomicWrite.h"
#include "EngineCore/FileRead.h"
#include "EngineScene/AssetJSON.h"
#include "EngineScene/JSONValueCoder.h"

#include <system_error>

namespace quarn {

std::filesystem::path AssetSidecar::url(const std::filesystem::path& source) {
    // Appends to the whole file name, so hero.png and hero.jpg get separate sidecars.
    return source.parent_path() / (source.filename().string() + "." + std::string(fileExtension));
}

void AssetSidecar::write(const std::filesystem::path& url) const {
    writeFileAtomically(url, std::string_view(AssetJSON::encode(*this)));
}

AssetSidecar AssetSidecar::read(const std::filesystem::path& url) {
    std::string name = url.filename().string();
    try {
        std::vector<uint8_t> bytes = readWholeFile(url);
        return AssetJSON::decodeFile<AssetSidecar>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const AssetError&) {
        // Passes on unchanged, without the file name put in front.
        throw;
    } catch (const FileError& error) {
        // The system's text alone: the file name already says which file.
        throw AssetError::badSidecar(name + ": " + std::system_category().message(error.code));
    } catch (const std::exception& error) {
        throw AssetError::badSidecar(name + ": " + error.what());
    }
}

void AssetSidecar::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encodeIfPresent(importer, "importer");
    c.encodeIfPresent(settings, "settings");
    // Saving a sidecar read from an older version therefore brings it up to the current one.
    c.encode(currentVersion, "version");
}

AssetSidecar AssetSidecar::decode(Decoder& decoder) {
    auto c = decoder.container();
    // A file without a version counts as version 1. The check comes before the other fields, so a
    // newer layout is reported as such and not as a missing id.
    int64_t version = c.decodeIfPresent<int64_t>("version").value_or(1);
    if (version > currentVersion)
        throw AssetError::badSidecar("version " + std::to_string(version) + " is newer than supported");
    AssetSidecar sidecar;
    sidecar.id = c.decode<AssetID>("id");
    sidecar.importer = c.decodeIfPresent<std::string>("importer");
    sidecar.settings = c.decodeIfPresent<JSONValue>("settings");
    return sidecar;
}

} // namespace quarn
