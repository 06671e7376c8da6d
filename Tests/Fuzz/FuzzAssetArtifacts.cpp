// Artifact manifests and blobs are read back from disk and out of packs:
// any manifest text and blob bytes must rebuild an asset or answer nothing.
// The input is the manifest's JSON, a zero byte, then the bytes every blob
// name is given.
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    std::size_t jsonSize = split ? std::size_t(split - data) : size;
    std::span<const uint8_t> blob = split ? std::span<const uint8_t>(split + 1, size - jsonSize - 1)
                                          : std::span<const uint8_t>();
    AssetArtifacts::Manifest manifest;
    try {
        manifest = AssetJSON::decodeFile<AssetArtifacts::Manifest>(
            std::string_view(reinterpret_cast<const char*>(data), jsonSize));
    } catch (const std::exception&) {
        return 0;
    }
    AssetArtifacts::decode(manifest, [&](const std::string& name) -> std::optional<std::span<const uint8_t>> {
        if (name.size() % 3 == 2) return std::nullopt;
        return blob;
    });
    return 0;
}
