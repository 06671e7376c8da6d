#pragma once
#include "Engine/GameMCP.h"
#include "Engine/MCPToolTable.h"
#include "Engine/Playtest/Playtest.h"
#include "Engine/Playtest/PlaytestResult.h"
#include "Engine/Playtest/PlaytestTarget.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/InputStep.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMCP/JSON.h"
#include "EngineMCP/JSONSchemaGenerator.h"
#include "EngineMCP/MCPProtocol.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The headless playtest tool set: an agent plays one scene of a game through
// MCP, asserts what it sees and saves a playtest that replays the same way.

namespace quarn {

class MCPServer;
class PlaytestHeadlessHost;

/// `input.action`: press an input action by name.
struct PlaytestActionArguments {
    std::string action;
    std::optional<bool> down;
    std::optional<double> duration;
    std::optional<double> value;

    /// The action step with these values, absent ones left absent.
    PlaytestStep step() const;
    bool operator==(const PlaytestActionArguments&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestActionArguments decode(Decoder& decoder);
};

/// `input.gamepad`: drive the virtual gamepad.
struct PlaytestGamepadArguments {
    std::optional<GamepadButton> button;
    std::optional<GamepadAxis> axis;
    /// The axis value; it travels inside the step's gamepad input.
    std::optional<double> value;
    std::optional<bool> down;
    std::optional<double> duration;

    PlaytestStep step() const;
    bool operator==(const PlaytestGamepadArguments&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestGamepadArguments decode(Decoder& decoder);
};

/// `playtest.start`: a new session; records unless `record` is false.
struct PlaytestStartArguments {
    std::optional<std::string> name;
    std::optional<bool> record;
    std::optional<std::map<std::string, std::vector<std::string>>> actions;

    bool operator==(const PlaytestStartArguments&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestStartArguments decode(Decoder& decoder);
};

/// `playtest.save`: where to write the recorded session.
struct PlaytestSaveArguments {
    std::string path;

    bool operator==(const PlaytestSaveArguments&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestSaveArguments decode(Decoder& decoder);
};

/// What `playtest.save` wrote.
struct PlaytestSaveResult {
    /// The absolute path of the file written.
    std::string path;
    int64_t steps = 0;
    int64_t frames = 0;
    int64_t assertions = 0;

    PlaytestSaveResult() = default;
    PlaytestSaveResult(std::string path, const Playtest& playtest);
    bool operator==(const PlaytestSaveResult&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestSaveResult decode(Decoder& decoder);
};

/// `playtest.run`: a file, or the playtest itself (which wins when both are given).
struct PlaytestRunArguments {
    std::optional<std::string> path;
    std::optional<Playtest> playtest;

    bool operator==(const PlaytestRunArguments&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestRunArguments decode(Decoder& decoder);
};

/// What `input.actions` lists.
struct PlaytestActionList {
    std::vector<PlaytestActionInfo> actions;

    bool operator==(const PlaytestActionList&) const = default;
    void encode(Encoder& encoder) const;
    static PlaytestActionList decode(Decoder& decoder);
};

/// The tool provider that lets an agent play one scene headless: fifteen
/// tools over a `PlaytestHeadlessHost`, served by its own `MCPServer`.
/// Nothing runs between calls: the scene advances only inside the tools that
/// run frames. A tool's failure is a tool result with the error flag; a name
/// no tool has is refused by the server, as the running game's is. Held in a
/// `std::shared_ptr`; main thread only.
class PlaytestMCP : public MCPToolProvider, public std::enable_shared_from_this<PlaytestMCP> {
    struct Passkey {};

public:
    // ---- Argument and result records --------------------------------

    // Records that read and write as the running game's tools do are the same types.

