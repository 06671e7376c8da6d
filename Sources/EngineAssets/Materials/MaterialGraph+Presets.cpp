/*
 * Builds six ready-made material graphs in code and hands them out by name. A preset function
 * lists its nodes through `node()` and wires them with link texts: a string such as "flow" or
 * "base.rgb" names the node to read, so renaming an id means changing the strings that mention it.
 * `numbers()` turns float constants into the JSON values that fields and outputs hold. Nothing is
 * checked or compiled here; the result is plain data, and in these lists a node stands after the
 * nodes it reads.
 */
#include "EngineAssets/Materials/MaterialGraph.h"

#include "EngineCore/Text/UTF8.h"

#include <cmath>
#include <initializer_list>

namespace quarn {

namespace {

// A single-precision constant as stored: a whole number below 1e9 is a JSON
// integer, anything else the double the float widens to.
JSONValue number(float value) {
    // Widening is exact, so 1.0f is stored as the integer 1 and 0.5f as the double 0.5, while 0.8f
    // becomes about 0.80000001, the value the float really holds. The bound keeps the cast to
    // int64_t in range; NaN, infinity and 1e9 itself stay doubles.
    double wide = value;
    if (std::isfinite(wide) && wide == std::trunc(wide) && std::fabs(wide) < 1e9) return JSONValue(int64_t(wide));
    return JSONValue(wide);
}

// A single value is stored bare, not as a list of one: {0.5f} gives 0.5, while {0, 0, 0} gives [0,
// 0, 0].
JSONValue numbers(std::initializer_list<float> values) {
    if (values.size() == 1) return number(*values.begin());
    JSONArray array;
    for (float v : values) array.push_back(number(v));
    return JSONValue(std::move(array));
}

using Fields = std::map<std::string, JSONValue, std::less<>>;

// The position is left empty, so toJSON() writes no "position" for a preset's nodes.
MaterialGraphNode node(std::string id, std::string type, Fields fields = {}) {
    return MaterialGraphNode(std::move(id), std::move(type), std::nullopt, std::move(fields));
}

// The link "base.rgb" drops the fourth component of the colour node, since the baseColor output
// takes three.
MaterialGraph basic() {
    return MaterialGraph({node("base", "color", {{"value", numbers({0.8f, 0.8f, 0.8f, 1})}})},
                         {{"baseColor", JSONValue("base.rgb")}, {"roughness", numbers({0.5f})}, {"metallic", numbers({0})}});
}

// The cracks value drives two outputs. Where it is 0 the roughness is 0.9 and the glow is black;
// where it is 1 the roughness falls to 0.4 and the glow is the full hot colour, whose red of 6
// lies well above 1.
MaterialGraph lava() {
    return MaterialGraph(
        {
            node("flow", "scrollUV", {{"speed", numbers({0.03f, 0.015f})}}),
            node("heat", "noise",
                 {{"kind", JSONValue("fbm")}, {"uv", JSONValue("flow")}, {"scale", numbers({5})}, {"octaves", JSONValue(5)}}),
            node("cracks", "math",
                 {{"op", JSONValue("smoothstep")}, {"a", numbers({0.45f})}, {"b", numbers({0.75f})}, {"c", JSONValue("heat")}}),
            node("crust", "color", {{"value", numbers({0.06f, 0.035f, 0.03f, 1})}}),
            node("hot", "color", {{"value", numbers({6, 1.6f, 0.15f, 1})}}),
            node("glow", "math", {{"op", JSONValue("multiply")}, {"a", JSONValue("hot")}, {"b", JSONValue("cracks")}}),
            node("rough", "math",
                 {{"op", JSONValue("lerp")}, {"a", numbers({0.9f})}, {"b", numbers({0.4f})}, {"c", JSONValue("cracks")}}),
        },
        {{"baseColor", JSONValue("crust.rgb")}, {"emissive", JSONValue("glow.rgb")}, {"roughness", JSONValue("rough")}});
}

// Two noises with equal scale and octaves scroll in different directions, one for each tilt axis
// of the normal; on a shared flow nx and ny would be equal and the surface would tilt along one
// diagonal. Their output ranges are symmetric about 0, so the tilt goes both ways around z = 1.
// The rim steers tint and alpha together, from deep at opacity 0.7 to shallow at 1.
MaterialGraph water() {
    return MaterialGraph(
        {
            node("flowA", "scrollUV", {{"speed", numbers({0.04f, 0.02f})}}),
            node("flowB", "scrollUV", {{"speed", numbers({-0.03f, 0.035f})}}),
            node("waveA", "noise",
                 {{"kind", JSONValue("fbm")}, {"uv", JSONValue("flowA")}, {"scale", numbers({10})}, {"octaves", JSONValue(3)}}),
            node("waveB", "noise",
                 {{"kind", JSONValue("fbm")}, {"uv", JSONValue("flowB")}, {"scale", numbers({10})}, {"octaves", JSONValue(3)}}),
            node("nx", "remap", {{"value", JSONValue("waveA")}, {"outMin", numbers({-0.35f})}, {"outMax", numbers({0.35f})}}),
            node("ny", "remap", {{"value", JSONValue("waveB")}, {"outMin", numbers({-0.35f})}, {"outMax", numbers({0.35f})}}),
            node("bump", "combine", {{"x", JSONValue("nx")}, {"y", JSONValue("ny")}, {"z", numbers({1})}}),
            node("rim", "fresnel", {{"power", numbers({4})}}),
            node("deep", "color", {{"value", numbers({0.01f, 0.08f, 0.12f, 1})}}),
            node("shallow", "color", {{"value", numbers({0.05f, 0.35f, 0.4f, 1})}}),
            node("tint", "blend",
                 {{"mode", JSONValue("mix")}, {"a", JSONValue("deep")}, {"b", JSONValue("shallow")}, {"factor", JSONValue("rim")}}),
            node("alpha", "math",
                 {{"op", JSONValue("lerp")}, {"a", numbers({0.7f})}, {"b", numbers({1})}, {"c", JSONValue("rim")}}),
        },
        {{"baseColor", JSONValue("tint.rgb")},
         {"normal", JSONValue("bump.xyz")},
         {"roughness", numbers({0.05f})},
         {"metallic", numbers({0})},
         {"opacity", JSONValue("alpha")}});
}

// Height plus running time goes through a sine, which makes stripes that move along y. A sine
// spans -1 to 1, so the remap states that input range: a wave of 0 gives 0.3 + 0.5 * 0.7 = 0.65.
// The base colour is black, which leaves the colour to the emissive glow, and the added 0.15 keeps
// some opacity where the rim fades to 0.
MaterialGraph hologram() {
    return MaterialGraph(
        {
            node("rim", "fresnel", {{"power", numbers({2.5f})}}),
            node("pos", "position"),
            node("t", "time", {{"speed", numbers({1.5f})}}),
            node("lines", "math", {{"op", JSONValue("add")}, {"a", JSONValue("pos.y")}, {"b", JSONValue("t")}}),
            node("scaled", "math", {{"op", JSONValue("multiply")}, {"a", JSONValue("lines")}, {"b", numbers({40})}}),
            node("wave", "math", {{"op", JSONValue("sin")}, {"a", JSONValue("scaled")}}),
            node("scan", "remap",
                 {{"value", JSONValue("wave")},
                  {"inMin", numbers({-1})},
                  {"inMax", numbers({1})},
                  {"outMin", numbers({0.3f})},
                  {"outMax", numbers({1})}}),
            node("glowAmount", "math", {{"op", JSONValue("multiply")}, {"a", JSONValue("rim")}, {"b", JSONValue("scan")}}),
            node("cyan", "color", {{"value", numbers({0.2f, 1.4f, 2, 1})}}),
            node("glow", "math", {{"op", JSONValue("multiply")}, {"a", JSONValue("cyan")}, {"b", JSONValue("glowAmount")}}),
            node("alpha", "math", {{"op", JSONValue("add")}, {"a", JSONValue("glowAmount")}, {"b", numbers({0.15f})}}),
        },
        {{"baseColor", numbers({0, 0, 0})},
         {"emissive", JSONValue("glow.rgb")},
         {"opacity", JSONValue("alpha")},
         {"roughness", numbers({1})}});
}

// The cells noise picks between dark and light and also sets the occlusion, so both follow the
// same pattern. The finer grain, at scale 24 against 6, is laid over the mixed colour afterwards
// and leaves the occlusion alone.
MaterialGraph stone() {
    return MaterialGraph(
        {
            node("cells", "noise", {{"kind", JSONValue("cells")}, {"scale", numbers({6})}}),
            node("grain", "noise", {{"kind", JSONValue("fbm")}, {"scale", numbers({24})}, {"octaves", JSONValue(4)}}),
            node("dark", "color", {{"value", numbers({0.18f, 0.17f, 0.16f, 1})}}),
            node("light", "color", {{"value", numbers({0.52f, 0.5f, 0.46f, 1})}}),
            node("mixed", "blend",
                 {{"mode", JSONValue("mix")}, {"a", JSONValue("dark")}, {"b", JSONValue("light")}, {"factor", JSONValue("cells")}}),
            node("detail", "blend",
                 {{"mode", JSONValue("overlay")}, {"a", JSONValue("mixed")}, {"b", JSONValue("grain")}, {"factor", numbers({0.6f})}}),
            node("ao", "remap", {{"value", JSONValue("cells")}, {"outMin", numbers({0.55f})}, {"outMax", numbers({1})}}),
        },
        {{"baseColor", JSONValue("detail.rgb")}, {"roughness", numbers({0.85f})}, {"occlusion", JSONValue("ao")}});
}

// The remap ends at 0.2, not 0, so the glow dims without going out: at a wave of -1 the energy
// colour (3, 0.4, 2.4) becomes (0.6, 0.08, 0.48).
MaterialGraph pulse() {
    return MaterialGraph(
        {
            node("t", "time", {{"speed", numbers({3})}}),
            node("wave", "math", {{"op", JSONValue("sin")}, {"a", JSONValue("t")}}),
            node("amount", "remap",
                 {{"value", JSONValue("wave")},
                  {"inMin", numbers({-1})},
                  {"inMax", numbers({1})},
                  {"outMin", numbers({0.2f})},
                  {"outMax", numbers({1})}}),
            node("energy", "color", {{"value", numbers({3, 0.4f, 2.4f, 1})}}),
            node("glow", "math", {{"op", JSONValue("multiply")}, {"a", JSONValue("energy")}, {"b", JSONValue("amount")}}),
        },
        {{"baseColor", numbers({0.1f, 0.05f, 0.1f})},
         {"emissive", JSONValue("glow.rgb")},
         {"metallic", numbers({0.2f})},
         {"roughness", numbers({0.35f})}});
}

} // namespace

// Keep this list and the comparisons in preset() in step: a name added to one alone is either
// listed but not found, or found but not listed.
const std::vector<std::string>& MaterialGraph::presetNames() {
    static const std::vector<std::string> names = {"basic", "lava", "water", "hologram", "stone", "pulse"};
    return names;
}

// An unknown or empty name gives nothing. The graph is built anew on each call, so a caller may
// edit its copy without touching later ones.
std::optional<MaterialGraph> MaterialGraph::preset(std::string_view name) {
    std::string lower = utf8::lowercased(name);
    if (lower == "basic") return basic();
    if (lower == "lava") return lava();
    if (lower == "water") return water();
    if (lower == "hologram") return hologram();
    if (lower == "stone") return stone();
    if (lower == "pulse") return pulse();
    return std::nullopt;
}

} // namespace quarn
