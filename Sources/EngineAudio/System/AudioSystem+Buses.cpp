/*
 * Keeps the main thread's record of the buses and passes changes on to the mixer as commands.
 * `AudioBus` is a thin handle whose getters read the record and whose setters change it and then
 * send, in that order, because the command is built from the record. A bus is known by its
 * position in `busInfo_`, so entries must not move; the code here only appends. New sends are
 * searched for loops before they are accepted.
 */
#include "EngineAudio/System/AudioSystem.h"

#include "EngineAudio/System/FrontEndValues.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn {

// The handle shares ownership, so a kept `AudioBus` keeps the system alive. The system itself must
// be owned by a `shared_ptr` for this to work.
AudioBus AudioSystem::busHandle(int64_t index) { return AudioBus{shared_from_this(), index}; }

// The range check that the handle's methods rely on: a bad index is fatal instead of being
// reported to the caller.
const AudioSystem::BusInfo& AudioSystem::busRecord(int64_t index) const {
    if (index < 0 || index >= int64_t(busInfo_.size()))
        engineFatal("AudioSystem: bus index " + std::to_string(index) + " out of range", EngineLog::Category::audio);
    return busInfo_[size_t(index)];
}

AudioSystem::BusInfo& AudioSystem::busRecord(int64_t index) {
    // Casting const away is allowed here because this overload runs on a system that is not const.
    return const_cast<BusInfo&>(std::as_const(*this).busRecord(index));
}

void AudioSystem::sendBusUpdate(int64_t index) {
    const BusInfo& info = busRecord(index);
    // One command carries the whole state, so a change of mute also repeats the parent, volume and
    // pause.
    send(AudioCommand::setBus(index, info.parent, info.volume, info.muted, info.paused));
}

int64_t AudioSystem::addBusIndex(const std::string& name, int64_t parent) {
    if (int64_t(busInfo_.size()) >= maxBuses) {
        EngineLog::warning([&] { return "no room for bus '" + loggable(name) + "' (max " + std::to_string(maxBuses) +
                                        "); using master"; },
                           EngineLog::Category::audio);
        // The caller still gets a working bus, but it is the master: changes made through that
        // handle then affect the master, and the name is not recorded.
        return 0;
    }
    busInfo_.push_back(BusInfo{name, parent, 1, false, false, std::nullopt, {}, -1, 0});
    const int64_t index = int64_t(busInfo_.size()) - 1;
    send(AudioCommand::setBus(index, parent, 1, false, false));
    return index;
}

// Without a parent the new bus goes under index 0, the master.
AudioBus AudioSystem::addBus(const std::string& name, std::optional<AudioBus> parent) {
    return busHandle(addBusIndex(name, parent ? busIndexOf(parent) : 0));
}

// Names are not required to be unique when buses are added. With duplicates the lowest index wins.
std::optional<AudioBus> AudioSystem::bus(const std::string& named) {
    for (int64_t i = 0; i < int64_t(busInfo_.size()); ++i)
        if (busInfo_[size_t(i)].name == named) return busHandle(i);
    return std::nullopt;
}

std::vector<AudioBus> AudioSystem::buses() {
    std::vector<AudioBus> out;
    for (int64_t i = 0; i < int64_t(busInfo_.size()); ++i) out.push_back(busHandle(i));
    return out;
}

std::optional<int64_t> AudioSystem::busParent(int64_t index) const {
    const int64_t parent = busRecord(index).parent;
    return parent < 0 ? std::nullopt : std::optional<int64_t>(parent);
}

void AudioSystem::setBusEffects(const AudioBus& bus, std::vector<AudioEffect> effects) {
    const int64_t b = busIndexOf(bus);
    // Effects beyond the slot count are dropped before storing, so `effects()` returns the
    // shortened list.
    if (effects.size() > size_t(AudioMixer::effectSlotsPerBus))
        effects.erase(effects.begin() + AudioMixer::effectSlotsPerBus, effects.end());
    BusInfo& info = busRecord(b);
    info.effects = std::move(effects);
    // Visits all slots and not just the used ones, so that a shorter list clears what the old one
    // left behind. Replacing two effects with one sends `none` for the second slot. An effect that
    // is neither a filter nor a reverb also sends `none`.
    for (int64_t k = 0; k < AudioMixer::effectSlotsPerBus; ++k) {
        EffectSpec spec = EffectSpec::none();
        if (k < int64_t(info.effects.size())) {
            const AudioEffect& effect = info.effects[size_t(k)];
            if (const AudioFilter* f = effect.as<AudioFilter>()) {
                spec = EffectSpec::filter(f->type, f->cutoff, f->q);
            } else if (const AudioReverb* r = effect.as<AudioReverb>()) {
                // One memory per bus effect slot for the system's life: the
                // mixer may still hold the previous reverb's view of it.
                std::unique_ptr<ReverbMemory>& memory = reverbMemory_[b * AudioMixer::effectSlotsPerBus + k];
                // Created when the slot first gets a reverb and reused afterwards. The key is the
                // bus times the slot count plus the slot, so no two slots share one.
                if (!memory) memory = std::make_unique<ReverbMemory>(device_->sampleRate());
                spec = EffectSpec::reverb(r->roomSize, r->damping, r->width, r->wet, r->dry, memory->ref());
            }
        }
        send(AudioCommand::setBusEffect(b, k, spec));
    }
}

