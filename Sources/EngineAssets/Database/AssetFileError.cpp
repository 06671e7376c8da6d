/*
 * Builds the errors of asset-tree operations, wrapping the given path in a sentence for the user
 * while storing it unchanged as the payload.
 */
#include "EngineAssets/Database/AssetFileError.h"

namespace quarn {

AssetFileError AssetFileError::notFound(std::string path) {
    // "Assets/" is added to the message only; `text` stays the path as the caller passed it.
    return AssetFileError(Kind::notFound, "Nothing at Assets/" + path, path);
}

AssetFileError AssetFileError::exists(std::string path) {
    return AssetFileError(Kind::exists, "Assets/" + path + " already exists", path);
}

AssetFileError AssetFileError::invalidPath(std::string path) {
    return AssetFileError(Kind::invalidPath, "'" + path + "' isn't a valid path inside Assets/", path);
}

AssetFileError AssetFileError::intoItself(std::string path) {
    return AssetFileError(Kind::intoItself, "Can't move " + path + " into itself", path);
}

AssetFileError AssetFileError::missingSource(std::string path) {
    return AssetFileError(Kind::missingSource, "No file at " + path, path);
}

} // namespace quarn
