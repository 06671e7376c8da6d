#pragma once
#include "EngineAudio/System/Voice.h"
#include "EngineCore/Files/FileDescriptor.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

// The world's side of audio: the "audio.spatial" system points the audio
// listener at the first AudioListener entity and keeps a voice for every
// AudioEmitter that should sound, moved with its entity once a frame in
// render preparation. Asset clips decode on background threads and come
// back through one locked mailbox.

namespace quarn {

class AssetDatabase;
class AudioSystem;
class SoundBuffer;
class World;
struct AudioEmitter;

/// Decoded clips handed from background decodes to the main thread; its
/// lock is held only to append one result or to take them all.
class ClipMailbox : public std::enable_shared_from_this<ClipMailbox> {
public:
    /// A source file, opened where the caller may open it (shared only so
    /// the task stays copyable), and its path for messages.
    struct OpenFile {
        std::shared_ptr<FileDescriptor> file;
        std::filesystem::path displayPath;
    };
    /// A file to decode, or bytes read from a mounted pack.
    using Source = std::variant<OpenFile, std::vector<uint8_t>>;
    /// The decoded sound, or the decode's error message.
    using Result = std::variant<std::shared_ptr<SoundBuffer>, std::string>;

    /// Decodes on the background runner and posts the result; the task keeps
    /// the mailbox alive.
    void decode(Source source, const AssetID& id, std::string name);
    /// Every result posted so far, in order; the mailbox is empty after.
    std::vector<std::pair<AssetID, Result>> take();

private:
    std::mutex lock_;
    std::vector<std::pair<AssetID, Result>> done_;
};

/// What "audio.spatial" keeps between runs. Main thread only, but the mailbox.
class SpatialAudioBinding {
public:
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;

    /// The voice an emitter entity owns, started under `sound`: the
    /// emitter's sound name, or "clip:" and its clip text.
    struct Playing {
        Voice voice;
        std::string sound;
        /// The run that last visited the entity; the sweep stops the others.
        uint64_t visited = 0;
        /// What the run last applied to the voice: while the emitter, its
        /// place and its send bus still match it, the voice is not asked.
        struct Applied {
            /// The world matrix's translation and its -z column, as read.
            vec3 position, facing;
            std::optional<vec3> velocity;
            SpatialSettings spatial;
            float volume = 1, pitch = 1;
            std::optional<AudioFilter> filter;
            std::optional<AudioBus> sendBus;
            float sendLevel = 0;
            friend bool operator==(const Applied&, const Applied&) = default;
        };
        std::optional<Applied> applied;
    };

    explicit SpatialAudioBinding(Assets assets);

    /// Takes the finished decodes into `clips` or `failed`.
    void pump();
    /// The sound an emitter plays: a registered sound by name, or a decoded
    /// clip; none while a clip loads, after it failed, or without either.
    std::shared_ptr<SoundBuffer> buffer(const AudioEmitter& emitter, AudioSystem& audio);
    /// Stops every voice with a short fade; the clips stay.
    void stopAll();
    /// One run of the system.
    void run(World& world, AudioSystem& audio);

    std::unordered_map<Entity, Playing> playing;
    std::unordered_map<AssetID, std::shared_ptr<SoundBuffer>> clips;
    std::unordered_set<AssetID> loading;
    std::unordered_set<AssetID> failed;
    std::shared_ptr<ClipMailbox> mailbox = std::make_shared<ClipMailbox>();
    Assets assets;

private:
    uint64_t runs_ = 0;
};

/// Given back by `addSpatialAudio`; `remove` takes the system out again.
class SpatialAudioHandle {
public:
    SpatialAudioHandle(std::weak_ptr<World> world, std::shared_ptr<SpatialAudioBinding> binding)
        : world(std::move(world)), binding(std::move(binding)) {}
    /// Stops the binding's voices, then removes "audio.spatial" from the
    /// world when the world still exists.
    void remove();

    std::weak_ptr<World> world;
    std::shared_ptr<SpatialAudioBinding> binding;
};

inline constexpr std::string_view spatialAudioSystemName = "audio.spatial";

/// Registers the audio components and installs "audio.spatial" in render
/// preparation, replacing an earlier one (whose voices stop only at its
/// handle's `remove`). `assets` is asked for the database at each clip fetch.
SpatialAudioHandle addSpatialAudio(const std::shared_ptr<World>& world, std::shared_ptr<AudioSystem> audio,
                                   SpatialAudioBinding::Assets assets);

} // namespace quarn
