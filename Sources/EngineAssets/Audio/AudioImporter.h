#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAudio/Files/AudioFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Recorded audio files (WAV, Ogg Vorbis, MP3). The import only opens the
// file and warns; the sound is always read from the source, or from the
// mounted pack, when it is needed, so nothing goes into the Library.

namespace quarn {

/// The importer of recorded audio: opens a decoder and warns about channels
/// that will not be heard.
struct AudioImporter {
    /// How `play` reads the asset: true always streams, false always loads
    /// whole, none decides by length.
    struct Settings {
        std::optional<bool> stream;

        friend bool operator==(const Settings&, const Settings&) = default;
        /// "stream" only when set.
        void encode(Encoder& encoder) const;
        static Settings decode(Decoder& decoder);
    };

    /// What a decoder tells about a file without decoding it.
    struct FileInfo {
        AudioFile::Format format = AudioFile::Format::wav;
        /// Channels delivered.
        int64_t channelCount = 0;
        /// Channels stored in the file.
        int64_t fileChannelCount = 0;
        double sampleRate = 0;
        std::optional<int64_t> frameCount;

        friend bool operator==(const FileInfo&, const FileInfo&) = default;
        /// Seconds, when the length is known.
        std::optional<double> duration() const;
    };

    static constexpr std::string_view importerName = "audio";
    /// Sounds at least this long (seconds) stream unless their settings say otherwise.
    static constexpr double streamThreshold = 10;

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const {
        return {AudioFile::fileExtensions.begin(), AudioFile::fileExtensions.end()};
    }
    int64_t version() const { return 1; }
    Settings defaultSettings() const { return {}; }

    /// Opens the file's decoder (its errors are thrown) and reads its shape.
    static FileInfo info(const std::filesystem::path& contentsOf);
    /// The shape of what the decoder decodes.
    static FileInfo info(const AudioDecoder& decoder);
    /// Opens the source's decoder (its errors fail the import) and warns
    /// "<n> channels; only the first two are played" (the report adds the
    /// path) for three or more stored channels. No objects.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
};

} // namespace quarn
