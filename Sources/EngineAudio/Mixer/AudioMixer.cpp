/*
 * Drains queued commands into voice, bus and effect state, then mixes the active voices through a
 * tree of buses into interleaved stereo output. Commands are applied before the first block of a
 * render call, and gains, pitches and cutoffs are clamped on the way in. Each block then runs in a
 * fixed order: pause state and voice counts, ducking, voices, and last the buses from the highest
 * index down to 0. That order relies on applySetBus refusing a parent whose index is not below its
 * child's. Finished generations, positions, peaks and underruns are published through shared
 * words.
 */
#include "EngineAudio/Mixer/AudioMixer.h"

#include "EngineAudio/Mixer/MixerKernels.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace quarn {

namespace {

// Values from commands are clamped where they arrive, with NaN falling to
// the lower bound, so no non-number reaches the render state.

/// A gain, volume or level: 0 and above; NaN and infinities are 0.
inline float mixerGain(float x) noexcept { return x > 0 && x <= FLT_MAX ? x : 0; }

// An infinity or NaN minus itself is NaN, which never equals 0, so both fail. Compiler modes that
// assume finite math would break this test.
inline bool mixerFinite(float x) noexcept { return x - x == 0; }

// The negated comparison sends NaN to the lowest pitch together with zero and negative values: -2
// gives 1/64, and 100 gives 64.
inline float mixerPitch(float pitch) noexcept {
    constexpr float lowest = 1.0f / 64, highest = 64;
    return !(pitch > lowest) ? lowest : pitch < highest ? pitch : highest;
}

/// A finite cutoff in Hz, kept where the glide stays finite; every value
/// clamped here builds the same coefficients as the original.
inline float mixerCutoff(float cutoff) noexcept { return !(cutoff > 10) ? 10 : cutoff < 1e6f ? cutoff : 1e6f; }

inline int64_t mixerClampIndex(int64_t value, int64_t low, int64_t high) noexcept {
    return value < low ? low : value > high ? high : value;
}

struct PanGains {
    float left, right;
};

/// Only the side away from the pan is lowered: at pan 0 both sides get the
/// whole volume.
PanGains panLaw(float volume, float pan) noexcept {
    // NaN fails the comparison and lands at -1, fully left. For volume 0.8 and pan 0.5, r is 0.5
    // and l is 0, which gives 0.4 on the left and 0.8 on the right.
    const float p = !(pan > -1) ? -1 : pan > 1 ? 1 : pan;
    const float r = std::max(p, 0.0f);
    const float l = std::min(p, 0.0f);
    return {volume * (1 - r), volume * (1 + l)};
}

/// Makes a source the voice can read without going out of bounds: a sound
/// with an impossible shape or rate plays nothing, loop bounds stay inside
/// the sound.
VoiceSource checkedSource(VoiceSource source) noexcept {
    const bool rateOk = source.sampleRate > 0 && source.sampleRate <= DBL_MAX;
    const bool shapeOk = source.channels == 1 || source.channels == 2;
    // A rejected source does not cancel the start. The voice still becomes active, and
    // renderVoiceSource finishes it when it finds neither samples nor a ring, so its generation is
    // reported like that of any sound that ended.
    if (!rateOk || !shapeOk || source.frameCount < 0) {
        source.samples = nullptr;
        source.stream.reset();
        source.frameCount = 0;
    }
    if (source.stream) {
        const StreamRing& ring = *source.stream;
        // fetchStreamFrame takes the read position modulo capacity and loads counter words without
        // checking, so a ring must pass here before a voice may hold it.
        if (!ring.samples || ring.capacity <= 0 || (ring.channels != 1 && ring.channels != 2) || !ring.counters.base ||
            ring.counters.count < StreamRing::counterWords)
            source.stream.reset();
    }
    // frameCount is not negative by this point, so the clamp range is valid. An end of 500 in a
    // 300-frame sound becomes 300. A start beyond the end is left that way, and SourceReader then
    // treats the voice as not looping.
    source.loopEnd = mixerClampIndex(source.loopEnd, 0, source.frameCount);
    source.loopStart = mixerClampIndex(source.loopStart, 0, source.frameCount);
    return source;
}

// The callers are compiled only without NDEBUG, hence maybe_unused. With NDEBUG defined they drop
// the bad command silently.
[[maybe_unused]] void mixerIndexFault(const char* command, const char* what, int64_t index) {
    engineFatal(std::string("AudioMixer: ") + command + " names " + what + " " + std::to_string(index) +
                    ", outside the mixer's range",
                EngineLog::Category::audio);
}

} // namespace

