/*
 * Offers a headless game session as a table of MCP tools and serves them over standard input and
 * output. A request passes from the transport's inbox through pump to callTool, which finds the
 * table entry; its closure decodes the JSON into an argument record, runs a handler and encodes
 * the answer. The handlers share one host and its current driver, so calls build on each other:
 * input is scheduled first, frames then consume it, and playtest.start or playtest.run replaces
 * the session. Files named by a client go through resolve, which by default keeps them inside the
 * playtest folder.
 */
#include "Engine/Playtest/PlaytestMCP.h"

#include "Engine/GameMCP.h"
#include "Engine/Playtest/PlaytestDriver.h"
#include "Engine/Playtest/PlaytestHeadlessHost.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Input/InputCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineMCP/MCPServer.h"
#include "EngineMCP/MCPStdioTransport.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <csignal>
#include <cstdlib>
#include <system_error>
#include <type_traits>

namespace quarn {

// ---- Records ----------------------------------------------------------

PlaytestStep PlaytestActionArguments::step() const { return PlaytestStep::actionStep(action, down, duration, value); }

// The keys here and in decode are the tool's wire format, so a renamed key has to change in both.
void PlaytestActionArguments::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(action, "action");
    c.encodeIfPresent(down, "down");
    c.encodeIfPresent(duration, "duration");
    c.encodeIfPresent(value, "value");
}
PlaytestActionArguments PlaytestActionArguments::decode(Decoder& decoder) {
    auto c = decoder.container();
    PlaytestActionArguments a;
    // The action is the one required key. The others stay unset when absent, so the step can tell
    // "not given" from false or 0.
    a.action = c.decode<std::string>("action");
    a.down = c.decodeIfPresent<bool>("down");
    a.duration = c.decodeIfPresent<double>("duration");
    a.value = c.decodeIfPresent<double>("value");
    return a;
}

PlaytestStep PlaytestGamepadArguments::step() const {
    PlaytestStep step;
    // Button, axis and value are copied as given, with no choice made between them; what the call
    // left out stays unset in the step.
    step.gamepad = PlaytestGamepadInput{button, axis, value};
    step.down = down;
    step.duration = duration;
    return step;
}

void PlaytestGamepadArguments::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(button, "button");
    c.encodeIfPresent(axis, "axis");
    c.encodeIfPresent(value, "value");
    c.encodeIfPresent(down, "down");
    c.encodeIfPresent(duration, "duration");
}
PlaytestGamepadArguments PlaytestGamepadArguments::decode(Decoder& decoder) {
    auto c = decoder.container();
    PlaytestGamepadArguments a;
    // No key is required here, so an empty object decodes to a record with nothing set.
    a.button = c.decodeIfPresent<GamepadButton>("button");
    a.axis = c.decodeIfPresent<GamepadAxis>("axis");
    a.value = c.decodeIfPresent<double>("value");
    a.down = c.decodeIfPresent<bool>("down");
    a.duration = c.decodeIfPresent<double>("duration");
    return a;
}

void PlaytestStartArguments::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(name, "name");
    c.encodeIfPresent(record, "record");
    c.encodeIfPresent(actions, "actions");
}
PlaytestStartArguments PlaytestStartArguments::decode(Decoder& decoder) {
    auto c = decoder.container();
    // Absent keys stay unset at this point. The playtest.start handler is what turns a missing
    // record into true and missing actions into an empty map.
    PlaytestStartArguments a;
    a.name = c.decodeIfPresent<std::string>("name");
    a.record = c.decodeIfPresent<bool>("record");
    a.actions = c.decodeIfPresent<std::map<std::string, std::vector<std::string>>>("actions");
    return a;
}

void PlaytestSaveArguments::encode(Encoder& encoder) const { encoder.container().encode(path, "path"); }
PlaytestSaveArguments PlaytestSaveArguments::decode(Decoder& decoder) {
    return {decoder.container().decode<std::string>("path")};
}

// The parameter hides the field of the same name, so the move takes the argument's text. The
// counts are computed now, and the result keeps no tie to the playtest.
PlaytestSaveResult::PlaytestSaveResult(std::string path, const Playtest& playtest)
    : path(std::move(path)), steps(int64_t(playtest.steps.size())), frames(playtest.frameCount()),
      assertions(playtest.assertionCount()) {}

