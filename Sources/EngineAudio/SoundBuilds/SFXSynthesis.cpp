/*
 * Turns a sound build into samples, and makes builds from presets or by mutating another build.
 * Rendering goes sample by sample: time sets the pitch, the pitch advances a phase, the phase
 * drives the waveform, and filters, bit crush, envelope and volume then shape the result. Random
 * choices come from generators that repeat for a given seed, so the order of the draws is part of
 * the result.
 */
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/SoundBuilds/SFXGenerator.h"
#include "EngineAudio/SoundBuilds/SoundBuild.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// The largest 32-bit float below pi; the float nearest to pi lies just above it.
constexpr float sfxPi = 3.1415925f;
constexpr float sfxTwoPi = 2 * sfxPi;

/// Limits `x` to lo ... hi; NaN reads as the lower bound.
float limited(float x, float lo, float hi) { return !(x > lo) ? lo : (x < hi ? x : hi); }
float floorAt(float x, float lo) { return !(x > lo) ? lo : x; }

/// One pole's coefficient for a cutoff of at least 1 Hz, at most `limit`.
float onePole(float cutoff, float limit, float rate) {
    const float c = std::min(limit, floorAt(cutoff, 1));
    // A 1000 Hz cutoff at 44100 Hz gives about 0.133, so each sample moves the filter 13 percent
    // of the way to its input.
    return 1 - std::exp(-(sfxTwoPi * c) / rate);
}

} // namespace

std::vector<float> SoundBuild::render() const {
    const float rate = float(effectiveSampleRate());
    const int64_t n = std::max<int64_t>(1, int64_t(duration() * rate));
    std::vector<float> out(size_t(n), 0.0f);

    const float A = floorAt(attack, 0), S = floorAt(sustain, 0), D = floorAt(decay, 0);
    SFXGenerator noise(seed);
    float held = 2 * noise.unit() - 1;

    // Caps the pitch and both cutoffs at 0.45 of the rate, 19845 Hz at 44100, which keeps the
    // fundamental below half the rate, where it would fold back.
    const float limit = 0.45f * rate;
    const bool lowOn = lowPass > 0, highOn = highPass > 0, crushOn = bitCrush > 0;
    const float kLow = lowOn ? onePole(lowPass, limit, rate) : 0;
    const float kHigh = highOn ? onePole(highPass, limit, rate) : 0;
    // A `bitCrush` of 4 gives 8 levels on each side of zero, so 0.3 becomes 2.4, rounds to 2 and
    // comes out as 0.25.
    const float levels = crushOn ? std::ldexp(1.0f, int(std::min<int64_t>(bitCrush, 15)) - 1) : 1;
    const float hold = limited(punch, 0, 1);
    const float gain = limited(volume, 0, 1);
    const bool arpeggioOn = arpeggio != 0, vibratoOn = vibratoDepth != 0;
    // Semitones to a frequency ratio: 12 doubles the pitch.
    const float arpeggioFactor = arpeggioOn ? std::exp2(arpeggio / 12) : 1;

    float phase = 0, lp1 = 0, lp2 = 0, hp = 0;
    for (int64_t i = 0; i < n; ++i) {
        // Taken from the index rather than summed up, so rounding errors do not build up over a
        // long sound.
        const float t = float(i) / rate;
        // The slide is in octaves per second: a slide of 2 without acceleration is one octave up
        // after half a second. The limit of 20 octaves below keeps `exp2` finite.
        const float octaves = slide * t + t * (slideAcceleration * 0.5f * t);
        float f = frequency * std::exp2(limited(octaves, -20, 20));
        // Ends the sound but not the buffer: the remaining samples stay 0 and the length is
        // unchanged. The test comes before arpeggio and vibrato, so neither can trigger it.
        if (minFrequency > 0 && f < minFrequency) break;
        if (arpeggioOn && t >= arpeggioTime) f *= arpeggioFactor;
        if (vibratoOn) f *= std::exp2((vibratoDepth / 12) * std::sin(t * vibratoRate * sfxTwoPi));
        const float fo = limited(f, 10, limit);

        const float p = phase + fo / rate;
        const bool wrapped = p >= 1;
        // Keeps the fraction instead of restarting at 0, or the pitch would drift: 0.98 + 0.05
        // continues at 0.03.
        phase = wrapped ? p - std::floor(p) : p;

        float x = 0;
        switch (waveform) {
        case SFXWaveform::square:
            // The limits keep both halves of the wave present however far the sweep runs; at 0 or
            // 1 the output would be constant.
            x = phase < limited(duty + dutySweep * t, 0.02f, 0.98f) ? 1.0f : -1.0f;
            break;
        case SFXWaveform::saw:
            x = 2 * phase - 1;
            break;
        case SFXWaveform::sine:
            x = std::sin(sfxTwoPi * phase);
            break;
        case SFXWaveform::noise:
            // One new random value per cycle, so for noise the frequency sets how often the level
            // changes.
            if (wrapped) held = 2 * noise.unit() - 1;
            x = held;
            break;
        }
        if (lowOn) {
            lp1 += kLow * (x - lp1);
            // The second pole filters the first one's output, which makes the cut steeper.
            lp2 += kLow * (lp1 - lp2);
            x = lp2;
        }
        if (highOn) {
            hp += kHigh * (x - hp);
            // What the low-pass follows is removed, leaving the highs.
            x = x - hp;
        }
        if (crushOn) x = std::round(levels * x) / levels;

        // The envelope rises linearly to 1, starts the sustain at 1 + 2 x `hold` and falls back to
        // 1, then decays as a square: halfway through the decay it is 0.25. With a sustain of 0
        // the middle branch is never entered.
        float e = 0;
        if (t < A) e = t / A;
        else if (t < A + S) e = 1 + hold * 2 * (1 - (t - A) / std::max(S, 0.000001f));
        else if (D > 0) {
            const float left = std::max(0.0f, 1 - (t - A - S) / D);
            e = left * left;
        }
        // With full punch and volume 0.5 this can reach 1.5, which the clamp then cuts to 1.
        x = x * e * gain;
        // Nothing above should give NaN; if it ever does, silence beats noise.
        out[size_t(i)] = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    }
    return out;
}

