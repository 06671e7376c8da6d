/*
 * Turns RGBA rows into a PNG byte stream and hands it to the caller's function piece by piece.
 * After the argument checks, the signature and the header chunk go out, and the image is then
 * worked through in batches of up to 64 rows. Each row is filtered into its own slot of a batch
 * buffer, and the batch is then fed in row order to a single zlib stream on the calling thread.
 * Filters read source pixels and not filtered output, so the rows of a batch can run in any order.
 */
#include "EngineCore/Images/PNGEncoder.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Threads/Concurrency.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

namespace {

constexpr size_t idatCapacity = 262144;
constexpr int64_t batchRows = 64;
constexpr int64_t maximumSide = 2147483647;

void storeBigEndian(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
}

// The length field counts the data alone, while the CRC covers type and data. The 12 extra bytes
// are length, type and CRC: the 13-byte header gives a 25-byte chunk with its CRC at offset 21.
void writeChunk(const PNGEncoder::Write& write, const char type[4], std::span<const uint8_t> data) {
    std::vector<uint8_t> chunk(12 + data.size());
    storeBigEndian(chunk.data(), uint32_t(data.size()));
    std::memcpy(chunk.data() + 4, type, 4);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!data.empty()) std::memcpy(chunk.data() + 8, data.data(), data.size());
    uint32_t crc = uint32_t(crc32(0, chunk.data() + 4, uInt(4 + data.size())));
    storeBigEndian(chunk.data() + 8 + data.size(), crc);
    write(chunk);
}

// Reads a filtered byte as a signed difference, so 255 counts as 1 and 128 as 128. Negating in int
// keeps -128 from overflowing.
inline uint32_t magnitude(uint8_t v) {
    int s = int8_t(v);
    return uint32_t(s < 0 ? -s : s);
}

// Filters one row of n bytes (4 per pixel) against the row above: tries all
// five filters, keeps the one whose output has the smallest sum of signed
// magnitudes (the lower type on a tie) and writes its type byte and bytes to
// `out`. `scratch` holds 4 · n bytes.
void filterRow(const uint8_t* __restrict row, const uint8_t* __restrict above, size_t n, uint8_t* __restrict scratch,
               uint8_t* __restrict out) {
    uint8_t* sub = scratch;
    uint8_t* up = scratch + n;
    uint8_t* average = scratch + 2 * n;
    uint8_t* paeth = scratch + 3 * n;
    uint32_t sums[5] = {0, 0, 0, 0, 0};

    // The first pixel has no left neighbour, so its four bytes get a loop of their own and row[i -
    // 4] below never reaches in front of the row.
    size_t head = std::min<size_t>(4, n);
    for (size_t i = 0; i < head; ++i) {
        // a = c = 0 on the first pixel; Paeth's predictor is then b.
        uint8_t x = row[i], b = above[i];
        sub[i] = x;
        up[i] = uint8_t(x - b);
        average[i] = uint8_t(x - (b >> 1));
        paeth[i] = uint8_t(x - b);
    }
    for (size_t i = head; i < n; ++i) {
        uint8_t x = row[i], a = row[i - 4], b = above[i], c = above[i - 4];
        sub[i] = uint8_t(x - a);
        up[i] = uint8_t(x - b);
        // The sum must keep its ninth bit: a = 200 and b = 100 predict 150.
        average[i] = uint8_t(x - ((unsigned(a) + unsigned(b)) >> 1));
        // These are the distances of a + b - c from a, b and c. With a = 10, b = 20, c = 12 they
        // are 8, 2 and 6, so b is the predictor. Ties must prefer a, then b, then c, because a
        // decoder repeats the same choice.
        int pa = std::abs(int(b) - int(c)), pb = std::abs(int(a) - int(c)), pc = std::abs(int(a) + int(b) - 2 * int(c));
        uint8_t predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        paeth[i] = uint8_t(x - predictor);
    }
    // Sums in 32 bits per block of rows to keep the loops vectorisable; a row
    // of 2^31 pixels would need more, so they are folded into 64 bits.
    uint64_t total[5] = {0, 0, 0, 0, 0};
    // A magnitude is at most 128, so a block of 2^24 bytes sums to at most 2^31 and fits 32 bits.
    constexpr size_t block = size_t(1) << 24;
    for (size_t start = 0; start < n; start += block) {
        size_t end = std::min(n, start + block);
        for (auto& s : sums) s = 0;
        for (size_t i = start; i < end; ++i) {
            sums[0] += magnitude(row[i]);
            sums[1] += magnitude(sub[i]);
            sums[2] += magnitude(up[i]);
            sums[3] += magnitude(average[i]);
            sums[4] += magnitude(paeth[i]);
        }
        for (int f = 0; f < 5; ++f) total[f] += sums[f];
    }
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (total[f] < total[best]) best = f;
    out[0] = uint8_t(best);
    // Type 0 is the row itself and takes no room in scratch, so the other types sit one place
    // lower: type 4 starts at 3 · n.
    const uint8_t* chosen = best == 0 ? row : scratch + size_t(best - 1) * n;
    std::memcpy(out + 1, chosen, n);
}

