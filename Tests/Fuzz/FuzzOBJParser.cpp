// OBJ files are outside input: any text must parse into meshes whose
// indices stay below their vertex counts and whose values are finite, or
// fail with the importer's error, never crash. The first byte picks the
// settings.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Models/OBJImporter.h"
#include "EngineCore/Text/UTF8.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size < 1) return 0;
    OBJImporter::Settings settings;
    settings.flipV = data[0] & 1;
    settings.scale = (data[0] & 2) ? 1e30f : 0.5f;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!utf8::isValid(text)) return 0;
    try {
        for (const OBJImporter::Object& object : OBJImporter::parse(text, settings, [](std::string) {})) {
            if (object.geometry.indices.empty() || object.geometry.indices.size() % 3) std::abort();
            for (uint32_t index : object.geometry.indices)
                if (index >= object.geometry.vertices.size()) std::abort();
            for (const MeshVertex& vertex : object.geometry.vertices)
                if (!isFinite(vertex.position) || !isFinite(vertex.normal) || !std::isfinite(vertex.uv.x) ||
                    !std::isfinite(vertex.uv.y))
                    std::abort();
        }
    } catch (const AssetError&) {
    }
    return 0;
}
