#pragma once
// Dependencies are read relative to the importing file's folder; a path the
// project's table holds starts at Assets, so it is read through this prefix.
#include "EngineCore/Files/PathStrings.h"

#include <string>
#include <string_view>

namespace quarn::meshbuild {

/// "../" once per folder of the importing asset (its non-empty path pieces
/// less the file itself).
inline std::string assetsPrefix(std::string_view assetPath) {
    std::string prefix;
    for (std::size_t n = pathPieces(assetPath).size(); n > 1; --n) prefix += "../";
    return prefix;
}

} // namespace quarn::meshbuild
