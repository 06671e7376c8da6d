#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptHost.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptProgram.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineCore/Input/InputActions.h"
#include "EnginePhysics/World/PhysicsEventCursor.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The visual scripts of one world: one instance per entity whose
// VisualScript component is enabled and names a script that compiles, fed
// the engine's events once per stage, and the interpreter that runs their
// exec chains, pulls data through pure nodes, keeps waits and calls graph
// functions, bounded so that a faulty graph halts its own instance and
// nothing else. Main thread only, without locks.

namespace quarn {

class World;
class VisualScriptRuntime;
class VisualScriptInstance;

/// Orders entity handles by slot index, then generation.
struct ScriptEntityOrder {
    bool operator()(Entity a, Entity b) const {
        return a.index != b.index ? a.index < b.index : a.generation < b.generation;
    }
};

/// Where a debugger break happened.
struct VisualScriptBreak {
    std::string graph;
    std::string node;
    Entity entity;
    bool operator==(const VisualScriptBreak&) const = default;
};

/// Values by variable name, as a map, with a generation that moves whenever
/// entries may have gone (erased, cleared, replaced, swapped), so that a
/// reader may keep a pointer to an entry while the generation stands.
/// Inserting keeps the entries where they are and the generation with them.
/// A version moves as well on every lookup that may change a value (any
/// non-const one), so that what was computed from the values holds while
/// the version stands; what such a lookup gives is written at once, before
/// a script reads the values again.
class VisualScriptVariables : private std::map<std::string, VisualScriptValue, std::less<>> {
    using Base = std::map<std::string, VisualScriptValue, std::less<>>;

public:
    using Base::const_iterator;
    using Base::iterator;
    using Base::key_type;
    using Base::mapped_type;
    using Base::value_type;

    VisualScriptVariables() = default;
    VisualScriptVariables(std::initializer_list<value_type> entries) : Base(entries) {}
    VisualScriptVariables(const VisualScriptVariables& other) : Base(other) {}
    VisualScriptVariables(VisualScriptVariables&& other) noexcept : Base(std::move(other)) { other.moved(); }
    VisualScriptVariables& operator=(const VisualScriptVariables& other) {
        Base::operator=(other);
        moved();
        return *this;
    }
    VisualScriptVariables& operator=(VisualScriptVariables&& other) noexcept {
        Base::operator=(std::move(other));
        moved();
        other.moved();
        return *this;
    }

    using Base::cbegin;
    using Base::cend;
    using Base::contains;
    using Base::empty;
    using Base::size;

    // Read-only access leaves the version; access that may write moves it.
    const_iterator begin() const { return Base::begin(); }
    const_iterator end() const { return Base::end(); }
    const_iterator find(std::string_view key) const { return Base::find(key); }
    const mapped_type& at(const std::string& key) const { return Base::at(key); }
    iterator begin() {
        written();
        return Base::begin();
    }
    iterator end() {
        written();
        return Base::end();
    }
    iterator find(std::string_view key) {
        written();
        return Base::find(key);
    }
    mapped_type& at(const std::string& key) {
        written();
        return Base::at(key);
    }
    mapped_type& operator[](const std::string& key) {
        written();
        return Base::operator[](key);
    }
    mapped_type& operator[](std::string&& key) {
        written();
        return Base::operator[](std::move(key));
    }
    template <class... Args> auto emplace(Args&&... args) {
        written();
        return Base::emplace(std::forward<Args>(args)...);
    }
    template <class... Args> auto try_emplace(Args&&... args) {
        written();
        return Base::try_emplace(std::forward<Args>(args)...);
    }
    template <class... Args> auto insert(Args&&... args) {
        written();
        return Base::insert(std::forward<Args>(args)...);
    }
    template <class... Args> auto insert_or_assign(Args&&... args) {
        written();
        return Base::insert_or_assign(std::forward<Args>(args)...);
    }

    template <class Key> std::size_t erase(const Key& key) {
        moved();
        return Base::erase(key);
    }
    iterator erase(const_iterator at) {
        moved();
        return Base::erase(at);
    }
    iterator erase(iterator at) {
        moved();
        return Base::erase(at);
    }
    void clear() noexcept {
        moved();
        Base::clear();
    }
    void swap(VisualScriptVariables& other) noexcept {
        Base::swap(other);
        moved();
        other.moved();
    }

    /// Unique among all maps of variables; never 0.
    uint64_t generation() const { return generation_; }
    /// Unique among all maps of variables and never 0 as well; moves with
    /// the generation and on every access that may change a value.
    uint64_t version() const { return version_; }

    bool operator==(const VisualScriptVariables& other) const {
        return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
    }

private:
    static uint64_t nextGeneration() noexcept;
    void moved() noexcept {
        generation_ = nextGeneration();
        version_ = generation_;
    }
    void written() noexcept { version_ = nextGeneration(); }

