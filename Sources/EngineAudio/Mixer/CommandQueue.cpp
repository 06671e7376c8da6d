/*
 * Passes commands between two threads through a ring: the pusher fills a slot before raising the
 * write count, and the taker copies a slot out before raising the read count, so a slot changes
 * hands only once its side is done with it.
 */
#include "EngineAudio/Mixer/CommandQueue.h"

#include <algorithm>

namespace quarn {

CommandQueue::CommandQueue(int64_t capacity)
    : capacity_(std::max<int64_t>(capacity, 1)), storage_(new AudioCommand[size_t(capacity_)]), counters_(16) {}

bool CommandQueue::push(const AudioCommand& command) noexcept {
    const AtomicWords& words = counters_.words();
    const uint64_t written = words.load(writeWord);
    const uint64_t read = words.load(readWord);
    // The counts are not wrapped: with 4096 slots, 4100 written and 4 read means full.
    if (written - read >= uint64_t(capacity_)) return false;
    storage_[size_t(written % uint64_t(capacity_))] = command;
    words.store(writeWord, written + 1);
    return true;
}

bool CommandQueue::take(AudioCommand& command) noexcept {
    const AtomicWords& words = counters_.words();
    const uint64_t read = words.load(readWord);
    const uint64_t written = words.load(writeWord);
    if (read == written) return false;
    command = storage_[size_t(read % uint64_t(capacity_))];
    words.store(readWord, read + 1);
    return true;
}

} // namespace quarn
