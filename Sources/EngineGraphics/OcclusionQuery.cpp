#include "EngineGraphics/OcclusionQuery.h"
#include "EngineGraphics/CheckedMath.h"

namespace quarn {

using detail::precondition;

OcclusionQuerySet::OcclusionQuerySet(int64_t count) {
    precondition(count >= 1, "An occlusion query set needs at least one query");
    results_.assign(static_cast<size_t>(count), std::nullopt);
    generations_.assign(static_cast<size_t>(count), 0);
}

void OcclusionQuerySet::invalidate(int64_t index) {
    precondition(index >= 0 && index < count(), "Occlusion query index out of range");
    results_[index] = std::nullopt;
    generations_[index] += 1;  // unsigned: wraps from 4294967295 to 0
}

void OcclusionQuerySet::reset() {
    for (int64_t i = 0; i < count(); ++i) invalidate(i);
}

int64_t OcclusionQueryBatch::begin(const std::shared_ptr<OcclusionQuerySet>& set, int64_t index) {
    precondition(!open_, "An occlusion query is already open");
    precondition(set && index >= 0 && index < set->count(), "Occlusion query index out of range");
    precondition(count() < capacity, "More than 8192 occlusion queries in one frame");
    int64_t slot = count();
    entries_.push_back({set, index, set->generations_[index]});
    open_ = slot;
    return slot;
}

int64_t OcclusionQueryBatch::end() {
    precondition(open_.has_value(), "No occlusion query is open");
    int64_t slot = *open_;
    open_.reset();
    return slot;
}

void OcclusionQueryBatch::checkClosed() const {
    precondition(!open_, "A pass ended with an occlusion query still open");
}

void OcclusionQueryBatch::resolve(const std::function<bool(int64_t)>& visibility) {
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
        const Entry& e = entries_[slot];
        bool visible = visibility(static_cast<int64_t>(slot));
        if (e.generation == e.set->generations_[e.index]) e.set->results_[e.index] = visible;
    }
    entries_.clear();
}

} // namespace quarn
