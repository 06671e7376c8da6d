#pragma once
#include "Engine/GamePlayer.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The command-line game runner's replay of saved playtests: plays a scene
/// of a project headless with the built-in module or one loaded from a
/// library, replays each playtest in order on one host and prints each
/// report. Main thread only.
namespace PlaytestRunner {

struct Options {
    std::optional<std::string> module;
    std::optional<std::string> project;
    std::optional<std::string> scene;
    std::vector<std::string> playtests;
    std::optional<std::string> result;
    bool allowPathsOutsideFolder = false;

    static constexpr std::string_view usage =
        "Usage: GameRunner [--module <file.so>] [--project <folder>] --scene <file.scene> "
        "--playtest <file.playtest.json>... [--result <out.json>] [--allow-paths-outside-folder]";

    /// Reads the arguments (the program path left out); throws
    /// `std::invalid_argument` with the line to print.
    static Options parse(const std::vector<std::string>& arguments);
};

/// Exit statuses.
inline constexpr int passed = 0;
inline constexpr int failed = 1;
inline constexpr int refused = 2;

/// Runs the playtests: reports on `out`, one line on `error` for a usage,
/// module, scene or playtest-file failure. Answers the exit status.
int run(const std::vector<std::string>& arguments, const GamePlayer::ModuleEntry& builtIn, std::ostream& out,
        std::ostream& error);

} // namespace PlaytestRunner

} // namespace quarn
