/*
 * Reads, writes and checks the settings of a procedural sound. `fileData` and `fromFileData` hand
 * over to the JSON layer, while `encode` and `decode` define the keys it sees. Values outside
 * their ranges are kept as they are: `problems` only words them, and `duration` and
 * `effectiveSampleRate` return limited copies. The key strings in `encode`, `decode` and
 * `fieldHints` are tied together by spelling alone, so a new field must be added to all three.
 */
#include "EngineAudio/SoundBuilds/SoundBuild.h"

#include "EngineAudio/Devices/AudioError.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

namespace {

// Looked up by the enum's numeric value, so the order must follow the cases of `SFXWaveform`:
// `noise` has the value 3 and takes the fourth entry.
constexpr std::array<std::string_view, 4> waveformNames{"square", "saw", "sine", "noise"};
constexpr std::array<std::string_view, 7> presetNames{"jump", "coin", "laser", "explosion", "hit", "powerUp", "blip"};

/// NaN reads as the lower bound.
float atLeastZero(float x) { return x > 0 ? x : 0; }

} // namespace

// The index is not checked, so the value must be one of the declared cases.
std::string_view EnumText<SFXWaveform>::name(SFXWaveform waveform) { return waveformNames[size_t(waveform)]; }

std::string_view EnumText<SFXPreset>::name(SFXPreset preset) { return presetNames[size_t(preset)]; }

// Each part is limited before the sum, so a negative one cannot shorten the others: attack -1,
// sustain 0.15 and decay 0.2 give 0.35 s.
float SoundBuild::duration() const {
    const float total = atLeastZero(attack) + atLeastZero(sustain) + atLeastZero(decay);
    // An envelope of zeros still gets a length, which at 8000 Hz is 80 frames.
    if (!(total > 0.01f)) return 0.01f;
    return total < maxDuration ? total : maxDuration;
}

// Returns a limited copy and leaves the field alone: a stored 4000 runs at 8000 but is still saved
// as 4000.
int64_t SoundBuild::effectiveSampleRate() const { return std::clamp<int64_t>(sampleRate, 8000, 192000); }

// The checks do not stop at the first hit, so one build can give several lines. An empty list
// means that no check objected.
std::vector<std::string> SoundBuild::problems() const {
    std::vector<std::string> out;
    if (frequency < 20 || frequency > 8000)
        out.push_back("frequency " + shortestFloatText(frequency) + " Hz is outside 20...8000");
    const float total = attack + sustain + decay;
    if (total > maxDuration)
        out.push_back("the sound is longer than " + std::to_string(int64_t(maxDuration)) + " s and is cut off");
    if (total <= 0) out.push_back("attack, sustain and decay are all 0: the sound is 0.01 s of silence");
    if (volume <= 0) out.push_back("volume is 0: the sound is silent");
    if (bitCrush < 0 || bitCrush > 15) out.push_back("bitCrush " + std::to_string(bitCrush) + " is outside 0...15");
    // Both filters must be on before they are compared, because 0 means off. A lowPass of 500 with
    // highPass 0 is fine, but with highPass 2000 the two bands no longer overlap.
    if (lowPass > 0 && highPass > 0 && lowPass < highPass)
        out.push_back("lowPass is below highPass: almost nothing passes");
    if (sampleRate < 8000 || sampleRate > 192000)
        out.push_back("sampleRate " + std::to_string(sampleRate) + " is outside 8000...192000");
    return out;
}

