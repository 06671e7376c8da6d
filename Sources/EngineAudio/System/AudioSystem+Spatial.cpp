/*
 * Turns listener and emitter state into per-voice gains, pitch and cutoffs, and sends them to the
 * mixer only when they differ from the last ones sent. Once per frame, velocities are derived from
 * the positions of the previous frame; a listener change in between recomputes the spatial voices
 * at once with the velocities already known. Both paths end in sendSpatial, which compares against
 * the slot's record of what was sent.
 */
#include "EngineAudio/System/AudioSystem.h"

#include "EngineAudio/System/FrontEndValues.h"

#include <cmath>

namespace quarn {

namespace {

vec3 finiteOr(vec3 value, vec3 current) { return isFinite(value) ? value : current; }
float finiteOr(float value, float current) { return std::isfinite(value) ? value : current; }

} // namespace

// Bad fields are replaced before the comparison. A NaN left in place would never equal itself, so
// every call would count as a change and recompute all spatial voices.
void AudioSystem::setListener(const AudioListenerState& wanted) {
    AudioListenerState next = wanted;
    next.position = finiteOr(wanted.position, listener_.position);
    next.forward = finiteOr(wanted.forward, listener_.forward);
    next.up = finiteOr(wanted.up, listener_.up);
    if (wanted.velocity && !isFinite(*wanted.velocity)) next.velocity = listener_.velocity;
    next.volume = frontend::gain(finiteOr(wanted.volume, listener_.volume));
    next.speedOfSound = finiteOr(wanted.speedOfSound, listener_.speedOfSound);
    next.headShadow = finiteOr(wanted.headShadow, listener_.headShadow);
    if (next == listener_) return;
    listener_ = next;
    refreshSpatial();
}

SpatialResult AudioSystem::spatialResult(const Slot& slot) const {
    // A velocity set explicitly wins over the derived one, for the listener and the emitter alike.
    return SpatialAudio::compute(listener_, listener_.velocity.value_or(derivedListenerVelocity_), slot.emitterPosition,
                                 slot.emitterVelocity.value_or(slot.derivedVelocity), slot.emitterDirection,
                                 slot.spatial.value_or(SpatialSettings()), slot.volume);
}

void AudioSystem::sendSpatial(int64_t index) {
    Slot& slot = slots_[size_t(index)];
    if (!slot.inUse || !slot.spatial) return;
    const SpatialResult r = spatialResult(slot);
    // The voice's own pitch and the computed factor are each in range, but their product need not
    // be, so it is limited again.
    const SpatialSend values{r.gainL, r.gainR, frontend::pitch(slot.pitch * r.pitch), r.cutoffL, r.cutoffR};
    // Exact comparison: a steady scene sends nothing at all.
    if (slot.sent && *slot.sent == values) return;
    // Can be recorded before sending, because a command that finds the ring full waits in the
    // pending list and is not lost.
    slot.sent = values;
    send(AudioCommand::setVoiceSpatial(index, slot.generation, values.gainL, values.gainR, values.pitch, values.cutoffL,
                                       values.cutoffR));
}

void AudioSystem::refreshSpatial() {
    for (int64_t i = 0; i < maxVoices_; ++i)
        if (slots_[size_t(i)].inUse && slots_[size_t(i)].spatial) sendSpatial(i);
}

void AudioSystem::updateSpatial(double dt) {
    const float d = float(dt);
    // Both forms are tested because a tiny positive double such as 1e-60 becomes 0 as a float, and
    // the divisions below would then divide by zero. A NaN fails both tests.
    const bool moving = dt > 0 && d > 0;
    // Distance over time: a listener going from x = 1 to x = 3 in 0.5 s moves at 4 units per
    // second. Without an earlier position the velocity is zero. It must be set before the loop,
    // since each voice's result uses it.
    derivedListenerVelocity_ = moving && previousListenerPosition_
                                   ? (listener_.position - *previousListenerPosition_) / d
                                   : vec3();
    if (!isFinite(derivedListenerVelocity_)) derivedListenerVelocity_ = vec3();
    previousListenerPosition_ = listener_.position;
    for (int64_t i = 0; i < maxVoices_; ++i) {
        Slot& slot = slots_[size_t(i)];
        if (!slot.inUse || !slot.spatial) continue;
        slot.derivedVelocity =
            moving && slot.previousPosition ? (slot.emitterPosition - *slot.previousPosition) / d : vec3();
        // Finite positions can still overflow when far apart and divided by a small step; such a
        // result counts as standing still.
        if (!isFinite(slot.derivedVelocity)) slot.derivedVelocity = vec3();
        slot.previousPosition = slot.emitterPosition;
        sendSpatial(i);
    }
}

void AudioSystem::setSpatial(const Voice& voice, std::optional<SpatialSettings> settings) {
    Slot* slot = liveSlot(voice);
    if (!slot) return;
    if (settings) {
        if (slot->spatial && *slot->spatial == *settings) return;
        slot->spatial = settings;
        sendSpatial(voice.slot);
        return;
    }
    if (!slot->spatial) return;
    slot->spatial.reset();
    // Forgets the last values so that a later return to spatial is sent even if it computes the
    // same numbers.
    slot->sent.reset();
    // Back to the plain pan, with open filters.
    const float p = frontend::pan(slot->pan);
    // A pan to one side lowers only the other: with p = 0.5 the left gain is half the volume and
    // the right is the full volume. The pitch is the voice's own, without the spatial factor.
    send(AudioCommand::setVoiceSpatial(voice.slot, voice.generation, slot->volume * (1 - std::max(p, 0.0f)),
                                       slot->volume * (1 + std::min(p, 0.0f)), slot->pitch, SpatialAudio::openCutoff,
                                       SpatialAudio::openCutoff));
    // This command carries no cutoffs, so the one above is needed to open the filters.
    send(AudioCommand::setVoice(voice.slot, voice.generation, slot->volume, slot->pan, slot->pitch));
}

} // namespace quarn
