/*
 * Sizes and allocates the delay lines of one reverb as a single block, and hands out a plain view
 * of it. The view points into arrays owned by ReverbMemory, so it must not outlive that object.
 */
#include "EngineAudio/Effects/ReverbMemory.h"

#include <cmath>
#include <cstring>

namespace quarn {

namespace {

int64_t reverbLineLength(double samples) {
    // Negated so that NaN also gives 1; no line is ever empty.
    if (!(samples >= 2)) return 1;
    const double rounded = std::round(samples);
    // Compared before the cast, because converting a huge or infinite double to an integer is
    // undefined.
    return rounded < double(int64_t(1) << 24) ? int64_t(rounded) : int64_t(1) << 24;
}

} // namespace

// Offsets and lengths stay, as they describe the layout, not the sound.
void ReverbRef::clear() const noexcept {
    if (delay) std::memset(delay, 0, size_t(totalFrames) * sizeof(float));
    if (positions) std::memset(positions, 0, lineCount * sizeof(int64_t));
    if (stores) std::memset(stores, 0, combCount * sizeof(float));
}

std::array<int64_t, ReverbRef::lineCount> ReverbMemory::lineLengths(double sampleRate) {
    const double s = sampleRate / 44100;
    std::array<int64_t, ReverbRef::lineCount> lengths{};
    for (size_t k = 0; k < combTunings.size(); ++k) {
        lengths[k] = reverbLineLength(s * double(combTunings[k]));
        // The spread is added before scaling, so it grows with the rate: at 48000 Hz the first
        // comb is 1215 samples on the left and 1240 on the right.
        lengths[k + 8] = reverbLineLength(s * double(combTunings[k] + stereoSpread));
    }
    for (size_t k = 0; k < allpassTunings.size(); ++k) {
        lengths[k + 16] = reverbLineLength(s * double(allpassTunings[k]));
        lengths[k + 20] = reverbLineLength(s * double(allpassTunings[k] + stereoSpread));
    }
    return lengths;
}

ReverbMemory::ReverbMemory(double sampleRate)
    : offsets_(new int64_t[ReverbRef::lineCount]()), lengths_(new int64_t[ReverbRef::lineCount]()),
      positions_(new int64_t[ReverbRef::lineCount]()), stores_(new float[ReverbRef::combCount]()) {
    const auto lengths = lineLengths(sampleRate);
    int64_t total = 0;
    for (int64_t n = 0; n < ReverbRef::lineCount; ++n) {
        // Each line starts where the previous one ends: at 44100 Hz, 0, 1116, 2304 and so on.
        offsets_[n] = total;
        lengths_[n] = lengths[size_t(n)];
        total += lengths[size_t(n)];
    }
    delay_.reset(new float[size_t(total)]());
    ref_ = ReverbRef{delay_.get(), total, offsets_.get(), lengths_.get(), positions_.get(), stores_.get()};
}

} // namespace quarn
