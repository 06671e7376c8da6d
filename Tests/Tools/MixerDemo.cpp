// Plays a fixed script through the mixer the way a game would: the main
// thread pushes each callback's commands (and feeds a stream ring) while a
// second thread renders, and the mix is written as a 32-bit float WAV:
//     quarn_mixer_demo --out mix.wav
// The two threads take turns callback by callback, so the file is the same
// on every run; the engine's tests compare it with a committed reference.
#include "EngineAudio/Effects/ReverbMemory.h"
#include "EngineAudio/Files/WAVWriter.h"
#include "EngineAudio/Mixer/AudioMixer.h"
#include "EngineCore/Files/AtomicWrite.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace quarn;

namespace {

constexpr double mixRate = 24000;
constexpr int64_t callbackFrames = 300;
constexpr int64_t callbacks = 40;

// Both enums are unscoped so that their names convert to the int64_t numbers the commands take.
enum Bus : int64_t { master = 0, music = 1, sfx = 2, dialogue = 3, room = 4 };
enum Slot : int64_t { tune = 0, hiss = 1, knock = 2, speech = 3, radio = 4 };

// The length decides whether a loop joins cleanly. The looping tune has 22050 / 3 = 7350 frames,
// which hold exactly 110 cycles of 330 Hz, so its end runs into its start without a jump.
std::vector<float> sine(double hz, double rate, int64_t frames, float amplitude) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        out[size_t(i)] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

/// Stereo noise from SplitMix64, so it repeats exactly.
std::vector<float> noise(int64_t frames, float amplitude, uint64_t seed) {
    // Two samples a frame, left and right side by side, both drawn from the one sequence.
    std::vector<float> out(static_cast<size_t>(frames * 2));
    for (float& s : out) {
        // The seed was passed by value and doubles as the generator's running state, so the
        // caller's number is untouched and each call starts afresh.
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The shift keeps the top 24 bits, which a float holds exactly. Dividing by 2^24 gives 0
        // up to just under 1, and the rest maps that to -1 up to just under 1: 8388608 gives 0.5
        // and then 0.
        s = amplitude * (float(z >> 40) / float(1 << 24) * 2 - 1);
    }
    return out;
}

/// A decaying knock.
std::vector<float> knockSound(int64_t frames) {
    std::vector<float> out = sine(180, 32000, frames, 0.9f);
    // The level falls by a factor of e every 300 frames. After the 2400 frames used here it is
    // down to e^-8, about 0.0003, so the sound ends without an audible click.
    for (int64_t i = 0; i < frames; ++i) out[size_t(i)] *= float(std::exp(-double(i) / 300.0));
    return out;
}

// The voice gets a pointer into the vector and no copy, so the vector must outlive the voice and
// must not be resized. The frame count is samples over channels: the hiss has 22050 samples in 2
// channels, so 11025 frames, and the loop end is set to the last of them.
VoiceStart memoryVoice(const std::vector<float>& samples, int64_t channels, double rate, int64_t bus) {
    VoiceStart start;
    start.source.samples = samples.data();
    start.source.channels = channels;
    start.source.frameCount = int64_t(samples.size()) / channels;
    start.source.sampleRate = rate;
    start.source.loopEnd = start.source.frameCount;
    start.bus = bus;
    return start;
}

// Owns all the memory that the commands point into: the samples, the reverb's buffers and the
// radio's ring. It therefore has to stay alive until the render thread has been joined.
struct Demo {
    std::vector<float> tuneSound = sine(330, 22050, 22050 / 3, 0.3f);
    std::vector<float> hissSound = noise(44100 / 4, 0.2f, 7);
    std::vector<float> knockSamples = knockSound(2400);
    std::vector<float> speechSound = sine(520, 24000, 24000 / 4, 0.25f);
    // Long enough for all that feedRadio takes: 600 frames at callback 0, 300 at each of 1 to 29
    // and 300 at each of 33 to 35 make 10200 of these 12000, so its subspan stays inside.
    std::vector<float> radioWave = sine(260, 24000, callbacks * callbackFrames, 0.2f);
    ReverbMemory reverb{mixRate};
    StreamRingMemory radioRing{4096, 1};
    int64_t radioFed = 0;

