/*
 * Builds the game's MCP server, starts its transports, dispatches tool calls and converts the tool
 * records to and from their coded form. Construction goes through make, which links the server to
 * this provider and then registers the tools with the schema generator built in the constructor.
 * Both transports post into the one server inbox, and pump hands control to the server to work
 * through it. A call is looked up by name in the table, and its entry decodes the arguments and
 * runs the tool. Tools get the host and world afresh through requireHost and requireWorld, since
 * either can be attached or cleared after registration.
 */
#include "Engine/GameMCP.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Input/InputCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineMCP/MCPConfigFile.h"
#include "EngineMCP/MCPHTTPTransport.h"
#include "EngineMCP/MCPStdioTransport.h"
#include "EngineScene/World/UserData.h"
#include "EngineScene/World/World.h"

#include <cstdlib>
#include <unistd.h>

namespace quarn {

namespace {

// Handed to the server in the constructor. Tool names and argument keys are plain text here, so
// renaming a tool means changing this text too.
const char* const instructionsText =
    "Drives a running Quarn game. play.pause / play.step / play.setTimeScale control time (stepping runs whole "
    "frames at 1/60 s, deterministic); input.inject plays keyboard, mouse, scroll and text into the game over game "
    "time (e.g. [{\"key\": \"w\", \"duration\": 2}, {\"key\": \"space\"}]); view.screenshot shows the next frame; "
    "stats.get has frame and GPU times. With a world: scene.hierarchy, entity.find, entity.get and "
    "component.setField read and edit live entities.";

// An empty XDG_RUNTIME_DIR counts as unset; joining it would give the relative path "quarn", which
// depends on the working directory. With /run/user/1000 the result is /run/user/1000/quarn.
std::filesystem::path defaultConfigFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / "quarn";
    return UserData::directory("quarn");
}

} // namespace

// ---- Records ----------------------------------------------------------

void GameMCP::Empty::encode(Encoder& encoder) const { encoder.container(); }
// The decoder is left untouched, so this step raises no error whatever the arguments hold.
GameMCP::Empty GameMCP::Empty::decode(Decoder&) { return {}; }

// The key strings here and in decode must stay the same: callResult reads a tool's encoded result
// back through decode. The same holds for the other records.
void GameMCP::PlayState::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(paused, "paused");
    c.encode(timeScale, "timeScale");
    c.encode(frames, "frames");
    c.encode(time, "time");
    c.encode(inputPending, "inputPending");
    c.encode(inputSeconds, "inputSeconds");
    c.encode(world, "world");
    c.encode(pendingSteps, "pendingSteps");
}
GameMCP::PlayState GameMCP::PlayState::decode(Decoder& decoder) {
    auto c = decoder.container();
    PlayState s;
    s.paused = c.decode<bool>("paused");
    s.timeScale = c.decode<double>("timeScale");
    s.frames = c.decode<int64_t>("frames");
    s.time = c.decode<double>("time");
    s.inputPending = c.decode<int64_t>("inputPending");
    s.inputSeconds = c.decode<double>("inputSeconds");
    s.world = c.decode<bool>("world");
    s.pendingSteps = c.decode<int64_t>("pendingSteps");
    return s;
}

// An unset flag is left out, so the tool can tell "not given" from an explicit false.
void GameMCP::Pause::encode(Encoder& encoder) const { encoder.container().encodeIfPresent(paused, "paused"); }
GameMCP::Pause GameMCP::Pause::decode(Decoder& decoder) {
    return {decoder.container().decodeIfPresent<bool>("paused")};
}

// The count passes through as given, absent or out of range; no limit is applied while decoding.
void GameMCP::Step::encode(Encoder& encoder) const { encoder.container().encodeIfPresent(frames, "frames"); }
GameMCP::Step GameMCP::Step::decode(Decoder& decoder) {
    return {decoder.container().decodeIfPresent<int64_t>("frames")};
}

void GameMCP::TimeScale::encode(Encoder& encoder) const { encoder.container().encode(scale, "scale"); }
GameMCP::TimeScale GameMCP::TimeScale::decode(Decoder& decoder) {
    return {decoder.container().decode<double>("scale")};
}

void GameMCP::Inject::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(steps, "steps");
    c.encodeIfPresent(replace, "replace");
}
GameMCP::Inject GameMCP::Inject::decode(Decoder& decoder) {
    auto c = decoder.container();
    Inject i;
    i.steps = c.decode<std::vector<InputStep>>("steps");
    i.replace = c.decodeIfPresent<bool>("replace");
    return i;
}

