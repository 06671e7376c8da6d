#pragma once
// For the importers only: a cached compression with its debug line.
#include "EngineAssets/Models/CompressedTextureCache.h"

#include <functional>

namespace quarn::CompressedTextureCache {

/// The cached chain from `file` when it fits; else runs `produce`, logs
/// "Encoded {label} ({w}x{h}, {n} levels) as {format} in {ms} ms" at debug
/// in `assets`, stores the result in `file` (when given) and answers it.
/// Fails with exactly `produce`'s error, writing and logging nothing.
std::vector<TextureMipLevel> encode(int64_t width, int64_t height, TextureFormat format, std::string_view key,
                                    const std::optional<std::filesystem::path>& file, std::string_view label,
                                    const std::function<std::vector<TextureMipLevel>()>& produce);

} // namespace quarn::CompressedTextureCache
