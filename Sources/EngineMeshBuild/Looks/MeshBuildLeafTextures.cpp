// The process-wide cache of leaf atlases: every build of a plant asks for the
// same few looks, often from several import jobs at once, so each key is
// painted by one caller while the others wait, and kept for good.
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"

#include <algorithm>
#include <compare>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace quarn {

namespace {

struct LeafKey {
    MeshBuildLeafLook look;
    int64_t resolution;
    auto operator<=>(const LeafKey&) const = default;
};

struct LeafInFlight {
    std::condition_variable signal;
    bool done = false;
};

struct LeafCacheState {
    std::mutex lock;
    std::map<LeafKey, MeshBuildLeafTextures> cache;
    std::map<LeafKey, std::shared_ptr<LeafInFlight>> generating;
    int64_t generatedCount = 0;
};

LeafCacheState& leafState() {
    static LeafCacheState s;
    return s;
}

} // namespace

int64_t MeshBuildLeafTextures::clampedResolution(int64_t resolution) { return std::clamp<int64_t>(resolution, 32, 2048); }

MeshBuildLeafTextures::Rect MeshBuildLeafTextures::variantRect(int64_t variant) {
    const uint64_t bits = uint64_t(variant);
    return {vec2(float(bits & 1) * 0.5f, float((bits >> 1) & 1) * 0.5f), vec2(0.5f, 0.5f)};
}

MeshBuildLeafTextures MeshBuildLeafTextures::textures(MeshBuildLeafLook look, int64_t resolution) {
    const LeafKey key{look, clampedResolution(resolution)};
    LeafCacheState& s = leafState();
    std::unique_lock guard(s.lock);
    for (;;) {
        if (auto hit = s.cache.find(key); hit != s.cache.end()) return hit->second;
        auto running = s.generating.find(key);
        if (running == s.generating.end()) break;
        const std::shared_ptr<LeafInFlight> flight = running->second;
        flight->signal.wait(guard, [&] { return flight->done; });
    }
    const auto flight = std::make_shared<LeafInFlight>();
    s.generating.emplace(key, flight);
    ++s.generatedCount;
    guard.unlock();

    // The key leaves `generating` and its waiters wake on every way out, so a
    // failed paint (out of memory) strands no one.
    auto finish = [&] {
        s.generating.erase(key);
        flight->done = true;
    };
    std::optional<MeshBuildLeafTextures> set;
    try {
        set = MeshBuildLeafPainter::paint(look, key.resolution);
    } catch (...) {
        guard.lock();
        finish();
        guard.unlock();
        flight->signal.notify_all();
        throw;
    }
    guard.lock();
    s.cache.emplace(key, *set);
    finish();
    guard.unlock();
    flight->signal.notify_all();
    return std::move(*set);
}

int64_t MeshBuildLeafTextures::generations() {
    LeafCacheState& s = leafState();
    std::lock_guard guard(s.lock);
    return s.generatedCount;
}

bool operator==(const MeshBuildLeafTextures& a, const MeshBuildLeafTextures& b) {
    auto sameImage = [](const std::shared_ptr<const Image>& x, const std::shared_ptr<const Image>& y) {
        return x == y || (x && y && *x == *y);
    };
    return a.look == b.look && a.resolution == b.resolution && sameImage(a.albedo, b.albedo) &&
           sameImage(a.normal, b.normal) && sameImage(a.orm, b.orm) && a.averageColor == b.averageColor &&
           a.coverage == b.coverage;
}

} // namespace quarn
