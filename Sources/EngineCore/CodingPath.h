#pragma once
// The coding path one step further down, shared by the coders that keep
// their own paths.
#include "EngineCore/Coding.h"

#include <utility>

namespace quarn {

/// The path one key further down.
inline CodingPath extended(const CodingPath& path, CodingKey key) {
    CodingPath out;
    out.reserve(path.size() + 1);
    out.assign(path.begin(), path.end());
    out.push_back(std::move(key));
    return out;
}

} // namespace quarn
