// Edit batches come from tools and agents: any bytes must read as a batch or
// fail with a decoding or parse error, whatever reads must write back and
// read again, and a batch applied to any graph must give a graph that writes
// and reads back, or refuse with a VisualScriptEditError and leave the graph
// as it was; the same holds for each signature and for collapsing the added
// nodes. The input is the graph's bytes, a NUL byte and the batch's bytes;
// without a NUL, the whole input is the batch for the fixture graph.
#include "EngineAssets/VisualScript/VisualScriptCollapse.h"
#include "EngineAssets/VisualScript/VisualScriptEditing.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

namespace {

constexpr std::string_view fuzzEditGraph = R"({
  "functions": [{"name": "move", "inputs": [{"name": "speed"}], "outputs": [{"name": "result"}],
    "nodes": [{"id": "entry", "type": "function.entry"}, {"id": "ret", "type": "function.return"}],
    "links": [["entry.out", "ret.in"], ["entry.speed", "ret.result"]]}],
  "nodes": [{"id": "tick", "type": "event.update"}, {"id": "log", "type": "debug.log", "x": 100},
    {"id": "call", "type": "function.call", "config": {"function": "move"}, "inputs": {"speed": 1}}],
  "links": [["tick.out", "call.in"], ["call.out", "log.in"], ["call.result", "log.message"]]})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    VisualScriptGraph graph;
    std::string_view batchText = input;
    try {
        if (split != std::string_view::npos) {
            batchText = input.substr(split + 1);
            graph = VisualScriptGraph::fromFileData(input.substr(0, split));
        } else {
            graph = VisualScriptGraph::fromFileData(fuzzEditGraph);
        }
    } catch (const Error&) {
        return 0;
    }
    VisualScriptEdit edit;
    try {
        edit = VisualScriptEdit::fromJSON(batchText);
    } catch (const Error&) {
        return 0;
    }
    (void)VisualScriptEdit::fromJSON(AssetJSON::encode(edit));

    const VisualScriptGraph before = graph;
    try {
        VisualScriptEditResult result = graph.applying(edit);
        (void)VisualScriptGraph::fromFileData(result.graph.fileData());
        std::set<std::string> ids(result.added.begin(), result.added.end());
        try {
            (void)result.graph.collapsingToFunction(ids, "collapsed");
        } catch (const VisualScriptEditError&) {
        }
    } catch (const VisualScriptEditError&) {
    }
    if (graph != before) std::abort();
    if (edit.signatures)
        for (const VisualScriptFunctionSignature& signature : *edit.signatures) try {
                (void)graph.setting(signature);
            } catch (const VisualScriptEditError&) {
            }
    if (edit.removeNodes) try {
            std::set<std::string> ids(edit.removeNodes->begin(), edit.removeNodes->end());
            (void)graph.collapsingToFunction(ids, "picked");
        } catch (const VisualScriptEditError&) {
        }
    if (graph != before) std::abort();
    return 0;
}
