/*
 * Builds the message of a glTF failure from its kind and payload, then keeps both beside it so
 * that two errors can be compared by value.
 */
#include "EngineAssets/Models/GLTFError.h"

namespace quarn {

// The base is initialised before the members, so message() reads text and names while they are
// still whole; the moves happen after it.
GLTFError::GLTFError(Kind kind, std::string text, std::vector<std::string> names)
    : Error(message(kind, text, names)), kind(kind), text(std::move(text)), names(std::move(names)) {}

std::string GLTFError::message(Kind kind, const std::string& text, const std::vector<std::string>& names) {
    switch (kind) {
    case Kind::invalidGLB: return "Invalid GLB: " + text;
    case Kind::invalidJSON: return "Invalid glTF JSON: " + text;
    case Kind::unsupportedVersion: return "Unsupported glTF version " + text + " (only 2.x is supported)";
    case Kind::unsupportedExtensions: {
        std::string joined;
        for (const std::string& name : names) {
            if (!joined.empty()) joined += ", ";
            joined += name;
        }
        return "Unsupported required glTF extensions: " + joined;
    }
    case Kind::missingResource: return "Missing glTF resource: " + text;
    case Kind::invalidData: return "Invalid glTF data: " + text;
    }
    return text;
}

} // namespace quarn
