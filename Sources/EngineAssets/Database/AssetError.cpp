/*
 * Pairs each failure of a project or asset file with a finished user-facing sentence and the bare
 * value behind it, so callers can compare or reuse that value without picking the message apart.
 */
#include "EngineAssets/Database/AssetError.h"

namespace quarn {

AssetError AssetError::notAProject(std::string path) {
    return AssetError(Kind::notAProject, path + " is not a project (no Project.json)", path);
}

AssetError AssetError::projectExists(std::string path) {
    return AssetError(Kind::projectExists, path + " already contains a project", path);
}

AssetError AssetError::unsupportedProjectVersion(int64_t version) {
    AssetError e(Kind::unsupportedProjectVersion,
                 "Project file version " + std::to_string(version) + " is newer than this engine supports (1)", "");
    // Set after construction because the constructor takes only text; with `text` empty, the
    // version alone tells two of these errors apart.
    e.version = version;
    return e;
}

AssetError AssetError::badSidecar(std::string text) { return AssetError(Kind::badSidecar, "Bad sidecar: " + text, text); }

AssetError AssetError::noImporter(std::string text) {
    return AssetError(Kind::noImporter, "No importer for " + text, text);
}

AssetError AssetError::unreadable(std::string text) {
    return AssetError(Kind::unreadable, "Couldn't read the file: " + text, text);
}

AssetError AssetError::noSuchAsset(std::string text) { return AssetError(Kind::noSuchAsset, "No asset " + text, text); }

} // namespace quarn
