#pragma once
#include <string_view>

namespace quarn {

/// A project path with one leading "Assets/" dropped: authored references
/// may name a file from the project folder or from its assets folder.
inline std::string_view withoutAssetsFolder(std::string_view path) {
    if (path.starts_with("Assets/")) path.remove_prefix(7);
    return path;
}

} // namespace quarn
