// Artifact manifests and blobs are read back from disk and out of packs:
// any manifest text and blob bytes must rebuild an asset or answer nothing,
// and the one-pass reading of a manifest's text agrees with its tree's. The
// input is the manifest's JSON, a zero byte, then the bytes every blob name
// is given.
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// An asset as its encoding's text and blobs, so a NaN compares equal.
std::optional<std::pair<std::string, quarn::AssetArtifacts::Files>> encoded(
    const std::optional<quarn::ImportedAsset>& asset) {
    if (!asset) return std::nullopt;
    try {
        quarn::AssetArtifacts::Encoded e = quarn::AssetArtifacts::encode(*asset);
        return std::pair(quarn::AssetJSON::encode(e.manifest), std::move(e.files));
    } catch (const std::exception&) {
        return std::pair(std::string("unencodable"), quarn::AssetArtifacts::Files());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    std::size_t jsonSize = split ? std::size_t(split - data) : size;
    std::span<const uint8_t> blob = split ? std::span<const uint8_t>(split + 1, size - jsonSize - 1)
                                          : std::span<const uint8_t>();
    const std::string_view text(reinterpret_cast<const char*>(data), jsonSize);
    const AssetArtifacts::FileLookup lookup = [&](const std::string& name) -> std::optional<std::span<const uint8_t>> {
        if (name.size() % 3 == 2) return std::nullopt;
        return blob;
    };
    const std::function<bool(AssetKind)> keepMeshes = [](AssetKind kind) { return kind == AssetKind::mesh; };
    if (encoded(AssetArtifacts::readText(text, lookup)) != encoded(AssetArtifacts::readTextAsTree(text, lookup)) ||
        encoded(AssetArtifacts::readText(text, lookup, keepMeshes)) !=
            encoded(AssetArtifacts::readTextAsTree(text, lookup, keepMeshes)))
        std::abort();
    AssetArtifacts::Manifest manifest;
    try {
        manifest = AssetJSON::decodeFile<AssetArtifacts::Manifest>(text);
    } catch (const std::exception&) {
        return 0;
    }
    AssetArtifacts::decode(manifest, lookup);
    return 0;
}
