#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarn {

/// A renderer's fixed set of numbered occlusion queries with their last
/// known answers. An answer is none until known, true when at least one
/// sample of the bracketed draws passed the depth test in the frame that
/// asked, false when none did. Main thread only.
class OcclusionQuerySet {
public:
    /// `count` >= 1; a smaller count stops the program.
    explicit OcclusionQuerySet(int64_t count);

    int64_t count() const { return static_cast<int64_t>(results_.size()); }
    const std::vector<std::optional<bool>>& results() const { return results_; }

    /// Forgets the answer of query `index` and any answer still in flight for
    /// it. An index outside 0..<count stops the program.
    void invalidate(int64_t index);
    /// `invalidate` for every query.
    void reset();

private:
    friend class OcclusionQueryBatch;
    std::vector<std::optional<bool>> results_;
    // Bumped (wrapping) by invalidate and reset; answers asked under an
    // older generation are dropped.
    std::vector<uint32_t> generations_;
};

/// The occlusion queries one frame asked, in order; an entry's position is
/// its slot in the GPU's visibility results. Holds its sets until resolved.
class OcclusionQueryBatch {
public:
    static constexpr int64_t capacity = 8192;

    struct Entry {
        std::shared_ptr<OcclusionQuerySet> set;
        int64_t index = 0;
        uint32_t generation = 0;
    };

    int64_t count() const { return static_cast<int64_t>(entries_.size()); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::optional<int64_t> open() const { return open_; }

    /// Records a query and answers its slot. Stops the program when a query
    /// is open, the index is outside the set or 8192 queries were asked.
    int64_t begin(const std::shared_ptr<OcclusionQuerySet>& set, int64_t index);
    /// Answers the open query's slot and closes it; stops without one.
    int64_t end();
    /// Stops the program when a query is still open (at the end of a pass).
    void checkClosed() const;
    /// Hands every entry's visibility (asked for every slot, in order) to its
    /// set unless the query was invalidated since; the later of two answers
    /// for one query wins. Then empties the batch, keeping its storage.
    void resolve(const std::function<bool(int64_t slot)>& visibility);

private:
    std::vector<Entry> entries_;
    std::optional<int64_t> open_;
};

} // namespace quarn