// Owns the zlib state for one image. Copying is disabled because two copies would both end the
// same state.
struct Deflater {
    z_stream stream{};
    Deflater() {
        // 15 window bits select the zlib wrapper that PNG requires around the compressed data.
        if (deflateInit2(&stream, 4, Z_DEFLATED, 15, 9, Z_FILTERED) != Z_OK)
            engineFatal("The PNG compressor could not be set up");
    }
    ~Deflater() { deflateEnd(&stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

} // namespace

namespace detail {

void checkPNGSize(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > maximumSide || height > maximumSide)
        throw PNGEncodeError("Cannot write a PNG of " + std::to_string(width) + "x" + std::to_string(height) +
                             " pixels: width and height must each be 1 to 2147483647");
}

void encodePNG(int64_t width, int64_t height, std::span<const uint8_t> pixels, const PNGEncoder::Write& write,
               bool parallelFilter) {
    // A wrong byte count stops the program, while a bad side throws. The sign is tested first
    // because a negative count would turn into a huge unsigned one. Both checks come before the
    // first write, so a rejected image produces no output.
    int64_t count = imageValueCount(width, height);
    if (count < 0 || uint64_t(count) != pixels.size())
        engineFatal("PNG encoding of " + std::to_string(width) + "x" + std::to_string(height) +
                    " needs width * height * 4 bytes, got " + std::to_string(pixels.size()));
    checkPNGSize(width, height);

    static constexpr uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    write(signature);
    uint8_t header[13];
    storeBigEndian(header, uint32_t(width));
    storeBigEndian(header + 4, uint32_t(height));
    header[8] = 8;   // bit depth
    header[9] = 6;   // RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
    writeChunk(write, "IHDR", header);

    const size_t rowBytes = size_t(width) * 4;
    // Each filtered row is preceded by its filter type byte: a row of 2 pixels takes 8 bytes in
    // the image and 9 in the batch.
    const size_t stride = rowBytes + 1;
    // One stream spans all batches, since the data of all IDAT chunks together must form a single
    // zlib stream.
    Deflater deflater;
    z_stream& z = deflater.stream;
    // Length and type in front of the data, room for the CRC behind it.
    std::vector<uint8_t> chunk(idatCapacity + 12);
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    std::vector<uint8_t> batch(size_t(std::min(height, batchRows)) * stride);
    // Stands in for the row above the first one, which PNG defines as zeros.
    std::vector<uint8_t> zeroRow(rowBytes, 0);
    // Every row of a batch has its own 4 · rowBytes here, so rows filtered at the same time share
    // no working memory.
    std::vector<uint8_t> scratch(size_t(std::min(height, batchRows)) * 4 * rowBytes);

    const uint8_t* image = pixels.data();
    for (int64_t first = 0; first < height; first += batchRows) {
        int64_t rows = std::min(batchRows, height - first);
        // Captures `first` and the buffers by reference, so all calls for a batch must have ended
        // before the batch is compressed and the loop moves on.
        auto filter = [&](int64_t i) {
            int64_t r = first + i;
            const uint8_t* above = r == 0 ? zeroRow.data() : image + size_t(r - 1) * rowBytes;
            filterRow(image + size_t(r) * rowBytes, above, rowBytes, scratch.data() + size_t(i) * 4 * rowBytes,
                      batch.data() + size_t(i) * stride);
        };
        if (parallelFilter && rows > 1)
            concurrentPerform(rows, filter);
        else
            for (int64_t i = 0; i < rows; ++i) filter(i);

        bool lastBatch = first + rows == height;
        // zlib counts input in 32 bits; very wide rows go in several pieces.
        const uint8_t* input = batch.data();
        size_t remaining = size_t(rows) * stride;
        while (remaining > 0) {
            size_t piece = std::min<size_t>(remaining, size_t(1) << 30);
            remaining -= piece;
            z.next_in = const_cast<Bytef*>(input);
            z.avail_in = uInt(piece);
            input += piece;
            // Z_FINISH ends the stream, so it is passed only with the last piece of the last
            // batch.
            int flush = lastBatch && remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
            // A completely filled output buffer may mean that zlib holds more, so the loop goes on
            // even when the input is used up.
            do {
                z.next_out = chunk.data() + 8;
                z.avail_out = uInt(idatCapacity);
                int result = deflate(&z, flush);
                // Z_BUF_ERROR only says that no progress was possible, as when the previous call
                // filled the buffer exactly and nothing was left. Such a call produces 0 bytes and
                // the loop ends.
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                    engineFatal("The PNG compressor failed with zlib code " + std::to_string(result));
                size_t produced = idatCapacity - z.avail_out;
                // zlib may keep a small batch to itself for now; no empty chunk is written then.
                if (produced > 0) {
                    storeBigEndian(chunk.data(), uint32_t(produced));
                    storeBigEndian(chunk.data() + 8 + produced, uint32_t(crc32(0, chunk.data() + 4, uInt(4 + produced))));
                    // The same buffer is refilled for the next chunk, so the receiver must use or
                    // copy the bytes before it returns.
                    write(std::span<const uint8_t>(chunk.data(), 12 + produced));
                }
            } while (z.avail_in > 0 || z.avail_out == 0);
        }
    }
    writeChunk(write, "IEND", {});
}

} // namespace detail

void PNGEncoder::encode(int64_t width, int64_t height, std::span<const uint8_t> pixels, const Write& write) {
    detail::encodePNG(width, height, pixels, write, true);
}

} // namespace quarn
