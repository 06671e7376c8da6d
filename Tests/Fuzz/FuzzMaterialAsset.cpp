// Material objects come out of material files, import artifacts and packs:
// any JSON must read as a material or fail with a decoding error, and a
// material that reads must write and read back equal and build a render
// material without textures.
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    MaterialAsset material;
    try {
        material = MaterialAsset::fromJSON(JSONValue::parse(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const Error&) {
        return 0;
    }
    MaterialAsset again = MaterialAsset::fromJSON(AssetJSON::value(material));
    // NaN fields compare unequal to themselves; the texts must still agree.
    if (AssetJSON::encode(again) != AssetJSON::encode(material)) std::abort();
    if (!material.graph) material.material(std::shared_ptr<GPUTexture>());
    return 0;
}