// The sizes read this->maxVoices and this->maxBuses because the parameters of the same name are
// not raised to 1. Members initialize in declaration order, so the word owners must be declared
// before the views taken from them. The trailing () zeroes the buffers, which matters for
// sendBuffers: finishBus mixes them in before it first clears them.
AudioMixer::AudioMixer(double sampleRate, int64_t maxVoices, int64_t maxBuses)
    : sampleRate(sampleRate), maxVoices(std::max<int64_t>(maxVoices, 1)), maxBuses(std::max<int64_t>(maxBuses, 1)),
      commands(commandCapacity), finishedWords_(this->maxVoices), positionWords_(this->maxVoices),
      peakWords_(this->maxBuses), counterWords_(1), finished(finishedWords_.words()),
      positions(positionWords_.words()), peaks(peakWords_.words()), counters(counterWords_.words()),
      voices(new VoiceState[size_t(this->maxVoices)]), buses(new BusState[size_t(this->maxBuses)]),
      busBuffers(new float[size_t(this->maxBuses * blockFrames * 2)]()),
      sendBuffers(new float[size_t(this->maxBuses * blockFrames * 2)]()),
      voiceScratch(new float[size_t(blockFrames * 2)]()),
      effects(new EffectState[size_t(this->maxBuses * effectSlotsPerBus)]) {
    if (!(sampleRate > 0 && sampleRate <= DBL_MAX))
        engineFatal("AudioMixer needs a positive, finite sample rate", EngineLog::Category::audio);
    // Bus 0 is the master. Voices with an unusable bus and buses without a parent fall back to it,
    // and its buffer becomes the output.
    buses[0].used = true;
    // The 32 must equal voiceFilterChunk in the voice code: renderVoice uses this factor for full
    // chunks and computes another for a shorter tail.
    chunkGlide = StereoFilter::glideFactor(32, sampleRate);
}

AudioMixer::~AudioMixer() = default;

void AudioMixer::render(float* output, int64_t frames) noexcept {
    AudioCommand command;
    // Commands that arrive while this loop runs are applied too.
    while (commands.take(command)) apply(command);
    for (int64_t offset = 0; offset < frames; offset += blockFrames)
        renderBlock(output + 2 * offset, std::min(blockFrames, frames - offset));
}

// The generation tells apart sounds that shared a slot: once slot 3 restarts with generation 8, a
// late stop for generation 7 is ignored. Commands for a finished voice fail on the active flag.
bool AudioMixer::voiceMatches(int64_t slot, uint64_t generation) const noexcept {
    if (slot < 0 || slot >= maxVoices) {
#ifndef NDEBUG
        mixerIndexFault("a voice command", "voice slot", slot);
#endif
        return false;
    }
    return voices[slot].active && voices[slot].generation == generation;
}

// Tests the range but not whether the bus is used, so effects, sends and ducking may be set before
// setBus brings the bus into use.
bool AudioMixer::busInRange(int64_t bus, [[maybe_unused]] const char* command) const noexcept {
    if (bus >= 0 && bus < maxBuses) return true;
#ifndef NDEBUG
    mixerIndexFault(command, "bus", bus);
#endif
    return false;
}