    /// The commands sent before callback `n`.
    std::vector<AudioCommand> script(int64_t n) {
        // The commands are pushed in this order, so a bus is set up before a voice starts on it,
        // and a voice is started before its filter or send is set.
        std::vector<AudioCommand> c;
        switch (n) {
        case 0: {
            c.push_back(AudioCommand::setBus(music, master, 0.9f, false, false));
            c.push_back(AudioCommand::setBus(sfx, master, 0.8f, false, false));
            c.push_back(AudioCommand::setBus(dialogue, master, 1, false, false));
            c.push_back(AudioCommand::setBus(room, master, 0.7f, false, false));
            c.push_back(AudioCommand::setBusEffect(room, 0, EffectSpec::reverb(0.7f, 0.3f, 0.8f, 1, 0, reverb.ref())));
            c.push_back(AudioCommand::setBusEffect(sfx, 1, EffectSpec::filter(AudioFilterType::highPass, 120, 0.7071f)));
            c.push_back(AudioCommand::setDucking(music, dialogue, 0.3f, 0.05, 0.1));
            VoiceStart tuneVoice = memoryVoice(tuneSound, 1, 22050, music);
            tuneVoice.loop = true;
            tuneVoice.fadeIn = 0.05;
            c.push_back(AudioCommand::start(tune, 1, tuneVoice));
            VoiceStart radioVoice;
            radioVoice.source.channels = 1;
            radioVoice.source.sampleRate = 24000;
            // This voice reads from the ring and not from a sample array, so it sets no sample
            // pointer and no frame count.
            radioVoice.source.stream = radioRing.ring();
            radioVoice.bus = music;
            radioVoice.volume = 0.5f;
            radioVoice.pan = -0.4f;
            c.push_back(AudioCommand::start(radio, 1, radioVoice));
            break;
        }
        case 3: {
            VoiceStart hissVoice = memoryVoice(hissSound, 2, 44100, sfx);
            hissVoice.loop = true;
            hissVoice.pan = -0.5f;
            c.push_back(AudioCommand::start(hiss, 1, hissVoice));
            c.push_back(AudioCommand::setVoiceFilter(hiss, 1, EffectSpec::filter(AudioFilterType::lowPass, 800, 0.9f)));
            break;
        }
        case 5: {
            VoiceStart knockVoice = memoryVoice(knockSamples, 1, 32000, sfx);
            knockVoice.spatial = SpatialStart{0.8f, 0.3f, 2000, 1500};
            c.push_back(AudioCommand::start(knock, 1, knockVoice));
            c.push_back(AudioCommand::setVoiceSend(knock, 1, room, 0.5f));
            break;
        }
        case 8:
            c.push_back(AudioCommand::setVoiceFilter(hiss, 1, EffectSpec::filter(AudioFilterType::lowPass, 6000, 0.9f)));
            break;
        case 10: {
            VoiceStart speechVoice = memoryVoice(speechSound, 1, 24000, dialogue);
            speechVoice.pitch = 1.5f;
            c.push_back(AudioCommand::start(speech, 1, speechVoice));
            c.push_back(AudioCommand::setVoiceSpatial(knock, 1, 0.3f, 0.8f, 0.9f, 5000, 5000));
            break;
        }
        case 14: c.push_back(AudioCommand::pauseVoice(tune, 1, true, 0.02)); break;
        case 18:
            c.push_back(AudioCommand::pauseVoice(tune, 1, false, 0.02));
            c.push_back(AudioCommand::setBus(sfx, master, 0.8f, true, false));
            break;
        case 22: c.push_back(AudioCommand::stopVoice(speech, 1, 0.03)); break;
        case 24:
            c.push_back(AudioCommand::setBus(sfx, master, 0.7f, false, false));
            c.push_back(AudioCommand::setBusSend(sfx, room, 0.4f));
            break;
        case 27: c.push_back(AudioCommand::setVoice(tune, 1, 0.6f, 0.3f, 1.2f)); break;
        case 38:
            // The speech was already stopped at callback 22, so these four are the voices left.
            // Callback 39 still follows, which leaves room for what rings on.
            for (int64_t slot : {tune, hiss, knock, radio}) c.push_back(AudioCommand::stopVoice(slot, 1, 0.01));
            break;
        default: break;
        }
        return c;
    }

