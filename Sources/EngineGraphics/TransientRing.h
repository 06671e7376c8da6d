#pragma once
#include "EngineGraphics/CheckedMath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace quarn {

/// A bump allocator over a growing list of large chunks of CPU-visible GPU
/// memory, rewound once the GPU has finished with the frame that used it.
/// It knows nothing of the GPU: `makeChunk` makes a chunk of a byte size and
/// answers it with the CPU address of its first byte (and may throw). Chunks
/// are never freed while the ring lives. Single-threaded by contract.
template <class Chunk>
class TransientRing {
public:
    using MakeChunk = std::function<std::pair<Chunk, uint8_t*>(int64_t size)>;
    static constexpr int64_t defaultMinimumChunkSize = 262144;

    struct Allocation {
        Chunk chunk;
        int64_t offset = 0;
    };

    explicit TransientRing(MakeChunk makeChunk, int64_t minimumChunkSize = defaultMinimumChunkSize)
        : minimumChunkSize(minimumChunkSize), makeChunk(std::move(makeChunk)) {}

    /// Copies `bytes` to the next free place aligned to `alignment` (a power
    /// of two) and answers where it went. It takes max(bytes, reserve, 1)
    /// bytes; a request that does not fit the rest of a chunk moves on to
    /// the next chunk, or to a new one of max(n, minimumChunkSize) bytes.
    /// Rethrows what `makeChunk` throws; no chunk is added then.
    Allocation upload(std::span<const uint8_t> bytes, int64_t alignment = 16, int64_t reserve = 0) {
        int64_t input = bytes.data() ? static_cast<int64_t>(bytes.size()) : 0;
        int64_t n = std::max<int64_t>({input, reserve, 1});
        while (current < static_cast<int64_t>(chunks.size())) {
            Entry& e = chunks[current];
            int64_t a = detail::checkedAdd(offset, alignment - 1) & ~(alignment - 1);
            if (a <= e.size && n <= e.size - a) {
                offset = a + n;
                if (input > 0) std::memcpy(e.base + a, bytes.data(), static_cast<size_t>(input));
                return {e.chunk, a};
            }
            current += 1;
            offset = 0;
        }
        int64_t size = std::max(n, minimumChunkSize);
        auto [chunk, base] = makeChunk(size);
        chunks.push_back({chunk, base, size});
        current = static_cast<int64_t>(chunks.size()) - 1;
        offset = n;
        if (input > 0) std::memcpy(base, bytes.data(), static_cast<size_t>(input));
        return {chunk, 0};
    }

    /// Rewinds to the start of the first chunk; keeps every chunk.
    void reset() {
        current = 0;
        offset = 0;
    }

    /// The chunks made so far, in order, with their sizes.
    int64_t chunkCount() const { return static_cast<int64_t>(chunks.size()); }
    int64_t chunkSize(int64_t index) const { return chunks.at(static_cast<size_t>(index)).size; }

    int64_t minimumChunkSize;

private:
    struct Entry {
        Chunk chunk;
        uint8_t* base;
        int64_t size;
    };
    std::vector<Entry> chunks;
    int64_t current = 0;
    int64_t offset = 0;
    MakeChunk makeChunk;
};

} // namespace quarn
