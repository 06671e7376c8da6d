#include "EngineGraphics/TextureCodecC/BC6H.h"
#include "EngineGraphics/TextureCodecC/BlockCommon.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace quarn::tc::bc6h {

const ModeInfo kModeInfo[14] = {
    {0x00, 2, 2, true, 10, {5, 5, 5}},  {0x01, 2, 2, true, 7, {6, 6, 6}},   {0x02, 5, 2, true, 11, {5, 4, 4}},
    {0x06, 5, 2, true, 11, {4, 5, 4}},  {0x0A, 5, 2, true, 11, {4, 4, 5}},  {0x0E, 5, 2, true, 9, {5, 5, 5}},
    {0x12, 5, 2, true, 8, {6, 5, 5}},   {0x16, 5, 2, true, 8, {5, 6, 5}},   {0x1A, 5, 2, true, 8, {5, 5, 6}},
    {0x1E, 5, 2, false, 6, {6, 6, 6}},  {0x03, 5, 1, false, 10, {10, 10, 10}}, {0x07, 5, 1, true, 11, {9, 9, 9}},
    {0x0B, 5, 1, true, 12, {8, 8, 8}},  {0x0F, 5, 1, true, 16, {4, 4, 4}}};

namespace {

// Where each header bit after the mode bits goes. A field is one channel
// of one endpoint (w, x, y, z = endpoints 0..3) or the partition (d); "hi:lo"
// runs from bit lo to bit hi in stream order, and "lo:hi" with lo < hi runs
// from hi down to lo (the reversed fields of modes 13 and 14).
constexpr std::string_view kLayouts[14] = {
    "gy4 by4 bz4 rw9:0 gw9:0 bw9:0 rx4:0 gz4 gy3:0 gx4:0 bz0 gz3:0 bx4:0 bz1 by3:0 ry4:0 bz2 rz4:0 bz3 d4:0",
    "gy5 gz4 gz5 rw6:0 bz0 bz1 by4 gw6:0 by5 bz2 gy4 bw6:0 bz3 bz5 bz4 rx5:0 gy3:0 gx5:0 gz3:0 bx5:0 by3:0 "
    "ry5:0 rz5:0 d4:0",
    "rw9:0 gw9:0 bw9:0 rx4:0 rw10 gy3:0 gx3:0 gw10 bz0 gz3:0 bx3:0 bw10 bz1 by3:0 ry4:0 bz2 rz4:0 bz3 d4:0",
    "rw9:0 gw9:0 bw9:0 rx3:0 rw10 gz4 gy3:0 gx4:0 gw10 gz3:0 bx3:0 bw10 bz1 by3:0 ry3:0 bz0 bz2 rz3:0 gy4 bz3 "
    "d4:0",
    "rw9:0 gw9:0 bw9:0 rx3:0 rw10 by4 gy3:0 gx3:0 gw10 bz0 gz3:0 bx4:0 bw10 by3:0 ry3:0 bz1 bz2 rz3:0 bz4 bz3 "
    "d4:0",
    "rw8:0 by4 gw8:0 gy4 bw8:0 bz4 rx4:0 gz4 gy3:0 gx4:0 bz0 gz3:0 bx4:0 bz1 by3:0 ry4:0 bz2 rz4:0 bz3 d4:0",
    "rw7:0 gz4 by4 gw7:0 bz2 gy4 bw7:0 bz3 bz4 rx5:0 gy3:0 gx4:0 bz0 gz3:0 bx4:0 bz1 by3:0 ry5:0 rz5:0 d4:0",
    "rw7:0 bz0 by4 gw7:0 gy5 gy4 bw7:0 gz5 bz4 rx4:0 gz4 gy3:0 gx5:0 gz3:0 bx4:0 bz1 by3:0 ry4:0 bz2 rz4:0 bz3 "
    "d4:0",
    "rw7:0 bz1 by4 gw7:0 by5 gy4 bw7:0 bz5 bz4 rx4:0 gz4 gy3:0 gx4:0 bz0 gz3:0 bx5:0 by3:0 ry4:0 bz2 rz4:0 bz3 "
    "d4:0",
    "rw5:0 gz4 bz0 bz1 by4 gw5:0 gy5 by5 bz2 gy4 bw5:0 gz5 bz3 bz5 bz4 rx5:0 gy3:0 gx5:0 gz3:0 bx5:0 by3:0 "
    "ry5:0 rz5:0 d4:0",
    "rw9:0 gw9:0 bw9:0 rx9:0 gx9:0 bx9:0",
    "rw9:0 gw9:0 bw9:0 rx8:0 rw10 gx8:0 gw10 bx8:0 bw10",
    "rw9:0 gw9:0 bw9:0 rx7:0 rw10:11 gx7:0 gw10:11 bx7:0 bw10:11",
    "rw9:0 gw9:0 bw9:0 rx3:0 rw10:15 gx3:0 gw10:15 bx3:0 bw10:15"};

// One header bit: field (endpoint * 3 + channel, or 12 for the partition) and bit.
struct HeaderBit {
    uint8_t field, bit;
};

std::vector<HeaderBit> parseLayout(std::string_view layout) {
    std::vector<HeaderBit> bits;
    size_t i = 0;
    while (i < layout.size()) {
        if (layout[i] == ' ') {
            ++i;
            continue;
        }
        int field;
        if (layout[i] == 'd') {
            field = 12;
            ++i;
        } else {
            const int channel = layout[i] == 'r' ? 0 : layout[i] == 'g' ? 1 : 2;
            const int endpoint = layout[i + 1] - 'w'; // w x y z
            field = endpoint * 3 + channel;
            i += 2;
        }
        auto number = [&] {
            int n = 0;
            while (i < layout.size() && layout[i] >= '0' && layout[i] <= '9') n = n * 10 + (layout[i++] - '0');
            return n;
        };
        const int first = number();
        int second = first;
        if (i < layout.size() && layout[i] == ':') {
            ++i;
            second = number();
        }
        // Stream order starts at the right-hand bit number.
        const int step = first >= second ? 1 : -1;
        for (int b = second;; b += step) {
            bits.push_back({uint8_t(field), uint8_t(b)});
            if (b == first) break;
        }
    }
    return bits;
}

const std::vector<HeaderBit>& layoutOf(int modeIndex) {
    static const auto layouts = [] {
        std::vector<std::vector<HeaderBit>> all;
        for (auto l : kLayouts) all.push_back(parseLayout(l));
        return all;
    }();
    return layouts[size_t(modeIndex)];
}

int modeIndexOf(const uint8_t* block) {
    const int two = block[0] & 3;
    if (two < 2) return two;
    const int five = block[0] & 31;
    for (int m = 2; m < 14; ++m)
        if (kModeInfo[m].value == five) return m;
    return -1;
}

int signExtend(int value, int bits) {
    const int shift = 32 - bits;
    return int(uint32_t(value) << shift) >> shift;
}

int unquantize(int value, int bits, bool isSigned) {
    if (!isSigned) {
        if (bits >= 15) return value;
        if (value == 0) return 0;
        if (value == (1 << bits) - 1) return 0xFFFF;
        return ((value << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) return value;
    const bool negative = value < 0;
    int magnitude = negative ? -value : value;
    int result;
    if (magnitude == 0) result = 0;
    else if (magnitude >= (1 << (bits - 1)) - 1) result = 0x7FFF;
    else result = ((magnitude << 15) + 0x4000) >> (bits - 1);
    return negative ? -result : result;
}

uint16_t finish(int value, bool isSigned) {
    if (!isSigned) return uint16_t((value * 31) >> 6);
    const int scaled = value < 0 ? -(((-value) * 31) >> 5) : (value * 31) >> 5;
    return scaled < 0 ? uint16_t(0x8000 | -scaled) : uint16_t(scaled);
}

} // namespace

bool decode(const uint8_t block[16], bool isSigned, uint16_t texels[16][3]) {
    const int modeIndex = modeIndexOf(block);
    if (modeIndex < 0) {
        std::memset(texels, 0, sizeof(uint16_t) * 48);
        return false;
    }
    const ModeInfo& m = kModeInfo[modeIndex];
    BitReader bits(block);
    bits.read(m.modeBits);
    int fields[13] = {};
    for (const HeaderBit& h : layoutOf(modeIndex)) fields[h.field] |= int(bits.read(1)) << h.bit;
    const int partition = fields[12];
    const int endpointCount = 2 * m.subsets;
    int endpoints[4][3];
    for (int e = 0; e < endpointCount; ++e)
        for (int ch = 0; ch < 3; ++ch) endpoints[e][ch] = fields[e * 3 + ch];
    for (int ch = 0; ch < 3; ++ch) {
        if (isSigned) endpoints[0][ch] = signExtend(endpoints[0][ch], m.endpointBits);
        for (int e = 1; e < endpointCount; ++e) {
            if (m.transformed) endpoints[e][ch] = signExtend(endpoints[e][ch], m.deltaBits[ch]);
            else if (isSigned) endpoints[e][ch] = signExtend(endpoints[e][ch], m.endpointBits);
        }
        if (m.transformed) {
            const int mask = (1 << m.endpointBits) - 1;
            for (int e = 1; e < endpointCount; ++e) {
                endpoints[e][ch] = (endpoints[0][ch] + endpoints[e][ch]) & mask;
                if (isSigned) endpoints[e][ch] = signExtend(endpoints[e][ch], m.endpointBits);
            }
        }
        for (int e = 0; e < endpointCount; ++e)
            endpoints[e][ch] = unquantize(endpoints[e][ch], m.endpointBits, isSigned);
    }
    const int indexBits = m.subsets == 2 ? 3 : 4;
    const int* weights = weightsForBits(indexBits);
    for (int i = 0; i < 16; ++i) {
        const int s = subsetOf(m.subsets, partition, i);
        const bool anchor = i == 0 || (m.subsets == 2 && i == kAnchor2[partition]);
        const int index = int(bits.read(indexBits - (anchor ? 1 : 0)));
        for (int ch = 0; ch < 3; ++ch)
            texels[i][ch] = finish(interpolate(endpoints[2 * s][ch], endpoints[2 * s + 1][ch], weights[index]),
                                   isSigned);
    }
    return true;
}

void pack(const Block& b, uint8_t out[16]) {
    const int modeIndex = b.mode - 1;
    const ModeInfo& m = kModeInfo[modeIndex];
    int fields[13] = {};
    for (int e = 0; e < 4; ++e)
        for (int ch = 0; ch < 3; ++ch) fields[e * 3 + ch] = b.endpoints[e][ch];
    fields[12] = b.partition;
    // The header bits in stream order, then the indices.
    BitWriter bits;
    bits.write(uint32_t(m.value), m.modeBits);
    for (const HeaderBit& h : layoutOf(modeIndex)) bits.write(uint32_t(fields[h.field] >> h.bit) & 1, 1);
    const int indexBits = m.subsets == 2 ? 3 : 4;
    for (int i = 0; i < 16; ++i) {
        const bool anchor = i == 0 || (m.subsets == 2 && i == kAnchor2[b.partition]);
        bits.write(uint32_t(b.indices[i]), indexBits - (anchor ? 1 : 0));
    }
    bits.store(out);
}

} // namespace quarn::tc::bc6h

namespace {

void decodeImage(const uint8_t* blocks, int32_t width, int32_t height, uint16_t* rgbaHalf, bool isSigned) {
    quarn::tc::forEachDecodedBlock(width, height, [&](int64_t c, int64_t r, size_t offset) {
        uint16_t texels[16][3];
        quarn::tc::bc6h::decode(blocks + offset, isSigned, texels);
        for (int i = 0; i < 16; ++i) {
            const int64_t x = 4 * c + (i & 3), y = 4 * r + (i >> 2);
            if (x >= width || y >= height) continue;
            uint16_t* p = rgbaHalf + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = texels[i][0];
            p[1] = texels[i][1];
            p[2] = texels[i][2];
            p[3] = 0x3C00;
        }
    });
}

} // namespace

extern "C" void tc_bc6h_decode(const uint8_t* blocks, int32_t width, int32_t height, uint16_t* rgbaHalf) {
    decodeImage(blocks, width, height, rgbaHalf, false);
}

extern "C" void tc_bc6h_decode_signed(const uint8_t* blocks, int32_t width, int32_t height, uint16_t* rgbaHalf) {
    decodeImage(blocks, width, height, rgbaHalf, true);
}
