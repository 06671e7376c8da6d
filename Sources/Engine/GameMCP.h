#pragma once
#include "Engine/EngineMCPMode.h"
#include "Engine/GameMCPHost.h"
#include "Engine/MCPToolTable.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Input/InputStep.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMCP/JSON.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineMCP/JSONSchemaGenerator.h"
#include "EngineMCP/MCPProtocol.h"
#include "EngineMCP/MCPServer.h"
#include "EngineScene/World/Entity.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class MCPHTTPTransport;
class MCPStdioTransport;
class World;

/// A tool's own failure: its description is the message the agent reads.
class GameMCPError : public Error {
public:
    explicit GameMCPError(std::string message) : Error(std::move(message)) {}
};

/// The game's MCP tool set and its server: made once by the engine when an
/// MCP mode is asked for, started on one or both transports, pumped once per
/// frame. The tools drive a `GameMCPHost` (the engine, or a stand-in in
/// tests) that is attached after the window and device exist. Main thread
/// only, except what the transports post into the server's inbox.
class GameMCP : public MCPToolProvider, public std::enable_shared_from_this<GameMCP> {
public:
    static constexpr std::string_view notRunning = "The game isn't running";
    static constexpr std::string_view noWorld = "This game has no World (set engine.world or engine.mcp?.world)";
    /// Larger finds are cut to this many entities.
    static constexpr size_t findLimit = 500;
    static constexpr int64_t maxStepFrames = 600;
    /// Seconds a `play.step` call waits for its frames, and a `view.screenshot`
    /// call for its image, before it answers without them (settable for tests).
    double stepDeadline = 30;
    double screenshotDeadline = 20;

    // ---- Argument and result records --------------------------------

    /// No arguments: reads nothing, writes {}.
    struct Empty {
        void encode(Encoder& encoder) const;
        static Empty decode(Decoder& decoder);
    };
    struct PlayState {
        bool paused = false;
        double timeScale = 1;
        int64_t frames = 0;
        double time = 0;
        int64_t inputPending = 0;
        double inputSeconds = 0;
        bool world = false;
        /// Single steps asked for and not yet run.
        int64_t pendingSteps = 0;
        bool operator==(const PlayState&) const = default;
        void encode(Encoder& encoder) const;
        static PlayState decode(Decoder& decoder);
    };
    struct Pause {
        std::optional<bool> paused;
        void encode(Encoder& encoder) const;
        static Pause decode(Decoder& decoder);
    };
    struct Step {
        std::optional<int64_t> frames;
        void encode(Encoder& encoder) const;
        static Step decode(Decoder& decoder);
    };
    struct TimeScale {
        double scale = 1;
        void encode(Encoder& encoder) const;
        static TimeScale decode(Decoder& decoder);
    };
    struct Inject {
        std::vector<InputStep> steps;
        std::optional<bool> replace;
        void encode(Encoder& encoder) const;
        static Inject decode(Decoder& decoder);
    };
    struct InjectResult {
        double seconds = 0;
        int64_t pending = 0;
        PlayState state;
        void encode(Encoder& encoder) const;
        static InjectResult decode(Decoder& decoder);
    };
    struct InputState {
        std::vector<Key> keys;
        std::vector<MouseButton> buttons;
        vec2 mouse;
        std::vector<Key> injectedKeys;
        int64_t pending = 0;
        void encode(Encoder& encoder) const;
        static InputState decode(Decoder& decoder);
    };
    struct Screenshot {
        std::optional<int64_t> maxSize;
        void encode(Encoder& encoder) const;
        static Screenshot decode(Decoder& decoder);
    };
    struct ScreenshotResult {
        int64_t width = 0;
        int64_t height = 0;
        void encode(Encoder& encoder) const;
        static ScreenshotResult decode(Decoder& decoder);
    };
    struct Stats {
        double fps = 0;
        double frameMilliseconds = 0;
        double updateMilliseconds = 0;
        double renderMilliseconds = 0;
        std::optional<double> gpuMilliseconds;
        std::map<std::string, double> gpuPasses;
        int64_t drawCalls = 0;
        int64_t triangles = 0;
        std::optional<int64_t> descriptorPools;
        std::string backend;
        std::string device;
        std::optional<int64_t> entities;
        void encode(Encoder& encoder) const;
        static Stats decode(Decoder& decoder);
    };
    struct HierarchyEntry {
        std::string entity;
        std::optional<std::string> name;
        std::vector<std::string> components;
        std::vector<HierarchyEntry> children;
        void encode(Encoder& encoder) const;
        static HierarchyEntry decode(Decoder& decoder);
    };
    struct Hierarchy {
        std::vector<HierarchyEntry> entities;
        void encode(Encoder& encoder) const;
        static Hierarchy decode(Decoder& decoder);
    };
    struct Find {
        std::optional<std::string> name;
        std::optional<std::string> component;
        void encode(Encoder& encoder) const;
        static Find decode(Decoder& decoder);
    };
    struct FoundEntity {
        std::string entity;
        std::optional<std::string> name;
        void encode(Encoder& encoder) const;
        static FoundEntity decode(Decoder& decoder);
    };
    struct Found {
        std::vector<FoundEntity> entities;
        void encode(Encoder& encoder) const;
        static Found decode(Decoder& decoder);
    };
    struct EntityArgument {
        std::string entity;
        void encode(Encoder& encoder) const;
        static EntityArgument decode(Decoder& decoder);
    };
    struct SetField {
        std::string entity;
        std::string component;
        std::string path;
        JSON value;
        void encode(Encoder& encoder) const;
        static SetField decode(Decoder& decoder);
    };
    struct EntityInfo {
        std::string entity;
        std::optional<std::string> name;
        std::optional<std::string> parent;
        std::vector<std::string> children;
        std::map<std::string, JSON> components;
        void encode(Encoder& encoder) const;
        static EntityInfo decode(Decoder& decoder);
    };

