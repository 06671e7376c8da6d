#pragma once
#include <algorithm>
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
/// outgrow it, are reserved past it or a vector is moved in. Every append
/// checks one bound, as a vector's does, wherever the bytes live; the vector
/// is kept from then on, so kept writers keep their room, and moving the
/// bytes out into a vector hands over its buffer without a copy.
class ByteWriterBytes {
public:
    /// A header with a few messages, a keep-alive or a handshake fits.
    static constexpr std::size_t inlineCapacity = 512;

    ByteWriterBytes() = default;
    ByteWriterBytes(const ByteWriterBytes& other) { assign(other.data_, other.size_); }
    ByteWriterBytes(ByteWriterBytes&& other) noexcept { take(other); }
    ByteWriterBytes& operator=(const ByteWriterBytes& other) {
        if (this != &other) assign(other.data_, other.size_);
        return *this;
    }
    ByteWriterBytes& operator=(ByteWriterBytes&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }
    /// Takes the vector's buffer; its spare room is taken up as appends need it.
    ByteWriterBytes& operator=(std::vector<uint8_t>&& bytes) noexcept {
        heap_ = std::move(bytes);
        data_ = heap_.data();
        size_ = cap_ = heap_.size();
        return *this;
    }

    /// The bytes as a vector: the buffer itself when they live in one.
    operator std::vector<uint8_t>() && {
        if (isInline()) {
            std::vector<uint8_t> out(data_, data_ + size_);
            size_ = 0;
            return out;
        }
        heap_.resize(size_);
        std::vector<uint8_t> out = std::move(heap_);
        reset();
        return out;
    }
    operator std::vector<uint8_t>() const& { return {begin(), end()}; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return cap_; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }
    uint8_t& operator[](std::size_t i) { return data_[i]; }
    const uint8_t& operator[](std::size_t i) const { return data_[i]; }
    uint8_t& back() { return data_[size_ - 1]; }
    /// True while the bytes live in the object itself.
    bool isInline() const { return data_ == inline_; }

    void clear() { size_ = 0; }
    void reserve(std::size_t count) {
        if (count > cap_) grow(count, true);
    }
    void resize(std::size_t count, uint8_t value = 0) {
        if (count > size_) {
            // The length first: `extend` moves `size_`.
            const std::size_t added = count - size_;
            std::memset(extend(added), value, added);
        }
        size_ = count;
    }
    /// Room for `count` more bytes at the end, for the caller to write.
    uint8_t* extend(std::size_t count) {
        if (cap_ - size_ < count) grow(size_ + count, false);
        uint8_t* at = data_ + size_;
        size_ += count;
        return at;
    }
    void push_back(uint8_t value) {
        if (size_ == cap_) grow(size_ + 1, false);
        data_[size_++] = value;
    }
    void append(const uint8_t* from, std::size_t count) {
        if (count > 0) std::memcpy(extend(count), from, count);
    }

    friend bool operator==(const ByteWriterBytes& a, std::span<const uint8_t> b) {
        return a.size_ == b.size() && (b.empty() || std::memcmp(a.data_, b.data(), b.size()) == 0);
    }

private:
    // Room for `needed` bytes in all: exactly that much when reserved, else
    // at least double. In the vector every byte up to `cap_` counts as
    // made, so bytes written past `size_` are never zeroed behind them.
    [[gnu::noinline]] void grow(std::size_t needed, bool exact) {
        const std::size_t target = exact ? needed : std::max(needed, 2 * cap_);
        if (isInline()) {
            std::vector<uint8_t> room;
            room.reserve(target);
            room.resize(target);
            std::memcpy(room.data(), inline_, size_);
            heap_ = std::move(room);
        } else if (needed <= heap_.capacity()) {
            // A moved-in vector's spare room, a bounded step at a time, so
            // a large spare is not zeroed for a few bytes.
            heap_.resize(std::min(heap_.capacity(), std::max(needed, size_ + 256)));
        } else {
            heap_.resize(size_);
            heap_.reserve(target);
            heap_.resize(target);
        }
        data_ = heap_.data();
        cap_ = heap_.size();
    }
    void assign(const uint8_t* from, std::size_t count) {
        size_ = 0;
        if (count > cap_) grow(count, true);
        if (count > 0) std::memcpy(data_, from, count);
        size_ = count;
    }
    void take(ByteWriterBytes& other) noexcept {
        if (other.isInline()) {
            heap_ = {};
            reset();
            if (other.size_ > 0) std::memcpy(inline_, other.inline_, other.size_);
            size_ = other.size_;
        } else {
            heap_ = std::move(other.heap_);
            data_ = other.data_;
            size_ = other.size_;
            cap_ = other.cap_;
            other.reset();
        }
        other.size_ = 0;
    }
    void reset() {
        data_ = inline_;
        size_ = 0;
        cap_ = inlineCapacity;
    }

    // The room first: kept writers measured steadier with it at the
    // object's own alignment.
    uint8_t inline_[inlineCapacity];
    uint8_t* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t cap_ = inlineCapacity;
    // Its size is `cap_` while it holds the bytes.
    std::vector<uint8_t> heap_;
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
