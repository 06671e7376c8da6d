#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace quarn {

/// A signed value as the unsigned one a varint carries: 0, -1, 1, -2 … as 0, 1, 2, 3 ….
inline uint64_t zigzagEncoded(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

namespace detail {
/// One gone writer's room per thread, in plain data: reaching it costs no
/// initialisation check, and it stays readable while the thread's objects go.
struct WriterSpare {
    alignas(std::vector<uint8_t>) unsigned char storage[sizeof(std::vector<uint8_t>)];
    /// A vector lives in `storage`.
    bool made;
    /// The thread is ending: writers free their own room.
    bool closed;
    std::vector<uint8_t>& room() { return *std::launder(reinterpret_cast<std::vector<uint8_t>*>(storage)); }
};
// Initial-exec: the engine is loaded with the program, so the room is found
// without a call.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit WriterSpare writerSpare;
} // namespace detail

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
    // A short-lived packet writer's room is handed on rather than freed; the
    // larger of it and what is already kept stays.
    ~ByteWriter() {
        const std::size_t room = bytes.capacity();
        if (room == 0 || room > sparedRoom) return;
        detail::WriterSpare& spare = detail::writerSpare;
        if (spare.closed) return;
        if (!spare.made) {
            makeSpare();
        } else if (spare.room().capacity() < room) {
            bytes.clear();
            spare.room().swap(bytes);
        }
    }

    /// Makes room for `count` more bytes; a writer without room first takes
    /// what a writer gone earlier on this thread left.
    void reserveMore(std::size_t count) {
        if (bytes.capacity() - bytes.size() >= count) return;
        detail::WriterSpare& spare = detail::writerSpare;
        if (bytes.capacity() == 0 && spare.made && !spare.closed) {
            bytes.swap(spare.room());
            if (bytes.capacity() >= count) return;
        }
        grow(count);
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
    /// Keeps this writer's room as the thread's first spare.
    void makeSpare();
    void grow(std::size_t count);
    void appendLittle(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    }
};

} // namespace quarn
