// The process-wide cache of leaf atlases: every build of a plant asks for the
// same few looks, often from several import jobs at once, so each key is
// painted by one caller while the others wait, and kept for good.
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"
#include "EngineMeshBuild/Looks/OncePerKeyCache.h"

#include <algorithm>
#include <compare>

namespace quarn {

namespace {

struct LeafKey {
    MeshBuildLeafLook look;
    int64_t resolution;
    auto operator<=>(const LeafKey&) const = default;
};

OncePerKeyCache<LeafKey, MeshBuildLeafTextures>& leafCache() {
    static OncePerKeyCache<LeafKey, MeshBuildLeafTextures> cache;
    return cache;
}

} // namespace

int64_t MeshBuildLeafTextures::clampedResolution(int64_t resolution) { return std::clamp<int64_t>(resolution, 32, 2048); }

MeshBuildLeafTextures::Rect MeshBuildLeafTextures::variantRect(int64_t variant) {
    const uint64_t bits = uint64_t(variant);
    return {vec2(float(bits & 1) * 0.5f, float((bits >> 1) & 1) * 0.5f), vec2(0.5f, 0.5f)};
}

MeshBuildLeafTextures MeshBuildLeafTextures::textures(MeshBuildLeafLook look, int64_t resolution) {
    const LeafKey key{look, clampedResolution(resolution)};
    return leafCache().get(key, [&] { return MeshBuildLeafPainter::paint(look, key.resolution); });
}

int64_t MeshBuildLeafTextures::generations() { return leafCache().generations(); }

bool operator==(const MeshBuildLeafTextures& a, const MeshBuildLeafTextures& b) {
    auto sameImage = [](const std::shared_ptr<const Image>& x, const std::shared_ptr<const Image>& y) {
        return x == y || (x && y && *x == *y);
    };
    return a.look == b.look && a.resolution == b.resolution && sameImage(a.albedo, b.albedo) &&
           sameImage(a.normal, b.normal) && sameImage(a.orm, b.orm) && a.averageColor == b.averageColor &&
           a.coverage == b.coverage;
}

} // namespace quarn
