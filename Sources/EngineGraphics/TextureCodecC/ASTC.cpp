// ASTC 4x4 through astcenc: encoders owned by the caller, and one shared
// decoder context per kind, made on first use.
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <astcenc.h>

#include <mutex>

struct tc_astc_encoder {
    astcenc_context* context = nullptr;
    astcenc_swizzle swizzle{};
};

namespace {

float presetFor(int32_t quality) {
    return quality <= 0 ? ASTCENC_PRE_FAST : quality >= 2 ? ASTCENC_PRE_THOROUGH : ASTCENC_PRE_MEDIUM;
}

tc_astc_encoder* makeEncoder(astcenc_profile profile, unsigned flags, astcenc_swizzle swizzle, int32_t quality,
                             int32_t threadCount) {
    astcenc_config config{};
    if (astcenc_config_init(profile, 4, 4, 1, presetFor(quality), flags, &config) != ASTCENC_SUCCESS)
        return nullptr;
    astcenc_context* context = nullptr;
    const unsigned threads = unsigned(threadCount < 1 ? 1 : threadCount);
    if (astcenc_context_alloc(&config, threads, &context) != ASTCENC_SUCCESS) return nullptr;
    return new tc_astc_encoder{context, swizzle};
}

constexpr astcenc_swizzle kIdentity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

int32_t encode(tc_astc_encoder* encoder, const void* texels, astcenc_type type, int32_t width, int32_t height,
               uint8_t* blocks, size_t length, int32_t threadIndex) {
    if (!encoder || width <= 0 || height <= 0 || threadIndex < 0) return 0;
    void* slices[1] = {const_cast<void*>(texels)};
    astcenc_image image{unsigned(width), unsigned(height), 1, type, slices};
    return astcenc_compress_image(encoder->context, &image, &encoder->swizzle, blocks, length,
                                  unsigned(threadIndex)) == ASTCENC_SUCCESS;
}

struct DecoderSlot {
    std::mutex lock;
    astcenc_context* context = nullptr;
    bool failed = false;
};

DecoderSlot& slot(int kind) {
    // Never destroyed: decodes may still run on worker threads at exit.
    static DecoderSlot* slots = new DecoderSlot[3];
    return slots[kind];
}

int32_t decode(int kind, astcenc_profile profile, const uint8_t* blocks, int32_t width, int32_t height,
               void* texels, astcenc_type type) {
    if (width <= 0 || height <= 0) return 0;
    DecoderSlot& s = slot(kind);
    std::lock_guard guard(s.lock);
    if (s.failed) return 0;
    if (!s.context) {
        astcenc_config config{};
        if (astcenc_config_init(profile, 4, 4, 1, ASTCENC_PRE_FAST, ASTCENC_FLG_DECOMPRESS_ONLY, &config) !=
                ASTCENC_SUCCESS ||
            astcenc_context_alloc(&config, 1, &s.context) != ASTCENC_SUCCESS) {
            s.context = nullptr;
            s.failed = true;
            return 0;
        }
    }
    const size_t length = size_t((width + 3) / 4) * size_t((height + 3) / 4) * 16;
    void* slices[1] = {texels};
    astcenc_image image{unsigned(width), unsigned(height), 1, type, slices};
    const astcenc_error status = astcenc_decompress_image(s.context, blocks, length, &image, &kIdentity, 0);
    astcenc_decompress_reset(s.context);
    return status == ASTCENC_SUCCESS;
}

} // namespace

extern "C" {

tc_astc_encoder* tc_astc_encoder_create(int32_t srgb, int32_t quality, int32_t threadCount) {
    return srgb ? makeEncoder(ASTCENC_PRF_LDR_SRGB, ASTCENC_FLG_USE_PERCEPTUAL, kIdentity, quality, threadCount)
                : makeEncoder(ASTCENC_PRF_LDR, 0, kIdentity, quality, threadCount);
}

tc_astc_encoder* tc_astc_encoder_create_rg(int32_t quality, int32_t threadCount) {
    return makeEncoder(ASTCENC_PRF_LDR, ASTCENC_FLG_MAP_NORMAL,
                       {ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_G}, quality, threadCount);
}

tc_astc_encoder* tc_astc_encoder_create_hdr(int32_t quality, int32_t threadCount) {
    return makeEncoder(ASTCENC_PRF_HDR_RGB_LDR_A, 0, kIdentity, quality, threadCount);
}

void tc_astc_encoder_destroy(tc_astc_encoder* encoder) {
    if (!encoder) return;
    astcenc_context_free(encoder->context);
    delete encoder;
}

int32_t tc_astc_encode(tc_astc_encoder* encoder, const uint8_t* rgba, int32_t width, int32_t height,
                       uint8_t* blocks, size_t blocksLength, int32_t threadIndex) {
    return encode(encoder, rgba, ASTCENC_TYPE_U8, width, height, blocks, blocksLength, threadIndex);
}

int32_t tc_astc_encode_hdr(tc_astc_encoder* encoder, const uint16_t* rgbaHalf, int32_t width, int32_t height,
                           uint8_t* blocks, size_t blocksLength, int32_t threadIndex) {
    return encode(encoder, rgbaHalf, ASTCENC_TYPE_F16, width, height, blocks, blocksLength, threadIndex);
}

int32_t tc_astc_encoder_reset(tc_astc_encoder* encoder) {
    return encoder ? int32_t(astcenc_compress_reset(encoder->context)) : int32_t(ASTCENC_ERR_BAD_PARAM);
}

int32_t tc_astc_decode(const uint8_t* blocks, int32_t width, int32_t height, int32_t srgb, uint8_t* rgba) {
    return srgb ? decode(1, ASTCENC_PRF_LDR_SRGB, blocks, width, height, rgba, ASTCENC_TYPE_U8)
                : decode(0, ASTCENC_PRF_LDR, blocks, width, height, rgba, ASTCENC_TYPE_U8);
}

int32_t tc_astc_decode_hdr(const uint8_t* blocks, int32_t width, int32_t height, uint16_t* rgbaHalf) {
    return decode(2, ASTCENC_PRF_HDR, blocks, width, height, rgbaHalf, ASTCENC_TYPE_F16);
}

} // extern "C"
