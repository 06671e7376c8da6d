#pragma once
#include "EngineCore/Coding.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The compiler command of a game target, captured once from the build's
/// compile database without the words that tie it to that build (outputs,
/// dependency files, colours, compile-only), so the builder can compile the
/// target's sources straight into a module library or only check them.
struct GameModuleBuildPlan {
    /// The target the plan compiles.
    std::string target;
    /// The command without its sources, the compiler first.
    std::vector<std::string> arguments;
    /// The target's sources: absolute, "." and ".." removed, links resolved,
    /// in ascending order.
    std::vector<std::string> sources;

    bool operator==(const GameModuleBuildPlan&) const = default;

    /// One compile of a compile database: its source and its object, both
    /// absolute with "." and ".." removed.
    struct Compile {
        std::string source;
        std::filesystem::path object;
        bool operator==(const Compile&) const = default;
    };
    /// The compiles of a CMake compile database whose object lies in
    /// `objectFolder` (absolute), in the database's order; none when the
    /// text is no compile database.
    static std::optional<std::vector<Compile>> compiles(std::string_view compileCommands,
                                                         const std::filesystem::path& objectFolder);

    /// The plan of `target` from a CMake compile database
    /// ("compile_commands.json"): the entries whose output lies under
    /// "CMakeFiles/<target>.dir/". None when no entry matches, an entry gives
    /// no plan, or the entries' remaining words differ.
    static std::optional<GameModuleBuildPlan> capture(std::string_view compileCommands, const std::string& target);

    /// The plan from the words of one compiler command (the compiler first):
    /// dropped words go, "@file" response files add their lines' first words
    /// as sources, and source files (not starting with "-", ending in .cpp,
    /// .cc, .cxx or .c) become `sources`, relative ones taken from `folder`.
    /// None without sources or with an unreadable response file.
    static std::optional<GameModuleBuildPlan> make(const std::string& target, const std::vector<std::string>& words,
                                                   const std::filesystem::path& folder);

    /// A command line's words, unquoted as a POSIX shell would for plain
    /// words, single and double quotes and backslashes; nothing else is
    /// special, a line feed included.
    static std::vector<std::string> shellWords(std::string_view line);

    /// Compiles `sources` and links them with `objects` into the shared
    /// library `output`; references to the engine stay unresolved until a
    /// host opens it.
    std::vector<std::string> command(const std::vector<std::string>& sources,
                                     const std::vector<std::filesystem::path>& objects,
                                     const std::filesystem::path& output) const;
    /// Only checks `sources`.
    std::vector<std::string> typecheckCommand(const std::vector<std::string>& sources) const;

    /// {"target", "arguments", "sources"}, all three required.
    void encode(Encoder& encoder) const;
    static GameModuleBuildPlan decode(Decoder& decoder);
};

} // namespace quarn
