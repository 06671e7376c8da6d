// Material graphs come out of material files: any JSON must read as a graph
// or fail with a decoding error, and every graph that reads must compile to
// warnings and a program (spliced into the engine's templates when the
// bundle is beside the binary) without a crash or a hang.
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Materials/SPIRVSplicer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

quarn::MaterialGraphCompiler* compiler() {
    static std::unique_ptr<quarn::MaterialGraphCompiler> shared = [] {
        auto bundle = quarn::ResourceBundle::find(quarn::ResourceBundle::candidateFolders());
        return bundle ? std::make_unique<quarn::MaterialGraphCompiler>(*bundle) : nullptr;
    }();
    return shared.get();
}

std::optional<quarn::AssetReference> anyTexture(const std::string& text) {
    quarn::AssetID id{};
    id.low = text.size();
    return quarn::AssetReference(id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    MaterialGraph graph;
    try {
        graph = MaterialGraph::fromJSON(JSONValue::parse(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const Error&) {
        return 0;
    }
    MaterialGraph::fromJSON(graph.toJSON());
    for (const MaterialGraphNode& node : graph.nodes) node.links();
    if (MaterialGraphCompiler* c = compiler()) {
        MaterialGraphCompilation result = c->compiling(graph, size % 2 ? MaterialTextureResolver(anyTexture) : nullptr);
        if (!result.program) __builtin_trap(); // the engine's templates always splice
    } else {
        GraphBuilder builder(graph, anyTexture);
        builder.build();
    }
    return 0;
}
