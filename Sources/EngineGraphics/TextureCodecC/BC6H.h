#pragma once
// BC6H block layer shared by the encoder, the decoder and the tests.
#include <cstdint>

namespace quarn::tc::bc6h {

/// The fields of one block before packing. `mode` is 1..14 in the usual
/// numbering; endpoints are the stored values: [0] and [1] the first
/// subset's, [2] and [3] the second's, as written into the block (deltas
/// already made for transformed modes, in two's complement).
struct Block {
    int mode = 11;
    int partition = 0;
    int endpoints[4][3] = {};
    int indices[16] = {};
};

struct ModeInfo {
    int value;      // the mode bits as a number
    int modeBits;   // 2 or 5
    int subsets;
    bool transformed;
    int endpointBits;
    int deltaBits[3];
};

/// The fourteen modes, index 0 holding mode 1.
extern const ModeInfo kModeInfo[14];

void pack(const Block& block, uint8_t out[16]);
/// Decodes one block into RGB half-float bit patterns; false (and black)
/// for the reserved modes.
bool decode(const uint8_t block[16], bool isSigned, uint16_t texels[16][3]);

} // namespace quarn::tc::bc6h
