// A tampered Library as the cook meets it: any bytes as a cook-cache key
// ("cook.json") and as an artifacts manifest ("import.json") beside real
// blobs, a blob in a subfolder and a link leading out. The first two bytes
// (little-endian) give the key's length, the rest is the manifest. The key
// is checked against the Assets folder and the artifacts read as the cook
// reads them: what comes back names only plain files of the folder, each
// blob of the size its record needs, and nothing from outside.
#include "Engine/Cooking/CookPlan.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string fuzzSecret = "SECRET outside the project";

/// A project with a dependency file, a cache folder of blobs (a mesh of one
/// triangle's size, a 2x2 texture, one blob in a subfolder, a link out), and
/// a secret beside it; made once, removed at exit.
struct CacheProject {
    std::filesystem::path folder;
    std::filesystem::path cache;
    CookPlan plan;

    CacheProject() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        const std::filesystem::path root = folder / "Game";
        cache = root / "Library/Cooked/bc/00000000000000000000000000000001";
        write(root / "Assets/Models/crate.bin", "buffer bytes");
        write(root / "Assets/Models/crate.gltf", "{}");
        write(cache / "mesh-0.bin", std::string(3 * 64 + 3 * 4, '\0'));
        write(cache / "texture-0.bin", std::string(2 * 2 * 4, '\x7f'));
        write(cache / "files/mesh-1.bin", std::string(3 * 64 + 3 * 4, '\0'));
        write(folder / "secret.bin", fuzzSecret);
        std::error_code ignored;
        std::filesystem::create_symlink(folder / "secret.bin", cache / "link.bin", ignored);
        std::filesystem::create_symlink(folder / "secret.bin", root / "Assets/Models/link.bin", ignored);
        plan.projectName = "Game";
        plan.assetsURL = root / "Assets";
        plan.libraryURL = root / "Library";
        plan.assetsByPath = {{"Models/crate.gltf", AssetID(0, 1)}, {"Models/crate.bin", AssetID(0, 2)}};
    }
    ~CacheProject() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CacheProject project;
    if (size < 2 || size > 1 << 20) return 0;
    const std::size_t keyLength = std::min<std::size_t>(size - 2, std::size_t(data[0]) | std::size_t(data[1]) << 8);
    const std::string key(reinterpret_cast<const char*>(data) + 2, keyLength);
    const std::string manifest(reinterpret_cast<const char*>(data) + 2 + keyLength, size - 2 - keyLength);
    write(project.cache / "cook.json", key);
    write(project.cache / "import.json", manifest);

    try {
        const CookPlan::CacheKey decoded = AssetJSON::decodeFile<CookPlan::CacheKey>(key);
        // Whatever it names, the answer comes from Assets alone; a key that
        // matches what is there is no change.
        const bool changed = project.plan.dependenciesChanged(decoded.dependencies);
        bool onlyAssets = decoded.dependencies.size() <= CookPlan::maxCacheKeyDependencies;
        for (const LibraryIndex::Dependency& dependency : decoded.dependencies)
            onlyAssets = onlyAssets && dependency.path == "Models/crate.bin" &&
                         dependency.hash == ContentHash::hex(std::string_view("buffer bytes"));
        if (onlyAssets && changed) std::abort();
    } catch (const std::exception&) {
        // Not a key: the cook imports again.
    }

    const auto raw = CookPlan::readRaw(project.cache);
    if (!raw) return 0;
    for (const auto& [name, bytes] : raw->second) {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) std::abort();
        if (std::string(bytes.begin(), bytes.end()) == fuzzSecret) std::abort();
    }
    for (const AssetArtifacts::Object& object : raw->first.objects) {
        if (object.kind != AssetKind::mesh && object.kind != AssetKind::texture) continue;
        const std::optional<uint64_t> wanted = AssetArtifacts::blobSize(object);
        if (!wanted || !object.file || raw->second.at(*object.file).size() != *wanted) std::abort();
    }
    return 0;
}
