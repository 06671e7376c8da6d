/*
 * Runs the life of the system and its voices: construction, starting and stopping voices, the
 * per-frame update, offline rendering and shutdown. A start takes a slot with a fresh generation,
 * stores what the mixer will read, and sends a command; the slot stays taken until the mixer
 * reports that generation finished and it is reclaimed. Handles carry slot and generation, so an
 * old handle finds nothing once its slot is released or reused. Commands go straight to the
 * mixer's ring or, when it is full, through a pending list that keeps their order. Shutdown stops
 * the device before it releases what the voices own.
 */
#include "EngineAudio/System/AudioSystem.h"

#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/System/FrontEndValues.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>

namespace quarn {

std::shared_ptr<AudioSystem> AudioSystem::make(std::shared_ptr<AudioDevice> device, int64_t maxVoices) {
    assertMainThread("AudioSystem.make");
    // Plain new, because the constructor is private and make_shared could not reach it.
    std::shared_ptr<AudioSystem> system(new AudioSystem(std::move(device), maxVoices));
    // The mixer lives as long as the system, and the device is stopped before it goes.
    AudioMixer* mixer = system->mixer_.get();
    // Captures only the mixer. Capturing the shared system would make a cycle through the device
    // it owns, and the system would never be destroyed. If start throws, the local pointer is
    // dropped and the destructor shuts the system down.
    system->device_->start([mixer](float* output, int64_t frames) { mixer->render(output, frames); });
    return system;
}

AudioSystem::AudioSystem(std::shared_ptr<AudioDevice> device, int64_t maxVoices)
    : device_(std::move(device)), maxVoices_(std::max<int64_t>(maxVoices, 1)) {
    // Null for any other kind of device; update and render use it to tell whether they must drive
    // the rendering themselves.
    offline_ = dynamic_cast<OfflineAudioDevice*>(device_.get());
    mixer_ = std::make_unique<AudioMixer>(device_->sampleRate(), maxVoices_, maxBuses);
    slots_.resize(size_t(maxVoices_));
    // Slots are taken from the back, so with 64 voices the first one gets slot 63.
    for (int64_t i = 0; i < maxVoices_; ++i) freeSlots_.push_back(i);
    levels_.assign(size_t(maxBuses), 0.0f);
    // The mixer's bus 0 exists from its creation: the master needs no command.
    busInfo_.push_back(BusInfo{"master", -1, 1, false, false, std::nullopt, {}, -1, 0});
    // The order matters: music, sfx and voice are looked up elsewhere by the fixed indices 1, 2
    // and 3.
    addBusIndex("music", 0);
    addBusIndex("sfx", 0);
    addBusIndex("voice", 0);
    flush();
}

AudioSystem::~AudioSystem() { shutdown(); }

void AudioSystem::registerSound(std::shared_ptr<SoundBuffer> sound, const std::string& name) {
    // Replacing a name does not disturb voices already playing the old sound, since their slots
    // hold their own reference.
    sounds_[name] = std::move(sound);
}

std::shared_ptr<SoundBuffer> AudioSystem::sound(const std::string& named) const {
    auto found = sounds_.find(named);
    return found == sounds_.end() ? nullptr : found->second;
}

// Commands.

void AudioSystem::send(const AudioCommand& command) {
    if (pendingCommands_.empty() && mixer_->commands.push(command)) return;
    // Behind a waiting command, never ahead of it: the mixer sees commands in the order made.
    pendingCommands_.push_back(command);
    // Retries from the oldest command. If A is waiting and B arrives, B goes in only after A has
    // found room.
    flush();
}

// A command leaves the list only after the ring has accepted it, so a full ring ends the loop with
// nothing lost.
void AudioSystem::flush() {
    while (!pendingCommands_.empty() && mixer_->commands.push(pendingCommands_.front())) pendingCommands_.pop_front();
}

// Slots.

bool AudioSystem::isLive(int64_t slot, uint64_t generation) const {
    // The bounds come first, so an invalid index never reaches the array. If slot 5 held
    // generation 7 and now holds 12, a handle with 7 is no longer live.
    return slot >= 0 && slot < maxVoices_ && slots_[size_t(slot)].inUse && slots_[size_t(slot)].generation == generation;
}

AudioSystem::Slot* AudioSystem::liveSlot(const Voice& voice) {
    // A handle of another system could match slot and generation by chance, so its owner is
    // compared first.
    if (voice.system.get() != this || !isLive(voice.slot, voice.generation)) return nullptr;
    return &slots_[size_t(voice.slot)];
}

const AudioSystem::Slot* AudioSystem::liveSlot(const Voice& voice) const {
    if (voice.system.get() != this || !isLive(voice.slot, voice.generation)) return nullptr;
    return &slots_[size_t(voice.slot)];
}

// Needs a living shared_ptr to the system, so it must not be reached from the constructor or
// destructor.
Voice AudioSystem::handle(int64_t slot) { return Voice{shared_from_this(), slot, slots_[size_t(slot)].generation}; }

void AudioSystem::reclaimFinishedVoices() {
    for (int64_t i = 0; i < maxVoices_; ++i) {
        Slot& slot = slots_[size_t(i)];
        // The mixer reports the generation that ended. A report left by the slot's earlier voice
        // differs from the present generation and cannot free the new voice.
        if (slot.inUse && mixer_->finished.load(i) == slot.generation) {
            release(i);
            freeSlots_.push_back(i);
        }
    }
}

// Closes the stream and resets the slot, which drops its references to sound and stream but keeps
// the generation. It does not return the slot to the free list; reclaimFinishedVoices does that
// itself.
void AudioSystem::release(int64_t index) {
    Slot& slot = slots_[size_t(index)];
    if (slot.stream) slot.stream->close();
    const uint64_t generation = slot.generation;
    slot = Slot();
    slot.generation = generation;
}

int64_t AudioSystem::busIndexOf(const std::optional<AudioBus>& bus) {
    // Index 2 is the sfx bus, the default for starts that name none.
    if (!bus) return 2;
    if (bus->system.get() != this) engineFatal("AudioSystem: a bus of another audio system", EngineLog::Category::audio);
    return bus->index;
}

int64_t AudioSystem::beginVoice(const std::string& name, int64_t bus, float volume, float pan, float pitch, bool loop) {
    // Reclaiming first lets a new voice use slots that finished since the last update, before the
    // system is judged full.
    reclaimFinishedVoices();
    if (isShutDown_) return -1;
    if (freeSlots_.empty()) {
        EngineLog::warning([&] { return "all " + std::to_string(maxVoices_) + " voices busy; '" + loggable(name) +
                                        "' not played"; },
                           EngineLog::Category::audio);
        return -1;
    }
    const int64_t index = freeSlots_.back();
    freeSlots_.pop_back();
    Slot& slot = slots_[size_t(index)];
    slot = Slot();
    // One counter serves all slots, so two voices never share a generation, whichever slots they
    // use.
    slot.generation = nextGeneration_++;
    slot.inUse = true;
    slot.bus = bus;
    slot.volume = frontend::gain(volume);
    slot.pan = frontend::startPan(pan);
    slot.pitch = frontend::pitch(pitch);
    slot.loop = loop;
    slot.name = name;
    return index;
}

namespace {

// Describes the sound by a raw pointer to its samples, so the caller must keep the buffer alive
// for as long as the mixer may read it.
VoiceSource soundSource(const SoundBuffer& sound, const std::optional<AudioFrameRange>& range) {
    const int64_t frames = sound.frameCount();
    VoiceSource source;
    source.samples = sound.data();
    source.frameCount = frames;
    source.channels = sound.channelCount();
    source.sampleRate = sound.sampleRate();
    // Both ends are held to the sound. With 1000 frames, a range of 200 to 5000 loops 200 to 1000,
    // and one of -50 to 300 loops 0 to 300. Without a range the whole sound loops.
    source.loopStart = !range || range->lowerBound < 0 ? 0 : std::min(range->lowerBound, frames);
    source.loopEnd = !range ? frames : std::clamp<int64_t>(range->upperBound, 0, frames);
    return source;
}

} // namespace

Voice AudioSystem::play(std::shared_ptr<SoundBuffer> sound, std::optional<AudioBus> on, float volume, float pitch,
                        float pan, bool loop, std::optional<AudioFrameRange> loopRange, double fadeIn) {
    assertMainThread("AudioSystem.play");
    if (!sound) return Voice{};
    // Resolved before a slot is taken, as a bus of another system is fatal.
    const int64_t bus = busIndexOf(on);
    const int64_t index = beginVoice(sound->name(), bus, volume, pan, pitch, loop);
    if (index < 0) return Voice{};
    Slot& slot = slots_[size_t(index)];
    // This reference keeps the samples alive until the slot is released, even if the caller drops
    // the sound.
    slot.sound = sound;
    VoiceStart start;
    start.source = soundSource(*sound, loopRange);
    start.bus = bus;
    // Taken from the slot, where beginVoice has already limited the values, and not from the
    // arguments.
    start.volume = slot.volume;
    start.pan = slot.pan;
    start.pitch = slot.pitch;
    start.loop = loop;
    start.fadeIn = frontend::fade(fadeIn);
    send(AudioCommand::start(index, slot.generation, start));
    return handle(index);
}

Voice AudioSystem::play(std::shared_ptr<SoundBuffer> sound, vec3 at, const SpatialSettings& settings,
                        std::optional<AudioBus> on, float volume, float pitch, bool loop,
                        std::optional<AudioFrameRange> loopRange, double fadeIn) {
    assertMainThread("AudioSystem.play");
    if (!sound) return Voice{};
    const int64_t bus = busIndexOf(on);
    const int64_t index = beginVoice(sound->name(), bus, volume, 0, pitch, loop);
    if (index < 0) return Voice{};
    Slot& slot = slots_[size_t(index)];
    slot.sound = sound;
    slot.spatial = settings;
    // A position that is not finite leaves the emitter at the slot's default position.
    if (isFinite(at)) slot.emitterPosition = at;
    // Starting from its own position, an emitter that has not moved by the next update gets zero
    // velocity, not a jump.
    slot.previousPosition = slot.emitterPosition;
    const SpatialResult r = spatialResult(slot);
    const float p = frontend::pitch(slot.pitch * r.pitch);
    // The start command carries these values, so recording them as sent keeps the next update from
    // repeating them.
    slot.sent = SpatialSend{r.gainL, r.gainR, p, r.cutoffL, r.cutoffR};
    VoiceStart start;
    start.source = soundSource(*sound, loopRange);
    start.bus = bus;
    start.volume = slot.volume;
    start.pan = 0;
    // The computed pitch goes to the mixer while the slot keeps the base pitch. Storing it in the
    // slot would apply the factor again at each update: 1.1 would become 1.21.
    start.pitch = p;
    start.loop = loop;
    start.fadeIn = frontend::fade(fadeIn);
    start.spatial = SpatialStart{r.gainL, r.gainR, r.cutoffL, r.cutoffR};
    send(AudioCommand::start(index, slot.generation, start));
    return handle(index);
}

void AudioSystem::stop(const Voice& voice, double fade) {
    Slot* slot = liveSlot(voice);
    // A second stop is ignored, so the first fade stands. The slot stays in use until the mixer
    // reports the end.
    if (!slot || slot->stopping) return;
    slot->stopping = true;
    send(AudioCommand::stopVoice(voice.slot, voice.generation, frontend::fade(fade)));
}

void AudioSystem::stopAll(std::optional<AudioBus> on, double fade) {
    const int64_t target = on ? busIndexOf(on) : -1;
    for (const Voice& voice : activeVoices()) {
        if (target >= 0) {
            bool below = false;
            // Climbs from the voice's bus towards the master, whose parent is -1. A voice on a
            // child of music matches when the target is music, and every voice matches when it is
            // the master.
            for (int64_t b = slots_[size_t(voice.slot)].bus; b >= 0 && !below; b = busRecord(b).parent)
                below = b == target;
            if (!below) continue;
        }
        stop(voice, fade);
    }
}

std::vector<Voice> AudioSystem::activeVoices() {
    std::vector<Voice> voices;
    for (int64_t i = 0; i < maxVoices_; ++i) {
        const Slot& slot = slots_[size_t(i)];
        // A voice the mixer has finished may still hold its slot until the next reclaim; it is
        // left out here.
        if (slot.inUse && mixer_->finished.load(i) != slot.generation) voices.push_back(handle(i));
    }
    return voices;
}

double AudioSystem::position(const Voice& voice) const {
    const Slot* slot = liveSlot(voice);
    if (!slot) return 0;
    uint64_t f = mixer_->positions.load(voice.slot);
    double rate = 0;
    if (slot->sound) {
        rate = slot->sound->sampleRate();
        const uint64_t frames = uint64_t(std::max<int64_t>(slot->sound->frameCount(), 0));
        // The mixer's count can run past the end of a looping sound. With 48000 frames at 48000
        // Hz, a count of 60000 wraps to 12000, which is 0.25 s.
        if (slot->loop && frames > 0 && f >= frames) f %= frames;
    } else if (slot->stream) {
        rate = slot->stream->decoder().sampleRate();
        const std::optional<int64_t> frames = slot->stream->decoder().frameCount();
        // Wraps only when the decoder knows its length; otherwise the position of a looping stream
        // keeps growing.
        if (slot->loop && frames && *frames > 0) f %= uint64_t(*frames);
    } else {
        return 0;
    }
    return double(f) / rate;
}

void AudioSystem::setFilter(const Voice& voice, std::optional<AudioFilter> filter) {
    Slot* slot = liveSlot(voice);
    if (!slot || slot->filter == filter) return;
    slot->filter = filter;
    // An empty filter is sent as an explicit "none" effect, so the mixer drops the one it had.
    const EffectSpec spec = filter ? EffectSpec::filter(filter->type, filter->cutoff, filter->q) : EffectSpec::none();
    send(AudioCommand::setVoiceFilter(voice.slot, voice.generation, spec));
}

void AudioSystem::sendVoiceUpdate(int64_t index) {
    const Slot& slot = slots_[size_t(index)];
    // A spatial voice takes its gains from its position, so its stored pan is not sent.
    if (slot.spatial)
        sendSpatial(index);
    else
        send(AudioCommand::setVoice(index, slot.generation, slot.volume, slot.pan, slot.pitch));
}

// The frame.

void AudioSystem::fillStreams() {
    for (Slot& slot : slots_)
        if (slot.inUse && slot.stream) slot.stream->fill();
}

void AudioSystem::readLevels() {
    for (int64_t i = 0; i < int64_t(busInfo_.size()); ++i) levels_[size_t(i)] = mixer_->takePeak(i);
}

void AudioSystem::update(double dt) {
    if (isShutDown_) return;
    assertMainThread("AudioSystem.update");
    // New spatial commands come before the flush so that an offline render below can already hear
    // them. Reclaiming before filling avoids decoding for voices that have ended.
    updateSpatial(dt);
    flush();
    reclaimFinishedVoices();
    fillStreams();
    if (offline_) {
        // A frame time that is no number renders nothing and carries nothing.
        const double step = std::isfinite(dt) && dt > 0 ? std::min(dt, 3600.0) : 0;
        // The fraction of a frame is carried over so that rounding never drifts. At 48000 Hz a
        // step of 0.0101 s is 484.8 frames: 484 are rendered and 0.8 is kept, so the next equal
        // step makes 485.6 and renders 485.
        const double n = offlineFrameDebt_ + step * offline_->sampleRate();
        const double whole = std::trunc(n);
        offlineFrameDebt_ = n - whole;
        if (whole > 0) {
            renderOffline(int64_t(whole), false);
            // Frees voices that ended during this render within the same update.
            reclaimFinishedVoices();
        }
    }
    readLevels();
}

std::vector<float> AudioSystem::renderOffline(int64_t frames, bool keep) {
    std::vector<float> out;
    if (frames <= 0) return out;
    // Two samples per frame, as the output is stereo.
    if (keep) out.reserve(size_t(frames * 2));
    for (int64_t done = 0; done < frames;) {
        // Refilled before each chunk, because a long render would otherwise empty the rings. A
        // call for 2500 frames runs as 1024, 1024 and 452.
        fillStreams();
        const int64_t n = std::min(frames - done, offlineChunkFrames);
        if (keep) {
            const std::vector<float> chunk = offline_->render(n);
            out.insert(out.end(), chunk.begin(), chunk.end());
        } else {
            offline_->advance(n);
        }
        done += n;
    }
    return out;
}

std::vector<float> AudioSystem::render(int64_t frames) {
    if (!offline_) engineFatal("AudioSystem.render needs the offline device, not " + device_->name(),
                               EngineLog::Category::audio);
    // Offers waiting commands to the ring first, so that this render can include them.
    flush();
    reclaimFinishedVoices();
    std::vector<float> samples = renderOffline(frames, true);
    reclaimFinishedVoices();
    readLevels();
    return samples;
}

void AudioSystem::shutdown() {
    if (isShutDown_) return;
    // Set first, so that the destructor does nothing after an explicit shutdown. From here on
    // update returns at once and new voices are refused.
    isShutDown_ = true;
    device_->stop();
    // Read after the stop, when rendering can no longer add to the total.
    const int64_t underruns = streamUnderruns();
    if (underruns > 0)
        EngineLog::warning(std::to_string(underruns) + " frames of stream underrun (update ran too rarely)",
                           EngineLog::Category::audio);
    // The device has stopped: nothing reads the sounds and rings any more.
    for (int64_t i = 0; i < maxVoices_; ++i)
        if (slots_[size_t(i)].inUse) release(i);
}

} // namespace quarn