void PlaytestSaveResult::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(path, "path");
    c.encode(steps, "steps");
    c.encode(frames, "frames");
    c.encode(assertions, "assertions");
}
PlaytestSaveResult PlaytestSaveResult::decode(Decoder& decoder) {
    auto c = decoder.container();
    PlaytestSaveResult r;
    r.path = c.decode<std::string>("path");
    r.steps = c.decode<int64_t>("steps");
    r.frames = c.decode<int64_t>("frames");
    r.assertions = c.decode<int64_t>("assertions");
    return r;
}

void PlaytestRunArguments::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(path, "path");
    c.encodeIfPresent(playtest, "playtest");
}
PlaytestRunArguments PlaytestRunArguments::decode(Decoder& decoder) {
    auto c = decoder.container();
    // Both keys are optional to the decoder; runPlaytest refuses a call with neither and prefers
    // the inline playtest when both are given.
    PlaytestRunArguments a;
    a.path = c.decodeIfPresent<std::string>("path");
    a.playtest = c.decodeIfPresent<Playtest>("playtest");
    return a;
}

void PlaytestActionList::encode(Encoder& encoder) const { encoder.container().encode(actions, "actions"); }
PlaytestActionList PlaytestActionList::decode(Decoder& decoder) {
    return {decoder.container().decode<std::vector<PlaytestActionInfo>>("actions")};
}


// Every field is written without a condition, and decode requires each of them, so a field added
// to one side alone breaks reading the state back.
void PlaytestMCP::State::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(scene, "scene");
    c.encode(frame, "frame");
    c.encode(time, "time");
    c.encode(inputPending, "inputPending");
    c.encode(actionInputPending, "actionInputPending");
    c.encode(keys, "keys");
    c.encode(entities, "entities");
    c.encode(recording, "recording");
}
PlaytestMCP::State PlaytestMCP::State::decode(Decoder& decoder) {
    auto c = decoder.container();
    State s;
    s.scene = c.decode<std::string>("scene");
    s.frame = c.decode<int64_t>("frame");
    s.time = c.decode<double>("time");
    s.inputPending = c.decode<int64_t>("inputPending");
    s.actionInputPending = c.decode<int64_t>("actionInputPending");
    s.keys = c.decode<std::vector<Key>>("keys");
    s.entities = c.decode<int64_t>("entities");
    s.recording = c.decode<bool>("recording");
    return s;
}

void PlaytestMCP::Step::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(frames, "frames");
    c.encodeIfPresent(dt, "dt");
}
PlaytestMCP::Step PlaytestMCP::Step::decode(Decoder& decoder) {
    auto c = decoder.container();
    // The default of one frame is not applied here but in the play.step handler, and an unset dt
    // is handed on unset.
    Step s;
    s.frames = c.decodeIfPresent<int64_t>("frames");
    s.dt = c.decodeIfPresent<double>("dt");
    return s;
}

void PlaytestMCP::FoundEntity::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(entity, "entity");
    // An entity without a Name component has no name to write, which differs from one whose name
    // is empty.
    c.encodeIfPresent(name, "name");
    c.encode(components, "components");
}
PlaytestMCP::FoundEntity PlaytestMCP::FoundEntity::decode(Decoder& decoder) {
    auto c = decoder.container();
    FoundEntity f;
    f.entity = c.decode<std::string>("entity");
    f.name = c.decodeIfPresent<std::string>("name");
    f.components = c.decode<std::vector<std::string>>("components");
    return f;
}

void PlaytestMCP::Found::encode(Encoder& encoder) const { encoder.container().encode(entities, "entities"); }
PlaytestMCP::Found PlaytestMCP::Found::decode(Decoder& decoder) {
    return {decoder.container().decode<std::vector<FoundEntity>>("entities")};
}


void PlaytestMCP::EntityInfo::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(entity, "entity");
    c.encodeIfPresent(name, "name");
    c.encodeIfPresent(parent, "parent");
    c.encode(children, "children");
    c.encode(position, "position");
    c.encode(components, "components");
    // Present only for an entity with a visual script instance. An empty map therefore says that
    // there is a script without listed variables, and no key says that there is no script.
    c.encodeIfPresent(variables, "variables");
}
PlaytestMCP::EntityInfo PlaytestMCP::EntityInfo::decode(Decoder& decoder) {
    auto c = decoder.container();
    EntityInfo e;
    e.entity = c.decode<std::string>("entity");
    e.name = c.decodeIfPresent<std::string>("name");
    e.parent = c.decodeIfPresent<std::string>("parent");
    e.children = c.decode<std::vector<std::string>>("children");
    e.position = c.decode<vec3>("position");
    e.components = c.decode<std::map<std::string, JSON>>("components");
    e.variables = c.decodeIfPresent<std::map<std::string, JSON>>("variables");
    return e;
}