    /// Any arguments; writes {}.
    using Empty = GameMCP::Empty;
    struct State {
        std::string scene;
        int64_t frame = 0;
        double time = 0;
        int64_t inputPending = 0;
        int64_t actionInputPending = 0;
        std::vector<Key> keys;
        int64_t entities = 0;
        bool recording = false;
        void encode(Encoder& encoder) const;
        static State decode(Decoder& decoder);
    };
    struct Step {
        std::optional<int64_t> frames;
        std::optional<double> dt;
        void encode(Encoder& encoder) const;
        static Step decode(Decoder& decoder);
    };
    using Inject = GameMCP::Inject;
    using Find = GameMCP::Find;
    struct FoundEntity {
        std::string entity;
        std::optional<std::string> name;
        std::vector<std::string> components;
        void encode(Encoder& encoder) const;
        static FoundEntity decode(Decoder& decoder);
    };
    struct Found {
        std::vector<FoundEntity> entities;
        void encode(Encoder& encoder) const;
        static Found decode(Decoder& decoder);
    };
    using EntityArgument = GameMCP::EntityArgument;
    struct EntityInfo {
        std::string entity;
        std::optional<std::string> name;
        std::optional<std::string> parent;
        std::vector<std::string> children;
        vec3 position;
        std::map<std::string, JSON> components;
        std::optional<std::map<std::string, JSON>> variables;
        void encode(Encoder& encoder) const;
        static EntityInfo decode(Decoder& decoder);
    };
    using HierarchyEntry = GameMCP::HierarchyEntry;
    using Hierarchy = GameMCP::Hierarchy;

    static constexpr std::string_view serverName = "quarn-playtest";
    static constexpr std::string_view serverTitle = "Quarn Headless Playtest";
    static constexpr std::string_view serverVersion = "0.1.0";
    static const std::string instructions;
    /// `entity.find` answers at most this many entities.
    static constexpr size_t findLimit = 500;
    /// The largest playtest file `playtest.run` reads, in bytes.
    static constexpr uintmax_t largestFile = uintmax_t(16) << 20;

    /// The tool set over `host`, resolving relative playtest paths against `folder`.
    static std::shared_ptr<PlaytestMCP> make(std::shared_ptr<PlaytestHeadlessHost> host,
                                             std::filesystem::path folder);
    PlaytestMCP(Passkey, std::shared_ptr<PlaytestHeadlessHost> host, std::filesystem::path folder);
    ~PlaytestMCP() override;
    PlaytestMCP(const PlaytestMCP&) = delete;
    PlaytestMCP& operator=(const PlaytestMCP&) = delete;

    MCPServer& server() const { return *server_; }
    PlaytestHeadlessHost& host() const { return *host_; }
    /// Where relative playtest paths lead; saves and runs stay inside it.
    std::filesystem::path folder;
    /// Lets `playtest.save` and `playtest.run` take absolute, "~" and
    /// escaping paths (the command line's --allow-paths-outside-folder).
    bool allowPathsOutsideFolder = false;

    std::vector<MCPTool> tools() const override;
    /// Answers at once, every failure as an error result.
    MCPToolOutcome callTool(const std::string& name, const JSON& arguments, MCPCallContext& context) override;
    /// The same dispatch in process: the structured result, or the failure
    /// thrown (a `DecodingError` for arguments that do not read).
    JSON call(const std::string& name, const JSON& arguments = JSON::object());

    /// Serves MCP over standard input and `output` (claimed from standard
    /// output when none is given) until input ends, pumping at least every
    /// 2 ms and at once when a request arrives.
    void serveStandardIO(std::optional<int> output = std::nullopt);
    /// The same over any pair of descriptors: `input` is not owned, `output` is.
    void serve(int input, int output);
    /// A private copy of standard output for protocol lines; the process's
    /// own prints go to standard error from then on.
    static int claimStandardOutput();

    /// The play state the input and stepping tools answer.
    State state() const;
    /// The file a playtest path means: ".." removed, inside `folder` unless
    /// paths outside are allowed. Throws `PlaytestError` for a path that
    /// leaves the folder, through a symbolic link too.
    std::filesystem::path resolve(const std::string& path) const;

private:
    std::shared_ptr<MCPServer> server_;
    std::shared_ptr<PlaytestHeadlessHost> host_;
    MCPToolTable<JSON> table_;
    JSONSchemaGenerator generator_;

    void registerTools();
    template <class Args, class Result, class Run>
    void add(std::string name, std::string title, std::string description, bool readOnly, Run run);

    State stepped(PlaytestStep step);
    /// The `Hierarchy` result in its JSON form.
    JSON hierarchy() const;
    Found find(const Find& args) const;
    EntityInfo entityInfo(const EntityArgument& args) const;
    PlaytestCheck assertNow(const PlaytestAssertion& assertion);
    PlaytestSaveResult save(const PlaytestSaveArguments& args);
    PlaytestResult runPlaytest(const PlaytestRunArguments& args);
};

} // namespace quarn
