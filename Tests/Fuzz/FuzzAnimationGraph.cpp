// A ".animgraph" file as the importer reads it: any bytes must import or fail
// with an asset error; a graph that imports must flatten, and write a file
// that reads back to the same text.
#include "EngineAssets/AnimationGraph/AnimationGraph.h"
#include "EngineAssets/AnimationGraph/AnimationGraphImporter.h"
#include "EngineAssets/Database/AssetError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ImportContext context;
    context.assetPath = "Characters/fuzz.animgraph";
    ImportedAsset asset;
    try {
        asset = AnimationGraphImporter::importBytes(text, context);
    } catch (const AssetError&) {
        return 0;
    }
    const AnimationGraph* graph = asset.objects.at(0).value.animationGraph();
    if (!graph) std::abort();
    AnimationGraph flat = graph->flattened();
    if (flat.hasMachines()) std::abort();
    (void)graph->machinePaths();
    (void)graph->clipKeys();
    try {
        std::string written = graph->fileData();
        if (AnimationGraph::decodeFile(written).fileData() != written) std::abort();
    } catch (const Error&) {
        // Values the encoder refuses.
    }
    return 0;
}
