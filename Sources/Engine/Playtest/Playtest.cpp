/*
 * Maps the playtest records to and from JSON and offers small helpers for building and measuring
 * them. A table per record pairs members with keys, and the shared record code walks it for the
 * coder methods as well as for reading and writing text. Loading a file goes through the
 * size-limited reader, the JSON parser, the table and finally the checks of tag and version. The
 * tables come before the methods, and the nested records before those that hold them, because a
 * template specialisation must be declared before its first use.
 */
#include "Engine/Playtest/Playtest.h"

#include "Engine/Playtest/PlaytestCoding.h"
#include "EngineCore/Files/FileRead.h"

#include <limits>

namespace quarn {

namespace playtestcoding {

template <>
struct Table<PlaytestGamepadInput> {
    using R = PlaytestGamepadInput;
    // The keys of every table here stand in ascending order, the order promised for the written
    // file; a new member belongs at its sorted place.
    static constexpr std::array fields = {
        field<&R::axis>("axis"),
        field<&R::button>("button"),
        field<&R::value>("value"),
    };
};
template <>
struct Codec<PlaytestGamepadInput> : RecordCodec<PlaytestGamepadInput> {};

template <>
struct Table<PlaytestCountQuery> {
    using R = PlaytestCountQuery;
    static constexpr std::array fields = {
        field<&R::component>("component"),
        field<&R::name>("name"),
    };
};
template <>
struct Codec<PlaytestCountQuery> : RecordCodec<PlaytestCountQuery> {};

template <>
struct Table<PlaytestAssertion> {
    using R = PlaytestAssertion;
    static constexpr std::array fields = {
        field<&R::component>("component"), field<&R::count>("count"),   field<&R::entity>("entity"),
        field<&R::equals>("equals"),       field<&R::exists>("exists"), field<&R::field>("field"),
        field<&R::label>("label"),         field<&R::max>("max"),       field<&R::min>("min"),
        field<&R::near>("near"),           field<&R::tolerance>("tolerance"), field<&R::variable>("variable"),
    };
};
template <>
struct Codec<PlaytestAssertion> : RecordCodec<PlaytestAssertion> {};

template <>
struct Table<PlaytestStep> {
    using R = PlaytestStep;
    // A key missing from this table is neither read nor written, so a new member of the step needs
    // a line here as well as in the struct.
    static constexpr std::array fields = {
        field<&R::action>("action"),   field<&R::assert>("assert"), field<&R::clearInput>("clearInput"),
        field<&R::down>("down"),       field<&R::dt>("dt"),         field<&R::duration>("duration"),
        field<&R::frames>("frames"),   field<&R::gamepad>("gamepad"), field<&R::input>("input"),
        field<&R::note>("note"),       field<&R::replace>("replace"), field<&R::value>("value"),
    };
};
template <>
struct Codec<PlaytestStep> : RecordCodec<PlaytestStep> {};

template <>
struct Table<Playtest> {
    using R = Playtest;
    // The three defaulted members are the ones that aren't optionals: a file without them leaves
    // the values a fresh `Playtest` starts with. The others can be absent by themselves.
    static constexpr std::array fields = {
        field<&R::actions>("actions"),
        field<&R::dt>("dt"),
        field<&R::format, Presence::defaulted>("format"),
        field<&R::name>("name"),
        field<&R::scene>("scene"),
        field<&R::steps, Presence::defaulted>("steps"),
        field<&R::version, Presence::defaulted>("version"),
    };
};

// Writes the step into a throwaway text purely for the exception: a number JSON can't hold throws
// here, for this one step, as it would later in `json`. It costs a full formatting of the step.
void requireWritable(const PlaytestStep& step) {
    TextWriter writer;
    writeRecord(writer, step, 0);
}

} // namespace playtestcoding

void PlaytestGamepadInput::encode(Encoder& encoder) const { playtestcoding::encodeRecord(*this, encoder); }
PlaytestGamepadInput PlaytestGamepadInput::decode(Decoder& decoder) {
    return playtestcoding::decodeRecord<PlaytestGamepadInput>(decoder);
}
void PlaytestCountQuery::encode(Encoder& encoder) const { playtestcoding::encodeRecord(*this, encoder); }
PlaytestCountQuery PlaytestCountQuery::decode(Decoder& decoder) {
    return playtestcoding::decodeRecord<PlaytestCountQuery>(decoder);
}
void PlaytestAssertion::encode(Encoder& encoder) const { playtestcoding::encodeRecord(*this, encoder); }
PlaytestAssertion PlaytestAssertion::decode(Decoder& decoder) {
    return playtestcoding::decodeRecord<PlaytestAssertion>(decoder);
}
void PlaytestStep::encode(Encoder& encoder) const { playtestcoding::encodeRecord(*this, encoder); }
PlaytestStep PlaytestStep::decode(Decoder& decoder) { return playtestcoding::decodeRecord<PlaytestStep>(decoder); }
void Playtest::encode(Encoder& encoder) const { playtestcoding::encodeRecord(*this, encoder); }
Playtest Playtest::decode(Decoder& decoder) { return playtestcoding::decodeRecord<Playtest>(decoder); }

// The count is stored as given; zero or a negative number is not refused here, and `frameCount`
// adds nothing for it.
PlaytestStep PlaytestStep::framesStep(int64_t count, std::optional<double> dt) {
    PlaytestStep step;
    step.frames = count;
    step.dt = dt;
    return step;
}

// Arguments left out stay absent in the step, so their keys aren't written. Combinations aren't
// checked here.
PlaytestStep PlaytestStep::actionStep(std::string name, std::optional<bool> down, std::optional<double> duration,
                                      std::optional<double> value) {
    PlaytestStep step;
    step.action = std::move(name);
    step.down = down;
    step.duration = duration;
    step.value = value;
    return step;
}

PlaytestStep PlaytestStep::assertStep(PlaytestAssertion assertion) {
    PlaytestStep step;
    // The assertion is moved into a heap block that the step owns; copying the step later copies
    // the assertion too.
    step.assert = std::move(assertion);
    return step;
}

// `format` and `version` aren't parameters: they keep their member initialisers, so a playtest
// built here carries the current tag and version.
Playtest::Playtest(std::optional<std::string> name, std::optional<std::string> scene, std::optional<double> dt,
                   std::optional<std::map<std::string, std::vector<std::string>>> actions,
                   std::vector<PlaytestStep> steps)
    : name(std::move(name)), scene(std::move(scene)), dt(dt), actions(std::move(actions)), steps(std::move(steps)) {}

Playtest Playtest::fromJSON(std::string_view bytes) {
    Playtest playtest;
    // The whole record is read before the tag is looked at, so text whose fields don't fit fails
    // with the reader's error, not with the one about the format.
    playtestcoding::readRecord(JSON::parse(bytes), playtestcoding::Place{}, playtest);
    if (playtest.format != formatName)
        throw PlaytestError("Not a playtest (format \"" + playtest.format + "\", expected \"" +
                            std::string(formatName) + "\")");
    // With 1 as the newest version, 1 passes and 2 throws.
    if (playtest.version > newestVersion)
        throw PlaytestError("Playtest version " + std::to_string(playtest.version) +
                            " is newer than this engine reads (" + std::to_string(newestVersion) + ")");
    return playtest;
}

Playtest Playtest::fromFile(const std::filesystem::path& path) {
    // The limit is 16 << 20, or 16777216 bytes, and goes to the reader, so a larger file fails
    // before any parsing.
    const std::vector<uint8_t> bytes = readWholeFile(path, largestFile);
    // The view only borrows `bytes`, which lives until `fromJSON` has returned; the resulting
    // playtest holds strings of its own.
    return fromJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string Playtest::json() const {
    playtestcoding::TextWriter writer;
    // An estimate that saves regrowing the text: 10 steps reserve 1088 bytes. A longer text still
    // fits, as the string grows.
    writer.out.reserve(128 + 96 * steps.size()); // most of a recorded step's text
    playtestcoding::writeRecord(writer, *this, 0);
    // The text is a member of a local, which a plain `return` would copy; the move hands over its
    // buffer.
    return std::move(writer.out);
}

int64_t Playtest::frameCount() const {
    int64_t total = 0;
    for (const PlaytestStep& step : steps) {
        int64_t frames = step.frames.value_or(0);
        // Besides skipping steps without frames, this keeps `frames` positive, so the subtraction
        // below can't overflow. Counts of 3, -2, none and 4 add up to 7.
        if (frames <= 0) continue;
        // The room left is tested before adding, because signed overflow is undefined: with a
        // total 5 below the maximum, 10 more frames give the maximum itself.
        total = total > std::numeric_limits<int64_t>::max() - frames ? std::numeric_limits<int64_t>::max()
                                                                     : total + frames;
    }
    return total;
}

int64_t Playtest::assertionCount() const {
    int64_t count = 0;
    // Presence alone counts: an assertion with no member set still adds one.
    for (const PlaytestStep& step : steps) count += step.assert ? 1 : 0;
    return count;
}

} // namespace quarn