// The hints describe fields and limit nothing in this struct. The one for `sampleRate` ends at
// 48000, for example, while `effectiveSampleRate` lets values up to 192000 through.
FieldHintTable SoundBuild::fieldHints() {
    return {
        {"frequency", rangeHints(20, 8000, 1, "Starting pitch in Hz")},
        {"slide", rangeHints(-8, 8, 0.05, "Pitch slide in octaves per second (negative falls)")},
        {"slideAcceleration", rangeHints(-20, 20, 0.05, "How the slide changes, octaves per second squared")},
        {"minFrequency", rangeHints(0, 8000, 1, "The sound ends when the pitch falls below this (0: never)")},
        {"vibratoDepth", rangeHints(0, 24, 0.05, "Vibrato size in semitones")},
        {"vibratoRate", rangeHints(0, 60, 0.1, "Vibrato speed in Hz")},
        {"arpeggio", rangeHints(-36, 36, 1, "Semitones the pitch jumps by after the arpeggio time (0: none)")},
        {"arpeggioTime", rangeHints(0.005, 2, 0.005, "Seconds before the pitch jumps")},
        {"duty", rangeHints(0.02, 0.98, 0.01, "Square pulse width")},
        {"dutySweep", rangeHints(-2, 2, 0.01, "Pulse width change per second")},
        {"attack", rangeHints(0, 2, 0.005, "Fade-in seconds")},
        {"sustain", rangeHints(0, 4, 0.005, "Hold seconds")},
        {"decay", rangeHints(0, 4, 0.005, "Fade-out seconds")},
        {"punch", rangeHints(0, 1, 0.01, "Extra loudness at the start of the hold")},
        {"lowPass", rangeHints(0, 20000, 10, "Low-pass cutoff in Hz (0: off)")},
        {"highPass", rangeHints(0, 20000, 10, "High-pass cutoff in Hz (0: off)")},
        {"bitCrush", rangeHints(0, 15, 1, "Quantize to this many bits (0: off)")},
        {"volume", rangeHints(0, 1, 0.01)},
        {"sampleRate", rangeHints(8000, 48000, 1000)},
        {"seed", FieldHints{.step = 1, .tooltip = "Drives the noise; the same seed gives the same sound"}},
    };
}

// Defaults are written too, so a later change of a default in the struct does not alter sounds
// already saved. Values go out as stored, without clamping.
void SoundBuild::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(waveform, "waveform");
    c.encode(frequency, "frequency");
    c.encode(slide, "slide");
    c.encode(slideAcceleration, "slideAcceleration");
    c.encode(minFrequency, "minFrequency");
    c.encode(vibratoDepth, "vibratoDepth");
    c.encode(vibratoRate, "vibratoRate");
    c.encode(arpeggio, "arpeggio");
    c.encode(arpeggioTime, "arpeggioTime");
    c.encode(duty, "duty");
    c.encode(dutySweep, "dutySweep");
    c.encode(attack, "attack");
    c.encode(sustain, "sustain");
    c.encode(decay, "decay");
    c.encode(punch, "punch");
    c.encode(lowPass, "lowPass");
    c.encode(highPass, "highPass");
    c.encode(bitCrush, "bitCrush");
    c.encode(volume, "volume");
    c.encode(sampleRate, "sampleRate");
    c.encode(seed, "seed");
}

// Starts from a default build and replaces only what the data holds: a file with just `frequency`
// 880 becomes a square wave at 880 Hz with volume 0.5.
SoundBuild SoundBuild::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SoundBuild b;
    // The type to decode comes from the field itself, so `bitCrush` reads as an integer and
    // `waveform` as an enum. The reference has to be stripped first because `field` is declared as
    // one.
    auto read = [&c](auto& field, const char* key) {
        if (auto value = c.decodeIfPresent<std::remove_reference_t<decltype(field)>>(key)) field = *value;
    };
    read(b.waveform, "waveform");
    read(b.frequency, "frequency");
    read(b.slide, "slide");
    read(b.slideAcceleration, "slideAcceleration");
    read(b.minFrequency, "minFrequency");
    read(b.vibratoDepth, "vibratoDepth");
    read(b.vibratoRate, "vibratoRate");
    read(b.arpeggio, "arpeggio");
    read(b.arpeggioTime, "arpeggioTime");
    read(b.duty, "duty");
    read(b.dutySweep, "dutySweep");
    read(b.attack, "attack");
    read(b.sustain, "sustain");
    read(b.decay, "decay");
    read(b.punch, "punch");
    read(b.lowPass, "lowPass");
    read(b.highPass, "highPass");
    read(b.bitCrush, "bitCrush");
    read(b.volume, "volume");
    read(b.sampleRate, "sampleRate");
    read(b.seed, "seed");
    return b;
}

std::string SoundBuild::fileData() const { return AssetJSON::encode(*this); }

SoundBuild SoundBuild::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<SoundBuild>(bytes); }

SoundBuild SoundBuild::fromSFXFile(std::string_view bytes) {
    try {
        return fromFileData(bytes);
    } catch (const std::exception& e) {
        // Keeps the reader's message behind the prefix, so the cause is not lost when the error
        // type changes to `AudioError`.
        throw AudioError(std::string("Not a sound build (.sfx) file: ") + e.what());
    }
}

} // namespace quarn
