/*
 * Runs vector and colour nodes one at a time through tables of JSON inputs and compares a chosen
 * output pin with the wanted value using ==, not a near check. The wanted numbers are therefore
 * computed in float and widened to double just as the nodes are expected to do. A last step runs a
 * small graph to show a colour text being converted when it is stored in a typed variable.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quarn::scripttest {

namespace {

// One row: node type, its inputs as JSON, and the value wanted on the output pin. Rows that leave
// out the last field read the pin "result", as the dot, cross and normalize rows do.
struct VectorCase {
    std::string type;
    std::string inputs;
    VisualScriptValue want;
    std::string output = "result";
};

class VectorNodes : public ScriptNodes {};

} // namespace

// The grouping (x*x + y*y) + z*z in the wanted values matters, because float addition isn't
// associative and another order may differ in the last bit. Lengths near zero have no usable
// direction: [0, 0, 5e-9] must normalize to zero, just like the zero vector.
TEST_F(VectorNodes, MeasuresAndProductsInSinglePrecision) {
    const std::vector<VectorCase> cases{
        {"vec3.length", R"({"vector": [3, 4, 12]})", 13.0, "length"},
        // A float into a vector pin fills every lane.
        {"vec3.length", R"({"vector": 2})", double(std::sqrt(12.0f)), "length"},
        {"vec3.length", R"({"vector": [0.1, 0.2, 0.3]})", double(std::sqrt((0.1f * 0.1f + 0.2f * 0.2f) + 0.3f * 0.3f)),
         "length"},
        {"vec3.distance", R"({"a": [1, 1, 1], "b": [4, 5, 1]})", 5.0, "distance"},
        {"vec3.dot", R"({"a": [1, 2, 3], "b": [4, 5, 6]})", 32.0},
        {"vec3.dot", R"({"a": [0.1, 0.1, 0.1], "b": [0.1, 0.1, 0.1]})", double((0.1f * 0.1f + 0.1f * 0.1f) + 0.1f * 0.1f)},
        {"vec3.cross", R"({"a": [1, 0, 0], "b": [0, 1, 0]})", vec3(0, 0, 1)},
        {"vec3.cross", R"({"a": [0, 1, 0], "b": [1, 0, 0]})", vec3(0, 0, -1)},
        {"vec3.normalize", R"({"vector": [3, 0, 4]})", vec3(0.6f, 0, 0.8f)},
        {"vec3.normalize", R"({"vector": [0, 0, 5e-9]})", vec3(0, 0, 0)},
        {"vec3.normalize", R"({"vector": [0, 0, 0]})", vec3(0, 0, 0)},
    };
    for (const VectorCase& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so the message
        // carries the type and inputs to tell rows apart.
        const VisualScriptValue got = evaluate(c.type, c.inputs, c.output);
        EXPECT_TRUE(got == c.want) << c.type << " " << c.inputs << ": got " << shown(got) << ", want " << shown(c.want);
    }
}

// Missing inputs differ by node: vector lanes default to 0, colour lanes to 1. Colour lanes aren't
// clamped, so r = 2 stays 2, and vec2.break accepts three lanes and drops the third.
TEST_F(VectorNodes, MakesBreaksAndColours) {
    const std::vector<VectorCase> cases{
        {"vec3.make", R"({})", vec3(0, 0, 0), "vector"},
        {"vec3.make", R"({"x": 1, "y": 2.5, "z": -3})", vec3(1, 2.5f, -3), "vector"},
        {"vec2.make", R"({"x": 0.1})", vec2(0.1f, 0), "vector"},
        {"vec3.break", R"({})", 0.0, "z"},
        // The lane read back is the single-precision value widened.
        {"vec3.break", R"({"vector": [1, 0.1, 3]})", double(0.1f), "y"},
        {"vec2.break", R"({"vector": [7, 8, 9]})", 8.0, "y"},
        {"color.make", R"({})", vec4(1, 1, 1, 1), "color"},
        {"color.make", R"({"r": 0.5})", vec4(0.5f, 1, 1, 1), "color"},
        {"color.make", R"({"r": 2, "a": 0})", vec4(2, 1, 1, 0), "color"},
    };
    for (const VectorCase& c : cases) {
        const VisualScriptValue got = evaluate(c.type, c.inputs, c.output);
        EXPECT_TRUE(got == c.want) << c.type << " " << c.inputs << ": got " << shown(got) << ", want " << shown(c.want);
    }
    // A colour text stored into a colour variable becomes its lanes.
    Entity e = start(R"({"variables": [{"name": "tint", "type": "color"}],
        "nodes": [{"id": "s", "type": "event.start"},
                  {"id": "v", "type": "var.set", "config": {"variable": "tint"}, "inputs": {"value": "#ff8000"}}],
        "links": [{"from": "s.out", "to": "v.in"}]})");
    // ff is 255/255 = 1, 80 is 128/255, 00 is 0, and with no alpha digits given the alpha lane is
    // 1.
    EXPECT_TRUE(variable(e, "tint") == vec4(1, 128.0f / 255, 0, 1)) << shown(variable(e, "tint"));
}

} // namespace quarn::scripttest