// ---- The server and its table -------------------------------------------

const std::string PlaytestMCP::instructions =
    "Plays one scene of a Quarn game headless: nothing runs until play.step. Start with playtest.start (reloads the "
    "scene and records), send input with input.action (by input action name: input.actions lists them; tap, hold "
    "`duration`, `down` true / false, analog `value`), input.gamepad or input.inject (keys and mouse), run frames "
    "with play.step {frames} (1/60 s each, deterministic), read the world with scene.hierarchy / entity.find / "
    "entity.get, check it with playtest.assert ({entity, field: \"position.x\", min: 2}, {entity, variable, "
    "equals}, {count: {component}, equals}), read the verdict with playtest.result and save the session with "
    "playtest.save {path}; playtest.run replays a saved one with its assertions.";

namespace {

/// A string schema listing every case name of the enumeration, in case order.
template <class E, class All>
JSON caseSchema(const All& all) {
    JSON::Array names;
    // name is looked up for the enumeration's type when the template is instantiated, so an
    // enumeration used here needs its own name function.
    for (E e : all) names.emplace_back(std::string(name(e)));
    return JSON::object({{"type", "string"}, {"enum", JSON(std::move(names))}});
}

// Gives no value for an entity without a Name component, which lets find pass over it and the
// writers leave the key out.
std::optional<std::string> playtestEntityName(Entity entity, const World& world) {
    if (std::optional<Name> name = world.get<Name>(entity)) return name->value;
    return std::nullopt;
}

std::vector<std::string> playtestComponentNames(Entity entity, const World& world) {
    std::vector<std::string> names;
    for (const ComponentType* type : world.componentTypes(entity)) names.push_back(type->name);
    return names;
}

/// Whether `path` is `base` or lies below it, component by component.
bool liesWithin(const std::filesystem::path& path, const std::filesystem::path& base) {
    // Compares the text of the paths only and follows no links, so the caller must have removed
    // ".." first. /p/runs2/a is not within /p/runs, since the components runs2 and runs differ.
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue; // a trailing separator
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

} // namespace

std::shared_ptr<PlaytestMCP> PlaytestMCP::make(std::shared_ptr<PlaytestHeadlessHost> host,
                                               std::filesystem::path folder) {
    auto mcp = std::make_shared<PlaytestMCP>(Passkey{}, std::move(host), std::move(folder));
    // The server needs a shared pointer to this object, which exists only after the constructor
    // has finished, so the two are joined here.
    mcp->server_->tools = mcp;
    return mcp;
}

// The folder is made absolute and normal once, so the component tests in resolve compare like with
// like and a later change of working folder does not move it.
PlaytestMCP::PlaytestMCP(Passkey, std::shared_ptr<PlaytestHeadlessHost> host, std::filesystem::path folder)
    : folder(std::filesystem::absolute(folder).lexically_normal()),
      server_(std::make_shared<MCPServer>(
          MCPServer::Info{std::string(serverName), std::string(serverTitle), std::string(serverVersion)},
          instructions)),
      host_(std::move(host)), generator_(GameMCP::makeSchemaGenerator()) {
    assertMainThread("PlaytestMCP");
    // Describes a vector to clients as an array of exactly three numbers in place of the schema
    // the generator would derive. This has to agree with the form in which vec3 is encoded, as in
    // the position of entity.get.
    generator_.override<vec3>(JSON::object({{"type", "array"},
                                            {"items", JSON::object({{"type", "number"}})},
                                            {"minItems", 3},
                                            {"maxItems", 3}}),
                              vec3());
    // The schema lists the case names, and the first case goes with it as a value of the type.
    generator_.override<GamepadButton>(caseSchema<GamepadButton>(allGamepadButtons()), allGamepadButtons()[0]);
    generator_.override<GamepadAxis>(caseSchema<GamepadAxis>(allGamepadAxes()), allGamepadAxes()[0]);
    // Comes after the overrides because add builds each tool's schemas at once from the generator;
    // an override set later would miss the tools already made.
    registerTools();
}

PlaytestMCP::~PlaytestMCP() = default;

// Ties a handler to its tool: Args and Result shape the tool's description, and run is wrapped so
// that the table deals in plain JSON alone.
template <class Args, class Result, class Run>
void PlaytestMCP::add(std::string name, std::string title, std::string description, bool readOnly, Run run) {
    MCPTool tool =
        makeMCPTool<Args, Result>(generator_, std::move(name), std::move(title), std::move(description), readOnly);
    table_.add(std::move(tool),
               [run = std::move(run)](const JSON& arguments) {
                   // Decoding comes first, so arguments that do not fit the record throw before
                   // the handler has touched the session.
                   Args args = decodeMCPArguments<Args>(arguments);
                   // A handler may write its result's JSON form itself.
                   if constexpr (std::is_same_v<std::invoke_result_t<Run&, const Args&>, JSON>) {
                       return run(args);
                   } else {
                       Result result = run(args);
                       return jsonEncoding(result);
                   }
               });
}

// The handlers capture this, which holds because the table that keeps them is a member of the same
// object. The flag before each handler tells clients whether the tool only reads.
void PlaytestMCP::registerTools() {
    add<Empty, State>("play.state", "Play State",
                      "The scene, frames and seconds run, scheduled input, keys down and whether the session records.",
                      true, [this](const Empty&) { return state(); });
    add<Step, State>("play.step", "Step",
                     "Runs `frames` game frames now (default 1), each `dt` seconds (default 1/60), with the input "
                     "scheduled for them. Deterministic.",
                     false, [this](const Step& args) {
                         // Goes to the driver as a step instead of calling runFrames directly, so
                         // the driver sees frames and input in the order they were asked for.
                         return stepped(PlaytestStep::framesStep(args.frames.value_or(1), args.dt));
                     });
    add<Inject, State>("input.inject", "Inject Input",
                       "Schedules keyboard / mouse input steps over game time like the editor's input.inject (after "
                       "input already scheduled; `replace`: instead).",
                       false, [this](const Inject& args) {
                           // Filled field by field, as the step has room for other kinds of action
                           // that stay unset. Both keyboard and mouse input and the replace flag
                           // travel in this one step.
                           PlaytestStep step;
                           step.input = args.steps;
                           step.replace = args.replace;
                           return stepped(std::move(step));
                       });
    add<Empty, State>("input.clear", "Clear Input",
                      "Drops scheduled input and releases every injected key, button and virtual gamepad input.",
                      false, [this](const Empty&) {
                          PlaytestStep step;
                          step.clearInput = true;
                          return stepped(std::move(step));
                      });
    add<PlaytestActionArguments, State>(
        "input.action", "Input Action",
        "Presses an input action by name from the next frame: tapped (one frame), held `duration` seconds, pressed "
        "(`down` true) or released (false); `value` sets an analog source (a gamepad axis).",
        false, [this](const PlaytestActionArguments& args) { return stepped(args.step()); });
    add<PlaytestGamepadArguments, State>(
        "input.gamepad", "Gamepad Input",
        "Drives a virtual gamepad from the next frame: a `button` tapped / held `duration` / pressed (`down`), or an "
        "`axis` set to `value`.",
        false, [this](const PlaytestGamepadArguments& args) { return stepped(args.step()); });
    add<Empty, PlaytestActionList>("input.actions", "Input Actions",
                                   "The input actions input.action can press: the playtest's and the scene's visual "
                                   "scripts' (known after the first frame), with their sources.",
                                   true, [this](const Empty&) {
                                       // Asks the driver at each call, as the list can grow once
                                       // the scripts have run a first frame.
                                       return PlaytestActionList{host_->driver().knownActions()};
                                   });
    // The handler returns finished JSON, so add skips the encoding and Hierarchy serves only to
    // describe the result. Nothing checks one against the other, so a change to Hierarchy must be
    // repeated by hand in hierarchy().
    add<Empty, Hierarchy>("scene.hierarchy", "Scene Hierarchy",
                          "The world's entity tree: ids, names, component names and children.", true,
                          [this](const Empty&) { return hierarchy(); });
    add<Find, Found>("entity.find", "Find Entities",
                     "Entities whose name contains `name` (any case) and that have the component `component`.", true,
                     [this](const Find& args) { return find(args); });
    add<EntityArgument, EntityInfo>(
        "entity.get", "Get Entity",
        "One entity: name, parent, children, world position, every component's fields and its visual script "
        "variables.",
        true, [this](const EntityArgument& args) { return entityInfo(args); });
    add<PlaytestStartArguments, State>(
        "playtest.start", "Start Playtest",
        "Reloads the scene from its file, resets input and time, and starts a new session (recording unless `record` "
        "is false).",
        false, [this](const PlaytestStartArguments& args) {
            // Recording is on by default here, while restart on its own defaults to off. If the
            // scene fails to load, restart throws and the earlier session with its recording is
            // still there.
            host_->restart(args.name, args.record.value_or(true),
                           args.actions.value_or(PlaytestHeadlessHost::Actions{}));
            return state();
        });
    add<PlaytestAssertion, PlaytestCheck>(
        "playtest.assert", "Assert",
        "Checks the world now and records pass / fail in the session: an entity (`exists`), a `component` `field`, a "
        "visual script `variable`, the world transform (`field` \"position.x\") or a `count` of entities, compared "
        "with `exists`, `equals`, `min` / `max` or `near` ± `tolerance`.",
        false, [this](const PlaytestAssertion& assertion) { return assertNow(assertion); });
    add<Empty, PlaytestResult>("playtest.result", "Playtest Result",
                               "The session's assertions so far, whether they all passed, step errors, and frames run.",
                               true, [this](const Empty&) { return host_->driver().result(); });
    add<PlaytestSaveArguments, PlaytestSaveResult>(
        "playtest.save", "Save Playtest",
        "Writes the session recorded since playtest.start (input, frames and assertions) as a playtest JSON file for "
        "playtest.run or GameRunner --playtest.",
        false, [this](const PlaytestSaveArguments& args) { return save(args); });
    add<PlaytestRunArguments, PlaytestResult>(
        "playtest.run", "Run Playtest",
        "Replays a playtest (`path` to a file or the `playtest` itself) from the start of the scene and returns its "
        "result.",
        false, [this](const PlaytestRunArguments& args) { return runPlaytest(args); });
}

std::vector<MCPTool> PlaytestMCP::tools() const { return table_.tools(); }

MCPToolOutcome PlaytestMCP::callTool(const std::string& name, const JSON& arguments, MCPCallContext&) {
    assertMainThread("PlaytestMCP::callTool");
    const auto* e = table_.find(name);
    if (!e) return noMCPTool(name);
    // The handler runs inside answerMCPCall, which makes the outcome for the client; call below
    // runs the same table entry but lets exceptions through to its C++ caller.
    return answerMCPCall(name, [&] { return MCPToolOutcome::result(MCPToolResult::success(e->call(arguments))); });
}

JSON PlaytestMCP::call(const std::string& name, const JSON& arguments) {
    assertMainThread("PlaytestMCP::call");
    const auto* e = table_.find(name);
    // Thrown, where callTool answers with an outcome, because this caller is code in the process
    // and not a client.
    if (!e) throw PlaytestError("No tool '" + name + "'");
    return e->call(arguments);
}

int PlaytestMCP::claimStandardOutput() { return MCPStdioTransport::claimStandardOutput(); }

void PlaytestMCP::serveStandardIO(std::optional<int> output) {
    // MCP over standard streams needs standard output for its messages alone. A caller that
    // claimed it earlier, before something could print there, passes the descriptor in; otherwise
    // it is claimed now. Input is descriptor 0.
    serve(0, output ? *output : claimStandardOutput());
}

void PlaytestMCP::serve(int input, int output) {
    assertMainThread("PlaytestMCP::serve");
    // A client that goes away must not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    auto transport = std::make_shared<MCPStdioTransport>(server_->inbox, input, output);
    transport->start();
    // At most 2 ms between pumps, and at once when a request arrives.
    while (!transport->isClosed()) {
        // Tools assert the main thread, so requests are answered here, on the thread that called
        // serve. Between pumps the game stands still, as frames run only inside a tool call.
        server_->pump();
        server_->inbox->wait(0.002);
    }
    // A request may have arrived after the last pump and just before the transport closed; this
    // last pass picks it up.
    server_->pump();
}

// ---- Handlers -----------------------------------------------------------

PlaytestMCP::State PlaytestMCP::state() const {
    PlaytestHeadlessHost& host = *host_;
    State s;
    s.scene = host.scenePath();
    s.frame = host.frame();
    s.time = host.time();
    // Reported as two counts because a frame has two input sources, the host's input player and
    // the driver, each with its own schedule.
    s.inputPending = int64_t(host.inputPlayer().pendingCount());
    s.actionInputPending = host.driver().pendingInput();
    // The keys come out in the order of allKeys, whatever order they were pressed in, so equal
    // states read equal.
    for (Key k : allKeys())
        if (host.input().isDown(k)) s.keys.push_back(k);
    s.entities = host.world().entityCount();
    s.recording = host.driver().isRecording();
    return s;
}

PlaytestMCP::State PlaytestMCP::stepped(PlaytestStep step) {
    // The driver's own return value is dropped. The state is read after the step, so play.step
    // reports the frame count and keys as they stand once its frames have run.
    host_->driver().perform(step);
    return state();
}

JSON PlaytestMCP::hierarchy() const {
    const World& world = host_->world();
    // Written straight to JSON, depth first without recursion: an entry is
    // finished once its last child is, then joins its parent's children.
    struct Open {
        Entity entity;
        // The index of the next child to visit, kept here because the walk leaves this entry while
        // a child is worked on.
        size_t next = 0;
        JSON::Array children;
    };
    // Arrays share their storage between copies, so leaves share one empty
    // list and entities of one component set share one list of names.
    const JSON noChildren = JSON(JSON::Array{});
    // Keyed by the exact list of types, so 500 entities with the same three components in the same
    // order build one list of names and share it.
    std::map<std::vector<const ComponentType*>, JSON> componentLists;
    // Moves the children out of the entry, so it may run only once for each, right before the
    // entry is popped.
    auto finish = [&](Open& open) {
        // Keys in ascending order, each placed at the end.
        JSON::Object entry;
        entry.emplace_hint(entry.end(), "children",
                           open.children.empty() ? noChildren : JSON(std::move(open.children)));
        // The lookup inserts an empty value for a list not seen before, and only then are the
        // names built.
        auto [list, added] = componentLists.try_emplace(world.componentTypes(open.entity));
        if (added) {
            JSON::Array names;
            for (const ComponentType* type : list->first) names.emplace_back(type->name);
            list->second = JSON(std::move(names));
        }
        entry.emplace_hint(entry.end(), "components", list->second);
        entry.emplace_hint(entry.end(), "entity", JSON(GameMCP::idString(open.entity, world)));
        if (std::optional<std::string> name = playtestEntityName(open.entity, world))
            entry.emplace_hint(entry.end(), "name", JSON(std::move(*name)));
        return JSON(std::move(entry));
    };
    std::vector<Entity> rootEntities = world.roots();
    JSON::Array roots;
    roots.reserve(rootEntities.size());
    std::vector<Open> stack;
    for (Entity root : rootEntities) {
        stack.push_back({root, 0, {}});
        // For a root A with children B and C the stack holds A, then A B. B has no children, so it
        // is finished and joins A; C follows the same way; then A is finished and joins the roots.
        while (!stack.empty()) {
            const std::vector<Entity>& children = world.children(stack.back().entity);
            if (stack.back().next < children.size()) {
                // The index moves on before the push, since push_back may move the stack's storage
                // and would leave a reference to the parent's entry dangling.
                Entity child = children[stack.back().next++];
                stack.push_back({child, 0, {}});
                continue;
            }
            JSON done = finish(stack.back());
            // Popped before the result is stored, so that the top of the stack is now the parent,
            // or the stack is empty and the entry is a root.
            stack.pop_back();
            (stack.empty() ? roots : stack.back().children).push_back(std::move(done));
        }
    }
    return JSON::object({{"entities", JSON(std::move(roots))}});
}

PlaytestMCP::Found PlaytestMCP::find(const Find& args) const {
    const World& world = host_->world();
    std::optional<std::string> needle;
    // Lowercased once, ahead of the loop; each entity's name is lowercased in the same way before
    // the comparison.
    if (args.name) needle = utf8::lowercased(*args.name);
    Found found;
    for (Entity e : world.entities()) {
        std::optional<std::string> name = playtestEntityName(e, world);
        // With a name given, an unnamed entity never matches. An empty text is found in any name,
        // so it selects the entities that have one.
        if (needle && (!name || utf8::lowercased(*name).find(*needle) == std::string::npos)) continue;
        if (args.component && !world.component(*args.component, e)) continue;
        found.entities.push_back({GameMCP::idString(e, world), std::move(name), playtestComponentNames(e, world)});
        // Tested after adding, so the list stops at findLimit entries, and a list of that length
        // may not hold all the matches.
        if (found.entities.size() == findLimit) break;
    }
    return found;
}

PlaytestMCP::EntityInfo PlaytestMCP::entityInfo(const EntityArgument& args) const {
    const World& world = host_->world();
    std::optional<Entity> found = PlaytestDriver::findEntity(args.entity, world);
    // Points to scene.hierarchy because the ids listed there are made by the same idString as the
    // ones returned here.
    if (!found) throw PlaytestError("No entity '" + args.entity + "' (see scene.hierarchy)");
    Entity e = *found;
    EntityInfo info;
    info.entity = GameMCP::idString(e, world);
    info.name = playtestEntityName(e, world);
    if (std::optional<Entity> parent = world.parent(e)) info.parent = GameMCP::idString(*parent, world);
    for (Entity child : world.children(e)) info.children.push_back(GameMCP::idString(child, world));
    // The last column of the world matrix holds the translation with the parents' transforms
    // applied. A child at local x 3 under an unrotated, unscaled parent at x 2 reads 5.
    const vec4& translation = world.worldMatrix(e).c3;
    info.position = vec3(translation.x, translation.y, translation.z);
    for (const AnyComponent& component : world.components(e)) {
        const std::string& name = component.type().name;
        try {
            // The right side is evaluated before the map is indexed, so a component that throws
            // leaves no empty entry behind, and the loop goes on with the next one.
            info.components[name] = jsonEncoding(component);
        } catch (const std::exception& failure) {
            // Left out, as JSON cannot hold it, but said so: an absent
            // component would otherwise read as missing.
            EngineLog::warning("entity.get: component " + name + " of " + info.entity +
                                   " cannot be written and is left out: " + failure.what(),
                               EngineLog::Category("mcp"));
        }
    }
    // Without a runtime in the world, or without an instance for this entity, variables stays
    // unset and the key is left out of the answer.
    if (std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(world)) {
        auto instance = runtime->instances.find(e);
        if (instance != runtime->instances.end()) {
            std::map<std::string, JSON> variables;
            // Read as const: a look leaves the scripts' kept reads standing.
            const VisualScriptVariables& values = instance->second->variables;
            for (const auto& [name, value] : values) {
                try {
                    // As with the components, a throw comes before the entry is made, so one bad
                    // value costs only itself.
                    variables[name] = jsonEncoding(value.json());
                } catch (const std::exception&) {
                    // A value JSON cannot hold is left out.
                }
            }
            info.variables = std::move(variables);
        }
    }
    return info;
}

PlaytestCheck PlaytestMCP::assertNow(const PlaytestAssertion& assertion) {
    PlaytestDriver& driver = host_->driver();
    // Passed through perform so that the check becomes part of the session; its result is returned
    // as it is when there is one.
    if (std::optional<PlaytestCheck> check = driver.perform(PlaytestStep::assertStep(assertion))) return *check;
    // Reached only when perform gave no check, so the client still gets an answer about the world
    // as it stands.
    return driver.check(assertion);
}

std::filesystem::path PlaytestMCP::resolve(const std::string& path) const {
    // The wide mode takes absolute and home paths as they are. The narrow one below accepts only
    // relative paths that end up inside the folder.
    if (allowPathsOutsideFolder) {
        std::string expanded = path;
        // Only a bare "~" or a leading "~/" is expanded: with HOME at /h, "~/a.json" becomes
        // /h/a.json. A form such as "~other/a" counts as a plain relative name, and so does "~/"
        // when HOME is unset or empty.
        if (path == "~" || path.starts_with("~/"))
            if (const char* home = std::getenv("HOME"); home && *home) expanded = home + path.substr(1);
        if (expanded.starts_with("/")) return std::filesystem::path(expanded).lexically_normal();
        return (folder / expanded).lexically_normal();
    }
    // Builds the error and leaves the throw to the caller, so the three refusals share one
    // message.
    auto refuse = [&]() -> PlaytestError {
        return PlaytestError("`path` must stay inside the playtest folder (" + folder.string() + ")");
    };
    // Refused before joining, because appending an absolute path to the folder would replace the
    // folder altogether.
    if (path.starts_with("~") || path.starts_with("/")) throw refuse();
    // Normalising removes ".." before the test: with the folder /p, "a/../x.json" becomes
    // /p/x.json and is taken, while "a/../../x.json" becomes /x.json and is refused.
    std::filesystem::path file = (folder / path).lexically_normal();
    if (!liesWithin(file, folder)) throw refuse();
    // The same once symbolic links are followed, so a link inside cannot
    // lead out.
    std::error_code failed;
    std::filesystem::path real = std::filesystem::weakly_canonical(file, failed);
    // The folder is resolved as well. If it is itself reached through a link, the real file path
    // would otherwise never appear to lie in it.
    std::filesystem::path realFolder = std::filesystem::weakly_canonical(folder, failed);
    if (failed || !liesWithin(real, realFolder)) throw refuse();
    // Returns the path as named, not its resolved form, so save reports the file under the name
    // the client used.
    return file;
}

PlaytestSaveResult PlaytestMCP::save(const PlaytestSaveArguments& args) {
    PlaytestDriver& driver = host_->driver();
    // Has the driver bring its frames up to date before the recording is tested for steps, written
    // and counted.
    driver.syncFrames();
    const Playtest& recording = driver.recording();
    if (recording.steps.empty()) throw PlaytestError("Nothing recorded (playtest.start first)");
    std::string path = args.path;
    // "run1" gets the playtest suffix, while "run1.json" is kept as it is. This comes before
    // resolve, so the checks see the final name.
    if (!path.ends_with(".json")) path += Playtest::fileSuffix;
    std::filesystem::path file = resolve(path);
    // Written in full before anything on disk changes.
    std::string bytes = recording.json();
    std::error_code missing;
    // Looks at the entry itself and not at what a link points to, so a link with a missing target
    // still counts as existing. It then fails the regular file test below and is refused, not
    // written over.
    std::filesystem::file_status status = std::filesystem::symlink_status(file, missing);
    if (std::filesystem::exists(status)) {
        // A playtest by its own tag: the reader alone would take any JSON
        // object (a missing tag reads as the playtest one).
        bool playtest = std::filesystem::is_regular_file(std::filesystem::status(file, missing));
        if (playtest) {
            try {
                // Two conditions must hold before a file is replaced: it reads as a playtest, and
                // it carries the format tag with the expected name. The value read here is not
                // kept, since only a throw matters.
                Playtest::fromFile(file);
                std::vector<uint8_t> existing = readWholeFile(file);
                JSON tree = JSON::parse(std::span<const uint8_t>(existing));
                const JSON* format = tree.find("format");
                playtest = format && *format == JSON(std::string(Playtest::formatName));
            } catch (const std::exception&) {
                // A file that cannot be read or parsed counts as something else's data, so it is
                // refused and left alone.
                playtest = false;
            }
        }
        if (!playtest) throw PlaytestError("`path` names a file that is not a playtest");
    }
    // Only after the refusals above, so a rejected save leaves no new folders on the disk.
    std::filesystem::create_directories(file.parent_path());
    // Replaces the file as one step, so a failed write does not leave half a playtest in place of
    // the old one.
    writeFileAtomically(file, bytes);
    return PlaytestSaveResult(file.string(), recording);
}

PlaytestResult PlaytestMCP::runPlaytest(const PlaytestRunArguments& args) {
    // The playtest is read in full before the restart below, so a bad path or file leaves the
    // current session running.
    Playtest playtest;
    if (args.playtest) {
        playtest = *args.playtest;
    } else if (!args.path) {
        throw PlaytestError("Give `path` or `playtest`");
    } else {
        std::filesystem::path file = resolve(*args.path);
        std::error_code failed;
        // Follows links, so a link to a regular file is accepted. A file that does not exist skips
        // the checks in the block and goes on to fromFile.
        std::filesystem::file_status status = std::filesystem::status(file, failed);
        if (std::filesystem::exists(status)) {
            if (!std::filesystem::is_regular_file(status)) throw PlaytestError("`path` is not a regular file");
            uintmax_t size = std::filesystem::file_size(file, failed);
            // A file of exactly largestFile bytes still passes. When the size cannot be read, the
            // test is skipped and fromFile decides.
            if (!failed && size > largestFile)
                throw PlaytestError("`path` is larger than 16 MiB");
        }
        // Opens without waiting and checks again, as the file may change meanwhile.
        playtest = Playtest::fromFile(file);
    }
    // Restarts even an unused session, so the scene is read from its file again, and a load error
    // reaches the client as a failed call instead of a result. The run that follows finds frame 0
    // and a fresh driver and does not load a second time. The previous session ends here, along
    // with a recording that was not saved.
    host_->restart(playtest.name, false, {});
    return host_->run(playtest);
}

} // namespace quarn
