// Colour lookup tables come from ".cube" files and strip images: any bytes
// must import as a strip of an accepted size with finite values, or fail with
// an error, and a colour through the strip stays within 0...1.
#include "EngineAssets/PostProcessing/PostFXLUT.h"
#include "EngineCore/Error.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size < 1 || size > 262144) return 0;
    // The first byte picks the reader: a table's text or a strip image.
    const char* path = data[0] % 2 == 0 ? "Grading/look.cube" : "Grading/look.png";
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    ImportContext context;
    ImportedAsset asset;
    try {
        asset = LUTImporter::importBytes(bytes, path, context);
    } catch (const std::exception&) {
        return 0;
    }
    const ImportedObject* object = asset.object("texture");
    if (!object || !object->value.texture()) std::abort();
    std::optional<FloatImage> strip = PostFXLUT::strip(*object->value.texture());
    if (!strip) std::abort();
    for (float v : strip->pixels())
        if (!std::isfinite(v)) std::abort();
    vec3 out = PostFXLUT::apply({0.25f, 0.5f, 2}, *strip, 1);
    for (float v : {out.x, out.y, out.z})
        if (!(v >= 0 && v <= 1)) std::abort();
    return 0;
}
