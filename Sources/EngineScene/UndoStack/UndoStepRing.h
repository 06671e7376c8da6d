#pragma once
#include "EngineScene/UndoStack/UndoCommand.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quarn {

/// The undo steps, oldest first, in blocks of a fixed number of slots: a step
/// is added at the new end and the oldest dropped at the other in constant
/// time, so a push to a history at its depth limit costs the same however
/// long the history is. A block emptied at the old end is kept for the new
/// end, so a full history allocates nothing; steps never move once made.
class UndoStepRing {
public:
    UndoStepRing() = default;
    UndoStepRing(const UndoStepRing&) = delete;
    UndoStepRing& operator=(const UndoStepRing&) = delete;
    ~UndoStepRing() { clear(); }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    /// Oldest first.
    AnyUndoCommand& operator[](std::size_t i) { return *at(head_ + i); }
    const AnyUndoCommand& operator[](std::size_t i) const { return *at(head_ + i); }
    AnyUndoCommand& back() { return (*this)[count_ - 1]; }
    const AnyUndoCommand& back() const { return (*this)[count_ - 1]; }

    /// Makes the command the newest step, built in its place in the ring.
    template <class C> AnyUndoCommand& emplaceBack(C&& command) {
        void* place = freeSlot();
        prefetchAhead(head_ + count_);
        AnyUndoCommand* step = new (place) AnyUndoCommand;
        step->emplace(std::forward<C>(command));
        ++count_;
        return *step;
    }
    AnyUndoCommand& pushBack(AnyUndoCommand step) {
        AnyUndoCommand* made = new (freeSlot()) AnyUndoCommand(std::move(step));
        ++count_;
        return *made;
    }
    /// Takes the newest step out.
    AnyUndoCommand popBack() {
        AnyUndoCommand* last = at(head_ + count_ - 1);
        AnyUndoCommand step = std::move(*last);
        last->~AnyUndoCommand();
        --count_;
        releaseEmptyBackBlock();
        return step;
    }
    /// Drops the `n` oldest steps (at most all of them).
    void dropFront(std::size_t n) {
        if (n > count_) n = count_;
        for (std::size_t k = 0; k < n; ++k) {
            prefetchAhead(head_);
            at(head_)->~AnyUndoCommand();
            ++head_;
            --count_;
            if (head_ == blockSlots) {
                spare_.push_back(std::move(blocks_.front()));
                blocks_.pop_front();
                head_ = 0;
            }
        }
        if (count_ == 0) {
            head_ = 0;
            while (!blocks_.empty()) {
                spare_.push_back(std::move(blocks_.back()));
                blocks_.pop_back();
            }
        }
        trimSpare();
    }
    void clear() {
        dropFront(count_);
        spare_.clear();
    }

private:
    /// Steps per block: a few pages of memory each.
    static constexpr std::size_t blockSlots = 64;
    struct Block {
        alignas(AnyUndoCommand) std::byte slots[blockSlots * sizeof(AnyUndoCommand)];
    };

    AnyUndoCommand* at(std::size_t position) const {
        return std::launder(reinterpret_cast<AnyUndoCommand*>(blocks_[position / blockSlots]->slots) +
                            position % blockSlots);
    }
    /// The raw slot after the newest step, adding a block when the last is full.
    void* freeSlot() {
        const std::size_t position = head_ + count_;
        if (position / blockSlots == blocks_.size()) {
            if (!spare_.empty()) {
                blocks_.push_back(std::move(spare_.back()));
                spare_.pop_back();
            } else {
                blocks_.push_back(std::unique_ptr<Block>(new Block)); // left unwritten: slots are made as steps arrive
            }
        }
        return reinterpret_cast<AnyUndoCommand*>(blocks_[position / blockSlots]->slots) + position % blockSlots;
    }
    /// A history at its limit reaches both ends in memory last touched a
    /// whole history ago: the slots a few steps on are fetched early.
    void prefetchAhead(std::size_t position) const {
        constexpr std::size_t distance = 24;
        const std::size_t ahead = position + distance;
        if (ahead / blockSlots >= blocks_.size()) return;
        const std::byte* slot = reinterpret_cast<const std::byte*>(at(ahead));
        for (std::size_t line = 0; line < sizeof(AnyUndoCommand); line += 64) __builtin_prefetch(slot + line, 1);
    }
    void releaseEmptyBackBlock() {
        // The last block holds no step once the end is at its first slot.
        if (!blocks_.empty() && (head_ + count_) / blockSlots < blocks_.size() && (head_ + count_) % blockSlots == 0 &&
            count_ > 0) {
            spare_.push_back(std::move(blocks_.back()));
            blocks_.pop_back();
        } else if (count_ == 0) {
            head_ = 0;
            while (!blocks_.empty()) {
                spare_.push_back(std::move(blocks_.back()));
                blocks_.pop_back();
            }
        }
        trimSpare();
    }
    /// Keeps one spare block: enough for a history at its limit to cycle.
    void trimSpare() {
        while (spare_.size() > 1) spare_.pop_back();
    }

    std::deque<std::unique_ptr<Block>> blocks_;
    std::vector<std::unique_ptr<Block>> spare_;
    /// The oldest step's slot in the first block.
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace quarn