    uint64_t generation_ = nextGeneration();
    uint64_t version_ = generation_;
};
using VisualScriptNodeState = std::map<std::string, VisualScriptValue, std::less<>>;

/// How a debugger view moves through a recorded trace.
enum class VisualScriptStepMode : uint8_t { into, over, out };

template <>
struct EnumText<VisualScriptStepMode> : EnumTextFromCases<VisualScriptStepMode> {
    static constexpr std::array<VisualScriptStepMode, 3> allCases{VisualScriptStepMode::into, VisualScriptStepMode::over,
                                                                  VisualScriptStepMode::out};
    static std::string_view name(VisualScriptStepMode mode);
};

/// One traced action node run.
struct VisualScriptTraceStep {
    std::string graph;
    Entity entity;
    /// The graph function whose body ran it; none in the main graph.
    std::optional<std::string> function;
    std::string node;
    /// Nested function calls at that moment; 0 in the main graph.
    int64_t depth = 0;
    /// The instance's variables when the node started.
    VisualScriptVariables variables;
    /// Filled when the node finished.
    std::map<std::string, VisualScriptValue, std::less<>> inputs;
    std::map<std::string, VisualScriptValue, std::less<>> outputs;
    std::optional<std::string> error;
    bool operator==(const VisualScriptTraceStep&) const = default;
};

/// What a script did from a break to the end of that event run.
struct VisualScriptTrace {
    VisualScriptBreak hit;
    std::vector<VisualScriptTraceStep> steps;
    /// Steps were dropped at the runtime's trace limit.
    bool truncated = false;

    /// The step a view moves to from step `after`; none for an invalid index
    /// or when no later step qualifies.
    std::optional<std::size_t> next(int64_t after, VisualScriptStepMode mode) const;
    bool operator==(const VisualScriptTrace&) const = default;
};

/// One activation of a body: the output values, pure-node epochs and
/// per-node states of its nodes. Made once and reused by later events.
class VSFrame {
public:
    VSFrame(std::shared_ptr<const VisualScriptProgram> program, const VSCompiledBody& body);

    /// Keeps the body alive.
    std::shared_ptr<const VisualScriptProgram> program;
    const VSCompiledBody* body;
    /// Every node's output pins, flat in node order (see `VSNodeRun::outputBase`).
    std::vector<VisualScriptValue> outputs;
    std::vector<int64_t> epochs;
    /// What a pull with a memo (see `VSInputPull::memo`) last computed: the
    /// variables' version its plan's steps ran under, 0 when they hold for
    /// none, and the epoch it was last pulled in, which for that pull stands
    /// in for its source's epoch.
    struct Memo {
        uint64_t version = 0;
        int64_t epoch = -1;
        /// The source's output as last computed when it is a plain number,
        /// so that a read of it need not look at the outputs.
        int64_t number = 0;
        bool isNumber = false;
    };
    std::vector<Memo> memos;
    std::vector<VisualScriptNodeState> states;
    std::optional<std::vector<VisualScriptValue>> results;

    /// The value of a node's output pin.
    VisualScriptValue& output(uint32_t node, uint32_t pin) { return outputs[body->runs[node].outputBase + pin]; }
    const VisualScriptValue& output(uint32_t node, uint32_t pin) const {
        return outputs[body->runs[node].outputBase + pin];
    }
};

/// A wait or per-frame action that resumes a chain in a later update.
struct VSLatent {
    std::shared_ptr<VSFrame> frame;
    std::string nodeID;
    uint32_t node = 0;
    std::string pin;
    std::optional<double> remaining;
    /// Called each update with dt; ready when it answers true. Shared, so a
    /// reload carries the same closure over.
    std::shared_ptr<std::function<bool(float)>> update;
    bool cancelled = false;
    /// A state key of the node set to false when it resumes.
    std::optional<std::string> clears;
    /// The update count when it was made: a wait never resumes in the
    /// update that made it, whatever its time.
    int64_t madeInFrame = 0;
};

/// The script ran away (too deep, too many node runs, a data loop): its
/// instance halts until its graph changes.
struct VSRunaway {
    std::string node;
    std::string message;
};

/// One node failed; its chain ends, the instance runs on.
struct VSNodeFailure {
    std::string node;
    std::string message;
};

/// What an event filter sees of an event node.
struct VSCompiledNodeView {
    const VSCompiledNode& node;
    const std::string& id() const { return node.id; }
    const VisualScriptNode& source() const { return node.source; }
};

using VSEventFilter = std::function<bool(const VSCompiledNodeView&)>;

/// A value an event gives an event node's output of the name.
struct VSEventOutput {
    std::string_view name;
    VisualScriptValue value;
};

/// One entity's running script.
class VisualScriptInstance {
public:
    VisualScriptInstance(Entity entity, std::string key, std::shared_ptr<const VisualScriptProgram> program,
                         int64_t revision);

