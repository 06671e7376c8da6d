#pragma once
#include "Engine/Playtest/HeapOptional.h"
#include "Engine/Playtest/PlaytestError.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/InputStep.h"
#include "EngineMCP/JSON.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A playtest: a script of a play session (frames to run, input actions, a
// virtual gamepad, keyboard and mouse input, assertions about the world)
// stored as a JSON file. Every member of these records is optional unless
// said otherwise; an absent member is written as no key at all.

namespace quarn {

/// A virtual gamepad button or axis to drive.
struct PlaytestGamepadInput {
    std::optional<GamepadButton> button;
    std::optional<GamepadAxis> axis;
    /// The axis value.
    std::optional<double> value;

    bool operator==(const PlaytestGamepadInput&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestGamepadInput decode(Decoder& decoder);
};

/// Which entities an assertion counts: those named exactly `name`, those
/// carrying the component `component`, both, or (neither given) all.
struct PlaytestCountQuery {
    std::optional<std::string> name;
    std::optional<std::string> component;

    bool operator==(const PlaytestCountQuery&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestCountQuery decode(Decoder& decoder);
};

/// A fact about the world: an entity (by name, path or identifier) and a
/// component field, a world-transform field or a script variable of it, or
/// a count of entities; compared by existence, equality, bounds or nearness.
struct PlaytestAssertion {
    /// The check's label; absent: a description of the assertion.
    std::optional<std::string> label;
    std::optional<std::string> entity;
    std::optional<std::string> component;
    /// A dotted field of `component`, or of the world transform without one.
    std::optional<std::string> field;
    std::optional<std::string> variable;
    std::optional<PlaytestCountQuery> count;
    std::optional<bool> exists;
    /// Null cannot be expected: it reads as absent.
    std::optional<JSON> equals;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<std::vector<double>> near;
    /// For `equals` (default 0.0001) and `near` (default 0.01).
    std::optional<double> tolerance;

    bool operator==(const PlaytestAssertion&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestAssertion decode(Decoder& decoder);
};

/// One step of a playtest. A step does one thing: `frames` (with `dt`),
/// `action` (with `down`, `duration`, `value`), `gamepad` (with `down`,
/// `duration`), `input` (with `replace`), `clearInput` or `assert`; a step
/// holding only a `note` does nothing. The file accepts any combination; the
/// driver refuses the rest.
struct PlaytestStep {
    std::optional<int64_t> frames;
    /// Seconds per frame of a `frames` step.
    std::optional<double> dt;
    std::optional<std::string> action;
    /// True presses and holds, false releases; neither `down` nor
    /// `duration`: a tap of one frame.
    std::optional<bool> down;
    std::optional<double> duration;
    /// An analogue value for the action's gamepad axis.
    std::optional<double> value;
    std::optional<PlaytestGamepadInput> gamepad;
    std::optional<std::vector<InputStep>> input;
    /// With `input`: the new steps replace what is scheduled.
    std::optional<bool> replace;
    std::optional<bool> clearInput;
    /// Held apart from the step (most steps hold none), as an optional.
    HeapOptional<PlaytestAssertion> assert;
    std::optional<std::string> note;

    /// Run `count` frames, at `dt` seconds each when given.
    static PlaytestStep framesStep(int64_t count, std::optional<double> dt = std::nullopt);
    /// Press the input action `name`.
    static PlaytestStep actionStep(std::string name, std::optional<bool> down = std::nullopt,
                                   std::optional<double> duration = std::nullopt,
                                   std::optional<double> value = std::nullopt);
    static PlaytestStep assertStep(PlaytestAssertion assertion);

    bool operator==(const PlaytestStep&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestStep decode(Decoder& decoder);
};

/// A playtest file in memory.
struct Playtest {
    static constexpr std::string_view formatName = "Quarn.Playtest";
    static constexpr std::string_view fileSuffix = ".playtest.json";
    /// The newest version this engine reads.
    static constexpr int64_t newestVersion = 1;

    std::string format = std::string(formatName);
    int64_t version = newestVersion;
    std::optional<std::string> name;
    /// The scene the playtest was made in.
    std::optional<std::string> scene;
    /// Seconds per frame for `frames` steps without their own.
    std::optional<double> dt;
    /// Extra input actions: name to source texts ("key.space", "pad.south").
    std::optional<std::map<std::string, std::vector<std::string>>> actions;
    std::vector<PlaytestStep> steps;

    Playtest() = default;
    explicit Playtest(std::optional<std::string> name, std::optional<std::string> scene = std::nullopt,
                      std::optional<double> dt = std::nullopt,
                      std::optional<std::map<std::string, std::vector<std::string>>> actions = std::nullopt,
                      std::vector<PlaytestStep> steps = {});

    /// Reads the bytes of a playtest file: a missing format or version reads
    /// as "Quarn.Playtest" and 1. Throws the JSON reader's errors for text
    /// that is not a playtest's JSON, and `PlaytestError` for another
    /// format's tag or a newer version (the tag is checked first).
    static Playtest fromJSON(std::string_view bytes);
    /// The largest playtest file read, in bytes.
    static constexpr size_t largestFile = size_t(16) << 20;

    /// Reads a whole file, then goes on as `fromJSON`; throws `FileError`
    /// when it cannot be read, is not a regular file or is larger than
    /// `largestFile`.
    static Playtest fromFile(const std::filesystem::path& path);
    /// The file's bytes: pretty-printed, keys ascending, slashes unescaped,
    /// no line feed at the end. Throws `PlaytestError` ("`dt` is not a finite
    /// number") for a number JSON cannot hold, and writes nothing then.
    std::string json() const;

    /// All `frames` counts added up, negative ones counted as 0; saturates
    /// at the largest 64-bit value.
    int64_t frameCount() const;
    /// The number of steps holding an assertion.
    int64_t assertionCount() const;

    bool operator==(const Playtest&) const = default;
    /// The JSON form inside other documents: the key rules and defaults,
    /// without the tag and version checks of `fromJSON`.
    void encode(Encoder& encoder) const;
    static Playtest decode(Decoder& decoder);
};

} // namespace quarn
