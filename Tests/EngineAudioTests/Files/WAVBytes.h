#pragma once
// Builds WAV files byte by byte, so a test can hold exactly the header a
// case needs: odd chunks, lying sizes, extensible formats, many channels.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::test {

struct WAVChunk {
    std::string id;
    std::vector<uint8_t> body;
    /// The size field when it should differ from the body's length.
    std::optional<uint32_t> declaredSize;
    /// Whether an odd body is followed by its pad byte.
    bool pad = true;

    WAVChunk(std::string id, std::vector<uint8_t> body, std::optional<uint32_t> declaredSize = std::nullopt,
             bool pad = true)
        : id(std::move(id)), body(std::move(body)), declaredSize(declaredSize), pad(pad) {}
};

inline void putLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

/// A fmt body of `size` bytes (16, 18, 24 or 40); past 24 bytes the
/// extensible fields, with `subFormat` as the first two bytes of the GUID.
inline std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    uint16_t blockAlign = 0, size_t size = 16, uint16_t subFormat = 0) {
    std::vector<uint8_t> b;
    const uint16_t align = blockAlign ? blockAlign : uint16_t(channels * bits / 8);
    putLE(b, tag, 2);
    putLE(b, channels, 2);
    putLE(b, rate, 4);
    putLE(b, uint64_t(rate) * align, 4);
    putLE(b, align, 2);
    putLE(b, bits, 2);
    if (size > 16) putLE(b, size - 18, 2);
    if (size > 18) {
        putLE(b, bits, 2);
        putLE(b, 3, 4);
        putLE(b, subFormat, 2);
    }
    b.resize(size, 0);
    return b;
}

inline std::vector<uint8_t> wavBytes(const std::vector<WAVChunk>& chunks) {
    std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const WAVChunk& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.end());
        putLE(out, c.declaredSize.value_or(uint32_t(c.body.size())), 4);
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.pad && c.body.size() % 2) out.push_back(0);
    }
    const uint32_t riff = uint32_t(out.size() - 8);
    std::memcpy(out.data() + 4, &riff, 4);
    return out;
}

/// A plain file: one fmt chunk and one data chunk.
inline std::vector<uint8_t> simpleWAV(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                      std::vector<uint8_t> data) {
    return wavBytes({{"fmt ", fmtBody(tag, channels, rate, bits)}, {"data", std::move(data)}});
}

template <class T> std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

/// Descriptors this process has open now.
inline int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

inline void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace quarn::test