    Entity entity;
    /// The component's graph text trimmed of spaces and tabs.
    std::string key;
    std::shared_ptr<const VisualScriptProgram> program;
    int64_t revision = 0;
    /// The current variables by name, one per graph variable.
    VisualScriptVariables variables;
    /// Stopped after a runaway; only "destroy" reaches it until its program changes.
    bool halted = false;
    std::shared_ptr<VSFrame> main;
    /// Pending waits, in order of creation.
    std::vector<std::shared_ptr<VSLatent>> latents;
    /// Timer node id to seconds until it fires.
    std::map<std::string, double, std::less<>> timers;
    /// Built from the program's action bindings when the graph declares any.
    std::optional<InputActions> actions;
    /// Ended ("destroy" raised); it runs nothing more.
    bool ended = false;
    /// The update that last found its component.
    int64_t syncStamp = 0;

    int64_t pendingCount() const { return int64_t(latents.size()); }

    /// The variable a node of the program reads by its slot (see
    /// `VSCompiledNode::variableSlot`) and name: found by name once, then
    /// kept while the variables' generation stands; null when there is none.
    const VisualScriptValue* variableAt(const VisualScriptProgram& of, uint32_t slot,
                                        const std::optional<std::string>& name) {
        if (slotsGeneration_ == variables.generation() && slotsProgram_ == &of && slot < variableSlots_.size())
            if (const VisualScriptValue* kept = variableSlots_[slot]) return kept;
        return findVariable(of, slot, name);
    }

    /// Rebuilds the variables in graph order: the kept value converted to
    /// the variable's type, else the override read as that type, else the
    /// default, else the type's zero. Names the graph lacks are dropped.
    void resetVariables(const VisualScriptVariables& keeping,
                        const std::map<std::string, JSONValue, std::less<>>& overrides);
    /// Moves to a new program of the same key: variables, node states,
    /// main-frame waits and timers of nodes that still exist survive; no
    /// "start"; no longer halted.
    void reload(std::shared_ptr<const VisualScriptProgram> newProgram, int64_t newRevision);
    /// Each non-exec output of the main body's node with its current value;
    /// empty for an unknown id.
    std::map<std::string, VisualScriptValue, std::less<>> outputs(std::string_view nodeID) const;

private:
    /// `variableAt` when the slot keeps no entry for the generation.
    const VisualScriptValue* findVariable(const VisualScriptProgram& of, uint32_t slot,
                                          const std::optional<std::string>& name);

    /// Per slot of `slotsProgram_`'s variables, the entry found, or null.
    std::vector<const VisualScriptValue*> variableSlots_;
    const VisualScriptProgram* slotsProgram_ = nullptr;
    uint64_t slotsGeneration_ = 0;
};

/// What a node's run works through. A fresh one for each node run; no
/// closure may keep it.
class VisualScriptNodeContext {
public:
    /// The entry pin of a pure node's run.
    static constexpr uint32_t pureEntry = UINT32_MAX;

    VisualScriptNodeContext(VisualScriptRuntime& runtime, VisualScriptInstance& instance,
                            const std::shared_ptr<VSFrame>& frame, uint32_t node, uint32_t entry)
        : VisualScriptNodeContext(runtime, instance, frame, node, entry, frame->body->runs[node]) {}
    /// The same with the node's run entry already at hand.
    VisualScriptNodeContext(VisualScriptRuntime& runtime, VisualScriptInstance& instance,
                            const std::shared_ptr<VSFrame>& frame, uint32_t node, uint32_t entry, const VSNodeRun& step)
        : runtime(runtime), instance(instance), frame(frame), node(node), entry(entry), step(step) {}

    VisualScriptRuntime& runtime;
    VisualScriptInstance& instance;
    const std::shared_ptr<VSFrame>& frame;
    uint32_t node;
    /// The input pin position the action was entered through.
    uint32_t entry;
    /// The node's run entry: its pulls and output places.
    const VSNodeRun& step;

    /// The exec input the action was entered through ("in" when the entry is
    /// no input of the node); "" for a pure node.
    std::string_view trigger() const;

    World& world() const;
    VisualScriptHost& host() const;
    Entity entity() const { return instance.entity; }
    float dt() const;
    const std::string& nodeID() const { return compiled().id; }
    const VSCompiledNode& compiled() const { return frame->body->nodes[node]; }
    /// The function whose body runs; null in the main graph.
    const VisualScriptFunction* function() const { return frame->body->function; }
    /// This node's private memory in this frame.
    VisualScriptNodeState& state() const { return frame->states[node]; }

