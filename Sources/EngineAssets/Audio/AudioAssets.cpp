/*
 * Opens audio assets from a database to load or play them, and creates, reads and rewrites sound
 * build assets. Loading and playing share openAudio, which picks the mounted pack or the project's
 * source file and returns a decoder with a name; the caller then decodes it whole or, in play, may
 * stream it. The sound build functions hand the work to the database's authored-file calls under
 * the sound build importer's name.
 */
#include "EngineAssets/Audio/AudioAssets.h"

#include "EngineAssets/Audio/AudioImporter.h"
#include "EngineAssets/Audio/SoundBuildImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAudio/Devices/AudioError.h"
#include "EngineAudio/Files/AudioFile.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

namespace {

// Owns an opened decoder together with the name its sound or stream will carry, the file name
// without its extension.
struct AudioSource {
    std::unique_ptr<AudioDecoder> decoder;
    std::string name;
};

/// With a pack, the pack's bytes; otherwise the source file, streamed where
/// its decoder streams.
AudioSource openAudio(const AssetDatabase& database, const AssetID& id) {
    AudioSource source;
    if (database.isMounted()) {
        const PackBytes bytes = database.fileData(id);
        source.decoder = AudioFile::decoder(bytes.span());
        // The name stays empty when the pack has no record of the id.
        if (const AssetRecord* record = database.record(id))
            source.name = std::filesystem::path(record->fileName()).stem().string();
        return source;
    }
    const std::optional<std::string> path = database.path(id);
    if (!path) throw AudioError("No asset " + id.description());
    // Opened beneath Assets without a link, as every project read; a stream
    // keeps reading this descriptor, so a file swapped later changes nothing.
    const std::filesystem::path url = database.project().url(*path);
    source.decoder = AudioFile::decoder(database.openSource(id), url);
    source.name = url.stem().string();
    return source;
}

} // namespace

std::optional<std::filesystem::path> sourceURL(const AssetDatabase& database, const AssetID& id) {
    assertMainThread("sourceURL");
    if (database.isMounted()) return std::nullopt;
    const std::optional<std::string> path = database.path(id);
    if (!path) return std::nullopt;
    return database.project().url(*path);
}

std::shared_ptr<SoundBuffer> loadSound(const AssetDatabase& database, const AssetID& id) {
    assertMainThread("loadSound");
    AudioSource source = openAudio(database, id);
    return std::make_shared<SoundBuffer>(*source.decoder, std::move(source.name));
}

Voice play(const AssetDatabase& database, const AssetID& id, AudioSystem& audio, std::optional<AudioBus> bus,
           float volume, std::optional<bool> loop) {
    assertMainThread("play");
    AudioSource source = openAudio(database, id);
    const std::optional<AudioImporter::Settings> settings = database.settingsAs<AudioImporter::Settings>(id);
    bool stream;
    if (settings && settings->stream) {
        // An explicit setting wins over the length: a one-minute file with stream set to false is
        // loaded whole.
        stream = *settings->stream;
    } else {
        // Without a setting the length decides: 441000 frames at 44100 Hz are exactly 10 s and
        // stream, while one frame fewer is loaded whole.
        const std::optional<int64_t> frames = source.decoder->frameCount();
        stream = !frames || double(*frames) / source.decoder->sampleRate() >= AudioImporter::streamThreshold;
    }
    // The decoder that answered the length question is also the one played, so the source is
    // opened once.
    if (stream)
        return audio.playStream(std::move(source.decoder), bus, volume, 1, 0, loop.value_or(true), 0, source.name);
    auto sound = std::make_shared<SoundBuffer>(*source.decoder, std::move(source.name));
    return audio.play(std::move(sound), bus, volume, 1, 0, loop.value_or(false), std::nullopt, 0);
}

AssetID createSoundBuild(AssetDatabase& database, const SoundBuild& build, std::string_view path) {
    assertMainThread("createSoundBuild");
    // Validated outside the try, so a bad path throws before there is anything to clean up.
    const std::string normalised = database.validated(path);
    // Must be taken before the create call: it tells the cleanup whether the path already belonged
    // to an asset, whose file has to survive a failure.
    const bool existed = database.idForPath(normalised).has_value();
    try {
        return database.createAuthored(build, path, SoundBuildImporter::importerName);
    } catch (const AssetError&) {
        // The rescan made no sound build of the file: take it away again, so
        // a second try does not find it in the way.
        if (!existed && std::filesystem::exists(database.project().url(normalised))) {
            // A failed delete is swallowed, so the throw below still passes on the original
            // AssetError.
            try {
                database.deleteItem(normalised);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

std::optional<SoundBuild> soundBuild(const AssetDatabase& database, const AssetID& id) {
    return database.readAuthored<SoundBuild>(id, SoundBuildImporter::importerName);
}

std::vector<std::string> writeSoundBuild(AssetDatabase& database, const SoundBuild& build, const AssetID& id) {
    return database.writeAuthored(build, id, SoundBuildImporter::importerName);
}

} // namespace quarn