std::shared_ptr<SoundBuffer> SoundBuild::soundBuffer(std::string name) const {
    const std::vector<float> samples = render();
    return std::make_shared<SoundBuffer>(samples, 1, double(effectiveSampleRate()), std::move(name));
}

std::vector<float> SoundBuild::peaks(int64_t count, std::optional<std::span<const float>> of) const {
    // Declared outside the branch because `samples` points into it for the rest of the method.
    std::vector<float> rendered;
    std::span<const float> samples;
    if (of) samples = *of;
    else {
        rendered = render();
        samples = rendered;
    }
    const int64_t n = int64_t(samples.size());
    std::vector<float> out;
    if (count <= 0 || n == 0) return out;
    out.reserve(size_t(count));
    for (int64_t k = 0; k < count; ++k) {
        // In 128 bits: n x k must not overflow for any count.
        const int64_t lo = std::min<int64_t>(n - 1, int64_t(__int128(n) * k / count));
        // At least one sample per peak, even with more peaks than samples: 3 samples over 6 peaks
        // show each sample twice.
        const int64_t hi = std::min<int64_t>(n, std::max<int64_t>(lo + 1, int64_t(__int128(n) * (k + 1) / count)));
        float peak = 0;
        for (int64_t i = lo; i < hi; ++i) peak = std::max(peak, std::fabs(samples[size_t(i)]));
        out.push_back(peak);
    }
    return out;
}

SoundBuild SoundBuild::preset(SFXPreset preset, std::optional<int64_t> seed) {
    // Without a seed each range gives its middle and each list its first entry. With one, every
    // call takes the next number, so reordering the calls below changes all seeded sounds.
    SFXGenerator g = seed ? SFXGenerator(*seed) : SFXGenerator();
    SoundBuild b;
    b.slideAcceleration = 0;
    b.minFrequency = 0;
    b.vibratoDepth = 0;
    b.vibratoRate = 8;
    b.arpeggio = 0;
    b.arpeggioTime = 0.1f;
    b.duty = 0.5f;
    b.dutySweep = 0;
    b.attack = 0.005f;
    b.punch = 0;
    b.lowPass = 0;
    b.highPass = 0;
    b.bitCrush = 0;
    b.volume = 0.5f;
    b.sampleRate = 44100;
    // Rendering needs a seed for its noise even when the preset was made without one.
    b.seed = seed.value_or(1);
    using W = SFXWaveform;
    switch (preset) {
    case SFXPreset::jump:
        b.waveform = W::square;
        b.highPass = 90;
        b.frequency = g.range(260, 380);
        b.slide = g.range(1, 2);
        b.duty = g.range(0.3f, 0.5f);
        b.sustain = g.range(0.05f, 0.12f);
        b.decay = g.range(0.12f, 0.2f);
        break;
    case SFXPreset::coin: {
        static constexpr std::array<float, 3> jumps{5, 7, 12};
        b.waveform = W::square;
        b.slide = 0;
        b.frequency = g.range(900, 1300);
        // Without a seed the pitch jumps up 5 semitones after 0.07 seconds.
        b.arpeggio = g.pick(std::span<const float>(jumps));
        b.arpeggioTime = g.range(0.05f, 0.09f);
        b.duty = g.range(0.4f, 0.5f);
        b.sustain = g.range(0.05f, 0.1f);
        b.decay = g.range(0.15f, 0.3f);
        break;
    }
    case SFXPreset::laser: {
        static constexpr std::array<W, 2> shapes{W::saw, W::square};
        b.waveform = g.pick(std::span<const W>(shapes));
        b.minFrequency = 120;
        b.highPass = 150;
        b.frequency = g.range(900, 1700);
        // Without a seed, 1300 Hz falling 3 octaves per second ends near 734 Hz after the 0.275
        // second envelope.
        b.slide = g.range(-4, -2);
        b.dutySweep = g.range(-0.8f, 0);
        b.duty = g.range(0.3f, 0.5f);
        b.sustain = g.range(0.08f, 0.2f);
        b.decay = g.range(0.08f, 0.18f);
        break;
    }
    case SFXPreset::explosion:
        b.waveform = W::noise;
        b.volume = 0.7f;
        // For noise this is the rate of new values: at 110 Hz each is held for about 400 samples
        // at first.
        b.frequency = g.range(60, 160);
        b.slide = g.range(-1, -0.2f);
        b.vibratoDepth = g.range(0, 2);
        b.vibratoRate = g.range(8, 20);
        b.punch = g.range(0.5f, 0.9f);
        b.sustain = g.range(0.1f, 0.35f);
        b.decay = g.range(0.45f, 0.9f);
        b.lowPass = g.range(1200, 3500);
        break;
    case SFXPreset::hit: {
        static constexpr std::array<W, 2> shapes{W::noise, W::square};
        b.waveform = g.pick(std::span<const W>(shapes));
        b.frequency = g.range(150, 320);
        b.slide = g.range(-5, -2);
        b.punch = g.range(0.4f, 0.8f);
        b.sustain = g.range(0.01f, 0.04f);
        b.decay = g.range(0.07f, 0.14f);
        b.lowPass = g.range(3000, 7000);
        break;
    }
    case SFXPreset::powerUp: {
        static constexpr std::array<W, 2> shapes{W::square, W::saw};
        b.waveform = g.pick(std::span<const W>(shapes));
        b.frequency = g.range(220, 380);
        b.slide = g.range(1, 2.5f);
        b.vibratoDepth = g.range(0.2f, 1);
        b.vibratoRate = g.range(20, 40);
        b.duty = g.range(0.3f, 0.5f);
        b.sustain = g.range(0.2f, 0.4f);
        b.decay = g.range(0.2f, 0.3f);
        break;
    }
    case SFXPreset::blip: {
        static constexpr std::array<W, 2> shapes{W::square, W::sine};
        b.waveform = g.pick(std::span<const W>(shapes));
        b.slide = 0;
        b.frequency = g.range(500, 1200);
        b.duty = g.range(0.3f, 0.5f);
        b.sustain = g.range(0.03f, 0.07f);
        b.decay = g.range(0.03f, 0.08f);
        break;
    }
    }
    return b;
}