    /// None without an input of the name; else the pulled value.
    VisualScriptValue input(std::string_view name) const;
    /// The input at a position of the node's pins, for nodes whose pins are
    /// fixed; none past the end.
    VisualScriptValue inputAt(uint32_t pin) const;
    /// `inputAt` for a pin that is no wired input of any type.
    VisualScriptValue convertedInputAt(uint32_t pin) const;
    /// The input at a position without a copy where none is needed: an
    /// unwired input's value in the program, a wired one's in its source's
    /// outputs (valid until the next pull or set of this run), else the
    /// value made in `scratch`.
    const VisualScriptValue& inputRef(uint32_t pin, VisualScriptValue& scratch) const;
    /// As `inputRef`, the value made only when one is needed.
    const VisualScriptValue& inputRef(uint32_t pin, std::optional<VisualScriptValue>& scratch) const;
    /// As `inputRef` where the input reads without a value made (a wired
    /// input of any type, an unwired one but the scripted entity); else null,
    /// and nothing is pulled.
    const VisualScriptValue* inputStored(uint32_t pin) const;
    /// As `inputRef`, but a wired input is copied into `scratch`, so that
    /// later pulls, which may compute its source again, leave it as read.
    const VisualScriptValue& inputKept(uint32_t pin, VisualScriptValue& scratch) const;
    bool boolInput(std::string_view name) const { return input(name).asBool(); }
    int64_t intInput(std::string_view name) const { return input(name).asInt(); }
    double doubleInput(std::string_view name) const { return input(name).asDouble(); }
    float floatInput(std::string_view name) const { return input(name).asFloat(); }
    std::string stringInput(std::string_view name) const { return input(name).asString(); }
    vec2 vec2Input(std::string_view name) const { return input(name).asVec2(); }
    vec3 vec3Input(std::string_view name) const { return input(name).asVec3(); }
    vec4 vec4Input(std::string_view name) const { return input(name).asVec4(); }
    /// Euler degrees from a vec3 or a three-item array; a vec4 or quat lane
    /// by lane; else the identity.
    Quat quatInput(std::string_view name) const;
    Entity entityInput(std::string_view name) const;
    /// As `entityInput`; a dead or invalid entity fails with "<pin>: no entity".
    Entity liveEntity(std::string_view name) const;
    const JSONValue* config(std::string_view key) const;
    std::optional<std::string> configString(std::string_view key) const;
    bool isConnected(std::string_view input) const;
    bool isWired(std::string_view output) const;
    /// Stores an output value unconverted; an unknown name does nothing.
    void set(std::string_view output, VisualScriptValue value) const;
    /// Stores the output at a position; past the end does nothing.
    void setAt(uint32_t output, VisualScriptValue value) const;
    /// The stored output at a position, to change in place; null past the end.
    VisualScriptValue* outputAt(uint32_t output) const;
    /// Runs the chain wired to the output now, nested in this run.
    void fire(std::string_view output) const;
    /// Resumes from `then` after the seconds (0 when not above 0 or not finite).
    void wait(double seconds, std::string_view then, std::optional<std::string> clearing = std::nullopt) const;
    /// Resumes from `then` once the closure answers true; called every update.
    void every(std::function<bool(float)> frameUpdate, std::string_view then) const;
    std::optional<VisualScriptValue> variable(std::string_view name) const;
    /// Fails with "no variable '<name>'" when the graph declares none.
    void setVariable(std::string_view name, const VisualScriptValue& value) const;
    std::vector<VisualScriptValue> call(std::string_view function, std::span<const VisualScriptValue> args) const;
    void returnFromFunction(std::vector<VisualScriptValue> values) const { frame->results = std::move(values); }
    void log(std::string_view message) const;
};

/// A debugger switch of the runtime. Every write keeps its bit in the
/// runtime's watch word right, so that a chain tests one byte per action
/// for all the switches together.
class VSWatchSwitch {
public:
    VSWatchSwitch(uint8_t& word, uint8_t bit) : word_(word), bit_(bit) {}
    VSWatchSwitch(const VSWatchSwitch&) = delete;
    VSWatchSwitch& operator=(const VSWatchSwitch& other) { return *this = bool(other); }
    VSWatchSwitch& operator=(bool on) {
        on_ = on;
        word_ = uint8_t(on ? word_ | bit_ : word_ & ~bit_);
        return *this;
    }
    operator bool() const { return on_; }

private:
    bool on_ = false;
    uint8_t& word_;
    const uint8_t bit_;
};

/// The runtime's pending break request: an optional entity whose writes keep
/// its bit in the watch word right (see `VSWatchSwitch`).
class VSBreakRequest {
public:
    VSBreakRequest(uint8_t& word, uint8_t bit) : word_(word), bit_(bit) {}
    VSBreakRequest(const VSBreakRequest&) = delete;
    VSBreakRequest& operator=(const VSBreakRequest& other) { return *this = other.target_; }
    VSBreakRequest& operator=(std::optional<Entity> target) {
        target_ = target;
        word_ = uint8_t(target_ ? word_ | bit_ : word_ & ~bit_);
        return *this;
    }
    void reset() { *this = std::nullopt; }

