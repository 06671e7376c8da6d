// quarn-pack: looks into a cooked asset pack.
//   quarn-pack info <file>     the pack's summary
//   quarn-pack verify <file>   reads and checks every blob and rebuilds every asset
//   quarn-pack assets <file>   every asset's path and id, and the reference of
//                              each of its imported objects, as a scene names it
// Prints the error and exits with status 1 when the pack does not open or a
// read fails.
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Packs/AssetPack.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace quarn;

namespace {

void printSummary(const AssetPack& pack) {
    const AssetPackManifest& m = pack.manifest();
    std::printf("%s: asset pack version %lld, \"%s\" cooked for %s (%s textures), %lld-byte vertices\n",
                pack.name().c_str(), static_cast<long long>(m.version), m.name.c_str(),
                std::string(m.platform.title()).c_str(), std::string(m.textureFamily.name()).c_str(),
                static_cast<long long>(m.vertexStride));
    if (m.engineVersion) std::printf("engine: %s\n", m.engineVersion->c_str());
    std::printf("scenes: %zu", m.scenes.size());
    if (auto start = m.startScene()) std::printf(" (start: %s)", start->c_str());
    std::printf("\n");
    uint64_t stored = 0;
    std::size_t objects = 0;
    for (const auto& asset : m.assets) {
        stored += asset.byteCount();
        objects += asset.objects.size();
    }
    std::printf("assets: %zu with %zu imported objects, %llu stored bytes\n", m.assets.size(), objects,
                static_cast<unsigned long long>(stored));
    std::printf("bake caches: %zu navigation, %zu lighting\n", m.navigation ? m.navigation->size() : 0,
                m.lighting ? m.lighting->size() : 0);
    std::printf("runtime settings: %s\n", m.runtime && !m.runtime->isEmpty() ? "yes" : "none");
}

// Every blob is read with verification on; assets with objects are rebuilt.
std::size_t verify(const AssetPack& pack) {
    const AssetPackManifest& m = pack.manifest();
    std::size_t blobs = 0;
    auto read = [&](const AssetPackBlob& blob) {
        pack.bytes(blob);
        ++blobs;
    };
    for (const auto& scene : m.scenes) read(scene.blob);
    for (const auto* caches : {&m.navigation, &m.lighting})
        if (*caches)
            for (const auto& [key, blob] : **caches) read(blob);
    for (const auto& asset : m.assets) {
        for (const auto& [name, blob] : asset.files) read(blob);
        if (asset.data) read(*asset.data);
        if (!asset.objects.empty()) pack.asset(asset.id);
    }
    return blobs;
}

// What a scene file writes to name an asset ("asset:<id>") and each of its
// objects ("asset:<id>#<object>"), so an author need not read the cache.
void printAssets(const AssetPack& pack) {
    for (const auto& asset : pack.manifest().assets) {
        std::printf("%s asset:%s\n", asset.path.c_str(), asset.id.description().c_str());
        for (const AssetObjectInfo& object : asset.objectInfos())
            std::printf("  asset:%s#%s (%s)\n", asset.id.description().c_str(), object.id.c_str(),
                        std::string(EnumText<AssetKind>::name(object.kind)).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc == 3 ? argv[1] : "";
    if (command != "info" && command != "verify" && command != "assets") {
        std::fprintf(stderr, "usage: quarn-pack info|verify|assets <file>\n");
        return 1;
    }
    try {
        AssetPack pack(std::filesystem::path(argv[2]), command == "verify");
        if (command == "info") {
            printSummary(pack);
        } else if (command == "assets") {
            printAssets(pack);
        } else {
            std::size_t blobs = verify(pack);
            std::printf("%s: %zu blobs and %zu assets verified\n", pack.name().c_str(), blobs,
                        pack.manifest().assets.size());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quarn-pack: %s\n", error.what());
        return 1;
    }
    return 0;
}
