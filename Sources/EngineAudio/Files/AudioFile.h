#pragma once
#include "EngineAudio/Files/AudioDecoder.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Files/FileDescriptor.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace quarn {

/// Recognises audio files and hands out their decoders.
namespace AudioFile {

enum class Format : uint8_t { wav, vorbis, mp3 };

/// The extensions the audio importer claims, in this order.
inline constexpr std::array<std::string_view, 5> fileExtensions{"wav", "wave", "ogg", "oga", "mp3"};

/// The format by content, from the first 12 bytes at most: "RIFF" with
/// "WAVE" at 8, "OggS", "ID3", or an MPEG frame sync (0xFF, then 0xE0 or above).
std::optional<Format> format(std::span<const uint8_t> bytes);
/// The format by extension, any case: wav, wave; ogg, oga; mp3.
std::optional<Format> formatForExtension(std::string_view extension);

/// The largest file read whole (Ogg Vorbis, MP3, sound builds), in bytes.
inline constexpr std::size_t largestWholeFile = std::size_t(512) << 20;

/// The decoder of a file: ".sfx" files are sound builds; otherwise the
/// first 12 bytes decide, then the extension. WAV streams from the open
/// file; Ogg Vorbis and MP3 are read whole, up to `largestWholeFile`. Only
/// a regular file is opened, never waited on (`openRegularFile`). Throws
/// `AudioError` "<file name>: not a WAV, Ogg Vorbis or MP3 file", a
/// decoder's error, or the FileError of the open or the read.
std::unique_ptr<AudioDecoder> decoder(const std::filesystem::path& contentsOf);
/// The same for a file already open (taken, a regular file or refused),
/// named `displayPath` in errors, whose extension counts as the file's.
std::unique_ptr<AudioDecoder> decoder(FileDescriptor file, const std::filesystem::path& displayPath);
/// The decoder of a whole file in memory: text whose first non-blank byte is
/// "{" is a sound build; otherwise the content decides. Throws `AudioError`
/// "Not a WAV, Ogg Vorbis or MP3 file" or a decoder's error.
std::unique_ptr<AudioDecoder> decoder(std::span<const uint8_t> data);

} // namespace AudioFile

template <> struct EnumText<AudioFile::Format> : EnumTextFromCases<AudioFile::Format> {
    static constexpr std::array<AudioFile::Format, 3> allCases{AudioFile::Format::wav, AudioFile::Format::vorbis,
                                                               AudioFile::Format::mp3};
    static std::string_view name(AudioFile::Format format);
};

} // namespace quarn
