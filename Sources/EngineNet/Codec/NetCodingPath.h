#pragma once
// The coding path one step further down, shared by the binary encoder and
// decoder.
#include "EngineCore/Coding.h"

namespace quarn::netCoding {

inline CodingPath extended(const CodingPath& path, const CodingKey& key) {
    CodingPath out;
    out.reserve(path.size() + 1);
    out = path;
    out.push_back(key);
    return out;
}

} // namespace quarn::netCoding
