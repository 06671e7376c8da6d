// Any bytes as an image file: decoding answers an image or an
// ImageDecodeError, within the size limits, and the size read from the header
// alone agrees with the decoded picture.
#include "EngineCore/Images/ImageDecoder.h"

#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    std::optional<quarn::ImageDecoder::Size> header;
    try {
        header = quarn::ImageDecoder::size(bytes);
    } catch (const quarn::ImageDecodeError&) {
    }
    try {
        quarn::DecodedImage image = quarn::ImageDecoder::decodeAny(bytes);
        if (image.width() <= 0 || image.height() <= 0 || image.width() > 16384 || image.height() > 16384) std::abort();
        if (!header || header->width != image.width() || header->height != image.height()) std::abort();
        if (image.isRGBA8() != !quarn::ImageDecoder::isHDR(bytes)) std::abort();
    } catch (const quarn::ImageDecodeError&) {
    }
    return 0;
}