void AudioMixer::apply(const AudioCommand& command) noexcept {
    const double rate = sampleRate;
    if (const auto* c = command.as<AudioCommand::Start>()) {
        applyStart(*c);
    } else if (const auto* c = command.as<AudioCommand::SetVoice>()) {
        if (!voiceMatches(c->slot, c->generation)) return;
        VoiceState& v = voices[c->slot];
        // The pan needs no test of its own since panLaw clamps it. A non-finite volume drops both
        // gains to 0 at once, and a later finite one ramps up from there.
        if (mixerFinite(c->volume)) {
            const PanGains gains = panLaw(mixerGain(c->volume), c->pan);
            v.gainL.moveTo(gains.left, 0.01, rate);
            v.gainR.moveTo(gains.right, 0.01, rate);
        } else {
            v.gainL = v.gainR = Ramp::at(0);
        }
        v.pitch = mixerPitch(c->pitch);
        // Source frames to advance per output frame: a 24000 Hz sound at a 48000 Hz mixer rate
        // with pitch 1 steps by 0.5. Setting step and stepTarget together makes the change
        // immediate, whereas a spatial command moves the target and lets renderVoiceSource glide.
        v.step = v.stepTarget = v.source.sampleRate / rate * double(v.pitch);
        v.smoothStep = false;
    } else if (const auto* c = command.as<AudioCommand::SetVoiceSpatial>()) {
        if (!voiceMatches(c->slot, c->generation)) return;
        VoiceState& v = voices[c->slot];
        v.pitch = mixerPitch(c->pitch);
        v.stepTarget = v.source.sampleRate / rate * double(v.pitch);
        v.smoothStep = true;
        if (!mixerFinite(c->gainL) || !mixerFinite(c->gainR) || !mixerFinite(c->cutoffL) ||
            !mixerFinite(c->cutoffR)) {
            // A spatial model gone wrong is heard as nothing until it recovers.
            v.gainL = v.gainR = Ramp::at(0);
            return;
        }
        v.gainL.moveTo(mixerGain(c->gainL), 0.02, rate);
        v.gainR.moveTo(mixerGain(c->gainR), 0.02, rate);
        StereoFilter& f = v.spatialFilter;
        // mixerCutoff never returns less than 10, so a 0 here matches no real cutoff once the type
        // or q has changed.
        if (f.type != AudioFilterType::lowPass || f.q != 0.7071f) f.builtL = f.builtR = 0;
        f.type = AudioFilterType::lowPass;
        f.q = 0.7071f;
        f.targetL = mixerCutoff(c->cutoffL);
        f.targetR = mixerCutoff(c->cutoffR);
        // A filter being switched on starts at its target with empty memory instead of gliding
        // from stale cutoffs. One already active keeps both, and only its targets move. The active
        // flag must therefore be set after this test.
        if (!f.active) {
            f.cutoffL = f.targetL;
            f.cutoffR = f.targetR;
            f.clearState();
        }
        f.active = true;
    } else if (const auto* c = command.as<AudioCommand::SetVoiceFilter>()) {
        if (!voiceMatches(c->slot, c->generation)) return;
        VoiceState& v = voices[c->slot];
        const auto* spec = c->effect.as<EffectSpec::Filter>();
        if (!spec) {
            v.filter = StereoFilter();
            return;
        }
        // The filter keeps its settings and the voice is silenced through its gains. A later valid
        // filter command does not restore them; that takes SetVoice or SetVoiceSpatial.
        if (!mixerFinite(spec->cutoff)) {
            v.gainL = v.gainR = Ramp::at(0);
            return;
        }
        // NaN is the one value unequal to itself. Stored as q, it would also make the comparison
        // below report a change on each command.
        const float q = spec->q == spec->q ? spec->q : 0.05f;
        StereoFilter& f = v.filter;
        if (f.type != spec->type || f.q != q) f.builtL = f.builtR = 0;
        f.type = spec->type;
        f.q = q;
        f.targetL = f.targetR = mixerCutoff(spec->cutoff);
        if (!f.active) {
            f.cutoffL = f.cutoffR = f.targetL;
            f.clearState();
        }
        f.active = true;
    } else if (const auto* c = command.as<AudioCommand::SetVoiceSend>()) {
        if (!voiceMatches(c->slot, c->generation)) return;
        VoiceState& v = voices[c->slot];
        // A new bus is faded in from 0, while the same bus ramps on from its current level. The
        // bus index is stored unchecked because renderVoice tests it each block.
        if (c->bus != v.sendBus) {
            v.sendBus = c->bus;
            v.sendLevel = Ramp::at(0);
        }
        v.sendLevel.moveTo(c->bus < 0 ? 0 : mixerGain(c->level), 0.01, rate);
    } else if (const auto* c = command.as<AudioCommand::SetBusEffect>()) {
        if (!busInRange(c->bus, "setBusEffect")) return;
        if (c->slot < 0 || c->slot >= effectSlotsPerBus) {
#ifndef NDEBUG
            mixerIndexFault("setBusEffect", "effect slot", c->slot);
#endif
            return;
        }
        // Effects lie in one flat array, grouped by bus, in the layout finishBus walks.
        applyEffect(c->effect, c->bus * effectSlotsPerBus + c->slot);
    } else if (const auto* c = command.as<AudioCommand::SetBusSend>()) {
        if (!busInRange(c->bus, "setBusSend")) return;
        BusState& bus = buses[c->bus];
        if (c->target != bus.sendTarget) {
            bus.sendTarget = c->target;
            bus.sendLevel = Ramp::at(0);
        }
        bus.sendLevel.moveTo(c->target < 0 ? 0 : mixerGain(c->level), 0.01, rate);
    } else if (const auto* c = command.as<AudioCommand::PauseVoice>()) {
        if (!voiceMatches(c->slot, c->generation)) return;
        VoiceState& v = voices[c->slot];
        // A resume would aim the fade back at 1 and the stop would never reach silence.
        if (v.stopping) return;
        // The flag changes at once, but the voice goes on rendering until its fade reaches 0 and
        // then keeps its position.
        v.paused = c->paused;
        v.fade.moveTo(c->paused ? 0 : 1, c->fade, rate);
    } else if (const auto* c = command.as<AudioCommand::StopVoice>()) {
        if (!voiceMatches(c->slot, c->generation)) return;
        VoiceState& v = voices[c->slot];
        // Nothing is left to fade, so the voice finishes here, even under a paused bus whose
        // voices renderBlock skips.
        if (v.paused && v.fade.value == 0) {
            finishVoice(v, c->slot);
            return;
        }
        v.stopping = true;
        v.paused = false;
        v.fade.target = 0;
        // The slope is taken from the current level, so a voice stopped halfway through its
        // fade-in falls from 0.5 over the whole fade time.
        v.fade.step = Ramp::stepFor(v.fade.value, c->fade, rate);
    } else if (const auto* c = command.as<AudioCommand::SetBus>()) {
        applySetBus(*c);
    } else if (const auto* c = command.as<AudioCommand::SetDucking>()) {
        if (!busInRange(c->bus, "setDucking")) return;
        BusState& bus = buses[c->bus];
        bus.duckTrigger = c->trigger;
        // Kept within 0 to 1, so ducking never amplifies and the 1 - duckGain in renderBlock is
        // never negative.
        bus.duckGain = !(c->gain > 0) ? 0 : c->gain < 1 ? c->gain : 1;
        bus.duckAttack = c->attack;
        bus.duckRelease = c->release;
    }
}

