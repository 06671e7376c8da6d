#pragma once
#include "EngineAudio/Mixer/AtomicWords.h"
#include "EngineAudio/Mixer/AudioCommand.h"

#include <cstdint>
#include <memory>

namespace quarn {

/// The single-producer single-consumer ring of commands from the main
/// thread (which pushes) to the render thread (which takes). Two counters
/// that only grow, 64 bytes apart, say where things are: the write count
/// (commands ever pushed) and the read count (commands ever taken); a
/// command's slot is its count modulo `capacity()`. Neither side allocates,
/// locks or waits.
class CommandQueue {
public:
    /// Counter words: write count and read count.
    static constexpr int64_t writeWord = 0;
    static constexpr int64_t readWord = 8;

    /// A ring of `capacity` slots (at least 1); the mixer makes its own with 4096.
    explicit CommandQueue(int64_t capacity);
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    /// Main thread only. Stores the command and answers true; answers false,
    /// with nothing written, when the ring is full. The producer keeps a
    /// refused command and retries it, in order, later.
    bool push(const AudioCommand& command) noexcept;
    /// Render thread only. Copies the oldest waiting command into `command`
    /// and frees its slot; answers false when none waits.
    bool take(AudioCommand& command) noexcept;

    int64_t capacity() const { return capacity_; }
    /// Commands ever pushed (acquire).
    uint64_t writeCount() const noexcept { return counters_.words().load(writeWord); }
    /// Commands ever taken (acquire).
    uint64_t readCount() const noexcept { return counters_.words().load(readWord); }
    /// The counter words, for inspection.
    const AtomicWords& counters() const { return counters_.words(); }
    /// What slot `index` holds; only meaningful for a slot inside [read, write).
    const AudioCommand& slot(int64_t index) const { return storage_[size_t(index)]; }

private:
    int64_t capacity_;
    std::unique_ptr<AudioCommand[]> storage_;
    AtomicWordBlock counters_;
};

} // namespace quarn
