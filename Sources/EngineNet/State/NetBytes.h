#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace quarn {

/// Encoded bytes that never change once made, shared by reference: copying
/// a replicated state or a snapshot's entry counts references instead of
/// copying bytes. Equal when the bytes are.
class NetBytes {
public:
    using value_type = uint8_t;
    using const_iterator = const uint8_t*;
    using iterator = const_iterator;

    NetBytes() = default;
    NetBytes(std::span<const uint8_t> bytes);
    NetBytes(const std::vector<uint8_t>& bytes) : NetBytes(std::span<const uint8_t>(bytes)) {}
    NetBytes(std::initializer_list<uint8_t> bytes) : NetBytes(std::span<const uint8_t>(bytes.begin(), bytes.size())) {}
    NetBytes(const NetBytes& other) noexcept : block_(other.block_) { retain(); }
    NetBytes(NetBytes&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    NetBytes& operator=(const NetBytes& other) noexcept {
        if (block_ != other.block_) {
            release();
            block_ = other.block_;
            retain();
        }
        return *this;
    }
    NetBytes& operator=(NetBytes&& other) noexcept {
        if (this != &other) {
            release();
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    ~NetBytes() { release(); }

    const uint8_t* data() const { return block_ ? reinterpret_cast<const uint8_t*>(block_ + 1) : nullptr; }
    std::size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return size() == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    uint8_t operator[](std::size_t i) const { return data()[i]; }
    operator std::span<const uint8_t>() const { return {data(), size()}; }
    std::vector<uint8_t> vector() const { return {begin(), end()}; }
    /// True when both are the same bytes in memory, so equal without a look.
    bool shares(const NetBytes& other) const { return block_ == other.block_; }

    friend bool operator==(const NetBytes& a, const NetBytes& b) { return a.shares(b) || a.equals(b); }
    friend bool operator==(const NetBytes& a, const std::vector<uint8_t>& b) { return a.equals(b); }

private:
    struct Block {
        std::atomic<std::size_t> references;
        std::size_t size;
    };
    bool equals(std::span<const uint8_t> other) const;
    void retain() const {
        // Relaxed: a new reference is made from one already held.
        if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    Block* block_ = nullptr;
};

} // namespace quarn
