#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

/// A signed value as the unsigned one a varint carries: 0, -1, 1, -2 … as 0, 1, 2, 3 ….
inline uint64_t zigzagEncoded(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

/// A writer's bytes: held in the object itself up to `inlineCapacity`, so
/// a packet of that size costs no allocation, and in a vector once they
/// outgrow it, are reserved past it or a vector is moved in. The vector is
/// kept from then on, so kept writers keep their room as before, and moving
/// the bytes out into a vector takes its buffer without a copy.
class ByteWriterBytes {
public:
    /// A header with a few messages, a keep-alive or a handshake fits.
    static constexpr std::size_t inlineCapacity = 512;

    ByteWriterBytes() = default;
    ByteWriterBytes(const ByteWriterBytes& other) { *this = other; }
    ByteWriterBytes(ByteWriterBytes&& other) noexcept { *this = std::move(other); }
    ByteWriterBytes& operator=(const ByteWriterBytes& other) {
        if (this == &other) return *this;
        if (other.spilled_) {
            heap_ = other.heap_;
            spilled_ = true;
        } else {
            assignInline(other.inline_, other.size_);
        }
        return *this;
    }
    ByteWriterBytes& operator=(ByteWriterBytes&& other) noexcept {
        if (this == &other) return *this;
        if (other.spilled_) {
            heap_ = std::move(other.heap_);
            spilled_ = true;
            other.heap_.clear();
        } else {
            assignInline(other.inline_, other.size_);
        }
        other.size_ = 0;
        return *this;
    }
    /// Takes the vector's buffer, its spare room included.
    ByteWriterBytes& operator=(std::vector<uint8_t>&& bytes) noexcept {
        heap_ = std::move(bytes);
        spilled_ = true;
        size_ = 0;
        return *this;
    }

    /// The bytes as a vector: the buffer itself when they live in one.
    operator std::vector<uint8_t>() && {
        if (spilled_) return std::move(heap_);
        std::vector<uint8_t> out(inline_, inline_ + size_);
        size_ = 0;
        return out;
    }
    operator std::vector<uint8_t>() const& { return {begin(), end()}; }

    std::size_t size() const { return spilled_ ? heap_.size() : size_; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return spilled_ ? heap_.capacity() : inlineCapacity; }
    uint8_t* data() { return spilled_ ? heap_.data() : inline_; }
    const uint8_t* data() const { return spilled_ ? heap_.data() : inline_; }
    uint8_t* begin() { return data(); }
    uint8_t* end() { return data() + size(); }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    uint8_t& operator[](std::size_t i) { return data()[i]; }
    const uint8_t& operator[](std::size_t i) const { return data()[i]; }
    uint8_t& back() { return data()[size() - 1]; }
    /// True when the bytes live in the object itself.
    bool isInline() const { return !spilled_; }

    void clear() {
        if (spilled_) heap_.clear();
        else size_ = 0;
    }
    void reserve(std::size_t count) {
        if (spilled_) heap_.reserve(count);
        else if (count > inlineCapacity) spill(count);
    }
    void resize(std::size_t count, uint8_t value = 0) {
        if (!spilled_ && count <= inlineCapacity) {
            if (count > size_) std::memset(inline_ + size_, value, count - size_);
            size_ = uint32_t(count);
            return;
        }
        if (!spilled_) spill(count);
        heap_.resize(count, value);
    }
    /// Room for `count` more bytes at the end, for the caller to write.
    uint8_t* extend(std::size_t count) {
        if (!spilled_ && count <= inlineCapacity - size_) {
            uint8_t* at = inline_ + size_;
            size_ = uint32_t(size_ + count);
            return at;
        }
        if (!spilled_) spill(size_ + count);
        const std::size_t at = heap_.size();
        heap_.resize(at + count);
        return heap_.data() + at;
    }
    void push_back(uint8_t value) {
        if (!spilled_ && size_ < inlineCapacity) inline_[size_++] = value;
        else vectorPushBack(value);
    }
    void append(const uint8_t* from, std::size_t count) {
        if (!spilled_ && count <= inlineCapacity - size_) {
            if (count > 0) std::memcpy(inline_ + size_, from, count);
            size_ = uint32_t(size_ + count);
            return;
        }
        if (!spilled_) spill(size_ + count);
        heap_.insert(heap_.end(), from, from + count);
    }

    friend bool operator==(const ByteWriterBytes& a, std::span<const uint8_t> b) {
        return a.size() == b.size() && (b.empty() || std::memcmp(a.data(), b.data(), b.size()) == 0);
    }

private:
    // Moves the bytes into the vector, with room for `count` in all.
    [[gnu::noinline]] void spill(std::size_t count) {
        heap_.reserve(count > 2 * inlineCapacity ? count : 2 * inlineCapacity);
        heap_.assign(inline_, inline_ + size_);
        spilled_ = true;
        size_ = 0;
    }
    void vectorPushBack(uint8_t value) {
        if (!spilled_) spill(size_ + 1);
        heap_.push_back(value);
    }
    void assignInline(const uint8_t* from, uint32_t count) {
        heap_ = {};
        spilled_ = false;
        size_ = count;
        if (count > 0) std::memcpy(inline_, from, count);
    }

    std::vector<uint8_t> heap_;
    // The inline size; unused once spilled.
    uint32_t size_ = 0;
    bool spilled_ = false;
    uint8_t inline_[inlineCapacity];
};

/// A growable little-endian writer; it never fails. A caller may put a
/// prefix into `bytes` before handing the writer on.
struct ByteWriter {
    ByteWriterBytes bytes;

    void byte(uint8_t value) { bytes.push_back(value); }
    void little(uint16_t value) { appendLittle(value, 2); }
    void little(uint32_t value) { appendLittle(value, 4); }
    void little(uint64_t value) { appendLittle(value, 8); }
    /// Unsigned LEB128: seven bits a byte, low group first.
    void varint64(uint64_t value) {
        while (value >= 0x80) {
            bytes.push_back(uint8_t(value | 0x80));
            value >>= 7;
        }
        bytes.push_back(uint8_t(value));
    }
    void append(std::span<const uint8_t> data) { bytes.append(data.data(), data.size()); }
    void append(std::string_view data) { bytes.append(reinterpret_cast<const uint8_t*>(data.data()), data.size()); }

private:
    void appendLittle(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    }
};

} // namespace quarn