bool AudioSystem::wouldCloseSendLoop(int64_t from, int64_t to) const {
    // Sound flows from a bus into its parent and its send target; a new
    // send from -> to closes a loop when sound already flows from to back
    // to from. At most 32 buses with two ways out each: a plain search.
    std::vector<bool> seen(busInfo_.size(), false);
    // If bus 2 already sends to 3, a request for 3 to 2 starts here with 2, pushes its parent and
    // 3, then pops 3 and reports the loop. A send from the master to its child is caught the same
    // way, through the child's parent.
    std::vector<int64_t> stack{to};
    while (!stack.empty()) {
        const int64_t b = stack.back();
        stack.pop_back();
        if (b == from) return true;
        // Drops the -1 that stands for no parent or no send, so the pushes below need no test.
        // `seen` stops paths that meet again, as they do at the master, from being walked twice.
        if (b < 0 || b >= int64_t(busInfo_.size()) || seen[size_t(b)]) continue;
        seen[size_t(b)] = true;
        stack.push_back(busInfo_[size_t(b)].parent);
        stack.push_back(busInfo_[size_t(b)].sendTarget);
    }
    return false;
}

void AudioSystem::setBusSend(const AudioBus& bus, std::optional<AudioBus> to, float level) {
    const int64_t b = busIndexOf(bus);
    const int64_t target = to ? busIndexOf(to) : -1;
    // A bus sent to itself is fatal, while a longer loop only warns and leaves the earlier send in
    // place. A removed send has target -1 and passes both checks.
    if (target == b) engineFatal("AudioSystem: bus '" + busRecord(b).name + "' sent to itself", EngineLog::Category::audio);
    if (target >= 0 && wouldCloseSendLoop(b, target)) {
        EngineLog::warning([&] { return "send from '" + loggable(busRecord(b).name) + "' to '" +
                                        loggable(busRecord(target).name) + "' would close a cycle; not added"; },
                           EngineLog::Category::audio);
        return;
    }
    BusInfo& info = busRecord(b);
    info.sendTarget = target;
    info.sendLevel = frontend::gain(level);
    send(AudioCommand::setBusSend(b, target, info.sendLevel));
}

void AudioSystem::duck(const AudioBus& bus, const AudioBus& whileBus, float to, double attack, double release) {
    const int64_t b = busIndexOf(bus);
    const int64_t t = busIndexOf(whileBus);
    // Ducking by itself is fatal as well. The lookup that follows discards its result and serves
    // only to check the trigger's index.
    if (b == t) engineFatal("AudioSystem: bus '" + busRecord(b).name + "' ducked by itself", EngineLog::Category::audio);
    (void)busRecord(t);
    // NaN becomes 0, and other levels are stored as given because the mixer limits them. A bus
    // holds one ducking, so a second call replaces the first.
    const Ducking ducking{t, std::isnan(to) ? 0.0f : to, frontend::fade(attack), frontend::fade(release)};
    busRecord(b).ducking = ducking;
    send(AudioCommand::setDucking(b, t, ducking.gain, ducking.attack, ducking.release));
}

void AudioSystem::stopDucking(const AudioBus& bus) {
    const int64_t b = busIndexOf(bus);
    BusInfo& info = busRecord(b);
    if (!info.ducking) return;
    // Copied before the reset, because the command still needs the old level and times next to the
    // trigger -1.
    const Ducking old = *info.ducking;
    info.ducking.reset();
    send(AudioCommand::setDucking(b, -1, old.gain, old.attack, old.release));
}

// The handle.

std::string AudioBus::name() const { return system->busRecord(index).name; }

// A negative index marks the bus without a parent. The new handle shares this handle's system.
std::optional<AudioBus> AudioBus::parent() const {
    const int64_t p = system->busRecord(index).parent;
    return p < 0 ? std::nullopt : std::optional<AudioBus>(AudioBus{system, p});
}

std::optional<AudioBus::Ducking> AudioBus::ducking() const { return system->busRecord(index).ducking; }

float AudioBus::volume() const { return system->busRecord(index).volume; }

// Const because the handle itself does not change, only the record it points to.
void AudioBus::setVolume(float volume) const {
    system->busRecord(index).volume = frontend::gain(volume);
    system->sendBusUpdate(index);
}

bool AudioBus::isMuted() const { return system->busRecord(index).muted; }

void AudioBus::setMuted(bool muted) const {
    system->busRecord(index).muted = muted;
    system->sendBusUpdate(index);
}

bool AudioBus::isPaused() const { return system->busRecord(index).paused; }

void AudioBus::setPaused(bool paused) const {
    system->busRecord(index).paused = paused;
    system->sendBusUpdate(index);
}

const std::vector<AudioEffect>& AudioBus::effects() const { return system->busRecord(index).effects; }

void AudioBus::setEffects(std::vector<AudioEffect> effects) const { system->setBusEffects(*this, std::move(effects)); }

void AudioBus::send(std::optional<AudioBus> to, float level) const { system->setBusSend(*this, std::move(to), level); }

std::optional<AudioBus> AudioBus::sendTarget() const {
    const int64_t t = system->busRecord(index).sendTarget;
    return t < 0 ? std::nullopt : std::optional<AudioBus>(AudioBus{system, t});
}

float AudioBus::sendLevel() const { return system->busRecord(index).sendLevel; }

// The lookup is there for its range check, since `levels_` is indexed without one and must have an
// entry for the bus.
float AudioBus::level() const {
    (void)system->busRecord(index);
    return system->levels_[size_t(index)];
}

} // namespace quarn