// The play state is nested under "state" as an object of its own, coded by PlayState, so a field
// added there shows up here as well.
void GameMCP::InjectResult::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(seconds, "seconds");
    c.encode(pending, "pending");
    c.encode(state, "state");
}
GameMCP::InjectResult GameMCP::InjectResult::decode(Decoder& decoder) {
    auto c = decoder.container();
    InjectResult r;
    r.seconds = c.decode<double>("seconds");
    r.pending = c.decode<int64_t>("pending");
    r.state = c.decode<PlayState>("state");
    return r;
}

void GameMCP::InputState::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(keys, "keys");
    c.encode(buttons, "buttons");
    c.encode(mouse, "mouse");
    c.encode(injectedKeys, "injectedKeys");
    c.encode(pending, "pending");
}
// Keys and buttons go through their own coding, and makeSchemaGenerator lists the names an agent
// may use for them.
GameMCP::InputState GameMCP::InputState::decode(Decoder& decoder) {
    auto c = decoder.container();
    InputState s;
    s.keys = c.decode<std::vector<Key>>("keys");
    s.buttons = c.decode<std::vector<MouseButton>>("buttons");
    s.mouse = c.decode<vec2>("mouse");
    s.injectedKeys = c.decode<std::vector<Key>>("injectedKeys");
    s.pending = c.decode<int64_t>("pending");
    return s;
}

void GameMCP::Screenshot::encode(Encoder& encoder) const { encoder.container().encodeIfPresent(maxSize, "maxSize"); }
GameMCP::Screenshot GameMCP::Screenshot::decode(Decoder& decoder) {
    return {decoder.container().decodeIfPresent<int64_t>("maxSize")};
}

void GameMCP::ScreenshotResult::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(width, "width");
    c.encode(height, "height");
}
GameMCP::ScreenshotResult GameMCP::ScreenshotResult::decode(Decoder& decoder) {
    auto c = decoder.container();
    return {c.decode<int64_t>("width"), c.decode<int64_t>("height")};
}

// Optional measurements are omitted when unset, so a reader can tell "not available" from a real
// zero. For example, gpuMilliseconds is missing when the host reports no GPU time, while gpuPasses
// is then still written, if need be as an empty map.
void GameMCP::Stats::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(fps, "fps");
    c.encode(frameMilliseconds, "frameMilliseconds");
    c.encode(updateMilliseconds, "updateMilliseconds");
    c.encode(renderMilliseconds, "renderMilliseconds");
    c.encodeIfPresent(gpuMilliseconds, "gpuMilliseconds");
    c.encode(gpuPasses, "gpuPasses");
    c.encode(drawCalls, "drawCalls");
    c.encode(triangles, "triangles");
    c.encodeIfPresent(descriptorPools, "descriptorPools");
    c.encode(backend, "backend");
    c.encode(device, "device");
    c.encodeIfPresent(entities, "entities");
}
GameMCP::Stats GameMCP::Stats::decode(Decoder& decoder) {
    auto c = decoder.container();
    Stats s;
    s.fps = c.decode<double>("fps");
    s.frameMilliseconds = c.decode<double>("frameMilliseconds");
    s.updateMilliseconds = c.decode<double>("updateMilliseconds");
    s.renderMilliseconds = c.decode<double>("renderMilliseconds");
    s.gpuMilliseconds = c.decodeIfPresent<double>("gpuMilliseconds");
    s.gpuPasses = c.decode<std::map<std::string, double>>("gpuPasses");
    s.drawCalls = c.decode<int64_t>("drawCalls");
    s.triangles = c.decode<int64_t>("triangles");
    s.descriptorPools = c.decodeIfPresent<int64_t>("descriptorPools");
    s.backend = c.decode<std::string>("backend");
    s.device = c.decode<std::string>("device");
    s.entities = c.decodeIfPresent<int64_t>("entities");
    return s;
}

// Recursive through children: each child is written by this same function, so the nesting of the
// output follows the entity tree. A leaf still writes an empty children list, which decode expects
// to find.
void GameMCP::HierarchyEntry::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(entity, "entity");
    c.encodeIfPresent(name, "name");
    c.encode(components, "components");
    c.encode(children, "children");
}
GameMCP::HierarchyEntry GameMCP::HierarchyEntry::decode(Decoder& decoder) {
    auto c = decoder.container();
    HierarchyEntry e;
    e.entity = c.decode<std::string>("entity");
    e.name = c.decodeIfPresent<std::string>("name");
    e.components = c.decode<std::vector<std::string>>("components");
    e.children = c.decode<std::vector<HierarchyEntry>>("children");
    return e;
}

void GameMCP::Hierarchy::encode(Encoder& encoder) const { encoder.container().encode(entities, "entities"); }
GameMCP::Hierarchy GameMCP::Hierarchy::decode(Decoder& decoder) {
    return {decoder.container().decode<std::vector<HierarchyEntry>>("entities")};
}

