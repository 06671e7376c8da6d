#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class SoundBuffer;

/// The oscillator shape of a sound build.
enum class SFXWaveform : uint8_t { square, saw, sine, noise };

template <> struct EnumText<SFXWaveform> : EnumTextFromCases<SFXWaveform> {
    static constexpr std::array<SFXWaveform, 4> allCases{SFXWaveform::square, SFXWaveform::saw, SFXWaveform::sine,
                                                         SFXWaveform::noise};
    static std::string_view name(SFXWaveform waveform);
};

/// The named starting points of generated sound builds.
enum class SFXPreset : uint8_t { jump, coin, laser, explosion, hit, powerUp, blip };

template <> struct EnumText<SFXPreset> : EnumTextFromCases<SFXPreset> {
    static constexpr std::array<SFXPreset, 7> allCases{SFXPreset::jump,      SFXPreset::coin, SFXPreset::laser,
                                                       SFXPreset::explosion, SFXPreset::hit,  SFXPreset::powerUp,
                                                       SFXPreset::blip};
    static std::string_view name(SFXPreset preset);
};

/// A small procedural sound effect: a waveform and twenty numbers, stored as
/// a ".sfx" file. Nothing is clamped when set; rendering limits what must be
/// limited, and `problems()` says what will sound wrong.
struct SoundBuild {
    SFXWaveform waveform = SFXWaveform::square;
    /// Hz at time 0.
    float frequency = 440;
    /// Octaves per second.
    float slide = 0;
    /// Octaves per second squared.
    float slideAcceleration = 0;
    /// The sound ends when the pitch falls below it; 0 or less never.
    float minFrequency = 0;
    /// Semitones; 0 is off.
    float vibratoDepth = 0;
    float vibratoRate = 8;
    /// One pitch jump in semitones after `arpeggioTime` seconds.
    float arpeggio = 0;
    float arpeggioTime = 0.1f;
    /// Fraction of a square period spent high, and its change per second.
    float duty = 0.5f;
    float dutySweep = 0;
    /// Envelope seconds.
    float attack = 0.005f;
    float sustain = 0.15f;
    float decay = 0.2f;
    /// Extra gain at the start of the hold.
    float punch = 0;
    /// Cutoffs in Hz; 0 or less is off.
    float lowPass = 0;
    float highPass = 0;
    /// Bits; 0 or less is off.
    int64_t bitCrush = 0;
    float volume = 0.5f;
    int64_t sampleRate = 44100;
    /// Drives the noise.
    int64_t seed = 1;

    static constexpr float maxDuration = 8;

    friend bool operator==(const SoundBuild&, const SoundBuild&) = default;

    /// Seconds the render lasts: the envelope's positive parts, 0.01 to 8.
    float duration() const;
    /// The rate the render runs at: `sampleRate` limited to 8000 ... 192000.
    int64_t effectiveSampleRate() const;
    /// Settings that will sound wrong, in a fixed order; never refuses.
    std::vector<std::string> problems() const;

    static FieldHintTable fieldHints();

    /// Every key; on read every key is optional and null reads as the default.
    void encode(Encoder& encoder) const;
    static SoundBuild decode(Decoder& decoder);
    /// The ".sfx" file text.
    std::string fileData() const;
    /// Reads ".sfx" file text; throws the JSON reader's error.
    static SoundBuild fromFileData(std::string_view bytes);
    /// The same for a reader that names the file kind: throws `AudioError`
    /// "Not a sound build (.sfx) file: " and the JSON reader's error.
    static SoundBuild fromSFXFile(std::string_view bytes);

    /// Mono samples at the effective rate, each within -1 ... 1; never fails
    /// and gives at least one sample.
    std::vector<float> render() const;
    /// The render as a whole sound.
    std::shared_ptr<SoundBuffer> soundBuffer(std::string name) const;
    /// The largest absolute sample of each of `count` buckets of `of` (the
    /// render when none is given).
    std::vector<float> peaks(int64_t count, std::optional<std::span<const float>> of = std::nullopt) const;

    /// A preset's build: without a seed its canonical sound, with one a
    /// seeded variation.
    static SoundBuild preset(SFXPreset preset, std::optional<int64_t> seed = std::nullopt);
    /// The same as `preset(preset, seed)`.
    static SoundBuild randomized(SFXPreset preset, int64_t seed);
    /// A build near this one; `amount` 0 ... 1.
    SoundBuild mutated(float amount, int64_t seed) const;
};

} // namespace quarn
