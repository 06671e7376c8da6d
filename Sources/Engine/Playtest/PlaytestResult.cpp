/*
 * Turns the outcome of play into a verdict, a coded record and a text report. The field tables tie
 * each JSON key to a struct member, and the encode and decode methods hand the whole record to the
 * shared playtest coding helpers. The constructor derives the counts and the verdict once from the
 * checks and errors it takes. report() recomputes neither, so a result changed or decoded
 * afterwards prints the values it holds.
 */
#include "Engine/Playtest/PlaytestResult.h"

#include "Engine/Playtest/PlaytestCoding.h"
#include "EngineCore/Text/LogText.h"

#include <cstdio>

namespace quarn {

namespace playtestcoding {

template <>
struct Table<PlaytestCheck> {
    using R = PlaytestCheck;
    // The two fields without Presence::required are the std::optional members; a new member needs
    // an entry here to be part of the coded record.
    static constexpr std::array fields = {
        field<&R::actual>("actual"),
        field<&R::frame, Presence::required>("frame"),
        field<&R::label, Presence::required>("label"),
        field<&R::message, Presence::required>("message"),
        field<&R::passed, Presence::required>("passed"),
        field<&R::step>("step"),
        field<&R::time, Presence::required>("time"),
    };
};
template <>
struct Codec<PlaytestCheck> : RecordCodec<PlaytestCheck> {};

template <>
struct Table<PlaytestResult> {
    using R = PlaytestResult;
    static constexpr std::array fields = {
        field<&R::checks, Presence::required>("checks"),
        field<&R::errors, Presence::required>("errors"),
        field<&R::failedCount, Presence::required>("failedCount"),
        field<&R::frames, Presence::required>("frames"),
        field<&R::moreErrors>("moreErrors"),
        field<&R::name>("name"),
        field<&R::passed, Presence::required>("passed"),
        field<&R::passedCount, Presence::required>("passedCount"),
        field<&R::recordedSteps, Presence::required>("recordedSteps"),
        field<&R::recording, Presence::required>("recording"),
        field<&R::time, Presence::required>("time"),
    };
};

} // namespace playtestcoding

void PlaytestCheck::encode(Encoder& encoder) const { playtestcoding::encodeRecord(*this, encoder); }
PlaytestCheck PlaytestCheck::decode(Decoder& decoder) { return playtestcoding::decodeRecord<PlaytestCheck>(decoder); }
void PlaytestResult::encode(Encoder& encoder) const { playtestcoding::encodeRecord(*this, encoder); }
PlaytestResult PlaytestResult::decode(Decoder& decoder) {
    return playtestcoding::decodeRecord<PlaytestResult>(decoder);
}

PlaytestResult::PlaytestResult(std::optional<std::string> name, std::vector<PlaytestCheck> checks,
                               std::vector<std::string> errors, int64_t frames, double time, bool recording,
                               int64_t recordedSteps)
    : name(std::move(name)), checks(std::move(checks)), errors(std::move(errors)), frames(frames), time(time),
      recording(recording), recordedSteps(recordedSteps) {
    // The parameters were moved from in the initializer list and hide the members of the same
    // name, so the body must read through this->. With three checks of which one fails,
    // passedCount is 2, failedCount is 1 and passed is false; with no checks and no errors the
    // result passes.
    passedCount = 0;
    for (const PlaytestCheck& check : this->checks) passedCount += check.passed ? 1 : 0;
    failedCount = int64_t(this->checks.size()) - passedCount;
    passed = failedCount == 0 && this->errors.empty();
}

std::string PlaytestResult::report() const {
    // Labels, messages and errors carry outside text (entity names, file
    // contents): escaped, so that none can break a line or fake one.
    auto safe = [](const std::string& text) { return loggable(text, std::string::npos); };
    std::string out;
    for (const PlaytestCheck& check : checks) {
        out += check.passed ? "PASS" : "FAIL";
        out += " [frame " + std::to_string(check.frame) + "] " + safe(check.label);
        if (!check.passed) out += ": " + safe(check.message);
        out += '\n';
    }
    for (const std::string& error : errors) out += "ERROR " + safe(error) + "\n";
    // Absent counts as zero. With 100 listed errors and moreErrors at 5, this adds "and 5 more"
    // and the summary says "105 errors".
    const int64_t more = moreErrors.value_or(0);
    if (more > 0) out += "ERROR \u2026 and " + std::to_string(more) + " more\n";
    out += passed ? "Passed" : "Failed";
    out += ": " + std::to_string(passedCount) + " of " + std::to_string(checks.size()) + " assertions passed";
    if (!errors.empty() || more > 0) out += ", " + std::to_string(int64_t(errors.size()) + more) + " errors";
    char seconds[400]; // room for the largest double in fixed notation
    // Two decimals, so a time of 1.5 prints as "1.50 s"; the longest finite double takes 314 bytes
    // with sign and terminator.
    std::snprintf(seconds, sizeof seconds, "%.2f", time);
    out += " in " + std::to_string(frames) + " frames (" + seconds + " s)";
    return out;
}

} // namespace quarn
