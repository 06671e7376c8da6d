#pragma once
#include "EngineCore/Error.h"

#include <string>

namespace quarn {

/// The errors of the asset-tree file operations and of asset-path
/// validation. `what()` is the user-facing message; two errors are equal
/// when case and payload are.
class AssetFileError : public Error {
public:
    enum class Kind { notFound, exists, invalidPath, intoItself, missingSource };

    /// "Nothing at Assets/<path>".
    static AssetFileError notFound(std::string path);
    /// "Assets/<path> already exists".
    static AssetFileError exists(std::string path);
    /// "'<path>' isn't a valid path inside Assets/".
    static AssetFileError invalidPath(std::string path);
    /// "Can't move <path> into itself".
    static AssetFileError intoItself(std::string path);
    /// "No file at <path>".
    static AssetFileError missingSource(std::string path);

    Kind kind;
    std::string text;

    bool operator==(const AssetFileError& other) const { return kind == other.kind && text == other.text; }

private:
    AssetFileError(Kind kind, const std::string& message, std::string text)
        : Error(message), kind(kind), text(std::move(text)) {}
};

} // namespace quarn
