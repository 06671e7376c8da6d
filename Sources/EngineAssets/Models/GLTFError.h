#pragma once
#include "EngineCore/Error.h"

#include <string>
#include <vector>

namespace quarn {

/// The one error of the glTF path: it ends the read and nothing of the
/// model is returned. `what()` is the user-facing message.
class GLTFError : public Error {
public:
    enum class Kind { invalidGLB, invalidJSON, unsupportedVersion, unsupportedExtensions, missingResource, invalidData };

    Kind kind;
    /// The payload of every case but `unsupportedExtensions`.
    std::string text;
    /// The payload of `unsupportedExtensions`.
    std::vector<std::string> names;

    /// "Invalid GLB: " + text.
    static GLTFError invalidGLB(std::string text) { return GLTFError(Kind::invalidGLB, std::move(text), {}); }
    /// "Invalid glTF JSON: " + text.
    static GLTFError invalidJSON(std::string text) { return GLTFError(Kind::invalidJSON, std::move(text), {}); }
    /// "Unsupported glTF version " + text + " (only 2.x is supported)".
    static GLTFError unsupportedVersion(std::string text) {
        return GLTFError(Kind::unsupportedVersion, std::move(text), {});
    }
    /// "Unsupported required glTF extensions: " + the names joined with ", ".
    static GLTFError unsupportedExtensions(std::vector<std::string> names) {
        return GLTFError(Kind::unsupportedExtensions, {}, std::move(names));
    }
    /// "Missing glTF resource: " + text.
    static GLTFError missingResource(std::string text) { return GLTFError(Kind::missingResource, std::move(text), {}); }
    /// "Invalid glTF data: " + text.
    static GLTFError invalidData(std::string text) { return GLTFError(Kind::invalidData, std::move(text), {}); }

    /// Same case and equal payload.
    bool operator==(const GLTFError& other) const {
        return kind == other.kind && text == other.text && names == other.names;
    }

private:
    GLTFError(Kind kind, std::string text, std::vector<std::string> names);
    static std::string message(Kind kind, const std::string& text, const std::vector<std::string>& names);
};

} // namespace quarn