void AudioMixer::applyStart(const AudioCommand::Start& c) noexcept {
    if (c.slot < 0 || c.slot >= maxVoices) {
#ifndef NDEBUG
        mixerIndexFault("start", "voice slot", c.slot);
#endif
        return;
    }
    const VoiceStart& start = c.voice;
    const double rate = sampleRate;
    VoiceState& v = voices[c.slot];
    // Resets filters, send, ramps and priming, so nothing of the slot's previous sound carries
    // over.
    v = VoiceState();
    v.active = true;
    v.generation = c.generation;
    v.source = checkedSource(start.source);
    // The bus must already be in use when the start is applied; otherwise the voice plays on the
    // master. renderBlock indexes buses with this value unchecked.
    v.bus = start.bus >= 0 && start.bus < maxBuses && buses[start.bus].used ? start.bus : 0;
    v.loop = start.loop;
    v.pitch = mixerPitch(start.pitch);
    v.step = v.stepTarget = v.source.sampleRate / rate * double(v.pitch);
    v.smoothStep = start.spatial.has_value();
    // Reading continues from the position last published in the ring, not from frame 0.
    v.streamRead = v.source.stream ? v.source.stream->counters.load(StreamRing::readWord) : 0;
    if (start.fadeIn > 0)
        v.fade = Ramp{0, 1, Ramp::stepFor(1, start.fadeIn, rate)};
    else
        v.fade = Ramp::at(1);
    if (const SpatialStart* spatial = start.spatial ? &*start.spatial : nullptr) {
        const bool finite = mixerFinite(spatial->gainL) && mixerFinite(spatial->gainR) &&
                            mixerFinite(spatial->cutoffL) && mixerFinite(spatial->cutoffR);
        v.gainL = Ramp::at(finite ? mixerGain(spatial->gainL) : 0);
        v.gainR = Ramp::at(finite ? mixerGain(spatial->gainR) : 0);
        StereoFilter& f = v.spatialFilter;
        // Active even when the values are not finite: the gains are 0 then, and the next valid
        // spatial command glides from the default cutoffs.
        f.active = true;
        if (finite) {
            f.cutoffL = f.targetL = mixerCutoff(spatial->cutoffL);
            f.cutoffR = f.targetR = mixerCutoff(spatial->cutoffR);
        }
    } else if (mixerFinite(start.volume)) {
        const PanGains gains = panLaw(mixerGain(start.volume), start.pan);
        v.gainL = Ramp::at(gains.left);
        v.gainR = Ramp::at(gains.right);
    } else {
        v.gainL = v.gainR = Ramp::at(0);
    }
}