    /// One registered tool: what "tools/list" shows and the decoding wrapper.
    using Entry = MCPToolTable<MCPToolOutcome>::Entry;

    // ---- Life --------------------------------------------------------

    /// The server with the game's info and instructions and the 13 tools.
    static std::shared_ptr<GameMCP> make();
    ~GameMCP() override;
    GameMCP(const GameMCP&) = delete;
    GameMCP& operator=(const GameMCP&) = delete;

    /// Starts the transport of `mode`, each kind at most once. Never throws:
    /// a transport that cannot start is reported on standard error.
    void start(const EngineMCPMode& mode);
    /// Answers what arrived since the last call and polls deferred calls.
    void pump();
    /// The stdio transport was started and its client has gone.
    bool stdioClientDisconnected() const;
    /// Stops the HTTP transport, if one runs.
    void stopHTTP();

    MCPServer& server() { return *server_; }
    const std::shared_ptr<MCPHTTPTransport>& http() const { return http_; }
    const std::shared_ptr<MCPStdioTransport>& stdio() const { return stdio_; }
    /// Where the HTTP token was handed over, once written.
    const std::optional<std::filesystem::path>& configFile() const { return configFile_; }
    /// Where "mcp.json" goes: $XDG_RUNTIME_DIR/quarn, else the engine's user
    /// data folder; settable before `start`.
    std::filesystem::path configFolder;

    /// A world a game may hand the tools in preference to the host's.
    std::function<std::shared_ptr<World>()> world;
    /// The host the tools drive; none answers "The game isn't running".
    /// Non-owning: the owner clears it before the host goes.
    void setHost(GameMCPHost* host) { host_ = host; }
    GameMCPHost* host() const { return host_; }

    // ---- The tool framework ----------------------------------------

