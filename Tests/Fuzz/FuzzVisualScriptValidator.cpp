// Any graph file that reads must validate without a throw or a fault against
// the built-in node libraries: the structural half alone, then the whole,
// which starts with it. The same bytes as an issue record or a catalogue
// entry either fail to decode or read back as written.
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptValidator.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quarn;

void check(bool condition) {
    if (!condition) std::abort();
}

template <class T> void roundTrips(const JSONValue& json) {
    T value;
    try {
        value = JSONValueDecoder().decode<T>(json);
    } catch (const std::exception&) {
        return;
    }
    check(JSONValueDecoder().decode<T>(JSONValueEncoder().encode(value)) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        VisualScriptNodes::ensureBuiltins();
        return true;
    }();
    (void)ready;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JSONValue json;
    try {
        json = JSONValue::parse(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    roundTrips<VisualScriptIssue>(json);
    roundTrips<VisualScriptNodes::CatalogEntry>(json);

    VisualScriptGraph graph;
    try {
        graph = VisualScriptGraph::fromFileData(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    const std::vector<VisualScriptIssue> structural = VisualScriptValidator::structuralIssues(graph);
    const std::vector<VisualScriptIssue> all = VisualScriptValidator::validate(graph);
    check(all.size() >= structural.size());
    for (std::size_t i = 0; i < structural.size(); ++i) check(all[i] == structural[i]);
    for (const VisualScriptIssue& issue : all) check(!issue.message.empty() && !issue.description().empty());
    return 0;
}
