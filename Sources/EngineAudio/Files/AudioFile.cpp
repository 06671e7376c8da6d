/*
 * Chooses a decoder for a sound by looking at its leading bytes, with the file name as a fallback.
 * Given a path, the file is opened and handed to the overload that takes a descriptor, where an
 * "sfx" extension is decided first, then the content, then the extension. Given bytes in memory
 * there is no name to fall back on, so unrecognised content throws at once. Both routes share
 * `format` for the content test.
 */
#include "EngineAudio/Files/AudioFile.h"

#include "EngineAudio/Devices/AudioError.h"
#include "EngineAudio/Files/MP3Decoder.h"
#include "EngineAudio/Files/VorbisDecoder.h"
#include "EngineAudio/Files/WAVDecoder.h"
#include "EngineAudio/SoundBuilds/SFXDecoder.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quarn {

namespace {

// Indexed by the enum's numeric value, so the order must follow `Format`: wav is 0, vorbis 1, mp3
// 2.
constexpr std::array<std::string_view, 3> formatNames{"wav", "vorbis", "mp3"};

bool magicAt(std::span<const uint8_t> bytes, size_t offset, std::string_view magic) {
    // The length test comes first, so short or empty input is a plain mismatch and `memcmp` stays
    // inside the span.
    if (bytes.size() < offset + magic.size()) return false;
    return std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string extensionOf(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // `path.extension()` keeps its dot, so ".ogg" becomes "ogg". An empty extension is returned as
    // it is, because `substr(1)` on an empty string throws.
    return extension.empty() ? extension : extension.substr(1);
}

/// Up to the first 12 bytes of an open file, its position left alone.
std::vector<uint8_t> fileHead(int fd, const std::filesystem::path& path) {
    std::vector<uint8_t> head(12);
    size_t have = 0;
    while (have < head.size()) {
        const ssize_t got = ::pread(fd, head.data() + have, head.size() - have, off_t(have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // `errno` is saved before the message is built, since the string work could overwrite
            // it.
            const int code = errno;
            throw FileError(path, code, "couldn't read " + path.string() + ": " + std::strerror(code));
        }
        if (got == 0) break;
        have += size_t(got);
    }
    head.resize(have);
    return head;
}

} // namespace

std::string_view EnumText<AudioFile::Format>::name(AudioFile::Format format) { return formatNames[size_t(format)]; }

namespace AudioFile {

std::optional<Format> format(std::span<const uint8_t> bytes) {
    bytes = bytes.first(std::min<size_t>(bytes.size(), 12));
    if (magicAt(bytes, 0, "RIFF") && magicAt(bytes, 8, "WAVE")) return Format::wav;
    if (magicAt(bytes, 0, "OggS")) return Format::vorbis;
    if (magicAt(bytes, 0, "ID3")) return Format::mp3;
    // The second byte must have its top three bits set: FF FB passes, FF D8 does not.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] >= 0xE0) return Format::mp3;
    return std::nullopt;
}

std::optional<Format> formatForExtension(std::string_view extension) {
    const std::string lower = lowercasedASCII(extension);
    if (lower == "wav" || lower == "wave") return Format::wav;
    if (lower == "ogg" || lower == "oga") return Format::vorbis;
    if (lower == "mp3") return Format::mp3;
    return std::nullopt;
}

std::unique_ptr<AudioDecoder> decoder(const std::filesystem::path& contentsOf) {
    return decoder(openRegularFile(contentsOf), contentsOf);
}

std::unique_ptr<AudioDecoder> decoder(FileDescriptor file, const std::filesystem::path& displayPath) {
    requireRegularFile(file.get(), displayPath);
    const std::string extension = extensionOf(displayPath);
    // Called only in the branches that need the full contents, so a WAV file is never loaded
    // whole.
    auto whole = [&] { return readToEnd(file.get(), displayPath, largestWholeFile); };
    if (lowercasedASCII(extension) == "sfx") return std::make_unique<SFXDecoder>(whole());
    // Content outranks the name: a file starting with "OggS" but called "a.mp3" gets the Vorbis
    // decoder.
    std::optional<Format> found = format(fileHead(file.get(), displayPath));
    if (!found) found = formatForExtension(extension);
    if (!found) throw AudioError(displayPath.filename().string() + ": not a WAV, Ogg Vorbis or MP3 file");
    switch (*found) {
    case Format::wav:
        return std::make_unique<WAVDecoder>(std::move(file), displayPath);
    case Format::vorbis:
        return std::make_unique<VorbisDecoder>(whole());
    case Format::mp3:
        return std::make_unique<MP3Decoder>(whole());
    }
    return nullptr;
}

std::unique_ptr<AudioDecoder> decoder(std::span<const uint8_t> data) {
    size_t i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
    // Input that is empty or all blanks leaves `i` at the size, so the bound is tested before the
    // byte is read. The content test below still starts at byte 0, not after the blanks.
    if (i < data.size() && data[i] == '{') return std::make_unique<SFXDecoder>(data);
    std::optional<Format> found = format(data);
    if (!found) throw AudioError("Not a WAV, Ogg Vorbis or MP3 file");
    switch (*found) {
    case Format::wav:
        return std::make_unique<WAVDecoder>(std::vector<uint8_t>(data.begin(), data.end()));
    case Format::vorbis:
        return std::make_unique<VorbisDecoder>(data);
    case Format::mp3:
        return std::make_unique<MP3Decoder>(data);
    }
    return nullptr;
}

} // namespace AudioFile

} // namespace quarn
