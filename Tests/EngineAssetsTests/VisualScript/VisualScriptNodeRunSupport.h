#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssetsTests/VisualScript/VisualScriptRuntimeSupport.h"

#include <gtest/gtest.h>

#include <string>

// Runs small graphs given as ".vscript" text on a real world, for the tests
// of the built-in node families.

namespace quarn::scripttest {

/// A value's case and text, for failure messages.
inline std::string shown(const VisualScriptValue& value) {
    static constexpr const char* kinds[] = {"bool", "int", "float", "string", "vec2", "vec3",
                                            "vec4", "quat", "entity", "array", "map", "none"};
    return std::string(kinds[int(value.kind())]) + " " + value.asString();
}

class ScriptNodes : public ScriptWorld {
protected:
    /// Spawns an entity running the graph text under a new key, then updates once.
    Entity start(const std::string& text) {
        const std::string key = "graph" + std::to_string(++graphs);
        Entity entity = scripted(key, VisualScriptGraph::fromFileData(text));
        runtime->update();
        return entity;
    }
    VisualScriptValue variable(Entity entity, const std::string& name) {
        return runtime->variable(name, entity).value_or(VisualScriptValue("<no variable>"));
    }

    /// The output of one node of the type with the JSON object of literal
    /// inputs, read once from a start event into an untyped variable.
    VisualScriptValue evaluate(const std::string& type, const std::string& inputs, const std::string& output = "result") {
        Entity entity = start(R"({"variables": [{"name": "out", "type": "any"}],
            "nodes": [{"id": "s", "type": "event.start"}, {"id": "m", "type": ")" + type + R"(", "inputs": )" + inputs +
                              R"(}, {"id": "set", "type": "t.set", "config": {"name": "out"}}],
            "links": [{"from": "s.out", "to": "set.in"}, {"from": "m.)" + output + R"(", "to": "set.value"}]})");
        return variable(entity, "out");
    }

    int graphs = 0;
};

} // namespace quarn::scripttest
