/*
 * Builds scene errors whose message is readable text and whose fields keep the same details for
 * code to inspect, and turns decoding errors into paths and descriptions. The factories compose
 * the message first and move the strings into the fields afterwards, because a moved-from name
 * would leave the text incomplete.
 */
#include "EngineScene/Files/SceneError.h"

#include "EngineCore/Coding.h"
#include "EngineScene/World/World.h"

namespace quarn {

SceneError SceneError::unsupportedVersion(int64_t version) {
    SceneError e(Kind::unsupportedVersion, "Scene file version " + std::to_string(version) +
                                               " is newer than this engine supports (" +
                                               std::to_string(currentSceneVersion) + ")");
    e.version = version;
    return e;
}

SceneError SceneError::componentNameConflict(std::string name) {
    SceneError e(Kind::componentNameConflict,
                 "Several component types are named '" + name + "'; set componentName on one of them");
    e.name = std::move(name);
    return e;
}

SceneError SceneError::noSuchComponent(std::string name) {
    SceneError e(Kind::noSuchComponent, "The entity has no '" + name + "' component");
    e.name = std::move(name);
    return e;
}

SceneError SceneError::noSuchField(std::string path) {
    SceneError e(Kind::noSuchField, "No field '" + path + "'");
    e.name = std::move(path);
    return e;
}

SceneError SceneError::typeMismatch(std::string path, std::string expected) {
    SceneError e(Kind::typeMismatch, "Field '" + path + "' expects " + expected);
    e.name = std::move(path);
    e.expected = std::move(expected);
    return e;
}

SceneError SceneError::notASceneFile() { return SceneError(Kind::notASceneFile, "Not a scene file"); }

SceneError SceneError::staleParent() { return SceneError(Kind::staleParent, "The parent entity is not alive"); }

// Stops at the first array index, so a path of a, b, 2, c yields a and b. An error that is not a
// DecodingError gives an empty list, as does a path that starts with an index.
std::vector<std::string> World::codingPath(const std::exception& error) {
    std::vector<std::string> names;
    const auto* decoding = dynamic_cast<const DecodingError*>(&error);
    if (!decoding) return names;
    for (const CodingKey& key : decoding->codingPath) {
        if (key.intValue) break;
        names.push_back(key.stringValue);
    }
    return names;
}

// Decoding errors get a summary that includes the path to the failing value; other exceptions fall
// back to what().
std::string World::describe(const std::exception& error) {
    if (const auto* d = dynamic_cast<const DecodingError*>(&error))
        return DecodingError::summary(d->kind, d->typeName, d->key, d->codingPath, d->debugDescription);
    return error.what();
}

} // namespace quarn
