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
    /// Serve the playtest tool set over standard input and output instead.
    bool mcp = false;
    /// The tool set's playtest folder; default: the scene's project, else
    /// the scene file's folder.
    std::optional<std::string> folder;
    bool allowPathsOutsideFolder = false;

    static constexpr std::string_view usage =
        "Usage: GameRunner [--module <file.so>] [--project <folder>] --scene <file.scene> "
        "(--playtest <file.playtest.json>... (one flag, or one per file) [--result <out.json>] | "
        "--mcp [--folder <dir>]) "
        "[--allow-paths-outside-folder]";

    /// Reads the arguments (the program path left out); throws
    /// `std::invalid_argument` with the line to print.
    static Options parse(const std::vector<std::string>& arguments);
};

/// Exit statuses.
inline constexpr int passed = 0;
inline constexpr int failed = 1;
inline constexpr int refused = 2;

/// Runs the playtests: reports on `out`, one line on `error` for a usage,
/// module, scene or playtest-file failure. Answers the exit status. With
/// `--mcp` it serves the tool set until standard input ends (protocol on the
/// claimed standard output, `out` unused, every log line on standard error)
/// and answers 0.
/// `input` and `output` are the tool set's descriptors (standard input and
/// the claimed standard output unless given; `output` is then owned).
int run(const std::vector<std::string>& arguments, const GamePlayer::ModuleEntry& builtIn, std::ostream& out,
        std::ostream& error, int input = 0, std::optional<int> output = std::nullopt);

} // namespace PlaytestRunner

} // namespace quarn