    operator const std::optional<Entity>&() const { return target_; }
    bool has_value() const { return target_.has_value(); }
    explicit operator bool() const { return target_.has_value(); }
    const Entity& operator*() const { return *target_; }
    Entity value_or(Entity otherwise) const { return target_.value_or(otherwise); }
    bool operator==(const std::optional<Entity>& other) const { return target_ == other; }

private:
    std::optional<Entity> target_;
    uint8_t& word_;
    const uint8_t bit_;
};

/// The visual-script runtime of one world, made by `make`, which registers
/// it for the world. The world holds it weakly: it lives as long as the
/// world's script systems keep it.
class VisualScriptRuntime : public std::enable_shared_from_this<VisualScriptRuntime> {
    struct Passkey {};

public:
    VisualScriptRuntime(Passkey, World& world, std::shared_ptr<VisualScriptHost> host);
    VisualScriptRuntime(const VisualScriptRuntime&) = delete;
    VisualScriptRuntime& operator=(const VisualScriptRuntime&) = delete;

    /// A runtime for the world, registered for it in place of any earlier one.
    static std::shared_ptr<VisualScriptRuntime> make(World& world, std::shared_ptr<VisualScriptHost> host = {});
    /// The live runtime registered for the world, or null.
    static std::shared_ptr<VisualScriptRuntime> runtime(const World& world);

    /// The most node runs in one event run.
    static constexpr int64_t defaultStepLimit = 100000;
    static constexpr int64_t execDepthLimit = 127;
    static constexpr int64_t pureDepthLimit = 255;
    static constexpr std::size_t errorLimit = 200;

    World& world;
    const std::shared_ptr<VisualScriptHost> host;
    /// One per scripted entity, in slot order.
    std::map<Entity, std::shared_ptr<VisualScriptInstance>, ScriptEntityOrder> instances;
    int64_t stepLimit = defaultStepLimit;

private:
    /// A bit per debugger switch that is on: `recordsActivity`,
    /// `breakTarget` and `recording`, kept by their writes.
    uint8_t watching_ = 0;
    static constexpr uint8_t watchesActivity = 1, watchesBreak = 2, watchesRecording = 4;

public:
    VSWatchSwitch recordsActivity{watching_, watchesActivity};
    /// Script key to node id to the world time of its last run.
    std::map<std::string, std::map<std::string, double, std::less<>>, std::less<>> activity;
    /// The last 200 error lines.
    std::vector<std::string> errors;
    int64_t callDepth = 0;
    int64_t frameCount = 0;
    /// Program name to seconds spent in event runs since this update began.
    std::map<std::string, double, std::less<>> timings;

    // The debugger: a break records and reports through the host's
    // `onBreakpoint`; nothing pauses here.
    std::optional<VisualScriptBreak> lastBreak;
    std::optional<VisualScriptTrace> trace;
    int64_t traceLimit = 2000;
    /// A pending break at the next action node of the entity's instance;
    /// `Entity::invalid` for any instance.
    VSBreakRequest breakTarget{watching_, watchesBreak};
    /// Steps are traced until the outermost event run ends.
    VSWatchSwitch recording{watching_, watchesRecording};
    /// The frame the current trace began in.
    int64_t traceFrame = -1;
    /// Breaks at the next action node the entity's instance runs (any
    /// instance's without one).
    void breakAtNextNode(std::optional<Entity> of = std::nullopt);
    /// Drops the trace and any pending break request.
    void clearTrace();

    // Live graphs: each replaces the stored script of its key, and each
    // change moves the graph revision.
    const std::map<std::string, VisualScriptGraph, std::less<>>& graphs() const { return graphs_; }
    int64_t graphRevision() const { return graphRevision_; }
    void setGraph(std::string key, VisualScriptGraph graph);
    void removeGraph(std::string_view key);
    /// Changes a live graph in place; false when there is none of the key.
    bool modifyGraph(std::string_view key, const std::function<void(VisualScriptGraph&)>& change);

    struct ProgramLookup {
        std::shared_ptr<const VisualScriptProgram> program;
        int64_t revision = 0;
    };
    /// The compiled program of a script key, cached per key and revision
    /// (failures too). A script asset holding nodes of unknown types has
    /// the validator's line for each written to the host's log, once per
    /// asset revision.
    std::optional<ProgramLookup> program(std::string_view key);