// Both filters may be absent, and which of them were given survives coding.
void GameMCP::Find::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(name, "name");
    c.encodeIfPresent(component, "component");
}
GameMCP::Find GameMCP::Find::decode(Decoder& decoder) {
    auto c = decoder.container();
    Find f;
    f.name = c.decodeIfPresent<std::string>("name");
    f.component = c.decodeIfPresent<std::string>("component");
    return f;
}

void GameMCP::FoundEntity::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(entity, "entity");
    c.encodeIfPresent(name, "name");
}
GameMCP::FoundEntity GameMCP::FoundEntity::decode(Decoder& decoder) {
    auto c = decoder.container();
    FoundEntity f;
    f.entity = c.decode<std::string>("entity");
    f.name = c.decodeIfPresent<std::string>("name");
    return f;
}

void GameMCP::Found::encode(Encoder& encoder) const { encoder.container().encode(entities, "entities"); }
GameMCP::Found GameMCP::Found::decode(Decoder& decoder) {
    return {decoder.container().decode<std::vector<FoundEntity>>("entities")};
}

void GameMCP::EntityArgument::encode(Encoder& encoder) const { encoder.container().encode(entity, "entity"); }
GameMCP::EntityArgument GameMCP::EntityArgument::decode(Decoder& decoder) {
    return {decoder.container().decode<std::string>("entity")};
}

void GameMCP::SetField::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(entity, "entity");
    c.encode(component, "component");
    c.encode(path, "path");
    c.encode(value, "value");
}
// The value stays free-form JSON here; whether it suits the field at path is not checked at this
// point.
GameMCP::SetField GameMCP::SetField::decode(Decoder& decoder) {
    auto c = decoder.container();
    SetField s;
    s.entity = c.decode<std::string>("entity");
    s.component = c.decode<std::string>("component");
    s.path = c.decode<std::string>("path");
    // A null value is still a value here: the key must be present.
    if (!c.contains(CodingKey("value")))
        throw DecodingError::keyNotFound(CodingKey("value"), c.codingPath(), "No value associated with key value");
    // Separates an explicit null from a missing key: {"value": null} ends up as a default JSON,
    // while leaving "value" out has already thrown above.
    s.value = c.decodeNil("value") ? JSON() : c.decode<JSON>("value");
    return s;
}

// Components are keyed by name in a std::map, so they are visited in name order and each name
// occurs once. An entity without a name or parent leaves those keys out.
void GameMCP::EntityInfo::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(entity, "entity");
    c.encodeIfPresent(name, "name");
    c.encodeIfPresent(parent, "parent");
    c.encode(children, "children");
    c.encode(components, "components");
}
GameMCP::EntityInfo GameMCP::EntityInfo::decode(Decoder& decoder) {
    auto c = decoder.container();
    EntityInfo i;
    i.entity = c.decode<std::string>("entity");
    i.name = c.decodeIfPresent<std::string>("name");
    i.parent = c.decodeIfPresent<std::string>("parent");
    i.children = c.decode<std::vector<std::string>>("children");
    i.components = c.decode<std::map<std::string, JSON>>("components");
    return i;
}

// ---- Life --------------------------------------------------------------

GameMCP::GameMCP()
    : server_(std::make_shared<MCPServer>(MCPServer::Info{"quarn-game", "Quarn Game", "0.1.0"}, instructionsText)),
      generator_(makeSchemaGenerator()) {}

GameMCP::~GameMCP() = default;

// The constructor is private, so std::make_shared cannot reach it and plain new is used. Linking
// the server needs a shared pointer to this object, which does not exist until the constructor has
// returned; that is why this step and the registration happen here.
std::shared_ptr<GameMCP> GameMCP::make() {
    std::shared_ptr<GameMCP> mcp(new GameMCP());
    mcp->server_->tools = mcp;
    mcp->registerTools();
    return mcp;
}

