#pragma once
#include "EngineAudio/SoundBuilds/SoundBuild.h"
#include "EngineAudio/System/AudioBus.h"
#include "EngineAudio/System/Voice.h"
#include "EngineScene/Files/AssetID.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The audio operations on a database: find, load and play an audio asset,
// and create, read and rewrite sound builds. Main thread only. Paths go
// through AssetDatabase::validated and stay inside Assets.

namespace quarn {

class AssetDatabase;
class AudioSystem;
class SoundBuffer;

/// The source file of an asset; none with a pack mounted or without a path.
std::optional<std::filesystem::path> sourceURL(const AssetDatabase& database, const AssetID& id);
/// The whole decoded sound, named after its file, which is opened beneath
/// Assets without a link (`AssetDatabase::openSource`). Throws AudioError
/// "No asset <digits>" without a pack and without a path, and what opening
/// (AssetError::unreadable for a link), reading or decoding throws.
std::shared_ptr<SoundBuffer> loadSound(const AssetDatabase& database, const AssetID& id);
/// Starts the asset on `audio`: streamed when its settings say so, or, with
/// none, when its length is unknown or at least ten seconds; otherwise
/// whole. A missing `loop` loops a stream and plays a whole sound once.
/// Throws like `loadSound`; the empty handle when no voice was free.
Voice play(const AssetDatabase& database, const AssetID& id, AudioSystem& audio,
           std::optional<AudioBus> bus = std::nullopt, float volume = 1, std::optional<bool> loop = std::nullopt);

/// Writes a new ".sfx" asset and rescans: the new asset's id. Throws
/// AssetFileError::invalidPath or exists (nothing written) and
/// AssetError::noSuchAsset with the path when the rescan made no sound
/// build of it; a file written by the call is removed again before that.
AssetID createSoundBuild(AssetDatabase& database, const SoundBuild& build, std::string_view path);
/// The build in the file of an "sfx" asset; none on every failure.
std::optional<SoundBuild> soundBuild(const AssetDatabase& database, const AssetID& id);
/// Writes the build over an "sfx" asset's file and rescans: that asset's
/// warnings, then "import failed: <message>" for its failures. Throws
/// AssetError::noSuchAsset with the id's digits, before writing, when there
/// is no record or its importer is another.
std::vector<std::string> writeSoundBuild(AssetDatabase& database, const SoundBuild& build, const AssetID& id);

} // namespace quarn
