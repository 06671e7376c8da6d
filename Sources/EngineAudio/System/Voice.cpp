#include "EngineAudio/System/Voice.h"

#include "EngineAudio/System/AudioSystem.h"
#include "EngineAudio/System/FrontEndValues.h"

namespace quarn {

// Every member asks the system for the live slot first: a stale or empty
// handle changes nothing and answers the neutral value.

bool Voice::isPlaying() const {
    if (!system || !system->liveSlot(*this)) return false;
    return system->mixer_->finished.load(slot) != generation;
}

bool Voice::isPaused() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s && s->paused;
}

std::string Voice::name() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->name : std::string();
}

std::optional<AudioBus> Voice::bus() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s) return std::nullopt;
    return AudioBus{system, s->bus};
}

double Voice::position() const { return system ? system->position(*this) : 0; }

float Voice::volume() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->volume : 0;
}

void Voice::setVolume(float volume) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s) return;
    s->volume = frontend::gain(volume);
    system->sendVoiceUpdate(slot);
}

float Voice::pitch() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->pitch : 1;
}

void Voice::setPitch(float pitch) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s) return;
    s->pitch = frontend::pitch(pitch);
    system->sendVoiceUpdate(slot);
}

float Voice::pan() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->pan : 0;
}

void Voice::setPan(float pan) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s) return;
    s->pan = frontend::pan(pan);
    system->sendVoiceUpdate(slot);
}

std::optional<AudioFilter> Voice::filter() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->filter : std::nullopt;
}

void Voice::setFilter(std::optional<AudioFilter> filter) const {
    if (system) system->setFilter(*this, filter);
}

std::optional<vec3> Voice::worldPosition() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s || !s->spatial) return std::nullopt;
    return s->emitterPosition;
}

void Voice::setWorldPosition(std::optional<vec3> position) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s) return;
    if (!position) {
        system->setSpatial(*this, std::nullopt);
        return;
    }
    if (!isFinite(*position)) return;
    if (!s->spatial) s->spatial = SpatialSettings();
    s->emitterPosition = *position;
    system->sendSpatial(slot);
}

std::optional<vec3> Voice::worldVelocity() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->emitterVelocity : std::nullopt;
}

void Voice::setWorldVelocity(std::optional<vec3> velocity) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s || (velocity && !isFinite(*velocity))) return;
    if (!s->spatial) s->spatial = SpatialSettings();
    s->emitterVelocity = velocity;
    system->sendSpatial(slot);
}

std::optional<vec3> Voice::worldDirection() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->emitterDirection : std::nullopt;
}

void Voice::setWorldDirection(std::optional<vec3> direction) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s || (direction && !isFinite(*direction))) return;
    if (!s->spatial) s->spatial = SpatialSettings();
    s->emitterDirection = direction;
    system->sendSpatial(slot);
}

std::optional<SpatialSettings> Voice::spatial() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->spatial : std::nullopt;
}

void Voice::setSpatial(std::optional<SpatialSettings> settings) const {
    if (system) system->setSpatial(*this, settings);
}

void Voice::setSend(std::optional<AudioBus> to, float level) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s) return;
    s->sendBus = to ? system->busIndexOf(to) : -1;
    s->sendLevel = frontend::gain(level);
    system->send(AudioCommand::setVoiceSend(slot, generation, s->sendBus, s->sendLevel));
}

std::optional<AudioBus> Voice::sendBus() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s || s->sendBus < 0) return std::nullopt;
    return AudioBus{system, s->sendBus};
}

float Voice::sendLevel() const {
    const auto* s = system ? system->liveSlot(*this) : nullptr;
    return s ? s->sendLevel : 0;
}

void Voice::pause(double fade) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s || s->stopping || s->paused) return;
    s->paused = true;
    system->send(AudioCommand::pauseVoice(slot, generation, true, frontend::fade(fade)));
}

void Voice::resume(double fade) const {
    auto* s = system ? system->liveSlot(*this) : nullptr;
    if (!s || s->stopping || !s->paused) return;
    s->paused = false;
    system->send(AudioCommand::pauseVoice(slot, generation, false, frontend::fade(fade)));
}

void Voice::stop(double fade) const {
    if (system) system->stop(*this, fade);
}

} // namespace quarn