    /// The stream's producer: a callback's worth of frames each time, none
    /// for a while (the voice runs dry), and the end after callback 35.
    void feedRadio(int64_t n) {
        // The ring is one callback ahead, thanks to the double helping at callback 0. Callback 30
        // uses up that reserve, so the voice runs dry at 31 and 32. Feeding resumes at 33 without
        // a reserve.
        if (n >= 30 && n < 33) return;
        if (n >= 36) {
            radioRing.ring().markEnded();
            return;
        }
        const int64_t frames = n == 0 ? 2 * callbackFrames : callbackFrames;
        const int64_t wrote =
            radioRing.ring().write(std::span(radioWave).subspan(size_t(radioFed), size_t(frames)));
        // Moves on by what the ring took, not by what was offered, so frames it refused are
        // offered again next time.
        radioFed += wrote;
    }
};

int run(const std::string& outPath) {
    Demo demo;
    AudioMixer mixer(mixRate, 64, 32);
    // Interleaved stereo, sized in full before the thread starts, because the renderer writes
    // through a raw pointer that a reallocation would break.
    std::vector<float> mix(size_t(callbacks * callbackFrames * 2));
    // The two counters pass the turn back and forth. The renderer waits until sent is above n, the
    // main thread until rendered has reached n, so for n = 0 the main thread goes first. Each
    // release store pairs with the other side's acquire load, which also makes the data written
    // before it visible.
    std::atomic<int64_t> sent{0}, rendered{0};
    std::thread renderer([&] {
        for (int64_t n = 0; n < callbacks; ++n) {
            while (sent.load(std::memory_order_acquire) <= n) std::this_thread::yield();
            // Callback n fills its own 600 floats, starting at n * 600, so callbacks never
            // overlap.
            mixer.render(mix.data() + n * callbackFrames * 2, callbackFrames);
            rendered.store(n + 1, std::memory_order_release);
        }
    });
    int64_t commands = 0;
    for (int64_t n = 0; n < callbacks; ++n) {
        while (rendered.load(std::memory_order_acquire) < n) std::this_thread::yield();
        demo.feedRadio(n);
        for (const AudioCommand& command : demo.script(n)) {
            // The script is far below the ring's size; a refusal is a fault.
            if (!mixer.commands.push(command)) {
                std::fprintf(stderr, "quarn_mixer_demo: the command ring refused a command\n");
                // Returning is no way out here: the renderer would still be waiting for sent to
                // move, and destroying a thread that was not joined terminates the program anyway.
                std::terminate();
            }
            ++commands;
        }
        // Raised only once the radio is fed and the last command is pushed, so the renderer never
        // starts on half a callback's commands.
        sent.store(n + 1, std::memory_order_release);
    }
    // After the join the mix is complete and no other thread touches it or the mixer, so both can
    // be read below without further care.
    renderer.join();

    const std::vector<uint8_t> file = WAVWriter::encode(mix, 2, int64_t(mixRate), WAVWriter::Encoding::float32);
    writeFileAtomically(outPath, file);
    std::printf("%s: %lld frames at %g Hz from %lld commands, %llu frames of stream underrun\n", outPath.c_str(),
                static_cast<long long>(callbacks * callbackFrames), mixRate, static_cast<long long>(commands),
                static_cast<unsigned long long>(mixer.streamUnderruns()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--out") != 0) {
        std::fprintf(stderr, "usage: quarn_mixer_demo --out <file.wav>\n");
        return 2;
    }
    try {
        return run(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarn_mixer_demo: %s\n", e.what());
        return 1;
    }
}