void AudioMixer::applySetBus(const AudioCommand::SetBus& c) noexcept {
    if (!busInRange(c.index, "setBus")) return;
    BusState& bus = buses[c.index];
    const bool wasUsed = bus.used;
    bus.used = true;
    // A parent always comes before its child; any other mixes into the master.
    bus.parent = c.parent >= 0 && c.parent < c.index ? c.parent : -1;
    // Mute shares the volume ramp, while pause has its own. Voices under a muted bus therefore
    // keep advancing, and those under a paused one are held.
    const float volume = c.muted ? 0 : mixerGain(c.volume);
    const float pause = c.paused ? 0 : 1;
    // A bus coming into use has not been heard yet, so it takes its levels without a ramp.
    if (wasUsed) {
        bus.volume.moveTo(volume, 0.01, sampleRate);
        bus.pause.moveTo(pause, 0.01, sampleRate);
    } else {
        bus.volume = Ramp::at(volume);
        bus.pause = Ramp::at(pause);
    }
    bus.paused = c.paused;
}

void AudioMixer::renderBlock(float* output, int64_t frames) noexcept {
    // One past the highest used index: with buses 0 and 2 in use this is 3, and the passes skip
    // bus 1.
    int64_t busCount = 1;
    for (int64_t b = maxBuses - 1; b > 0; --b)
        if (buses[b].used) {
            busCount = b + 1;
            break;
        }

    // A parent always has a lower index than its child, so one ascending
    // pass sees every parent's state before its children.
    for (int64_t b = 0; b < busCount; ++b) {
        BusState& bus = buses[b];
        if (!bus.used) continue;
        if (bus.parent < 0) {
            bus.effectivelyPaused = bus.paused;
            bus.effectivePause = bus.pause.value;
        } else {
            const BusState& parent = buses[bus.parent];
            bus.effectivelyPaused = parent.effectivelyPaused || bus.paused;
            // Pause levels multiply down the tree, so 0.5 under 0.5 gives 0.25. They are the
            // values at the start of the block, since finishBus advances the ramps later.
            bus.effectivePause = parent.effectivePause * bus.pause.value;
        }
        bus.activeVoices = 0;
    }

    for (int64_t s = 0; s < maxVoices; ++s) {
        const VoiceState& v = voices[s];
        // Pausing or stopping voices no longer count, so ducking starts to release while its
        // trigger is still fading out.
        if (v.active && !v.paused && !v.stopping) ++buses[v.bus].activeVoices;
    }
    // Going down lets a grandchild's count reach its parent before that parent is added to its
    // own. Buses with parent -1 add nothing to the master's count.
    for (int64_t b = busCount - 1; b > 0; --b) {
        const BusState& bus = buses[b];
        if (bus.used && bus.parent >= 0) buses[bus.parent].activeVoices += bus.activeVoices;
    }

    for (int64_t b = 0; b < busCount; ++b) {
        BusState& bus = buses[b];
        if (!bus.used) continue;
        const int64_t trigger = bus.duckTrigger;
        const bool ducked = trigger >= 0 && trigger < busCount && buses[trigger].activeVoices >= 1 &&
                            !buses[trigger].effectivelyPaused;
        const float wanted = ducked ? bus.duckGain : 1;
        if (wanted != bus.duck.target) {
            // The same slope both ways: a full swing between 1 and the duck
            // gain takes exactly the attack or the release time.
            bus.duck.target = wanted;
            // The floor keeps the step above 0 when duckGain is 1. With a gain of 0.25 the slope
            // covers 0.75 in the attack or release time.
            bus.duck.step = Ramp::stepFor(std::max(1 - bus.duckGain, 0.000001f),
                                          ducked ? bus.duckAttack : bus.duckRelease, sampleRate);
        }
    }

    // Send buffers are left alone here because they may hold signal sent during the previous
    // block.
    for (int64_t b = 0; b < busCount; ++b) std::memset(busBuffer(b), 0, size_t(frames * 2) * sizeof(float));

    // The share of the remaining pitch distance covered in this block, with a 0.03 s time
    // constant: 480 frames at 48000 Hz give about 0.28. Must be set before the voices render.
    stepGlide = 1 - std::exp(-double(frames) / (0.03 * sampleRate));

    for (int64_t s = 0; s < maxVoices; ++s) {
        const VoiceState& v = voices[s];
        if (!v.active) continue;
        const BusState& bus = buses[v.bus];
        // A voice under a bus paused all the way down is held, not advanced.
        if (bus.effectivelyPaused && bus.effectivePause == 0) continue;
        renderVoice(s, busCount, frames);
    }

    for (int64_t b = busCount - 1; b >= 0; --b) finishBus(b, busCount, frames);

    // NaN from anywhere upstream leaves as silence, never as NaN.
    mixer::clampInto(output, busBuffer(0), frames * 2);
}

