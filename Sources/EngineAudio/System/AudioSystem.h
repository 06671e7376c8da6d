#pragma once
#include "EngineAudio/Devices/AudioDevice.h"
#include "EngineAudio/Effects/AudioEffect.h"
#include "EngineAudio/Effects/AudioFilter.h"
#include "EngineAudio/Effects/ReverbMemory.h"
#include "EngineAudio/Files/AudioDecoder.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/Mixer/AudioCommand.h"
#include "EngineAudio/Mixer/AudioMixer.h"
#include "EngineAudio/Spatial/AudioListenerState.h"
#include "EngineAudio/Spatial/SpatialAudio.h"
#include "EngineAudio/Spatial/SpatialSettings.h"
#include "EngineAudio/System/AudioBus.h"
#include "EngineAudio/System/AudioStream.h"
#include "EngineAudio/System/Voice.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class OfflineAudioDevice;

/// A range of frames of a sound: [lowerBound, upperBound).
struct AudioFrameRange {
    int64_t lowerBound = 0;
    int64_t upperBound = 0;
    friend bool operator==(const AudioFrameRange&, const AudioFrameRange&) = default;
};

/// The engine's audio front end, on the main thread: voice slots guarded by
/// generations, the tree of buses, the listener, named sounds and streams.
/// It never touches samples: every change becomes a command on the mixer's
/// ring, in the order made. A full ring never blocks and never drops a
/// command; commands wait in a pending list and are retried at the next
/// send, update and render. Feedback (finished voices, positions, bus
/// peaks, underruns) comes back through the mixer's atomic words.
///
/// Held by `std::shared_ptr`; voice and bus handles hold it too. Dropping
/// the last reference shuts it down.
class AudioSystem : public std::enable_shared_from_this<AudioSystem> {
public:
    static constexpr int64_t maxBuses = 32;
    /// The fade the engine's own callers use when they stop voices.
    static constexpr double defaultFade = 0.01;
    /// A streaming voice's ring holds this many seconds of its sound.
    static constexpr double streamBufferSeconds = 2;
    /// The offline device renders in chunks of at most this many frames.
    static constexpr int64_t offlineChunkFrames = 1024;

    using Ducking = AudioBus::Ducking;

    /// A system of `maxVoices` slots on `device`, with the four standard
    /// buses, and the device started. Passes on the device's start error.
    static std::shared_ptr<AudioSystem> make(std::shared_ptr<AudioDevice> device, int64_t maxVoices);
    /// The engine's system: the device ENGINE_AUDIO picks, 64 voices. A
    /// device that does not start costs a warning and the system runs on a
    /// silent 48000 Hz offline device; the device used is logged ("Audio: ").
    static std::shared_ptr<AudioSystem> makeDefault(bool headless);
    /// The second half of `makeDefault`: a system of 64 voices on `device`,
    /// or on a silent 48000 Hz offline device when `device` does not start.
    static std::shared_ptr<AudioSystem> makeOrFallBack(std::shared_ptr<AudioDevice> device);
    /// The device ENGINE_AUDIO (any case) asks for: "offline", "off",
    /// "none", "null" (also "default" or unset when `headless`) give the
    /// offline device; "sdl", "default" or unset the SDL device;
    /// "sdl-native" the device behind the plain function layer. The
    /// platform names "avaudioengine" and "miniaudio" read as "sdl" and
    /// "sdl-native". Anything else warns and gives the SDL device; a device
    /// that cannot be made warns and gives the offline device.
    static std::shared_ptr<AudioDevice> makeDefaultDevice(bool headless);

    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    const std::shared_ptr<AudioDevice>& device() const { return device_; }
    /// Why `makeDefault` or `makeOrFallBack` fell back to the silent device:
    /// the device's error; none when the device asked for runs (an offline
    /// device asked for included).
    const std::optional<std::string>& silentBecause() const { return silentBecause_; }
    double sampleRate() const { return device_->sampleRate(); }
    int64_t maxVoices() const { return maxVoices_; }
    AudioBus master() { return busHandle(0); }
    AudioBus music() { return busHandle(1); }
    /// The bus of every start that names none.
    AudioBus sfx() { return busHandle(2); }
    AudioBus voice() { return busHandle(3); }