    /// Brings the instances in step with the components: the first step of
    /// every update, callable alone by tools.
    void syncInstances();
    void update();
    void fixedUpdate();
    void lateUpdate();

    /// Runs the instance's event nodes of the event (those the filter admits),
    /// each as one event run; errors are reported, never passed on.
    void raise(std::string_view event, VisualScriptInstance& instance, std::span<const VSEventOutput> outputs = {},
               const VSEventFilter& filter = {});
    using Hearing = std::vector<std::shared_ptr<VisualScriptInstance>>;
    /// The instances whose programs answer the event, in entity order: kept
    /// per event and made again only after the instances changed. Held by
    /// the caller while it raises, so handlers that add or end instances
    /// change nothing about the list in hand.
    std::shared_ptr<const Hearing> hearing(std::string_view event);
    /// Moves whenever an instance is added, ended or given a new program, so
    /// that what a caller learnt from `hearing` holds while it stays.
    uint64_t instancesGeneration() const { return instancesGeneration_; }

    /// Delivers a custom message: listeners first, then "custom" on the
    /// target's instance or, with no target, on every instance.
    void send(std::string_view name, std::optional<Entity> target, const VisualScriptValue& value, Entity from);
    void onEvent(std::string name, std::function<void(Entity, const VisualScriptValue&)> listener);
    /// A source polled once per update; a name already added is ignored.
    void addEventSource(std::string name, std::function<void(VisualScriptRuntime&)> poll);
    /// The sources' names in polling order.
    std::vector<std::string> eventSourceNames() const {
        std::vector<std::string> names;
        for (const auto& source : eventSources_) names.push_back(source.first);
        return names;
    }
    void onDetach(std::function<void()> handler);

    std::optional<VisualScriptValue> variable(std::string_view name, Entity entity) const;
    /// False without an instance or a declared variable of the name.
    bool setVariable(std::string_view name, Entity entity, const VisualScriptValue& value);

    /// Forgets the world's registration when it is this runtime's, then runs
    /// the detach handlers once.
    void detach();
    /// Ends every instance with "destroy", then detaches.
    void shutdown();

    // The interpreter.
    /// Runs the exec chain that starts at the node, entered through the pin.
    void execute(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame, uint32_t node, uint32_t pin);
    /// The value of the node's input pin.
    VisualScriptValue pull(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame, uint32_t node,
                           uint32_t pin);
    /// The same without a copy where the value is stored as read; `scratch`
    /// holds it otherwise (see `VisualScriptNodeContext::inputRef`).
    const VisualScriptValue& pullRef(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                     uint32_t node, uint32_t pin, VisualScriptValue& scratch);
    /// The same by the input's entry in the frame's body.
    const VisualScriptValue& pullRef(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                     const VSInputPull& input, VisualScriptValue& scratch);
    std::vector<VisualScriptValue> call(VisualScriptInstance& instance, std::string_view function,
                                        std::span<const VisualScriptValue> args);
    /// Starts a new evaluation: pure nodes compute again when next read.
    void advanceEpoch() { ++epoch_; }
    /// Counts one step of the node against the step limit, for loops whose
    /// iterations may run no node; past the limit the instance halts.
    void countStep(const std::string& node);

private:
    friend class VisualScriptNodeContext;

    void end(const std::shared_ptr<VisualScriptInstance>& instance);
    void finish(VisualScriptInstance& instance);
    void forgetSlot(const VisualScriptInstance& instance);
    void startTimers(VisualScriptInstance& instance);
    void raiseKeysAndActions(VisualScriptInstance& instance);
    struct ContactRecord;
    void dispatchPhysics(const std::vector<ContactRecord>& records, std::string_view suffix);
    void runTimers(VisualScriptInstance& instance, float dt);
    void stageEvent(std::string_view event);
    void advanceLatents(VisualScriptInstance& instance, float dt);
    void dropStalePrograms();

