#pragma once
#include "EngineCore/Error.h"

#include <cstdint>
#include <string>

namespace quarn {

/// The error of scene documents and of component field reflection; its
/// description is the message shown to users and tools.
class SceneError : public Error {
public:
    enum class Kind : uint8_t {
        unsupportedVersion,
        componentNameConflict,
        noSuchComponent,
        noSuchField,
        typeMismatch,
        notASceneFile,
        staleParent,
    };

    /// The newest scene document version this engine reads.
    static constexpr int64_t currentSceneVersion = 2;

    /// "Scene file version 5 is newer than this engine supports (2)".
    static SceneError unsupportedVersion(int64_t version);
    /// "Several component types are named 'X'; set componentName on one of them".
    static SceneError componentNameConflict(std::string name);
    /// "The entity has no 'X' component".
    static SceneError noSuchComponent(std::string name);
    /// "No field 'a.b'".
    static SceneError noSuchField(std::string path);
    /// "Field 'a.b' expects float".
    static SceneError typeMismatch(std::string path, std::string expected);
    /// "Not a scene file".
    static SceneError notASceneFile();
    /// "The parent entity is not alive".
    static SceneError staleParent();

    Kind kind;
    /// The version of `unsupportedVersion`.
    int64_t version = 0;
    /// The component name, or the field path, of the cases that carry one.
    std::string name;
    /// The expected-kind text of `typeMismatch`.
    std::string expected;

    bool operator==(const SceneError& other) const {
        return kind == other.kind && version == other.version && name == other.name && expected == other.expected;
    }

private:
    SceneError(Kind kind, std::string description) : Error(description), kind(kind) {}
};

} // namespace quarn
