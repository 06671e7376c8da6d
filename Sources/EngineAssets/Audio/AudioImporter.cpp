/*
 * Checks recorded audio at import by opening its decoder and reading its shape, and produces no
 * objects. The import and the path form of info both leave the reading to the decoder form, so
 * they report a file alike.
 */
#include "EngineAssets/Audio/AudioImporter.h"

#include "EngineAssets/Import/ImportContext.h"
#include "EngineAudio/Files/VorbisDecoder.h"
#include "EngineAudio/Files/WAVDecoder.h"

namespace quarn {

void AudioImporter::Settings::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(stream, "stream");
}

AudioImporter::Settings AudioImporter::Settings::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    return Settings{c.decodeIfPresent<bool>("stream")};
}

std::optional<double> AudioImporter::FileInfo::duration() const {
    if (!frameCount) return std::nullopt;
    // 22050 frames at 44100 Hz give 0.5 s.
    return double(*frameCount) / sampleRate;
}

AudioImporter::FileInfo AudioImporter::info(const std::filesystem::path& contentsOf) {
    return info(*AudioFile::decoder(contentsOf));
}

AudioImporter::FileInfo AudioImporter::info(const AudioDecoder& decoder) {
    FileInfo info;
    info.channelCount = decoder.channelCount();
    // Holds unless the WAV branch below replaces it with the count stored in the file.
    info.fileChannelCount = info.channelCount;
    if (auto* wav = dynamic_cast<const WAVDecoder*>(&decoder)) {
        info.format = AudioFile::Format::wav;
        info.fileChannelCount = wav->fileChannelCount();
    } else if (dynamic_cast<const VorbisDecoder*>(&decoder)) {
        info.format = AudioFile::Format::vorbis;
    } else {
        // Whatever is neither WAV nor Vorbis is reported as MP3, so a new decoder type needs its
        // own branch above.
        info.format = AudioFile::Format::mp3;
    }
    info.sampleRate = decoder.sampleRate();
    info.frameCount = decoder.frameCount();
    return info;
}

ImportedAsset AudioImporter::importAsset(ImportContext& context, const Settings&) const {
    // Opened as every import reads its source: beneath Assets, without a link.
    const FileInfo file = info(*AudioFile::decoder(context.openSource(), context.sourceURL));
    // Tests the stored count, since the delivered one may already be smaller.
    if (file.fileChannelCount >= 3)
        // The scan report puts the asset's path in front.
        context.warn(std::to_string(file.fileChannelCount) + " channels; only the first two are played");
    return ImportedAsset();
}

} // namespace quarn
