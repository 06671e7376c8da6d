/*
 * Starts voices whose samples are decoded on the fly and reach the mixer through a ring buffer.
 * The stream is built and filled first, then a slot is taken, given ownership of the stream, and
 * announced to the mixer by a start command. From then on the per-frame update keeps the ring
 * filled.
 */
#include "EngineAudio/System/AudioSystem.h"

#include "EngineAudio/Files/AudioFile.h"
#include "EngineAudio/System/FrontEndValues.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

Voice AudioSystem::playStream(std::unique_ptr<AudioDecoder> decoder, std::optional<AudioBus> on, float volume,
                              float pitch, float pan, bool loop, double fadeIn, const std::string& name) {
    assertMainThread("AudioSystem.playStream");
    if (!decoder) return Voice{};
    // Read before the decoder is moved into the stream, which leaves this pointer null.
    const double rate = decoder->sampleRate();
    auto stream = std::make_unique<AudioStream>(std::move(decoder), loop,
                                                AudioStream::ringFrames(rate, streamBufferSeconds));
    // Full (or ended) before the voice exists, so the mixer starts on real frames.
    stream->fill();
    // A decoder that does not know its length gives 0 here.
    const int64_t frames = stream->decoder().frameCount().value_or(0);
    const int64_t bus = busIndexOf(on);
    const int64_t index = beginVoice(name, bus, volume, pan, pitch, loop);
    if (index < 0) return Voice{}; // the stream closes as it goes
    Slot& slot = slots_[size_t(index)];
    VoiceStart start;
    start.source.samples = nullptr;
    start.source.frameCount = frames;
    start.source.channels = stream->ring().channels;
    start.source.sampleRate = rate;
    start.source.loopStart = 0;
    start.source.loopEnd = 0;
    start.source.stream = stream->ring();
    start.bus = bus;
    start.volume = slot.volume;
    start.pan = slot.pan;
    start.pitch = slot.pitch;
    start.loop = loop;
    start.fadeIn = frontend::fade(fadeIn);
    // Moving the unique_ptr does not move the stream itself, so the ring described in the start
    // command stays valid. The slot owns the stream before the mixer can learn of it.
    slot.stream = std::move(stream);
    send(AudioCommand::start(index, slot.generation, start));
    return handle(index);
}

Voice AudioSystem::playStream(const std::filesystem::path& contentsOf, std::optional<AudioBus> on, float volume,
                              float pitch, float pan, bool loop, double fadeIn) {
    // Opened before any slot is taken, so a throw here leaves the system unchanged. The voice name
    // is the stem: "music/theme.ogg" gives "theme".
    std::unique_ptr<AudioDecoder> decoder = AudioFile::decoder(contentsOf);
    return playStream(std::move(decoder), std::move(on), volume, pitch, pan, loop, fadeIn, contentsOf.stem().string());
}

} // namespace quarn
