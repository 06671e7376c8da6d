#include "EngineCore/EngineLog.h"
#include "EngineCore/MainThread.h"
#include "EngineScene/World.h"

namespace quarn {

namespace {
// The world grows rootPos with its slots, so a slot beyond it is a bug in the caller.
int64_t& rootPosition(std::vector<int64_t>& rootPos, Entity entity) {
    if (entity.index >= rootPos.size())
        engineFatal([&] { return "Root order used with an entity outside the world: " + entity.description(); });
    return rootPos[entity.index];
}
} // namespace

std::vector<Entity> World::roots() const {
    assertMainThread("World::roots");
    std::vector<Entity> out;
    out.reserve(rootList_.size() - size_t(rootHoles_));
    for (const auto& entry : rootList_)
        if (entry) out.push_back(*entry);
    return out;
}

void World::appendRoot(Entity entity) {
    rootPosition(rootPos_, entity) = int64_t(rootList_.size());
    rootList_.push_back(entity);
}

void World::insertRoot(Entity entity, int64_t index) {
    size_t at = rootList_.size();
    if (index >= 0) {
        int64_t seen = 0;
        for (size_t i = 0; i < rootList_.size(); ++i) {
            if (!rootList_[i]) continue;
            if (seen == index) {
                at = i;
                break;
            }
            ++seen;
        }
    }
    rootPosition(rootPos_, entity) = int64_t(at);
    rootList_.insert(rootList_.begin() + ptrdiff_t(at), entity);
    for (size_t i = at + 1; i < rootList_.size(); ++i)
        if (rootList_[i]) rootPos_[rootList_[i]->index] = int64_t(i);
}

void World::removeRoot(Entity entity) {
    int64_t& pos = rootPosition(rootPos_, entity);
    if (pos < 0) return;
    rootList_[size_t(pos)].reset();
    pos = -1;
    ++rootHoles_;
    if (rootHoles_ >= 33 && int64_t(rootList_.size()) < 2 * rootHoles_) {
        size_t kept = 0;
        for (size_t i = 0; i < rootList_.size(); ++i) {
            if (!rootList_[i]) continue;
            rootList_[kept] = rootList_[i];
            rootPos_[rootList_[kept]->index] = int64_t(kept);
            ++kept;
        }
        rootList_.resize(kept);
        rootHoles_ = 0;
    }
}

std::optional<int64_t> World::siblingIndex(Entity entity) const {
    if (!isAlive(entity)) return std::nullopt;
    if (std::optional<Entity> p = parents_[entity.index]) {
        const std::vector<Entity>& siblings = childList(p->index);
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i] == entity) return int64_t(i);
        return std::nullopt;
    }
    int64_t pos = rootPos_[entity.index];
    if (pos < 0) return std::nullopt;
    int64_t count = 0;
    for (int64_t i = 0; i < pos; ++i)
        if (rootList_[size_t(i)]) ++count;
    return count;
}

} // namespace quarn