    /// One event run of the body; nothing thrown leaves it.
    /// `held`, when given, is a copy of the instance's program the caller keeps.
    template <class Body>
    void run(VisualScriptInstance& instance, const std::shared_ptr<const VisualScriptProgram>* held, Body&& body);
    /// The event node's chain, with the caller's copies of the instance's
    /// program and main frame.
    void runEvent(VisualScriptInstance& instance, const std::shared_ptr<const VisualScriptProgram>& program,
                  const std::shared_ptr<VSFrame>& frame, uint32_t node);
    /// Runs the pure source of a pull whose outputs are older than this epoch.
    void computeSource(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame, const VSInputPull& input);
    /// Runs the steps of a pull's plan that are older than this epoch; node
    /// by node where activity is recorded or the step or nesting limit is
    /// within the plan's reach, so that counts, notes and failures stay as
    /// that walk gives them. False when it took that walk.
    bool runPlan(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame, const VSInputPull& input);
    /// Computes a pull with a memo whose outputs are older than this epoch:
    /// while its plan's steps hold for the variables' version it only counts
    /// them, as running them would, else it runs them.
    void pullMemo(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame, const VSInputPull& input,
                  VSFrame::Memo& memo);
    /// `pullMemo` when the steps must run.
    void refreshMemo(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame, const VSInputPull& input,
                     VSFrame::Memo& memo);
    /// A wired pull's stored source value, its pure source computed first
    /// when its outputs are older than this epoch.
    VisualScriptValue& sourceValue(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                   const VSInputPull& input);
    void note(const VisualScriptInstance& instance, const VSFrame& frame, uint32_t node);
    void report(const VisualScriptInstance& instance, const std::string* node, const std::string& message);
    void checkBreak(const VisualScriptInstance& instance, const VSCompiledNode& node, bool breakpoint);
    /// An action's run that is noted, watched or has no plain run.
    VisualScriptFlow runWatched(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame, uint32_t node,
                                uint32_t pin);
    std::size_t beginStep(const VisualScriptInstance& instance, const VSFrame& frame, uint32_t node);
    void endStep(std::size_t step, const VSFrame& frame, uint32_t node, std::optional<std::string> error);

    std::map<std::string, VisualScriptGraph, std::less<>> graphs_;
    int64_t graphRevision_ = 0;
    struct CachedProgram {
        int64_t revision = 0;
        std::shared_ptr<const VisualScriptProgram> program;
    };
    void tellUnknownNodeTypes(const VisualScriptGraph& graph, const std::string& path, const AssetID& id,
                              int64_t revision);