    std::vector<MCPTool> tools() const override;
    MCPToolOutcome callTool(const std::string& name, const JSON& arguments, MCPCallContext& context) override;
    const std::vector<Entry>& entries() const { return table_.entries(); }

    /// The provider's world, else the host's; throws the no-world error.
    std::shared_ptr<World> requireWorld() const;
    /// The schema generator with the two-float vector and free-JSON overrides.
    static JSONSchemaGenerator makeSchemaGenerator();

    /// The current play state; throws when no game runs.
    PlayState state() const;

    // ---- Scene helpers ---------------------------------------------

    /// The entity's 32-digit id, else "<index>v<generation>".
    static std::string idString(Entity entity, const World& world);
    /// Reads either form back; throws "No entity '<text>' (see scene.hierarchy)".
    static Entity entity(const std::string& text, const World& world);
    HierarchyEntry node(Entity entity, const World& world) const;
    /// Replaces the value at `path` in `value`; false (and `value` unchanged)
    /// when the path leads nowhere.
    static bool replace(JSON& value, std::span<const std::string> path, const JSON& with);

    /// The stats of the host's latest frame, rounded as the tool shows them.
    Stats stats() const;
    /// `image` with its larger side at most `maxSize` (none or below 1: unchanged).
    static Image downsampled(const Image& image, std::optional<int64_t> maxSize);

private:
    GameMCP();
    void registerTools();

    template <Decodable Args, Decodable Result, class Run>
    void add(std::string name, std::string title, std::string description, bool readOnly, Run run);
    template <Decodable Args, Decodable Result, class Run>
    void addDeferred(std::string name, std::string title, std::string description, bool readOnly, Run run);

    GameMCPHost& requireHost() const;
    /// Runs the named tool of this set and reads its structured result back.
    template <Encodable Args, Decodable Result>
    Result callResult(const std::string& name, const Args& args);

    void registerPlayTools();
    void registerViewTools();
    void registerSceneTools();

    std::shared_ptr<MCPServer> server_;
    std::shared_ptr<MCPStdioTransport> stdio_;
    std::shared_ptr<MCPHTTPTransport> http_;
    std::optional<std::filesystem::path> configFile_;
    GameMCPHost* host_ = nullptr;
    /// Steps the stepping tool has asked the host for, so that a call can
    /// tell how many of its own have run while later calls add more.
    int64_t stepsAsked_ = 0;
    MCPToolTable<MCPToolOutcome> table_;
    JSONSchemaGenerator generator_;
};

// ---- Templates ----

template <Decodable Args, Decodable Result, class Run>
void GameMCP::add(std::string name, std::string title, std::string description, bool readOnly, Run run) {
    MCPTool tool =
        makeMCPTool<Args, Result>(generator_, std::move(name), std::move(title), std::move(description), readOnly);
    table_.add(std::move(tool),
               [run = std::move(run)](const JSON& arguments) {
                   Result result = run(decodeMCPArguments<Args>(arguments));
                   return MCPToolOutcome::result(MCPToolResult::success(jsonEncoding(result)));
               });
}

template <Decodable Args, Decodable Result, class Run>
void GameMCP::addDeferred(std::string name, std::string title, std::string description, bool readOnly, Run run) {
    MCPTool tool =
        makeMCPTool<Args, Result>(generator_, std::move(name), std::move(title), std::move(description), readOnly);
    table_.add(std::move(tool),
               [run = std::move(run)](const JSON& arguments) { return run(decodeMCPArguments<Args>(arguments)); });
}

template <Encodable Args, Decodable Result>
Result GameMCP::callResult(const std::string& name, const Args& args) {
    if (const Entry* entry = table_.find(name)) {
        MCPToolOutcome outcome = entry->call(jsonEncoding(args));
        if (const auto* result = std::get_if<MCPToolResult>(&outcome.value); result && result->structuredContent)
            return jsonDecode<Result>(*result->structuredContent);
    }
    throw GameMCPError(name + " failed");
}

} // namespace quarn
