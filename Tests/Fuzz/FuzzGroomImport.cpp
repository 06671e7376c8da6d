// Any bytes imported as a ".groom" beside a mask file of any bytes: either
// the "not a groom: " failure with nothing added, or the fur material first
// and a prefab as the last and main object. The first byte picks the mask's
// kind and where the input splits; procedural masks that decode are kept
// small, to keep runs short.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineMeshBuild/Grooms/GroomImporter.h"
#include "EngineMeshBuild/Textures/ProceduralTexture.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const test::TemporaryFolder folder;
    if (size == 0) return 0;
    static const char* const maskPaths[] = {"Masks/M.png", "Masks/M.proctex", "Masks/M.hdr", "Masks/Missing.png"};
    const uint8_t pick = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = std::min(rest.size(), std::size_t(pick >> 2) * rest.size() / 63);
    std::string groomBytes(rest.substr(0, split));
    std::string maskBytes(rest.substr(split));
    const std::string maskPath = maskPaths[pick & 3];

    try {
        GroomBuild groom = AssetJSON::decodeFile<GroomBuild>(groomBytes);
        // Point the decoded groom at the mask and the fixed preview build
        // now and then, so those paths are reached often.
        if (pick & 4) groom.mask.texture = maskPath;
        if ((pick & 12) == 12) groom.previewMesh = "Props/Body.meshbuild";
        groomBytes = groom.fileData();
    } catch (const std::exception&) {
        // Imported as given: the importer must fail on it.
    }
    if (maskPath.ends_with(".proctex")) {
        try {
            ProceduralTexture texture = AssetJSON::decodeFile<ProceduralTexture>(maskBytes);
            texture.width = std::min<int64_t>(texture.clampedWidth(), 64);
            texture.height = std::min<int64_t>(texture.clampedHeight(), 64);
            const std::vector<uint8_t> small = texture.fileData();
            maskBytes.assign(small.begin(), small.end());
        } catch (const std::exception&) {
        }
    }
    const std::filesystem::path assets = folder.path() / "Assets";
    test::writeText(assets / "Creatures/Fur.groom", groomBytes);
    test::writeText(assets / maskPath, maskBytes);
    test::writeText(assets / "Props/Body.meshbuild",
                    R"({"parts": [{"name": "body", "shape": "box"}, {"name": "tail", "shape": "sphere"}]})");
    ImportContext context(AssetID{9, 9}, assets / "Creatures/Fur.groom", "Creatures/Fur.groom",
                          folder.path() / "Library", std::nullopt,
                          AssetPathTable({{maskPath, AssetID{1, 2}}, {"Props/Body.meshbuild", AssetID{3, 4}}}));
    try {
        const ImportedAsset asset = GroomImporter{}.importAsset(context, {});
        if (asset.objects.size() < 2 || asset.objects.front().id != GroomRenderer::furSubAsset || !asset.main ||
            asset.objects.back().id != *asset.main || !asset.objects.back().value.prefab())
            std::abort();
        const MaterialAsset* fur = asset.objects.front().value.material();
        if (!fur || !fur->fur) std::abort();
        for (const std::optional<GroomImage>* image : {&fur->fur->maskImage, &fur->fur->flowImage})
            if (*image && ((*image)->width > 128 || (*image)->height > 128)) std::abort();
    } catch (const AssetError& error) {
        if (std::string_view(error.what()).find("not a groom: ") == std::string_view::npos ||
            !context.warnings.empty())
            std::abort();
    }
    std::filesystem::remove(assets / maskPath);
    return 0;
}