    std::map<std::string, CachedProgram, std::less<>> programs_;
    /// What the instances' sync depends on: while it stands after a sync that
    /// started, ended and changed nothing, the next sync would do nothing.
    struct SyncInputs {
        uint64_t store = 0, storeWrites = 0;
        int64_t graphs = 0;
        uint64_t removals = 0;
        const void* database = nullptr;
        int64_t records = -1, loads = -1;
        uint64_t instances = 0;
        std::size_t instanceCount = 0;
        bool operator==(const SyncInputs&) const = default;
    };
    SyncInputs syncInputs() const;
    std::optional<SyncInputs> settledSync_;
    struct HearingEntry {
        uint64_t generation = 0;
        std::shared_ptr<Hearing> list;
    };
    StringMap<HearingEntry> hearing_;
    /// Moves whenever an instance is added, ended or given a new program.
    uint64_t instancesGeneration_ = 1;
    /// The asset revisions whose unknown node types were told.
    std::set<std::pair<AssetID, int64_t>> toldUnknownTypes_;
    uint64_t seenRemovals_ = 0;
    std::map<std::string, std::vector<std::function<void(Entity, const VisualScriptValue&)>>, std::less<>> listeners_;
    std::vector<std::pair<std::string, std::function<void(VisualScriptRuntime&)>>> eventSources_;
    std::vector<std::function<void()>> detachHandlers_;
    int64_t epoch_ = 0;
    int64_t steps_ = 0;
    int64_t depth_ = 0;
    int64_t pureDepth_ = 0;
    /// Instances by entity slot, for the sync's lookups.
    std::vector<VisualScriptInstance*> bySlot_;
    /// How far the contact events of each physics world have been raised:
    /// a contact reaches the scripts once even when the host never clears
    /// its world's events.
    PhysicsEventCursor contacts_, contacts2D_;
};

// The pull path inline: it runs for every data wire read.

/// Whether reading the value as the type gives it back unchanged, so that a
/// pull may hand over the stored value instead of a converted copy.
inline bool readsAsStored(const VisualScriptValue& value, VisualScriptType type) {
    using Kind = VisualScriptValue::Kind;
    switch (type) {
    case VisualScriptType::exec:
    case VisualScriptType::any: return true;
    case VisualScriptType::bool_: return value.kind() == Kind::bool_;
    case VisualScriptType::int_: return value.kind() == Kind::int_;
    case VisualScriptType::float_: return value.kind() == Kind::float_;
    case VisualScriptType::array: return value.kind() == Kind::array;
    case VisualScriptType::map: return value.kind() == Kind::map;
    default: return false;
    }
}

inline VisualScriptValue& VisualScriptRuntime::sourceValue(VisualScriptInstance& instance,
                                                           const std::shared_ptr<VSFrame>& frame,
                                                           const VSInputPull& input) {
    VSFrame& current = *frame;
    if (input.sourcePure) {
        if (input.memo != VSInputPull::noMemo) {
            VSFrame::Memo& memo = current.memos[input.memo];
            if (memo.epoch != epoch_) pullMemo(instance, frame, input, memo);
        } else if (current.epochs[input.source->node] != epoch_) {
            if (input.planCount != 0) runPlan(instance, frame, input);
            else computeSource(instance, frame, input);
        }
    }
    return current.outputs[input.slot];
}

inline void VisualScriptRuntime::pullMemo(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                          const VSInputPull& input, VSFrame::Memo& memo) {
    // Nothing else computes the plan's steps, so none ran in this epoch and
    // a run would count them all; the limits are checked as the run checks
    // them, so that a walk node by node still reports as before.
    if (memo.version == instance.variables.version() && !recordsActivity &&
        pureDepth_ + int64_t(input.planDepth) <= pureDepthLimit && steps_ + int64_t(input.planCount) <= stepLimit) {
        memo.epoch = epoch_;
        steps_ += input.planCount;
        return;
    }
    refreshMemo(instance, frame, input, memo);
}

inline VisualScriptValue VisualScriptNodeContext::inputAt(uint32_t pin) const {
    if (pin < step.pullCount) {
        const VSInputPull& input = step.pulls[pin];
        // Read as it is stored: copied once, from the source's output; a
        // number without the value's table of copies, and a kept one
        // without a look at the outputs.
        if (input.memo != VSInputPull::noMemo && input.type == VisualScriptType::any) {
            VSFrame::Memo& memo = frame->memos[input.memo];
            if (memo.epoch != runtime.epoch_) runtime.pullMemo(instance, frame, input, memo);
            if (memo.isNumber) return VisualScriptValue(memo.number);
            return frame->outputs[input.slot];
        }
        if (input.source && input.type == VisualScriptType::any) {
            const VisualScriptValue& value = runtime.sourceValue(instance, frame, input);
            if (const int64_t* number = value.ifInt()) return VisualScriptValue(*number);
            return value;
        }
    }
    return convertedInputAt(pin);
}

inline const VisualScriptValue& VisualScriptRuntime::pullRef(VisualScriptInstance& instance,
                                                             const std::shared_ptr<VSFrame>& frame,
                                                             const VSInputPull& input, VisualScriptValue& scratch) {
    if (!input.source) {
        if (!input.selfEntity) return input.unwired;
        scratch = VisualScriptValue(instance.entity);
        return scratch;
    }
    const VisualScriptValue& value = sourceValue(instance, frame, input);
    if (readsAsStored(value, input.type)) return value;
    scratch = value.converted(input.type);
    return scratch;
}

inline const VisualScriptValue& VisualScriptNodeContext::inputRef(uint32_t pin, VisualScriptValue& scratch) const {
    if (pin >= step.pullCount) {
        scratch = VisualScriptValue();
        return scratch;
    }
    return runtime.pullRef(instance, frame, step.pulls[pin], scratch);
}

inline const VisualScriptValue& VisualScriptNodeContext::inputKept(uint32_t pin, VisualScriptValue& scratch) const {
    const VisualScriptValue& value = inputRef(pin, scratch);
    if (&value == &scratch || !step.pulls[pin].source) return value;
    scratch = value;
    return scratch;
}

inline const VisualScriptValue& VisualScriptNodeContext::inputRef(uint32_t pin,
                                                                  std::optional<VisualScriptValue>& scratch) const {
    if (pin >= step.pullCount) return scratch.emplace();
    const VSInputPull& input = step.pulls[pin];
    if (!input.source) return input.selfEntity ? scratch.emplace(instance.entity) : input.unwired;
    const VisualScriptValue& value = runtime.sourceValue(instance, frame, input);
    if (readsAsStored(value, input.type)) return value;
    return scratch.emplace(value.converted(input.type));
}

inline const VisualScriptValue* VisualScriptNodeContext::inputStored(uint32_t pin) const {
    if (pin >= step.pullCount) return nullptr;
    const VSInputPull& input = step.pulls[pin];
    if (!input.source) return input.selfEntity ? nullptr : &input.unwired;
    if (input.type != VisualScriptType::any) return nullptr;
    return &runtime.sourceValue(instance, frame, input);
}

inline void VisualScriptNodeContext::setAt(uint32_t output, VisualScriptValue value) const {
    if (output < step.outputCount) frame->outputs[step.outputBase + output] = std::move(value);
}

inline VisualScriptValue* VisualScriptNodeContext::outputAt(uint32_t output) const {
    return output < step.outputCount ? &frame->outputs[step.outputBase + output] : nullptr;
}

} // namespace quarn