    const AudioListenerState& listener() const { return listener_; }
    /// A value that differs from the current one re-sends every spatial
    /// voice; an equal one sends nothing. Fields that are not finite keep
    /// their current values.
    void setListener(const AudioListenerState& listener);

    /// Keeps `sound` under `name`, replacing an earlier one.
    void registerSound(std::shared_ptr<SoundBuffer> sound, const std::string& name);
    std::shared_ptr<SoundBuffer> sound(const std::string& named) const;

    /// Starts a plain voice: the bus given or `sfx`, volume at least 0,
    /// pitch 1/64 ... 64, the pan stored as given (the mixer hears it held
    /// to -1 ... 1). With every slot busy it warns "all N voices busy; '<name>'
    /// not played" and answers the empty handle; a playing voice is never stolen.
    Voice play(std::shared_ptr<SoundBuffer> sound, std::optional<AudioBus> on = std::nullopt, float volume = 1,
               float pitch = 1, float pan = 0, bool loop = false, std::optional<AudioFrameRange> loopRange = std::nullopt,
               double fadeIn = 0);
    /// Starts a spatial voice at `at` with `settings`.
    Voice play(std::shared_ptr<SoundBuffer> sound, vec3 at, const SpatialSettings& settings,
               std::optional<AudioBus> on = std::nullopt, float volume = 1, float pitch = 1, bool loop = false,
               std::optional<AudioFrameRange> loopRange = std::nullopt, double fadeIn = 0);
    /// Starts a streaming voice named `name` on `decoder`: its ring (two
    /// seconds, at least 4096 frames) is filled before the voice starts.
    Voice playStream(std::unique_ptr<AudioDecoder> decoder, std::optional<AudioBus> on, float volume, float pitch,
                     float pan, bool loop, double fadeIn, const std::string& name);
    /// Streams a file, named after it without its extension; throws what
    /// opening it throws.
    Voice playStream(const std::filesystem::path& contentsOf, std::optional<AudioBus> on = std::nullopt,
                     float volume = 1, float pitch = 1, float pan = 0, bool loop = false, double fadeIn = 0);
    void stop(const Voice& voice, double fade);
    /// Stops every voice, or those on `on` and the buses below it.
    void stopAll(std::optional<AudioBus> on, double fade);
    /// The voices in use that the mixer has not reported finished, in slot order.
    std::vector<Voice> activeVoices();
    /// Stream frames the mixer had to play without data.
    int64_t streamUnderruns() const { return int64_t(mixer_->streamUnderruns()); }

    /// Once per frame: spatial voices re-sent where their values changed,
    /// pending commands retried, finished voices reclaimed, streams topped
    /// up, the offline device rendered for `dt` seconds, bus levels read.
    void update(double dt);
    /// Renders `frames` stereo frames on the offline device and answers
    /// them. On a real-time device the call is a programming error.
    std::vector<float> render(int64_t frames);
    /// Stops the device and releases every voice; only the first call acts.
    /// Warns once with the stream underrun total when there was any.
    void shutdown();
    bool isShutDown() const { return isShutDown_; }

    // Buses.

    /// A new bus under `parent` (the master when none). With 32 buses it
    /// warns "no room for bus '<name>' (max 32); using master" and answers
    /// the master.
    AudioBus addBus(const std::string& name, std::optional<AudioBus> parent = std::nullopt);
    /// The first bus of that exact name.
    std::optional<AudioBus> bus(const std::string& named);
    std::vector<AudioBus> buses();
    /// A bus's parent index; none for the master.
    std::optional<int64_t> busParent(int64_t index) const;
    /// Keeps the first four effects; always sends all four effect slots.
    void setBusEffects(const AudioBus& bus, std::vector<AudioEffect> effects);
    /// Sets (or, with no target, clears) a bus's send. A bus sent to itself
    /// stops the program; a send that would close a loop of buses through
    /// sends and parents is not added and warns, naming both buses.
    void setBusSend(const AudioBus& bus, std::optional<AudioBus> to, float level);
    /// Brings `bus` down to `to` while `whileBus` (or a bus below it) sounds.
    /// A bus ducked by itself stops the program.
    void duck(const AudioBus& bus, const AudioBus& whileBus, float to, double attack, double release);
    /// Lets the bus come back over its release time; nothing without ducking.
    void stopDucking(const AudioBus& bus);

