/*
 * Describes the emitter's fields for editing and converts the component to and from keyed data.
 * The key texts in encode and decode have to match, since they are the only link between a saved
 * value and its member. The hint table uses the same names for the fields it covers.
 */
#include "EngineAudio/Components/AudioEmitter.h"

#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

FieldHintTable AudioEmitter::fieldHints() {
    return {
        {"sound", FieldHints{.tooltip = "Name of a sound registered with AudioSystem::registerSound"}},
        {"clip", FieldHints{.tooltip = "A project audio asset (wav/ogg/mp3); takes priority over sound"}},
        {"volume", FieldHints{.range = {{0, 4}}, .step = 0.01}},
        {"pitch", FieldHints{.range = {{0.1, 4}}, .step = 0.01}},
        {"reverbSend", FieldHints{.range = {{0, 1}}, .step = 0.01}},
        {"velocity", FieldHints{.tooltip = "Empty derives it from the entity's movement"}},
    };
}

void AudioEmitter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(sound, "sound");
    c.encode(clip, "clip");
    c.encode(bus, "bus");
    c.encode(volume, "volume");
    c.encode(pitch, "pitch");
    c.encode(loop, "loop");
    c.encode(isPlaying, "isPlaying");
    c.encode(spatial, "spatial");
    c.encode(reverbSend, "reverbSend");
    c.encode(reverbBus, "reverbBus");
    // An unset optional writes no key, and decode turns the missing key back into an unset
    // optional.
    c.encodeIfPresent(filter, "filter");
    c.encodeIfPresent(velocity, "velocity");
}

// Values are taken as read: the ranges in fieldHints are not applied here, so a stored volume of 5
// is assigned as 5.
AudioEmitter AudioEmitter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AudioEmitter e;
    e.sound = c.decode<std::string>("sound");
    // The member is a plain string, not an optional, so a missing key needs a fallback value here.
    e.clip = c.decodeIfPresent<std::string>("clip").value_or("");
    e.bus = c.decode<std::string>("bus");
    e.volume = c.decode<float>("volume");
    e.pitch = c.decode<float>("pitch");
    e.loop = c.decode<bool>("loop");
    e.isPlaying = c.decode<bool>("isPlaying");
    e.spatial = c.decode<SpatialSettings>("spatial");
    e.reverbSend = c.decode<float>("reverbSend");
    e.reverbBus = c.decode<std::string>("reverbBus");
    e.filter = c.decodeIfPresent<AudioFilter>("filter");
    e.velocity = c.decodeIfPresent<vec3>("velocity");
    return e;
}

} // namespace quarn
