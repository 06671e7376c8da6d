/*
 * Allocates, hands over and frees zeroed word blocks; a null base marks an owner that holds
 * nothing, so its destructor has nothing to free.
 */
#include "EngineAudio/Mixer/AtomicWords.h"

#include <cstring>
#include <new>

namespace quarn {

namespace {
constexpr std::align_val_t wordBlockAlignment{64};
} // namespace

AtomicWordBlock::AtomicWordBlock(int64_t count) {
    const int64_t words = count > 0 ? count : 0;
    // Rounded up to whole cache lines, so no neighbour shares the last one.
    const size_t bytes = size_t((words + 7) / 8 * 64);
    // Nine words take 128 bytes; a count of zero or less allocates nothing.
    void* block = bytes ? ::operator new(bytes, wordBlockAlignment) : nullptr;
    if (block) std::memset(block, 0, bytes);
    words_ = AtomicWords{static_cast<uint64_t*>(block), words};
}

AtomicWordBlock& AtomicWordBlock::operator=(AtomicWordBlock&& other) noexcept {
    if (this != &other) {
        this->~AtomicWordBlock();
        words_ = other.words_;
        other.words_ = {};
    }
    return *this;
}

AtomicWordBlock::~AtomicWordBlock() {
    // Aligned new must be paired with a delete of the same alignment.
    if (words_.base) ::operator delete(words_.base, wordBlockAlignment);
    words_ = {};
}

} // namespace quarn
