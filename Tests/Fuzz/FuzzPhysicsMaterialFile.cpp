// A ".physmat" file as the importer reads it: any bytes must import or fail
// with an asset error, and a material that imports must write a file that
// reads back to the same text.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Physics/PhysicsMaterialImporter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ImportContext context;
    context.assetPath = "Materials/fuzz.physmat";
    context.assetsByPath = AssetPathTable::Map{{"Audio/step.wav", AssetID()}, {"Materials/other.physmat", AssetID()}};
    try {
        PhysicsMaterialImporter::importBytes(text, context);
    } catch (const AssetError&) {
        return 0;
    }
    try {
        std::string written = fileData(decodePhysicsMaterial(text));
        if (fileData(decodePhysicsMaterial(written)) != written) std::abort();
    } catch (const Error&) {
        // Values the encoder refuses.
    }
    return 0;
}
