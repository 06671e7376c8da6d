#pragma once
#include "EngineCore/Coding.h"
#include "EngineMCP/JSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// The outcome of one assertion at one moment of play.
struct PlaytestCheck {
    /// The assertion's label, or its description when it has none.
    std::string label;
    bool passed = false;
    std::string message;
    /// The value examined, when one was found.
    std::optional<JSON> actual;
    /// The target's frame number and time (seconds) when the check ran.
    int64_t frame = 0;
    double time = 0;
    /// The position, from 0, of the playtest step that made the check;
    /// absent for a check asked for outside a playtest run.
    std::optional<int64_t> step;

    bool operator==(const PlaytestCheck&) const = default;
    /// "actual" and "step" only when present; reading needs every other key.
    void encode(Encoder& encoder) const;
    static PlaytestCheck decode(Decoder& decoder);
};

/// The verdict of a playtest run or of a recorded session.
struct PlaytestResult {
    /// The most errors a result lists; the rest are only counted, so a
    /// playtest of a million failing steps stays a readable answer.
    static constexpr int64_t maxErrors = 100;

    std::optional<std::string> name;
    bool passed = true;
    int64_t passedCount = 0;
    int64_t failedCount = 0;
    std::vector<PlaytestCheck> checks;
    /// Errors met while running steps, in order: the first `maxErrors`.
    std::vector<std::string> errors;
    /// How many errors came after those; absent when none did.
    std::optional<int64_t> moreErrors;
    /// The target's frame number and time (seconds) when the result was taken.
    int64_t frames = 0;
    double time = 0;
    bool recording = false;
    int64_t recordedSteps = 0;

    PlaytestResult() = default;
    /// Derives the counts and the verdict: passed when no check failed and
    /// no error was met.
    PlaytestResult(std::optional<std::string> name, std::vector<PlaytestCheck> checks, std::vector<std::string> errors,
                   int64_t frames, double time, bool recording, int64_t recordedSteps);

    /// One "PASS"/"FAIL" line per check, one "ERROR" line per error (and
    /// "ERROR … and <n> more" for those only counted), then the summary,
    /// counting every error, joined by line feeds with none at the end. Takes the
    /// verdict and counts as stored; control bytes and backslashes in
    /// labels, messages and errors are written as "\xNN".
    std::string report() const;

    bool operator==(const PlaytestResult&) const = default;
    /// "name" only when present; reading needs every other key and keeps
    /// the stored verdict and counts as they are.
    void encode(Encoder& encoder) const;
    static PlaytestResult decode(Decoder& decoder);
};

} // namespace quarn
