// Cooked packs are outside input: opening any bytes and reading every blob,
// asset and scene they name must end in an AssetPackError or a result,
// never a crash. The first byte picks options; with bit 1 set the harness
// writes the table-of-contents hash into the header, so that inputs reach
// the manifest and the blob reads.
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/AssetPack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size < 1) return 0;
    const bool verifies = data[0] & 1, fixHash = data[0] & 2;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (fixHash && bytes.size() >= 64) {
        uint64_t offset = 0, length = 0;
        std::memcpy(&offset, bytes.data() + 16, 8);
        std::memcpy(&length, bytes.data() + 24, 8);
        if (offset <= bytes.size() && length <= bytes.size() - offset) {
            std::string hash = ContentHash::hex(std::span<const uint8_t>(bytes).subspan(offset, length));
            std::memcpy(bytes.data() + 32, hash.data(), 16);
        }
    }
    try {
        AssetPack pack(std::move(bytes), "fuzz.pack", verifies);
        const AssetPackManifest& m = pack.manifest();
        auto read = [&](const AssetPackBlob& blob) {
            try {
                pack.bytes(blob);
            } catch (const AssetPackError&) {
            }
        };
        for (const auto& scene : m.scenes) read(scene.blob);
        for (const auto* caches : {&m.navigation, &m.lighting})
            if (*caches)
                for (const auto& [key, blob] : **caches) read(blob);
        for (const auto& asset : m.assets) {
            try {
                pack.data(asset.id);
            } catch (const AssetPackError&) {
            }
            try {
                pack.asset(asset.id);
            } catch (const AssetPackError&) {
            }
        }
        try {
            pack.scene();
            pack.scene("Assets/x.scene");
        } catch (const AssetPackError&) {
        }
    } catch (const AssetPackError&) {
    }
    return 0;
}