SoundBuild SoundBuild::randomized(SFXPreset preset, int64_t seed) { return SoundBuild::preset(preset, seed); }

SoundBuild SoundBuild::mutated(float amount, int64_t seed) const {
    const float a = limited(amount, 0, 1);
    // Added as unsigned so that a large seed wraps instead of overflowing. The offset makes the
    // draws differ from those of a preset with the same seed.
    SFXGenerator g(int64_t(uint64_t(seed) + 40503u));
    SoundBuild m = *this;
    auto j = [&] { return g.jitter(a); };
    m.frequency = floorAt(frequency + j() * std::max(std::fabs(frequency), 50.0f), 20);
    // Changes scale with the value but have a minimum width, so a slide of 0 can still move by up
    // to 0.3. `slideAcceleration` and `dutySweep` have no such minimum and stay 0.
    m.slide = slide + j() * std::max(std::fabs(slide), 0.3f);
    m.slideAcceleration = slideAcceleration + j() * std::fabs(slideAcceleration);
    // Vibrato that is off stays off and takes no draws, which shifts the draws of all later
    // fields.
    if (vibratoDepth > 0) {
        m.vibratoDepth = floorAt(vibratoDepth + j() * std::max(vibratoDepth, 0.2f), 0);
        m.vibratoRate = floorAt(vibratoRate + j() * std::max(std::fabs(vibratoRate), 2.0f), 0.1f);
    }
    if (arpeggio != 0) {
        // Kept to whole semitones; at amount 1 a jump of 5 can land from 0 to 10, and 0 turns it
        // off.
        m.arpeggio = std::round(arpeggio + j() * std::max(std::fabs(arpeggio), 2.0f));
        m.arpeggioTime = floorAt(arpeggioTime + j() * std::max(std::fabs(arpeggioTime), 0.02f), 0.005f);
    }
    m.duty = limited(duty + j() * std::max(std::fabs(duty), 0.1f), 0.02f, 0.98f);
    m.dutySweep = dutySweep + j() * std::fabs(dutySweep);
    m.attack = floorAt(attack + j() * std::max(std::fabs(attack), 0.005f), 0);
    m.sustain = floorAt(sustain + j() * std::max(std::fabs(sustain), 0.02f), 0);
    m.decay = floorAt(decay + j() * std::max(std::fabs(decay), 0.02f), 0);
    m.punch = limited(punch + j() * std::max(std::fabs(punch), 0.1f), 0, 1);
    // The lower bound keeps an active filter from reaching 0, which would switch it off.
    if (lowPass > 0) m.lowPass = floorAt(lowPass + j() * std::max(lowPass, 200.0f), 50);
    if (highPass > 0) m.highPass = floorAt(highPass + j() * std::max(highPass, 50.0f), 20);
    // Set even at amount 0, so a noise build still sounds different under a new seed.
    m.seed = seed;
    return m;
}

} // namespace quarn
