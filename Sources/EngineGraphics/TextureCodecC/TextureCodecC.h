#pragma once
/* Plain C interface over the engine's block-compression codecs.
 *
 * BC4/BC5, BC7 and BC6H are the engine's own encoders and decoders; ASTC goes
 * through astcenc. All images are tightly packed rows from the top-left texel:
 * RGBA8 (4 bytes per texel) or RGBA half floats (four little-endian binary16
 * values per texel). Output block buffers hold ceil(width/4) 16-byte blocks per
 * block row (8-byte blocks for a lone BC4 block), are allocated by the caller
 * and should be zero-filled.
 *
 * Block loops clamp at the edges: texel (x, y) of block (c, r) reads source
 * texel (min(width-1, 4c+x), min(height-1, 4r+y)); decoders write only the
 * texels inside width x height. Nothing happens when width or height is <= 0.
 *
 * Quality is 0 (fast), 1 (normal) or 2 (high). The BC encoders may run on
 * several threads at once on disjoint block rows of the same output.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes block rows [firstBlockRow, min(firstBlockRow + blockRowCount,
 * ceil(height/4))) of RGBA8 texels as BC7. `perceptual` nonzero weighs the
 * error by luma, chroma and alpha (128, 64, 16, 32); zero uses plain RGBA
 * error with equal weights. */
void tc_bc7_encode(const uint8_t* rgba, int32_t width, int32_t height, int32_t firstBlockRow,
                   int32_t blockRowCount, int32_t quality, int32_t perceptual, uint8_t* blocks);
/* Decodes BC7 blocks into RGBA8. Answers 1 when every block was valid; an
 * invalid block (reserved mode) decodes to sixteen zero texels and makes the
 * answer 0. */
int32_t tc_bc7_decode(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* rgba);

/* BC5: red and green, each a BC4 block (red in bytes 0-7, green in 8-15).
 * Blue and alpha are ignored when encoding; decoding writes (r, g, 0, 255). */
void tc_bc5_encode(const uint8_t* rgba, int32_t width, int32_t height, int32_t firstBlockRow,
                   int32_t blockRowCount, int32_t quality, uint8_t* blocks);
void tc_bc5_decode(const uint8_t* blocks, int32_t width, int32_t height, uint8_t* rgba);

/* One BC4 block of sixteen values (texel order row by row) into 8 bytes, and
 * back. The encoder answers its squared error against the input. */
uint32_t tc_bc4_encode_block(const uint8_t values[16], int32_t quality, uint8_t block[8]);
void tc_bc4_decode_block(const uint8_t block[8], uint8_t values[16]);

/* Unsigned BC6H from RGBA half floats. Negative values and NaN encode as 0,
 * values above 65504 (infinity included) as 65504; alpha is ignored. */
void tc_bc6h_encode(const uint16_t* rgbaHalf, int32_t width, int32_t height, int32_t firstBlockRow,
                    int32_t blockRowCount, int32_t quality, uint8_t* blocks);
/* Decodes unsigned BC6H into RGBA half floats with alpha 1.0. Reserved modes
 * decode to black. */
void tc_bc6h_decode(const uint8_t* blocks, int32_t width, int32_t height, uint16_t* rgbaHalf);
/* The same for the signed variant of the format (not used by the engine's
 * texture formats; kept so the decoder covers the whole format). */
void tc_bc6h_decode_signed(const uint8_t* blocks, int32_t width, int32_t height, uint16_t* rgbaHalf);

/* ASTC 4x4 through astcenc. An encoder is owned by the caller from creation
 * to tc_astc_encoder_destroy; the creators answer null when astcenc refuses
 * the configuration or the context. */
typedef struct tc_astc_encoder tc_astc_encoder;
tc_astc_encoder* tc_astc_encoder_create(int32_t srgb, int32_t quality, int32_t threadCount);
/* Two-channel normal maps: X in red, Y in alpha of the stored block. */
tc_astc_encoder* tc_astc_encoder_create_rg(int32_t quality, int32_t threadCount);
tc_astc_encoder* tc_astc_encoder_create_hdr(int32_t quality, int32_t threadCount);
void tc_astc_encoder_destroy(tc_astc_encoder* encoder);
/* Every thread index in [0, threadCount) must call this for the same image,
 * at the same time; together they encode the whole image. 1 on success. */
int32_t tc_astc_encode(tc_astc_encoder* encoder, const uint8_t* rgba, int32_t width, int32_t height,
                       uint8_t* blocks, size_t blocksLength, int32_t threadIndex);
int32_t tc_astc_encode_hdr(tc_astc_encoder* encoder, const uint16_t* rgbaHalf, int32_t width,
                           int32_t height, uint8_t* blocks, size_t blocksLength, int32_t threadIndex);
/* Makes the encoder ready for the next image; answers astcenc's status. */
int32_t tc_astc_encoder_reset(tc_astc_encoder* encoder);
/* Any thread may decode; each kind (linear, sRGB, HDR) has one shared
 * decoder context, made on first use and used by one call at a time. */
int32_t tc_astc_decode(const uint8_t* blocks, int32_t width, int32_t height, int32_t srgb,
                       uint8_t* rgba);
int32_t tc_astc_decode_hdr(const uint8_t* blocks, int32_t width, int32_t height, uint16_t* rgbaHalf);

#ifdef __cplusplus
}
#endif
