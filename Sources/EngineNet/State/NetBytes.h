#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace quarn {

/// Encoded bytes that never change once made. Short bytes (a moved
/// transform, a component of a few fields) are held in place: making them
/// allocates nothing, and a walk over an entity's list finds them beside
/// the names. Longer bytes are shared by reference, so copying a replicated
/// state or a snapshot's entry counts references instead of copying them.
/// Equal when the bytes are.
class NetBytes {
public:
    using value_type = uint8_t;
    using const_iterator = const uint8_t*;
    using iterator = const_iterator;

    /// The longest bytes held in place.
    static constexpr std::size_t inlineCapacity = 23;

    NetBytes() = default;
    NetBytes(std::span<const uint8_t> bytes);
    NetBytes(const std::vector<uint8_t>& bytes) : NetBytes(std::span<const uint8_t>(bytes)) {}
    NetBytes(std::initializer_list<uint8_t> bytes) : NetBytes(std::span<const uint8_t>(bytes.begin(), bytes.size())) {}
    NetBytes(const NetBytes& other) noexcept : size_(other.size_) {
        std::memcpy(store_, other.store_, sizeof store_);
        retain();
    }
    NetBytes(NetBytes&& other) noexcept : size_(other.size_) {
        std::memcpy(store_, other.store_, sizeof store_);
        other.size_ = 0;
    }
    NetBytes& operator=(const NetBytes& other) noexcept {
        if (this != &other && !shares(other)) {
            release();
            std::memcpy(store_, other.store_, sizeof store_);
            size_ = other.size_;
            retain();
        }
        return *this;
    }
    NetBytes& operator=(NetBytes&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(store_, other.store_, sizeof store_);
            size_ = other.size_;
            other.size_ = 0;
        }
        return *this;
    }
    ~NetBytes() { release(); }

    const uint8_t* data() const {
        if (size_ != onHeap) return size_ ? store_ : nullptr;
        return reinterpret_cast<const uint8_t*>(block() + 1);
    }
    std::size_t size() const { return size_ != onHeap ? size_ : block()->size; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    uint8_t operator[](std::size_t i) const { return data()[i]; }
    operator std::span<const uint8_t>() const { return {data(), size()}; }
    std::vector<uint8_t> vector() const { return {begin(), end()}; }
    /// True when both are the same long bytes in memory, so equal without
    /// a look. Bytes held in place are never shared.
    bool shares(const NetBytes& other) const { return size_ == onHeap && other.size_ == onHeap && block() == other.block(); }

    friend bool operator==(const NetBytes& a, const NetBytes& b) {
        // Bytes held in place are compared where they lie.
        if (a.size_ != onHeap && b.size_ != onHeap)
            return a.size_ == b.size_ && std::memcmp(a.store_, b.store_, a.size_) == 0;
        return a.shares(b) || a.equals(b);
    }
    friend bool operator==(const NetBytes& a, const std::vector<uint8_t>& b) { return a.equals(b); }

private:
    struct Block {
        std::atomic<std::size_t> references;
        std::size_t size;
    };
    /// `size_` of bytes in a block, whose address the store holds.
    static constexpr uint8_t onHeap = 0xFF;
    static_assert(inlineCapacity < onHeap && inlineCapacity >= sizeof(Block*));

    Block* block() const {
        Block* b;
        std::memcpy(&b, store_, sizeof b);
        return b;
    }
    bool equals(std::span<const uint8_t> other) const;
    void retain() const {
        // Relaxed: a new reference is made from one already held.
        if (size_ == onHeap) block()->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    alignas(Block*) uint8_t store_[inlineCapacity]{};
    uint8_t size_ = 0;
};

static_assert(sizeof(NetBytes) == NetBytes::inlineCapacity + 1);

} // namespace quarn
