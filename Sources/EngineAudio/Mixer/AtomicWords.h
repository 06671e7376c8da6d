#pragma once
#include <atomic>
#include <cstdint>

namespace quarn {

/// A plain view of a block of 64-bit words that two threads share and use
/// only through atomic operations. Words written by different threads lie
/// at least eight words (64 bytes) apart where a layout says so. The block
/// belongs to whoever made it (usually an `AtomicWordBlock`).
struct AtomicWords {
    uint64_t* base = nullptr;
    int64_t count = 0;

    /// Word `i` with acquire ordering.
    uint64_t load(int64_t i) const noexcept { return ref(i).load(std::memory_order_acquire); }
    /// Stores into word `i` with release ordering.
    void store(int64_t i, uint64_t value) const noexcept { ref(i).store(value, std::memory_order_release); }
    /// Swaps word `i` for `value` (acquire-release) and answers the old value.
    uint64_t exchange(int64_t i, uint64_t value) const noexcept {
        return ref(i).exchange(value, std::memory_order_acq_rel);
    }
    /// Replaces word `i` with `desired` when it holds `expected`
    /// (acquire-release); otherwise loads it into `expected` and answers false.
    bool compareExchange(int64_t i, uint64_t& expected, uint64_t desired) const noexcept {
        return ref(i).compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                              std::memory_order_acquire);
    }

    friend bool operator==(const AtomicWords&, const AtomicWords&) = default;

private:
    std::atomic_ref<uint64_t> ref(int64_t i) const noexcept { return std::atomic_ref<uint64_t>(base[i]); }
};

/// Owns a zero-filled, 64-byte aligned block of words and hands out its
/// view. Move-only; the block lives until the owner goes.
class AtomicWordBlock {
public:
    AtomicWordBlock() = default;
    explicit AtomicWordBlock(int64_t count);
    AtomicWordBlock(AtomicWordBlock&& other) noexcept : words_(other.words_) { other.words_ = {}; }
    AtomicWordBlock& operator=(AtomicWordBlock&& other) noexcept;
    AtomicWordBlock(const AtomicWordBlock&) = delete;
    AtomicWordBlock& operator=(const AtomicWordBlock&) = delete;
    ~AtomicWordBlock();

    const AtomicWords& words() const { return words_; }

private:
    AtomicWords words_;
};

} // namespace quarn
