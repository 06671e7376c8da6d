// Audio effects and the audio components come out of scenes and asset
// files: any JSON must decode or fail with a decoding error, and a decoded
// effect, sent to the mixer as a bus effect and as a voice's own filter,
// must leave no NaN or infinity in the filters' and reverb's state however
// odd its numbers. The first byte picks the type; the rest is the JSON.
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineAudio/Effects/AudioEffect.h"
#include "EngineAudio/Mixer/AudioMixer.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using namespace quarn;

EffectSpec specOf(const AudioEffect& effect, const ReverbRef& memory) {
    if (const AudioFilter* f = effect.as<AudioFilter>()) return EffectSpec::filter(f->type, f->cutoff, f->q);
    const AudioReverb& r = *effect.as<AudioReverb>();
    return EffectSpec::reverb(r.roomSize, r.damping, r.width, r.wet, r.dry, memory);
}

bool finiteFilter(const StereoFilter& f) {
    for (float x : {f.z1L, f.z2L, f.z1R, f.z2R, f.cutoffL, f.cutoffR, f.targetL, f.targetR})
        if (!std::isfinite(x)) return false;
    return true;
}

void playThroughTheMixer(const AudioEffect& effect) {
    static const std::vector<float> sound = [] {
        std::vector<float> s(4800);
        for (size_t i = 0; i < s.size(); ++i) s[i] = float(std::sin(double(i) * 0.05)) * 0.5f;
        return s;
    }();
    static ReverbMemory memory(48000);
    AudioMixer mixer(48000, 2, 2);
    VoiceStart start;
    start.source.samples = sound.data();
    start.source.frameCount = int64_t(sound.size());
    start.source.sampleRate = 48000;
    start.source.loopEnd = start.source.frameCount;
    start.bus = 1;
    mixer.commands.push(AudioCommand::setBus(1, 0, 1, false, false));
    mixer.commands.push(AudioCommand::start(0, 1, start));
    mixer.commands.push(AudioCommand::setBusEffect(1, 0, specOf(effect, memory.ref())));
    mixer.commands.push(AudioCommand::setVoiceFilter(0, 1, specOf(effect, memory.ref())));
    std::vector<float> out(2 * 600);
    mixer.render(out.data(), 600);
    const EffectState& slot = mixer.effectState(1, 0);
    bool finite = finiteFilter(slot.filter) && finiteFilter(mixer.voiceState(0).filter);
    for (float x : {slot.feedback, slot.damping, slot.width, slot.wet.value, slot.dry.value})
        finite = finite && std::isfinite(x);
    for (int64_t n = 0; n < ReverbRef::combCount; ++n) finite = finite && std::isfinite(memory.ref().stores[n]);
    for (float x : out) finite = finite && std::isfinite(x) && std::fabs(x) <= 1;
    if (!finite) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] % 6) {
        case 0: {
            AudioEffect effect = AssetJSON::decodeFile<AudioEffect>(text);
            AssetJSON::encode(effect);
            playThroughTheMixer(effect);
            break;
        }
        case 1: {
            AudioFilter filter = AssetJSON::decodeFile<AudioFilter>(text);
            AssetJSON::encode(filter);
            playThroughTheMixer(AudioEffect::filter(filter));
            break;
        }
        case 2: {
            AudioReverb reverb = AssetJSON::decodeFile<AudioReverb>(text);
            AssetJSON::encode(reverb);
            playThroughTheMixer(AudioEffect::reverb(reverb));
            break;
        }
        case 3: AssetJSON::encode(AssetJSON::decodeFile<SpatialSettings>(text)); break;
        case 4: AssetJSON::encode(AssetJSON::decodeFile<AudioEmitter>(text)); break;
        default: AssetJSON::encode(AssetJSON::decodeFile<AudioListener>(text)); break;
        }
    } catch (const Error&) {
    }
    return 0;
}