void AudioMixer::finishBus(int64_t d, int64_t busCount, int64_t frames) noexcept {
    BusState& bus = buses[d];
    if (!bus.used) return;
    float* buffer = busBuffer(d);
    float* send = sendBuffer(d);
    const int64_t samples = frames * 2;
    mixer::addInto(buffer, send, samples);
    // Cleared right after mixing, so whatever lower buses send here later in this block survives
    // until the next.
    std::memset(send, 0, size_t(blockFrames * 2) * sizeof(float));

    for (int64_t s = 0; s < effectSlotsPerBus; ++s) processEffect(effects[d * effectSlotsPerBus + s], buffer, frames);

    float peak = 0;
    if (bus.volume.value == bus.volume.target && bus.duck.value == bus.duck.target &&
        bus.pause.value == bus.pause.target) {
        // Settled ramps give the same gain every frame.
        const float gain = bus.volume.value * bus.duck.value * bus.pause.value;
        for (int64_t i = 0; i < samples; ++i) {
            buffer[i] *= gain;
            // With peak as the first argument, a NaN sample loses the comparison and leaves the
            // peak unchanged.
            peak = std::max(peak, std::fabs(buffer[i]));
        }
    } else {
        for (int64_t f = 0; f < frames; ++f) {
            bus.volume.advance();
            bus.duck.advance();
            bus.pause.advance();
            const float gain = bus.volume.value * bus.duck.value * bus.pause.value;
            const float l = buffer[2 * f] * gain;
            const float r = buffer[2 * f + 1] * gain;
            buffer[2 * f] = l;
            buffer[2 * f + 1] = r;
            peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        }
    }
    publishPeak(d, peak);
    // The master stops here; the parent fallback below would add its buffer to itself.
    if (d == 0) return;

    const int64_t target = bus.sendTarget;
    Ramp& level = bus.sendLevel;
    // The buffer already carries the bus gain, so sends follow volume, ducking and pause. A level
    // resting at 0 is skipped, but one about to rise from 0 passes.
    if (target != d && target >= 0 && target < busCount && buses[target].used &&
        (level.value != 0 || level.value != level.target)) {
        // A lower bus hears this in the current block; a higher one, already
        // finished, in the next.
        float* into = sendBuffer(target);
        if (level.value == level.target) {
            mixer::addScaledInto(into, buffer, level.value, samples);
        } else {
            for (int64_t f = 0; f < frames; ++f) {
                level.advance();
                into[2 * f] += level.value * buffer[2 * f];
                into[2 * f + 1] += level.value * buffer[2 * f + 1];
            }
        }
    }

    const int64_t parent = bus.parent >= 0 && buses[bus.parent].used ? bus.parent : 0;
    mixer::addInto(busBuffer(parent), buffer, samples);
}

void AudioMixer::publishPeak(int64_t bus, float peak) const noexcept {
    // Positive floats sort like their bit patterns, so the integer comparison below finds the
    // louder peak: 0.5 is 0x3F000000 and 1.0 is 0x3F800000.
    const uint64_t bits = peak > 0 ? std::bit_cast<uint32_t>(peak) : 0;
    // Raise only: the main thread exchanges the word for 0 when it reads it.
    uint64_t word = peaks.load(bus);
    while (word < bits && !peaks.compareExchange(bus, word, bits)) {
    }
}

} // namespace quarn
