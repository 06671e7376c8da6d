// Tilemaps import from ".tilemap" files that name their tile set's files:
// any bytes must import as a prefab with warnings, or fail with the
// not-a-tilemap text, and nothing outside the project's own asset paths
// may be read.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Tilemaps/TilemapImporter.h"
#include "EngineCore/Images/PNGEncoder.h"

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

/// A project with a small tile set, a sprite, an HDR image, a cut PNG and
/// a link leading out of it; made once, removed at exit.
struct Project {
    std::filesystem::path folder;
    std::filesystem::path assets;
    AssetPathTable table;

    Project() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        assets = folder / "Assets";
        std::vector<uint8_t> pixels(32 * 32 * 4, 200), png;
        PNGEncoder::encode(32, 32, pixels, [&](std::span<const uint8_t> p) { png.insert(png.end(), p.begin(), p.end()); });
        const std::string tiles(png.begin(), png.end());
        write(assets / "tiles.png", tiles);
        write(assets / "Art/cut.png", tiles.substr(0, tiles.size() / 2));
        write(assets / "Art/sky.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x80");
        write(assets / "Art/water.sprite",
              R"({"width":16,"height":16,"palette":["#ff0000"],"frames":[{},{},{}],)"
              R"("tags":[{"name":"flow","from":0,"to":2}]})");
        write(folder / "secret.png", tiles);
        std::error_code ignored;
        std::filesystem::create_symlink(folder / "secret.png", assets / "Art/link.png", ignored);
        AssetPathTable::Map paths;
        uint64_t n = 1;
        for (const char* path : {"tiles.png", "Art/cut.png", "Art/sky.hdr", "Art/water.sprite", "Art/link.png",
                                 "Maps/fuzz.tilemap"})
            paths.emplace(path, AssetID(0, n++));
        table = AssetPathTable(std::move(paths));
    }
    ~Project() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Project project;
    if (size > 1 << 20) return 0;
    const std::filesystem::path source = project.assets / "Maps/fuzz.tilemap";
    write(source, std::string(reinterpret_cast<const char*>(data), size));
    ImportContext context(AssetID(0, 99), source, "Maps/fuzz.tilemap", project.folder / "Artifacts", std::nullopt,
                          project.table);
    ImportedAsset asset;
    try {
        asset = TilemapImporter().importAsset(context, NoImportSettings());
    } catch (const AssetError& error) {
        if (std::string(error.what()).find("not a tilemap: ") == std::string::npos) std::abort();
        return 0;
    }
    if (!asset.main || !asset.object(asset.main, AssetKind::prefab) || !asset.object("texture/tileset")) std::abort();
    for (const LibraryIndex::Dependency& dependency : context.dependencyLog->all())
        if (!project.table.contains(dependency.path)) std::abort();
    return 0;
}
