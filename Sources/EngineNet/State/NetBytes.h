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

    /// The longest bytes held in place. With the length byte the whole is
    /// 23 bytes, aligned to one: an optional one is 24, and a list entry of
    /// a short name and its bytes 56.
    static constexpr std::size_t inlineCapacity = 22;

    NetBytes() = default;
    NetBytes(std::span<const uint8_t> bytes) {
        // Made inline: a decoder builds many in place, and a call would leave
        // the bytes to be read back through a temporary.
        if (bytes.size() > inlineCapacity) {
            makeBlock(bytes);
        } else {
            copyShort(store_, bytes.data(), bytes.size());
            size_ = uint8_t(bytes.size());
        }
    }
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

    // Two overlapping copies of a fixed size cover every length up to twice
    // it, without a call per component.
    static void copyShort(uint8_t* to, const uint8_t* from, std::size_t n) {
        if (n > 16) {
            std::memcpy(to, from, 16), std::memcpy(to + n - 16, from + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(to, from, 8), std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4), std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            to[0] = from[0], to[n / 2] = from[n / 2], to[n - 1] = from[n - 1];
        }
    }
    void makeBlock(std::span<const uint8_t> bytes);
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

    // Unaligned: the block's address is copied in and out.
    uint8_t store_[inlineCapacity]{};
    uint8_t size_ = 0;
};

static_assert(sizeof(NetBytes) == NetBytes::inlineCapacity + 1 && alignof(NetBytes) == 1);

} // namespace quarn
