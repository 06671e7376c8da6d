/*
 * Builds the readable text of a field kind, which type mismatch errors in reflection use to tell
 * what a field accepts.
 */
#include "EngineScene/Reflection/FieldDescriptor.h"

namespace quarn {

std::string FieldKind::description() const {
    switch (case_) {
    case Case::enumeration: {
        std::string text = "one of ";
        // The separator goes before each name but the first, so cases "a" and "b" give "one of a,
        // b".
        for (size_t i = 0; i < cases_.size(); ++i) {
            if (i) text += ", ";
            text += cases_[i];
        }
        return text;
    }
    case Case::structure: return typeName_;
    case Case::bool_: return "bool";
    case Case::int_: return "int";
    case Case::float_: return "float";
    case Case::string: return "string";
    case Case::vec2: return "vec2";
    case Case::vec3: return "vec3";
    case Case::vec4: return "vec4";
    case Case::quat: return "quat";
    case Case::entity: return "entity";
    case Case::array: return "array";
    case Case::unknown: return "unknown";
    }
    return "unknown";
}

} // namespace quarn
