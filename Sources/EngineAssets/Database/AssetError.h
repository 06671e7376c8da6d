#pragma once
#include "EngineCore/Error.h"

#include <cstdint>
#include <string>

namespace quarn {

/// The errors of projects and asset files, shared by the whole asset side.
/// `what()` is the message shown to the user; two errors are equal when case
/// and payload are.
class AssetError : public Error {
public:
    enum class Kind { notAProject, projectExists, unsupportedProjectVersion, badSidecar, noImporter, unreadable,
                      noSuchAsset };

    /// "<path> is not a project (no Project.json)".
    static AssetError notAProject(std::string path);
    /// "<path> already contains a project".
    static AssetError projectExists(std::string path);
    /// "Project file version <n> is newer than this engine supports (1)".
    static AssetError unsupportedProjectVersion(int64_t version);
    /// "Bad sidecar: <text>".
    static AssetError badSidecar(std::string text);
    /// "No importer for <text>".
    static AssetError noImporter(std::string text);
    /// "Couldn't read the file: <text>".
    static AssetError unreadable(std::string text);
    /// "No asset <text>".
    static AssetError noSuchAsset(std::string text);

    Kind kind;
    /// The payload of every case but unsupportedProjectVersion.
    std::string text;
    /// The payload of unsupportedProjectVersion.
    int64_t version = 0;

    bool operator==(const AssetError& other) const {
        return kind == other.kind && text == other.text && version == other.version;
    }

private:
    AssetError(Kind kind, const std::string& message, std::string text)
        : Error(message), kind(kind), text(std::move(text)) {}
};

} // namespace quarn
