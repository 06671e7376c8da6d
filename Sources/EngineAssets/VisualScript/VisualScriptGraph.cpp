/*
 * Holds the rules that join a script's parts: which pin types may be wired together, how a pin's
 * text splits into node and pin, and how nodes, functions and variables are found by name. The
 * lookups share one linear search in which the first match wins.
 */
#include "EngineAssets/VisualScript/VisualScriptGraph.h"

namespace quarn {

namespace {

// Indexed by the enum's number, so the order must follow `VisualScriptType`: `vec2` is case 6 and
// finds "vec2" at index 6.
constexpr std::array<std::string_view, 15> scriptTypeNames{"exec", "any",  "bool", "int",    "float",
                                                           "string", "vec2", "vec3", "vec4", "color",
                                                           "quat", "entity", "asset", "array", "map"};

// The pointer leads into the vector and lasts only until that vector changes.
template <class Element, class Key>
const Element* firstNamed(const std::vector<Element>& elements, std::string_view key, Key Element::*field) {
    for (const Element& element : elements)
        if (element.*field == key) return &element;
    return nullptr;
}

} // namespace

std::string_view EnumText<VisualScriptType>::name(VisualScriptType type) {
    return scriptTypeNames[std::size_t(type)];
}

// Not symmetric: a float may feed a vec3, but a vec3 may not feed a float.
bool converts(VisualScriptType from, VisualScriptType to) {
    using T = VisualScriptType;
    if (from == to) return true;
    // Must come before the `any` test, or exec could be wired to `any`.
    if (from == T::exec || to == T::exec) return false;
    if (from == T::any || to == T::any) return true;
    switch (to) {
    case T::string: return true;
    case T::bool_: return from == T::int_ || from == T::float_ || from == T::entity;
    case T::int_: return from == T::bool_ || from == T::float_;
    case T::float_: return from == T::bool_ || from == T::int_;
    case T::vec2: return from == T::int_ || from == T::float_ || from == T::vec3;
    case T::vec3:
        return from == T::int_ || from == T::float_ || from == T::vec2 || from == T::vec4 || from == T::color;
    case T::vec4: return from == T::vec3 || from == T::color;
    case T::color: return from == T::vec3 || from == T::vec4;
    case T::asset: return from == T::string;
    // Quat, entity, array and map accept only their own type or `any`, both settled above.
    default: return false;
    }
}

std::optional<VisualScriptPinRef> VisualScriptPinRef::parse(std::string_view text) {
    std::size_t dot = text.find('.');
    // "a.b.c" gives node "a" and pin "b.c"; "a." and ".b" give none.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
    return VisualScriptPinRef{std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

std::optional<std::string> VisualScriptNode::configString(std::string_view key) const {
    auto found = config.find(key);
    if (found == config.end()) return std::nullopt;
    // A number under the key gives none, just like a missing key.
    const std::string* text = found->second.asString();
    if (!text) return std::nullopt;
    return *text;
}

const VisualScriptNode* VisualScriptFunction::node(std::string_view id) const {
    return firstNamed(nodes, id, &VisualScriptNode::id);
}

const VisualScriptFunction* VisualScriptGraph::function(std::string_view name) const {
    return firstNamed(functions, name, &VisualScriptFunction::name);
}

const VisualScriptVariable* VisualScriptGraph::variable(std::string_view name) const {
    return firstNamed(variables, name, &VisualScriptVariable::name);
}

const VisualScriptNode* VisualScriptGraph::node(std::string_view id) const {
    return firstNamed(nodes, id, &VisualScriptNode::id);
}

} // namespace quarn
