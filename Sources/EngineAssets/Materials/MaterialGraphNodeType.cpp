/*
 * Holds the fixed table of node types that a material graph can be built from, and answers lookups
 * by name. One builder function produces the list, and three views derive from it on demand: the
 * ordered list, a map that copies it by name, and a flat index of pointers into that map. Each
 * view is a function-local static, so its first use builds it, along with the view it depends on,
 * and initialization is safe from several threads. Nothing changes them afterwards, so references
 * and pointers to them can be kept.
 */
#include "EngineAssets/Materials/MaterialGraphNodeType.h"

#include "EngineAssets/Materials/ShortText.h"

#include <utility>

namespace quarn {

namespace {

using Input = MaterialGraphNodeType::Input;
using Setting = MaterialGraphNodeType::Setting;
using Kind = Setting::Kind;

const char* const textureTooltip = "An image or .proctex under Assets/, or asset:<id>";

// Runs once, from the initializer of the static in all(). It calls noiseKinds(), mathOps() and
// blendModes() on the way, so those must not call all(), catalog() or find(), which would re-enter
// an initialization still in progress.
std::vector<MaterialGraphNodeType> makeCatalogue() {
    // Takes its arguments by value so the strings and vectors can be moved into the aggregate,
    // whose fields are filled in declaration order.
    auto type = [](std::string name, std::string category, std::string summary, std::vector<Input> inputs,
                   std::vector<Setting> settings, int outputSize) {
        return MaterialGraphNodeType{std::move(name),  std::move(category), std::move(summary),
                                     std::move(inputs), std::move(settings), outputSize};
    };
    // An Input lists name, width, default, then optionally a built-in source and a tooltip;
    // triplanar passes std::nullopt for the source just to reach the tooltip. Width 0 goes with
    // result width 0: math, blend and remap each have such an input and end in 0, while fresnel
    // has fixed widths 1 and 3 and ends in 1.
    return {
        type("color", "Input", "A constant linear RGBA color", {Input("value", 4, {1, 1, 1, 1})}, {}, 4),
        type("value", "Input", "A constant number", {Input("value", 1, {0})}, {}, 1),
        type("vector", "Input", "A constant vector (x, y, z, w)", {Input("value", 4, {0, 0, 0, 0})}, {}, 4),
        type("uv", "Input", "The mesh's texture coordinates x scale + offset",
             {Input("scale", 2, {1, 1}), Input("offset", 2, {0, 0})}, {}, 2),
        type("position", "Input", "World-space position (meters)", {}, {}, 3),
        type("normal", "Input", "World-space surface normal", {}, {}, 3),
        type("viewDir", "Input", "World-space direction from the surface to the camera", {}, {}, 3),
        type("vertexColor", "Input", "Vertex color x the MeshRenderer's tint (already applied to baseColor)", {}, {},
             4),
        type("time", "Input", "Seconds of play time x speed", {Input("speed", 1, {1})}, {}, 1),
        type("texture", "Texture", "Samples an image or .proctex (RGBA; normal maps unpacked to -1...1)",
             {Input("uv", 2, {0, 0}, "uv")},
             {Setting("texture", Kind::texture(), JSONValue(""), textureTooltip),
              Setting("normalMap", Kind::flag(), JSONValue(false),
                      "Unpack RGB from 0...1 to a -1...1 tangent-space normal")},
             4),
        type("triplanar", "Texture", "Projects a texture along the world X, Y and Z axes, blended by the normal",
             {Input("scale", 1, {0.5f}, std::nullopt, "Repeats per meter"),
              Input("sharpness", 1, {4}, std::nullopt, "Higher: harder transitions between the projections")},
             {Setting("texture", Kind::texture(), JSONValue(""), textureTooltip)}, 4),
        type("noise", "Texture", "Procedural noise 0...1: value, fractal (fbm) or cells (Voronoi distance)",
             {Input("uv", 2, {0, 0}, "uv"), Input("scale", 1, {8})},
             {Setting("kind", Kind::choice(MaterialGraphNodeType::noiseKinds()), JSONValue("value")),
              Setting("octaves", Kind::integer(1, 8), JSONValue(4), "Layers of fbm noise")},
             1),
        type("scrollUV", "UV", "UV + speed x time", {Input("uv", 2, {0, 0}, "uv"), Input("speed", 2, {0.1f, 0})}, {},
             2),
        type("rotateUV", "UV", "UV rotated about center by angle + speed x time (radians)",
             {Input("uv", 2, {0, 0}, "uv"), Input("angle", 1, {0}), Input("speed", 1, {0}),
              Input("center", 2, {0.5f, 0.5f})},
             {}, 2),
        type("math", "Math", "a (op) b; clamp, lerp and smoothstep also use c",
             {Input("a", 0, {0}), Input("b", 0, {0}), Input("c", 0, {0})},
             {Setting("op", Kind::choice(MaterialGraphNodeType::mathOps()), JSONValue("add"))}, 0),
        type("blend", "Math", "Blends b over a with a mode, by factor",
             {Input("a", 0, {0.5f, 0.5f, 0.5f}), Input("b", 0, {0.5f, 0.5f, 0.5f}), Input("factor", 1, {1})},
             {Setting("mode", Kind::choice(MaterialGraphNodeType::blendModes()), JSONValue("mix"))}, 0),
        type("fresnel", "Math", "(1 - N\u00b7V)^power: bright at grazing angles",
             {Input("power", 1, {5}), Input("normal", 3, {0, 0, 1}, "normal")}, {}, 1),
        type("combine", "Math", "Builds a vector from x, y, z, w",
             {Input("x", 1, {0}), Input("y", 1, {0}), Input("z", 1, {0}), Input("w", 1, {1})}, {}, 4),
        type("remap", "Math", "Maps value from inMin...inMax to outMin...outMax",
             {Input("value", 0, {0}), Input("inMin", 1, {0}), Input("inMax", 1, {1}), Input("outMin", 1, {0}),
              Input("outMax", 1, {1})},
             {}, 0),
    };
}

} // namespace

// Kind::choice receives a copy of this list when the catalogue is built, so a name added here also
// becomes a choice of the math node's "op". That setting defaults to "add", which has to stay in
// the list.
const std::vector<std::string>& MaterialGraphNodeType::mathOps() {
    static const std::vector<std::string> ops = {
        "add",   "subtract", "multiply", "divide",   "min",   "max",   "power", "mod",
        "step",  "dot",      "length",   "normalize", "sin",  "cos",   "abs",   "floor",
        "fract", "sqrt",     "oneMinus", "negate",   "saturate", "clamp", "lerp", "smoothstep"};
    return ops;
}

// Supplies the choices of the blend node's "mode", whose default is "mix".
const std::vector<std::string>& MaterialGraphNodeType::blendModes() {
    static const std::vector<std::string> modes = {"mix", "multiply", "add", "subtract", "screen", "overlay"};
    return modes;
}

// Supplies the choices of the noise node's "kind", whose default is "value".
const std::vector<std::string>& MaterialGraphNodeType::noiseKinds() {
    static const std::vector<std::string> kinds = {"value", "fbm", "cells"};
    return kinds;
}

const std::vector<MaterialGraphNodeType>& MaterialGraphNodeType::all() {
    static const std::vector<MaterialGraphNodeType> types = makeCatalogue();
    return types;
}

// The entries are copies, so a type found here has a different address from its equal in all();
// compare types by value or name, not by pointer.
const std::map<std::string, MaterialGraphNodeType, std::less<>>& MaterialGraphNodeType::catalog() {
    static const std::map<std::string, MaterialGraphNodeType, std::less<>> byName = [] {
        std::map<std::string, MaterialGraphNodeType, std::less<>> map;
        // emplace keeps the first entry for a repeated name, so a duplicate in the catalogue would
        // stay in all() but be unreachable by name.
        for (const MaterialGraphNodeType& type : all()) map.emplace(type.name, type);
        return map;
    }();
    return byName;
}

// Returns null for an unknown name, so the result needs a check before use. For example,
// find("math") gives the map's entry, on which input("b") then yields an input of width 0.
const MaterialGraphNodeType* MaterialGraphNodeType::find(std::string_view name) {
    // Every walk looks each node's type up: 19 short names, compared
    // length first, beat hashing the name.
    static const std::vector<std::pair<std::string_view, const MaterialGraphNodeType*>> byName = [] {
        std::vector<std::pair<std::string_view, const MaterialGraphNodeType*>> index;
        // Binding by reference matters: the view and the pointer refer to the map's own key and
        // value, which live as long as the static map. A copied pair would leave both dangling
        // after each iteration.
        for (const auto& [typeName, type] : catalog()) index.emplace_back(typeName, &type);
        return index;
    }();
    for (const auto& [typeName, type] : byName)
        if (sameShortText(typeName, name)) return type;
    return nullptr;
}

// The pointer refers into this object's own vector, so it is valid only while this type lives and
// its inputs are unchanged. Names are per type: "scale" has width 2 on uv but 1 on noise.
const MaterialGraphNodeType::Input* MaterialGraphNodeType::input(std::string_view inputName) const {
    for (const Input& in : inputs)
        if (sameShortText(in.name, inputName)) return &in;
    return nullptr;
}

// Follows the same lifetime rule as input(), and gives null for types without settings, such as
// color.
const MaterialGraphNodeType::Setting* MaterialGraphNodeType::setting(std::string_view settingName) const {
    for (const Setting& s : settings)
        if (sameShortText(s.name, settingName)) return &s;
    return nullptr;
}

} // namespace quarn
