/*
 * Keeps the voices of an audio system in step with the emitters and listener of a world. Each run
 * collects finished clip decodes, updates the listener, starts, updates or stops one voice per
 * emitter, and last stops voices whose emitter was not met. Clips are opened on the main thread
 * and decoded in the background; the results come back through a mailbox guarded by a lock, and
 * the other state belongs to the main thread. An emitter whose clip is not ready stays silent and
 * is tried again on the next run.
 */
#include "EngineAssets/Audio/SpatialAudio.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAudio/Components/AudioComponents.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineAudio/Files/AudioFile.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/Concurrency.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

namespace quarn {

namespace {

constexpr double spatialStopFade = 0.01;

vec3 spatialPosition(const Mat4& m) { return vec3(m.c3.x, m.c3.y, m.c3.z); }
// Forward is the negated third column, (0, 0, -1) for an identity matrix; normalising takes out
// the entity's scale.
vec3 spatialForward(const Mat4& m) { return normalize(vec3(-m.c2.x, -m.c2.y, -m.c2.z)); }

// A clip takes precedence over a sound name. The prefix keeps the two apart: the sound "beep"
// gives "beep", the clip "beep" gives "clip:beep". keyMatches must follow any change to this form.
std::string playingKey(const AudioEmitter& emitter) {
    return emitter.clip.empty() ? emitter.sound : "clip:" + emitter.clip;
}

/// `playingKey(emitter) == key` without building the key.
bool keyMatches(const AudioEmitter& emitter, const std::string& key) {
    if (emitter.clip.empty()) return key == emitter.sound;
    // The 5 is the length of "clip:", so for the clip "42" only a key of 7 characters can match.
    return key.size() == 5 + emitter.clip.size() && key.starts_with("clip:") &&
           std::string_view(key).substr(5) == emitter.clip;
}

void applyEmitter(const AudioEmitter& emitter, const Voice& voice, vec3 position, vec3 direction,
                  const std::optional<AudioBus>& sendTo) {
    // Each of these re-runs the spatial model: a steady emitter skips them.
    if (voice.worldPosition() != position) voice.setWorldPosition(position);
    if (voice.worldDirection() != direction) voice.setWorldDirection(direction);
    if (voice.worldVelocity() != emitter.velocity) voice.setWorldVelocity(emitter.velocity);
    voice.setSpatial(emitter.spatial);
    if (voice.volume() != emitter.volume) voice.setVolume(emitter.volume);
    if (voice.pitch() != emitter.pitch) voice.setPitch(emitter.pitch);
    voice.setFilter(emitter.filter);
    // The send is set again only when its bus or level differs, and cleared only when the voice
    // still has one.
    const std::optional<AudioBus> current = voice.sendBus();
    if (sendTo) {
        if (!(current && *current == *sendTo && voice.sendLevel() == emitter.reverbSend))
            voice.setSend(sendTo, emitter.reverbSend);
    } else if (current) {
        voice.setSend(std::nullopt, 0);
    }
}

void warnClipFailed(const AssetID& id, const std::string& message) {
    EngineLog::warning("AudioEmitter: could not load " + id.description() + ": " + message, EngineLog::Category::audio);
}

// Applies the emitter unless it, its place and its send bus are what was
// applied last: each voice call looks its slot up again.
void follow(SpatialAudioBinding::Playing& entry, const AudioEmitter& emitter, const Mat4& world,
            AudioSystem& audio) {
    using Applied = SpatialAudioBinding::Playing::Applied;
    const vec3 position = spatialPosition(world);
    // Left unnormalised: it serves only to detect change, so a steady emitter does not pay for a
    // normalise.
    const vec3 facing(-world.c2.x, -world.c2.y, -world.c2.z);
    std::optional<AudioBus> sendBus;
    // With a send of zero or less, or a bus name the system does not know, there is no send bus,
    // and applyEmitter then clears any send the voice had.
    if (emitter.reverbSend > 0) sendBus = audio.bus(emitter.reverbBus);
    if (const std::optional<Applied>& last = entry.applied;
        last && last->position == position && last->facing == facing && last->velocity == emitter.velocity &&
        last->spatial == emitter.spatial && last->volume == emitter.volume && last->pitch == emitter.pitch &&
        last->filter == emitter.filter && last->sendBus == sendBus && last->sendLevel == emitter.reverbSend)
        return;
    applyEmitter(emitter, entry.voice, position, spatialForward(world), sendBus);
    entry.applied = Applied{position,       facing,        emitter.velocity,   emitter.spatial, emitter.volume,
                            emitter.pitch, emitter.filter, std::move(sendBus), emitter.reverbSend};
}

} // namespace

// MARK: Mailbox

void ClipMailbox::decode(Source source, const AssetID& id, std::string name) {
    // The job holds its own reference, so the mailbox outlives the binding if that goes away
    // during a decode. The mailbox must therefore be owned by a shared pointer.
    std::shared_ptr<ClipMailbox> self = shared_from_this();
    runInBackground([self, source = std::move(source), id, name = std::move(name)]() mutable {
        Result result;
        try {
            std::unique_ptr<AudioDecoder> decoder;
            if (auto* open = std::get_if<ClipMailbox::OpenFile>(&source))
                decoder = AudioFile::decoder(std::move(*open->file), open->displayPath);
            else
                decoder = AudioFile::decoder(std::get<std::vector<uint8_t>>(source));
            result = std::make_shared<SoundBuffer>(*decoder, std::move(name));
        } catch (const std::exception& e) {
            // The error travels as text, so a failed decode also posts a result and its id does
            // not stay in loading.
            result = std::string(e.what());
        }
        // Locked only to append; the decode itself runs outside the lock, so take does not wait
        // for it.
        std::lock_guard guard(self->lock_);
        self->done_.emplace_back(id, std::move(result));
    });
}

std::vector<std::pair<AssetID, ClipMailbox::Result>> ClipMailbox::take() {
    std::vector<std::pair<AssetID, Result>> out;
    std::lock_guard guard(lock_);
    // Swapping empties the mailbox in one step, so each result is handed out once and the lock is
    // held briefly.
    out.swap(done_);
    return out;
}

// MARK: Binding

SpatialAudioBinding::SpatialAudioBinding(Assets assets) : assets(std::move(assets)) {}

// Moves each finished id out of loading and into either clips or failed, the sets that buffer
// consults.
void SpatialAudioBinding::pump() {
    for (auto& [id, result] : mailbox->take()) {
        loading.erase(id);
        if (auto* sound = std::get_if<std::shared_ptr<SoundBuffer>>(&result)) {
            clips[id] = std::move(*sound);
        } else {
            failed.insert(id);
            warnClipFailed(id, std::get<std::string>(result));
        }
    }
}

// Returns null both while a clip is loading and when it cannot be had, and the caller treats the
// two alike. A clip text that is neither a reference nor an id falls back to the emitter's sound
// name.
std::shared_ptr<SoundBuffer> SpatialAudioBinding::buffer(const AudioEmitter& emitter, AudioSystem& audio) {
    assertMainThread("SpatialAudioBinding.buffer");
    if (emitter.clip.empty()) return audio.sound(emitter.sound);
    std::optional<AssetID> parsed;
    if (std::optional<AssetReference> reference = AssetReference::parse(emitter.clip)) parsed = reference->asset;
    else parsed = AssetID::parse(emitter.clip);
    if (!parsed) return audio.sound(emitter.sound);
    const AssetID id = *parsed;
    if (auto found = clips.find(id); found != clips.end()) return found->second;
    // An id already being decoded is not started twice, and a failed one is neither tried nor
    // logged again on every run.
    if (loading.contains(id) || failed.contains(id)) return nullptr;
    std::shared_ptr<AssetDatabase> database = assets ? assets() : nullptr;
    // The id is not marked as failed here, so the clip is tried again once a database is there.
    if (!database) return nullptr;

    const std::optional<std::string> path = database->path(id);
    std::string name = path ? std::filesystem::path(*path).stem().string() : std::string();
    // Marking the id before returning limits the warning to one per id.
    auto missing = [&] {
        failed.insert(id);
        EngineLog::warning("AudioEmitter: no audio asset " + id.description(), EngineLog::Category::audio);
        return nullptr;
    };
    ClipMailbox::Source source;
    if (database->isMounted()) {
        try {
            source = database->fileData(id).vector();
        } catch (const std::exception&) {
            return missing();
        }
    } else {
        if (!path) return missing();
        // Opened here, beneath Assets without a link and never waiting on a
        // pipe; only the decode goes to the background.
        try {
            source = ClipMailbox::OpenFile{std::make_shared<FileDescriptor>(database->openSource(id)),
                                           database->project().url(*path)};
        } catch (const std::exception& error) {
            failed.insert(id);
            warnClipFailed(id, error.what());
            return nullptr;
        }
    }
    // Stays set until pump collects the result, which stops the runs in between from queueing the
    // same clip again.
    loading.insert(id);
    mailbox->decode(std::move(source), id, std::move(name));
    return nullptr;
}

// Leaves the emitters' isPlaying as it is, so a further run would start their voices again.
void SpatialAudioBinding::stopAll() {
    for (auto& [entity, entry] : playing) entry.voice.stop(spatialStopFade);
    playing.clear();
}

// Pumping comes first, so a clip that finished decoding since the last run can start in this one.
void SpatialAudioBinding::run(World& world, AudioSystem& audio) {
    pump();

    // Only the first listener met is used. With none, the audio system keeps the state it was last
    // given.
    bool heard = false;
    world.query<AudioListener, GlobalTransform>([&](Entity, const AudioListener& l, const GlobalTransform& t) {
        if (heard) return;
        heard = true;
        AudioListenerState state;
        state.position = spatialPosition(t.matrix);
        state.forward = spatialForward(t.matrix);
        state.up = normalize(vec3(t.matrix.c1.x, t.matrix.c1.y, t.matrix.c1.z));
        state.velocity = l.velocity;
        state.volume = l.volume;
        state.speedOfSound = l.speedOfSound;
        state.headShadow = l.headShadow;
        audio.setListener(state);
    });

    // Each entry records the number of the run that last met its emitter. In run 7, an entry still
    // marked 6 belongs to an entity that is gone or has lost a component, and the sweep at the end
    // stops it.
    const uint64_t run = ++runs_;
    world.queryMutating<AudioEmitter, GlobalTransform>([&](Entity e, AudioEmitter& emitter, GlobalTransform& t) {
        if (auto found = playing.find(e); found != playing.end()) {
            Playing& entry = found->second;
            // Checked before the emitter's own flag: a voice that ended by itself clears
            // isPlaying, or the next run would start the sound again.
            if (!entry.voice.isPlaying()) {
                playing.erase(found);
                emitter.isPlaying = false;
                return;
            }
            // The flag was cleared from outside while the voice still sounds, so the voice is
            // faded out.
            if (!emitter.isPlaying) {
                entry.voice.stop(spatialStopFade);
                playing.erase(found);
                return;
            }
            if (keyMatches(emitter, entry.sound)) {
                entry.visited = run;
                follow(entry, emitter, t.matrix, audio);
                return;
            }
            // The emitter now names another sound. The old voice stops and control falls through
            // to start the new one in the same run, if its buffer is ready.
            entry.voice.stop(spatialStopFade);
            playing.erase(found);
        }
        if (!emitter.isPlaying) return;
        std::shared_ptr<SoundBuffer> sound = buffer(emitter, audio);
        // isPlaying stays set, so the next run asks again and the sound starts once its clip is
        // decoded.
        if (!sound) return;
        const vec3 p = spatialPosition(t.matrix);
        const vec3 d = spatialForward(t.matrix);
        // A bus name the system does not know falls back to the sfx bus.
        const AudioBus bus = audio.bus(emitter.bus).value_or(audio.sfx());
        const Voice voice = audio.play(std::move(sound), p, emitter.spatial, bus, emitter.volume, emitter.pitch,
                                       emitter.loop, std::nullopt, 0);
        // Nothing is recorded without a voice, so the next run tries again.
        if (!voice.isValid()) return;
        voice.setWorldDirection(d);
        voice.setWorldVelocity(emitter.velocity);
        // The empty applied state makes the follow below apply everything once, including the
        // filter and send that play was not given.
        Playing& entry = playing[e] = Playing{voice, playingKey(emitter), run, std::nullopt};
        follow(entry, emitter, t.matrix, audio);
    });

    for (auto it = playing.begin(); it != playing.end();) {
        if (it->second.visited == run) {
            ++it;
            continue;
        }
        it->second.voice.stop(spatialStopFade);
        it = playing.erase(it);
    }
}

// MARK: Handle

void SpatialAudioHandle::remove() {
    // The voices are stopped first, and this happens even when the world is already gone.
    if (binding) binding->stopAll();
    if (std::shared_ptr<World> w = world.lock()) w->removeSystem(spatialAudioSystemName);
}

SpatialAudioHandle addSpatialAudio(const std::shared_ptr<World>& world, std::shared_ptr<AudioSystem> audio,
                                   SpatialAudioBinding::Assets assets) {
    registerAudioComponents();
    auto binding = std::make_shared<SpatialAudioBinding>(std::move(assets));
    // Removing a system of the same name first leaves the world with a single spatial audio system
    // when this is called again.
    world->removeSystem(spatialAudioSystemName);
    world->addSystem(std::string(spatialAudioSystemName), SystemStage::renderPrep,
                     [binding, audio = std::move(audio)](World& w) { binding->run(w, *audio); });
    return SpatialAudioHandle(world, binding);
}

} // namespace quarn
