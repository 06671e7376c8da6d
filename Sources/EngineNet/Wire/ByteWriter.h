#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarn {

/// A signed value as the unsigned one a varint carries: 0, -1, 1, -2 … as 0, 1, 2, 3 ….
inline uint64_t zigzagEncoded(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

/// A growable little-endian writer; it never fails. A caller may put a
/// prefix into `bytes` before handing the writer on.
struct ByteWriter {
    std::vector<uint8_t> bytes;

    /// Room a writer may leave behind for this thread's next one.
    static constexpr std::size_t sparedRoom = 4096;

    ByteWriter() = default;
    ByteWriter(const ByteWriter&) = default;
    ByteWriter(ByteWriter&&) = default;
    ByteWriter& operator=(const ByteWriter&) = default;
    ByteWriter& operator=(ByteWriter&&) = default;
    // A short-lived packet writer's room is handed on rather than freed.
    ~ByteWriter() {
        if (bytes.capacity() != 0 && bytes.capacity() <= sparedRoom) spareRoom();
    }

    /// Makes room for `count` more bytes; a writer without room first takes
    /// what a writer gone earlier on this thread left.
    void reserveMore(std::size_t count) {
        if (bytes.capacity() - bytes.size() < count) grow(count);
    }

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
    void append(std::span<const uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void append(std::string_view data) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data());
        bytes.insert(bytes.end(), p, p + data.size());
    }

private:
    void spareRoom();
    void grow(std::size_t count);
    void appendLittle(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    }
};

} // namespace quarn