// The two transports are independent, so calling this once with stdio and once with http runs both
// on the same inbox. A failed start leaves its pointer null, so a later call may try again.
void GameMCP::start(const EngineMCPMode& mode) {
    switch (mode.kind) {
    case EngineMCPMode::Kind::off:
        return;
    case EngineMCPMode::Kind::stdio:
        if (stdio_) return;
        try {
            stdio_ = MCPStdioTransport::start(server_->inbox);
        } catch (const std::exception& e) {
            // Goes to standard error because standard output carries the protocol messages in
            // stdio mode.
            MCPServer::logToStandardError(std::string("MCP: stdio unavailable: ") + e.what());
        }
        return;
    case EngineMCPMode::Kind::http: {
        if (http_) return;
        // Made before the transport starts because the same token goes both to the server and into
        // the config file, and the two must match.
        std::string token = MCPHTTPTransport::makeToken();
        try {
            http_ = MCPHTTPTransport::start(server_->inbox, mode.port, 8, token);
        } catch (const std::exception& e) {
            MCPServer::logToStandardError(std::string("MCP: HTTP server unavailable: ") + e.what());
            // Without a running server there is no URL to publish, so no config file is written.
            return;
        }
        std::filesystem::path path;
        try {
            // Inside the try because finding the default folder can fail as well as writing the
            // file; either way the HTTP server keeps running.
            path = (configFolder.empty() ? defaultConfigFolder() : configFolder) / "mcp.json";
            // Written after the start because the URL is asked of the running transport.
            MCPConfigFile{http_->url(), token, int32_t(getpid()), server_->info.name}.write(path);
            // Set only once the write has returned, so configFile() never names a file whose
            // writing failed, and the line logged below mentions a path only if there is one.
            configFile_ = path;
        } catch (const std::exception& e) {
            // The error names the path, never the token.
            MCPServer::logToStandardError(std::string("MCP: the token could not be handed over: ") + e.what());
        }
        std::string line = "MCP: Streamable HTTP on " + http_->url();
        if (configFile_) line += " (token in " + configFile_->string() + ")";
        MCPServer::logToStandardError(line);
        return;
    }
    }
}

void GameMCP::pump() { server_->pump(); }

// False as well when stdio was never started or failed to start, so a caller cannot take that for
// a client that left.
bool GameMCP::stdioClientDisconnected() const { return stdio_ && stdio_->isClosed(); }

// The pointer is kept after stopping, so http() still returns the transport and a later start in
// http mode returns early.
void GameMCP::stopHTTP() {
    if (http_) http_->stop();
}

// ---- The tool framework -----------------------------------------------

std::vector<MCPTool> GameMCP::tools() const { return table_.tools(); }

// The context goes unused because the entry takes only the arguments; a deferred tool receives a
// context when its pending closure is polled. An unknown name is answered through noMCPTool
// instead of reaching an entry.
MCPToolOutcome GameMCP::callTool(const std::string& name, const JSON& arguments, MCPCallContext&) {
    const Entry* entry = table_.find(name);
    if (!entry) return noMCPTool(name);
    return answerMCPCall(name, [&] { return entry->call(arguments); });
}

// Must be complete before registerTools runs, since add and addDeferred pass the generator to
// makeMCPTool as each tool is registered. Each override pairs a schema with a sample value of the
// type.
JSONSchemaGenerator GameMCP::makeSchemaGenerator() {
    JSONSchemaGenerator g;
    g.override<vec2>(JSON::object({{"type", "array"},
                                   {"items", JSON::object({{"type", "number"}})},
                                   {"minItems", 2},
                                   {"maxItems", 2},
                                   {"description", "[x, y]"}}),
                     vec2());
    // Leaves the type open, so SetField can offer any kind of value, null included.
    g.override<JSON>(JSON::object({{"description", "Any JSON value."}}), JSON());
    // Key and button names carry no case list of their own, so they are
    // listed here, in case order, as the agent may write them.
    JSON::Array keys, buttons;
    // Built from the same lists the engine enumerates, so a key added to allKeys appears in the
    // schema without a change here.
    for (Key k : allKeys()) keys.emplace_back(name(k));
    for (MouseButton b : allMouseButtons) buttons.emplace_back(name(b));
    // The name list is moved into the schema and must not be read after this. The sample is the
    // first key, so allKeys must not be empty.
    g.override<Key>(JSON::object({{"type", "string"}, {"enum", JSON(std::move(keys))}}), allKeys()[0]);
    g.override<MouseButton>(JSON::object({{"type", "string"}, {"enum", JSON(std::move(buttons))}}),
                            MouseButton::left);
    return g;
}

// The reference is to a host this class does not own, so it should be used within the call and not
// stored: setHost may replace or clear it later.
GameMCPHost& GameMCP::requireHost() const {
    if (!host_) throw GameMCPError(std::string(notRunning));
    return *host_;
}

// A provider that returns null falls through to the host, so setting one does not hide the host's
// world. With neither a provider nor a host, the error is the no-world message and not the one for
// a game that isn't running.
std::shared_ptr<World> GameMCP::requireWorld() const {
    if (world)
        if (std::shared_ptr<World> w = world()) return w;
    if (host_)
        if (std::shared_ptr<World> w = host_->world()) return w;
    throw GameMCPError(std::string(noWorld));
}

// Called once, from make. The tool closures may capture this, as those for the view tools do,
// because the table holding them is a member and goes away with the object.
void GameMCP::registerTools() {
    registerPlayTools();
    registerViewTools();
    registerSceneTools();
}

} // namespace quarn