    /// The mixer, for inspection (its ring shows the commands not yet rendered).
    const AudioMixer& mixer() const { return *mixer_; }
    /// Commands waiting for room on the ring.
    int64_t pendingCommandCount() const { return int64_t(pendingCommands_.size()); }

private:
    friend struct Voice;
    friend struct AudioBus;

    /// The values last sent for a spatial voice.
    struct SpatialSend {
        float gainL = 0, gainR = 0, pitch = 1, cutoffL = 0, cutoffR = 0;
        friend bool operator==(const SpatialSend&, const SpatialSend&) = default;
    };

    /// The front end's copy of one voice.
    struct Slot {
        uint64_t generation = 0;
        bool inUse = false;
        std::shared_ptr<SoundBuffer> sound;
        std::unique_ptr<AudioStream> stream;
        int64_t bus = 0;
        float volume = 1;
        float pan = 0;
        float pitch = 1;
        bool paused = false;
        bool stopping = false;
        bool loop = false;
        std::string name;
        std::optional<AudioFilter> filter;
        int64_t sendBus = -1;
        float sendLevel = 0;
        std::optional<SpatialSettings> spatial;
        vec3 emitterPosition;
        std::optional<vec3> emitterVelocity;
        std::optional<vec3> emitterDirection;
        vec3 derivedVelocity;
        std::optional<vec3> previousPosition;
        std::optional<SpatialSend> sent;
    };

    /// The record of one bus.
    struct BusInfo {
        std::string name;
        int64_t parent = 0;
        float volume = 1;
        bool muted = false;
        bool paused = false;
        std::optional<Ducking> ducking;
        std::vector<AudioEffect> effects;
        int64_t sendTarget = -1;
        float sendLevel = 0;
    };

    AudioSystem(std::shared_ptr<AudioDevice> device, int64_t maxVoices);

    AudioBus busHandle(int64_t index);
    const BusInfo& busRecord(int64_t index) const;
    BusInfo& busRecord(int64_t index);
    void sendBusUpdate(int64_t index);
    int64_t addBusIndex(const std::string& name, int64_t parent);
    bool wouldCloseSendLoop(int64_t from, int64_t to) const;

    void send(const AudioCommand& command);
    void flush();
    void reclaimFinishedVoices();
    void release(int64_t slot);
    /// Slot `slot` holds the voice `generation`, and it is not finished yet or finished.
    bool isLive(int64_t slot, uint64_t generation) const;
    Slot* liveSlot(const Voice& voice);
    const Slot* liveSlot(const Voice& voice) const;
    /// Takes a slot for a new voice and fills its common fields; -1 when
    /// none could be had (the warning logged) or the system is shut down.
    int64_t beginVoice(const std::string& name, int64_t bus, float volume, float pan, float pitch, bool loop);
    Voice handle(int64_t slot);
    int64_t busIndexOf(const std::optional<AudioBus>& bus);

    void updateSpatial(double dt);
    void sendSpatial(int64_t slot);
    SpatialResult spatialResult(const Slot& slot) const;
    void refreshSpatial();
    double position(const Voice& voice) const;
    void setFilter(const Voice& voice, std::optional<AudioFilter> filter);
    void setSpatial(const Voice& voice, std::optional<SpatialSettings> settings);
    void sendVoiceUpdate(int64_t slot);
    std::vector<float> renderOffline(int64_t frames, bool keep);
    void readLevels();
    void fillStreams();

    static std::shared_ptr<AudioSystem> silentFallback(std::string reason);

    std::shared_ptr<AudioDevice> device_;
    std::optional<std::string> silentBecause_;
    OfflineAudioDevice* offline_ = nullptr;
    int64_t maxVoices_;
    std::unique_ptr<AudioMixer> mixer_;
    std::vector<BusInfo> busInfo_;
    std::vector<Slot> slots_;
    std::vector<int64_t> freeSlots_;
    uint64_t nextGeneration_ = 1;
    std::deque<AudioCommand> pendingCommands_;
    std::vector<float> levels_;
    double offlineFrameDebt_ = 0;
    bool isShutDown_ = false;
    std::unordered_map<std::string, std::shared_ptr<SoundBuffer>> sounds_;
    std::map<int64_t, std::unique_ptr<ReverbMemory>> reverbMemory_;
    vec3 derivedListenerVelocity_;
    std::optional<vec3> previousListenerPosition_;
    AudioListenerState listener_;
};

} // namespace quarn
