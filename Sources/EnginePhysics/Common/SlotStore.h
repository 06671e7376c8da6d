#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn {

/// The recycled slots of a physics world's records: bodies, joints and
/// shapes. The records live by value in the owner's vector, which the
/// world's parts index directly; the store keeps the freed slots and the
/// rules of reuse. The last freed slot is taken first, and a record with a
/// `generation` takes the one after its slot's former record, so a handle
/// kept from a removed record is refused even once its slot holds another.
template <class Record, class Index> class SlotStore {
public:
    /// At most `most` slots; asking for another stops the program with
    /// `overflow`.
    SlotStore(size_t most, const char* overflow) : most_(most), overflow_(overflow) {}

    /// The slot for a new record: the last freed one, or one appended to
    /// `records`, after which `appended()` grows what is kept beside them.
    template <class Appended> Index take(std::vector<Record>& records, Appended&& appended) {
        if (!free_.empty()) {
            const Index slot = free_.back();
            free_.pop_back();
            return slot;
        }
        if (records.size() >= most_) [[unlikely]]
            engineFatal(overflow_, physicsLog);
        records.emplace_back();
        appended();
        return Index(records.size() - 1);
    }
    Index take(std::vector<Record>& records) {
        return take(records, [] {});
    }

    /// Stores `record` in a taken `slot`, alive and one generation past the
    /// record the slot held before; answers the stored record.
    static Record& fill(std::vector<Record>& records, Index slot, Record record) {
        Record& stored = records[size_t(slot)];
        if constexpr (requires { record.generation; }) record.generation = stored.generation + 1;
        record.isAlive = true;
        stored = std::move(record);
        return stored;
    }

    /// Puts `blank` in `slot` in place of its record, keeping the record's
    /// generation, and frees the slot.
    void release(std::vector<Record>& records, Index slot, Record blank = Record()) {
        Record& stored = records[size_t(slot)];
        if constexpr (requires { blank.generation; }) blank.generation = stored.generation;
        stored = std::move(blank);
        free_.push_back(slot);
    }

    /// `index` as a slot when it names a live record of `generation` at or
    /// past slot `first`; -1 for a stale or foreign handle.
    static int64_t live(const std::vector<Record>& records, uint32_t index, uint32_t generation, uint32_t first = 0) {
        if (index < first || index >= records.size()) return -1;
        const Record& r = records[index];
        return r.isAlive && r.generation == generation ? int64_t(index) : -1;
    }

    /// The slots in use: every slot of `records` that is not free.
    size_t usedCount(const std::vector<Record>& records) const { return records.size() - free_.size(); }
    /// The freed slots, the next to be taken last.
    const std::vector<Index>& freeSlots() const { return free_; }

private:
    std::vector<Index> free_;
    size_t most_;
    const char* overflow_;
};

} // namespace quarn
