#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

/// Turns interleaved 32-bit float samples into the bytes of a canonical
/// RIFF WAVE file: a 44-byte header (the plain 16-byte "fmt " chunk, also
/// for float encodings; no "fact" or other chunk), the samples in the order
/// given, and a zero pad byte when the data size is odd. Writes no file.
namespace WAVWriter {

/// Sample encodings: integer PCM of 8, 16, 24 or 32 bits (format tag 1),
/// IEEE float of 32 or 64 bits (format tag 3).
enum class Encoding : uint8_t { pcm8, pcm16, pcm24, pcm32, float32, float64 };

/// Bytes one sample takes in `encoding`.
int64_t bytesPerSample(Encoding encoding);

/// The whole file. Integer encodings scale by 2^(bits - 1), round half away
/// from zero and saturate (NaN writes silence); 8-bit samples are offset by
/// 128. Float encodings keep the value exactly (infinities and NaN
/// included). No dithering. The count of samples need not be a whole
/// number of frames.
///
/// The header's fields bound the call: `channelCount` 0 to 65535,
/// `sampleRate` 0 to 2^32 - 1, channels x rate x bytes per sample below
/// 2^32, channels x bytes per sample below 65536, and the RIFF size (data
/// size + pad + 36) below 2^32. A call outside them is a programming error
/// and stops the process with a fatal error naming the field.
std::vector<uint8_t> encode(std::span<const float> samples, int64_t channelCount, int64_t sampleRate,
                            Encoding encoding);

} // namespace WAVWriter

} // namespace quarn
