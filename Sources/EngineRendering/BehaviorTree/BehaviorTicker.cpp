#include "EngineRendering/BehaviorTree/BehaviorTicker.h"

#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineRendering/BehaviorTree/BehaviorBlackboardKey.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeLeaves.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace quarn {

namespace {

using Status = BehaviorStatus;
using Kind = BehaviorNodeKind;

const std::shared_ptr<const CompiledBehaviorTree>& noTree() {
    static const std::shared_ptr<const CompiledBehaviorTree> tree = std::make_shared<CompiledBehaviorTree>(BehaviorTree());
    return tree;
}

// reset, with its fields written in place when the record made no lists:
// composites that fail start and reset their records on every tick.
[[gnu::always_inline]] inline void freshen(BehaviorNodeMemory& memory) {
    if (memory.listsIfMade()) {
        memory.reset();
        return;
    }
    memory.running = -1;
    memory.count = 0;
    memory.time = 0;
    memory.duration = 0;
    memory.started = false;
    memory.waiting = false;
}

// Marks a ticker as ticking, so aim may keep its answers, until the tick
// ends by any way; none is known outside a tick.
struct Ticking {
    bool& ticking;
    bool& known;
    Ticking(bool& ticking, bool& known) : ticking(ticking), known(known) { ticking = true; }
    ~Ticking() {
        ticking = false;
        known = false;
    }
};

} // namespace

const CompiledBehaviorTree* BehaviorTicker::emptyTree() { return noTree().get(); }

void BehaviorTicker::refit() {
    const std::size_t n = compiled->size();
    if (state.memory.size() != n) state.memory.assign(n, BehaviorNodeMemory());
    if (state.nodeIDs.size() != n) {
        state.nodeIDs.clear();
        state.nodeIDs.reserve(n);
        for (std::size_t i = 0; i < n; ++i) state.nodeIDs.push_back(compiled->node(i).id);
    }
}

BehaviorTicker::BehaviorTicker(World& world, Entity entity, std::shared_ptr<const CompiledBehaviorTree>&& compiledTree,
                               BehaviorTreeRunner& runner, BehaviorTreeState& state)
    : ownTree_(std::move(compiledTree)), world(world), entity(entity),
      compiled(ownTree_ ? ownTree_.get() : emptyTree()), runner(runner), state(state) {
    fitState();
}

BehaviorTicker::BehaviorTicker(World& world, Entity entity, std::shared_ptr<const CompiledBehaviorTree> compiledTree,
                               const BehaviorTreeRunner& runner, BehaviorTreeState& state)
    : ownTree_(std::move(compiledTree)), ownRunner_(runner), world(world), entity(entity),
      compiled(ownTree_ ? ownTree_.get() : emptyTree()), runner(*ownRunner_), state(state) {
    fitState();
}

BehaviorTicker::BehaviorTicker(World& world, Entity entity, std::shared_ptr<const CompiledBehaviorTree> compiledTree,
                               BehaviorTreeRunner&& runner, BehaviorTreeState& state)
    : ownTree_(std::move(compiledTree)), ownRunner_(std::move(runner)), world(world), entity(entity),
      compiled(ownTree_ ? ownTree_.get() : emptyTree()), runner(*ownRunner_), state(state) {
    fitState();
}

// Every member, in order: only the runner is not taken as it stands, and
// no target is known to a copy until it ticks.
BehaviorTicker::BehaviorTicker(const BehaviorTicker& other)
    : ownTree_(other.ownTree_), ownRunner_(other.ownRunner_), world(other.world), entity(other.entity),
      compiled(other.compiled), runner(ownRunner_ ? *ownRunner_ : other.runner), state(other.state), dt(other.dt),
      names(other.names), findPath(other.findPath), physics(other.physics), stateOf(other.stateOf),
      ownNames_(other.ownNames_), steps_(other.steps_), records_(other.records_), statuses_(other.statuses_) {}

// MARK: Ticks

void BehaviorTicker::tickTree() {
    if (!compiled->root()) return;
    if (state.statuses.size() == compiled->size()) {
        // Filled with a value, not with nullopt: plain stores, no test per
        // entry, four entries to a word, the last four over the ones before.
        static constexpr std::optional<Status> nones[4]{};
        constexpr std::size_t size = sizeof(nones[0]);
        char* entries = reinterpret_cast<char*>(state.statuses.data());
        const std::size_t n = state.statuses.size();
        const std::size_t bytes = n * size;
        if (bytes >= 2 * sizeof(nones) && bytes <= 4 * sizeof(nones)) {
            // Small trees, as agents mostly run: the first and the last 16
            // bytes stored in place, where the loop below becomes a call to
            // the library's memset.
            std::memcpy(entries, nones, sizeof(nones));
            std::memcpy(entries + sizeof(nones), nones, sizeof(nones));
            std::memcpy(entries + bytes - 2 * sizeof(nones), nones, sizeof(nones));
            std::memcpy(entries + bytes - sizeof(nones), nones, sizeof(nones));
        } else if (n >= 4) {
            for (std::size_t i = 0; i + 4 <= n; i += 4) std::memcpy(entries + i * size, nones, sizeof(nones));
            std::memcpy(entries + (n - 4) * size, nones, sizeof(nones));
        } else {
            std::memcpy(entries, nones, n * size);
        }
    } else {
        state.statuses.assign(compiled->size(), std::nullopt);
    }
    state.steering.reset();
    state.face.reset();
    const int64_t root = *compiled->root();
    bind();
    const Ticking ticking(ticking_, aimKnown_);
    // A root sequence or selector runs two levels of its nest in this frame.
    const Step& top = steps_[root];
    Status status = top.kind == Kind::sequence || top.kind == Kind::selector
                        ? tickComposite<2>(root, top, top.kind == Kind::selector)
                        : tickNode(root);
    state.rootStatus = status;
    ++state.tickCount;
    if (status != Status::running) halt(root);
}

// The map's search and the key's comparisons all inlined here: one call.
[[gnu::flatten]] const BehaviorValue* BehaviorTicker::lookup(const BehaviorBlackboard& blackboard, std::string_view key) {
    auto it = blackboard.find(BehaviorBlackboardKey{key});
    return it == blackboard.end() ? nullptr : &it->second;
}

// The leaves that keep nothing: no first tick to tell, no record to start
// (see keepsNothing), so a sequence runs them in its own frame.
[[gnu::always_inline]] inline BehaviorStatus BehaviorTicker::runLeaf(int64_t index, const Step& step) {
    const Settings& settings = *step.settings;
    const Kind kind = *step.kind;
    // The commonest leaf tested before the table jump.
    if (kind == Kind::healthBelow) {
        double v = 0;
        if (const BehaviorValue* value = lookup(state.blackboard, settings.key)) {
            // A number is read in place; other cases convert as number() does.
            const auto* number = value->as<BehaviorValue::Number>();
            v = number ? number->value : value->number().value_or(0);
        }
        return v < settings.value ? Status::success : Status::failure;
    }
    switch (kind) {
    case Kind::checkBlackboard: return runCheck(compiled->node(std::size_t(index)), settings);
    case Kind::setBlackboard: return runSetBlackboard(settings);
    case Kind::canSeeTarget: return canSee(index);
    case Kind::withinRange: return withinRange(index);
    case Kind::moveTo: return moveTo(index);
    case Kind::chase: return chase(index);
    case Kind::flee: return flee(index);
    case Kind::attack: return attack(index);
    default: return Status::failure;
    }
}

// tickNode for such a leaf, records as it does.
[[gnu::always_inline]] inline BehaviorStatus BehaviorTicker::tickLeaf(int64_t index, const Step& step) {
    const Status status = runLeaf(index, step);
    statuses_[index] = status;
    BehaviorNodeMemory& memory = records_[index];
    if (status == Status::running) memory.started = true;
    else if (memory.started) freshen(memory);
    return status;
}

// tickNode for a patrol, which keeps its place but has no first tick to
// tell, run in its caller's frame.
[[gnu::always_inline]] inline BehaviorStatus BehaviorTicker::tickPatrol(int64_t index) {
    BehaviorNodeMemory& memory = records_[index];
    memory.started = true;
    const Status status = patrol(index);
    statuses_[index] = status;
    if (status != Status::running) freshen(memory);
    return status;
}

// tickNode for a composite's child, in the composite's frame when it is a
// leaf that needs no frame of its own or, `Depth` levels down, a sequence or
// selector: authored trees are mostly shallow nests of these, so a tick of
// one costs few calls.
template <int Depth>
[[gnu::always_inline]] inline BehaviorStatus BehaviorTicker::tickChild(int64_t child) {
    const Step& step = steps_[child];
    if (step.keepsNothing) return tickLeaf(child, step);
    if (step.kind == Kind::patrol) return tickPatrol(child);
    if constexpr (Depth > 0) {
        if (step.kind == Kind::sequence || step.kind == Kind::selector)
            return tickComposite<Depth - 1>(child, step, step.kind == Kind::selector);
    }
    return tickNode(child);
}

// tickNode for a sequence or selector, records as it does: marked started
// while its children run, which never touch its record, and fresh again
// when it finishes.
template <int Depth>
[[gnu::always_inline]] inline BehaviorStatus BehaviorTicker::tickComposite(int64_t index, const Step& step,
                                                                           bool selector) {
    BehaviorNodeMemory& memory = records_[index];
    memory.started = true;
    const Status status = runSequence<Depth>(index, step, selector);
    statuses_[index] = status;
    if (status != Status::running) freshen(memory);
    return status;
}

// A sequence stops at the first child that does not succeed, a selector at
// the first that does not fail; the child it stopped at, else the last,
// becomes the running one, and the one running before is halted.
template <int Depth>
[[gnu::always_inline]] inline BehaviorStatus BehaviorTicker::runSequence(int64_t index, const Step& step,
                                                                         bool selector) {
    const int64_t count = int64_t(step.childCount);
    if (count == 0) return Status::failure;
    int64_t k = 0;
    if (step.settings->memory) {
        k = std::max<int64_t>(0, records_[index].running);
        if (k >= count) k = 0;
    }
    const Status goesOn = selector ? Status::failure : Status::success;
    Status s = goesOn;
    for (; k < count; ++k) {
        const int64_t child = step.children[k];
        s = tickChild<Depth>(child);
        if (s != goesOn) break;
    }
    if (k == count) k = count - 1;
    BehaviorNodeMemory& memory = records_[index];
    const int64_t old = memory.running;
    memory.running = k;
    if (old >= 0 && old != k && old < count) halt(step.children[old]);
    return s;
}

// Inlined into tickNode, its one caller: a node costs one call, not two.
[[gnu::always_inline]] inline BehaviorStatus BehaviorTicker::run(int64_t index) {
    const std::size_t i = std::size_t(index);
    const Step& step = steps_[i];
    if (!step.kind) return Status::failure;
    if (step.keepsNothing) return runLeaf(index, step);
    const Kind kind = *step.kind;
    BehaviorNodeMemory& memory = records_[i];
    const bool firstTick = !memory.started;
    memory.started = true;
    const Settings& settings = *step.settings;

    switch (kind) {
    case Kind::sequence: return runSequence<1>(index, step, false);
    case Kind::selector: return runSequence<1>(index, step, true);
    case Kind::parallel: return runParallel(index, settings);
    case Kind::invert: {
        if (step.childCount == 0) return Status::failure;
        Status s = tickNode(step.children[0]);
        if (s == Status::running) return s;
        return s == Status::success ? Status::failure : Status::success;
    }
    case Kind::repeat: return runRepeat(index, settings);
    case Kind::cooldown: return runCooldown(index, settings);
    case Kind::succeed: {
        if (step.childCount == 0) return Status::success;
        return tickNode(step.children[0]) == Status::running ? Status::running : Status::success;
    }
    case Kind::wait: return runWait(index, settings, firstTick);
    case Kind::custom: return runCustom(index, compiled->node(i), settings, firstTick);
    case Kind::patrol: return patrol(index);
    case Kind::playAnimation: return runPlay(index, firstTick);
    // The leaves that keep nothing went to runLeaf above.
    default: break;
    }
    return Status::failure;
}

void BehaviorTicker::bind() {
    steps_ = compiled->steps();
    records_ = state.memory.data();
    statuses_ = state.statuses.data();
}

BehaviorStatus BehaviorTicker::tick(int64_t index) {
    bind();
    const Ticking ticking(ticking_, aimKnown_);
    return tickNode(index);
}

BehaviorStatus BehaviorTicker::tickNode(int64_t index) {
    Status status = run(index);
    statuses_[index] = status;
    // A record without `started` is fresh already (see halt), so a leaf
    // that keeps nothing and finishes leaves its record untouched.
    BehaviorNodeMemory& memory = records_[index];
    if (status == Status::running) memory.started = true;
    else if (memory.started) freshen(memory);
    return status;
}

void BehaviorTicker::halt(int64_t index) {
    // Pre-order keeps the subtree in the indices after the node, so a halt
    // is one pass over them, parent before children, without recursion.
    // Every field of a record is written only while its node runs, which
    // sets `started` first: a record without it is fresh already.
    const int64_t end = compiled->subtreeEnd(std::size_t(index));
    for (int64_t i = index; i < end; ++i) {
        BehaviorNodeMemory& memory = state.memory[std::size_t(i)];
        if (memory.started) memory.reset();
    }
}

void BehaviorTicker::setSteering(vec3 goal, std::optional<Entity> from, bool away, float speed, float stopDistance,
                                 float range) {
    // Written field by field in place: a request made whole and copied in
    // costs a stalled load on every tick of a moving agent.
    BehaviorSteering& s = state.steering ? *state.steering : state.steering.emplace();
    s.goal = goal;
    s.entity = from;
    s.away = away;
    s.speed = speed;
    s.stopDistance = stopDistance;
    s.range = range;
}

void BehaviorTicker::note(const std::string& message) {
    std::vector<std::string>& problems = state.problems;
    if (std::find(problems.begin(), problems.end(), message) != problems.end()) return;
    if (problems.size() >= BehaviorTreeState::maxProblems)
        problems.erase(problems.begin(), problems.begin() + std::ptrdiff_t(problems.size() - BehaviorTreeState::maxProblems + 1));
    problems.push_back(message);
    EngineLog::warning("Behavior tree on entity " + std::to_string(entity.index) + ": " + message,
                       EngineLog::Category::engine);
}

BehaviorStatus BehaviorTicker::runParallel(int64_t index, const Settings& settings) {
    const std::vector<int64_t>& children = compiled->children()[std::size_t(index)];
    if (children.empty()) return Status::failure;
    const std::size_t n = children.size();
    std::vector<std::optional<Status>>& results = state.memory[std::size_t(index)].lists().results;
    if (results.size() != n) results.assign(n, std::nullopt);
    std::size_t successes = 0, failures = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // tick() of a child never touches this node's memory, and the lists
        // live apart from the records, so the reference still holds.
        std::optional<Status>& entry = results[k];
        if (!entry) {
            Status s = tickNode(children[k]);
            if (s != Status::running) entry = s;
        }
        if (entry == Status::success) ++successes;
        else if (entry == Status::failure) ++failures;
    }
    const bool succeedOnOne = settings.succeedOnOne;
    const bool failOnAll = settings.failOnAll;
    Status decision;
    if (succeedOnOne ? successes >= 1 : successes == n) decision = Status::success;
    else if (failOnAll ? failures == n : failures >= 1) decision = Status::failure;
    else if (successes + failures < n) return Status::running;
    else decision = Status::success;
    for (std::size_t k = 0; k < n; ++k)
        if (!results[k]) halt(children[k]);
    return decision;
}

BehaviorStatus BehaviorTicker::runRepeat(int64_t index, const Settings& settings) {
    const std::vector<int64_t>& children = compiled->children()[std::size_t(index)];
    if (children.empty()) return Status::failure;
    Status s = tickNode(children[0]);
    if (s == Status::running) return s;
    if (s == Status::failure) return settings.untilFailure ? Status::success : Status::failure;
    int64_t& done = state.memory[std::size_t(index)].count;
    ++done;
    const int64_t times = settings.count;
    if (times > 0 && done >= times) return Status::success;
    // The child starts afresh at the next tick, never twice in one.
    halt(children[0]);
    return Status::running;
}

BehaviorStatus BehaviorTicker::runCooldown(int64_t index, const Settings& settings) {
    const std::vector<int64_t>& children = compiled->children()[std::size_t(index)];
    if (children.empty()) return Status::failure;
    auto ready = state.readyAt.find(index);
    if (ready != state.readyAt.end() && ready->second > state.clock) return Status::failure;
    Status s = tickNode(children[0]);
    if (s == Status::running) return s;
    double seconds = settings.seconds;
    // A pause that is not finite would put a non-finite time on the state.
    if (!std::isfinite(seconds)) seconds = 0;
    state.readyAt[index] = state.clock + seconds;
    return s;
}

BehaviorStatus BehaviorTicker::runWait(int64_t index, const Settings& settings, bool firstTick) {
    BehaviorNodeMemory& memory = state.memory[std::size_t(index)];
    if (firstTick) {
        // A draw on every first tick keeps the stream the same whatever the
        // randomness says.
        const double u = draw(state.random);
        double duration = settings.seconds + settings.randomness * u;
        // A wait that is not finite never ends, and keeps a finite state.
        if (!std::isfinite(duration)) duration = std::numeric_limits<double>::max();
        memory.duration = duration;
    } else if (std::isfinite(dt)) {
        memory.time += dt;
    }
    return memory.time >= memory.duration ? Status::success : Status::running;
}

BehaviorStatus BehaviorTicker::runCheck(const BehaviorNode& node, const Settings& settings) {
    const BehaviorValue* current = lookup(state.blackboard, settings.key);
    const std::string_view op = settings.op;
    // Read at compile: the node's kind is not decoded again per tick.
    static const JSONValue null;
    const JSONValue& raw = settings.operand ? *settings.operand : null;
    (void)node;
    auto result = [](bool ok) { return ok ? Status::success : Status::failure; };
    if (op == "set") return result(current != nullptr);
    if (op == "unset") return result(current == nullptr);
    if (op == "<" || op == "<=" || op == ">" || op == ">=") {
        const std::optional<double> a = current ? current->number() : std::nullopt;
        const std::optional<double> b = BehaviorJSON::number(raw);
        if (!a.has_value() || !b.has_value()) return Status::failure;
        const double x = a.value_or(0), y = b.value_or(0);
        if (op == "<") return result(x < y);
        if (op == "<=") return result(x <= y);
        if (op == ">") return result(x > y);
        return result(x >= y);
    }
    bool equal = false;
    if (!current) {
        equal = raw.isNull();
    } else {
        const std::optional<double> a = current->number();
        const std::optional<double> b = BehaviorJSON::number(raw);
        if (a.has_value() && b.has_value()) {
            equal = a.value() == b.value();
        } else {
            std::optional<BehaviorValue> v = BehaviorValue::fromJSON(raw);
            equal = v.has_value() && *v == *current;
        }
    }
    return result(op == "!=" ? !equal : equal);
}

BehaviorStatus BehaviorTicker::runSetBlackboard(const Settings& settings) {
    const std::string_view key = settings.key;
    if (key.empty()) return Status::failure;
    forgetAim();
    auto it = state.blackboard.find(BehaviorBlackboardKey{key});
    if (!settings.assigned) {
        if (it != state.blackboard.end()) state.blackboard.erase(it);
    } else if (it != state.blackboard.end()) {
        it->second = *settings.assigned;
    } else {
        state.blackboard.emplace(std::string(key), *settings.assigned);
    }
    return Status::success;
}

BehaviorStatus BehaviorTicker::runCustom(int64_t index, const BehaviorNode& node, const Settings& settings,
                                         bool firstTick) {
    const std::string_view name = settings.key;
    std::optional<BehaviorTreeLeaves::Leaf> leaf = BehaviorTreeLeaves::leaf(name);
    if (!leaf || !*leaf) {
        note("node '" + loggable(node.id) + "': no custom leaf '" + loggable(name) + "' is registered");
        return Status::failure;
    }
    BehaviorLeafContext context(*this, index, firstTick);
    Status status = Status::failure;
    // Game code's leaf failing must not stop the agent's tree.
    try {
        status = (*leaf)(context);
    } catch (const std::exception& error) {
        note("node '" + loggable(node.id) + "': custom leaf '" + loggable(name) + "' failed: " + loggable(error.what()));
    } catch (...) {
        note("node '" + loggable(node.id) + "': custom leaf '" + loggable(name) + "' failed");
    }
    // The leaf may have changed the blackboard or the world.
    forgetAim();
    return status;
}

// MARK: Targets

namespace {

[[gnu::always_inline]] inline const Transform* transformIn(const World& world, Entity e) {
    // The type is asked for once, not on every read.
    static const ComponentType& type = componentType<Transform>();
    const auto* transforms = static_cast<const ComponentStore<Transform>*>(world.existingStore(type));
    return transforms ? transforms->get(e) : nullptr;
}

} // namespace

const Transform* BehaviorTicker::transformOf(const World& world, Entity e) { return transformIn(world, e); }

vec3 BehaviorTicker::placeOf(const World& world, Entity e) {
    // A root's world position is its own: no matrix to build. The store is
    // read as worldMatrix reads it, so both always agree.
    const Transform* own = transformIn(world, e);
    if (!own) return vec3();
    if (!world.parent(e)) return own->position;
    return world.worldMatrix(e).c3.xyz();
}

vec3 BehaviorTicker::position() const { return placeOf(world, entity); }

const std::map<std::string, Entity>& BehaviorTicker::nameTable() {
    if (names && *names) return (*names)();
    if (!ownNames_) {
        ownNames_.emplace();
        // emplace keeps the first entity of a repeated name.
        world.query<Name>([&](Entity e, const Name& name) { ownNames_->emplace(name.value, e); });
    }
    return *ownNames_;
}

std::optional<BehaviorTicker::Target> BehaviorTicker::target(std::string_view key) {
    std::optional<Target> found;
    resolve(key, found);
    return found;
}

// Written in place, field by field, and read so by the leaves: a whole
// answer copied out of a just written one stalls on every tick.
void BehaviorTicker::resolve(std::string_view key, std::optional<Target>& out) {
    const std::string_view k = key.empty() ? std::string_view("target") : key;
    auto at = [&](Entity e) { out.emplace(Target{e, placeOf(world, e)}); };
    out.reset();
    if (const BehaviorValue* entry = lookup(state.blackboard, k)) {
        const BehaviorValue& value = *entry;
        if (const auto* text = value.as<BehaviorValue::Text>()) {
            const std::map<std::string, Entity>& table = nameTable();
            auto found = table.find(text->value);
            if (found != table.end() && world.isAlive(found->second)) return at(found->second);
        } else if (const auto* vector = value.as<BehaviorValue::Vector>()) {
            out.emplace(Target{std::nullopt, vector->value});
            return;
        } else if (const auto* e = value.as<BehaviorValue::EntityValue>()) {
            if (world.isAlive(e->value)) return at(e->value);
        }
    }
    if (!runner.target.isNone() && k == "target") {
        std::optional<Entity> fallback = world.resolve(runner.target);
        if (fallback && world.isAlive(*fallback) && *fallback != entity) return at(*fallback);
    }
}

const std::optional<BehaviorTicker::Target>& BehaviorTicker::aimAfresh(std::string_view key) {
    resolve(key, aim_);
    if (ticking_) {
        aimKey_ = key;
        aimKnown_ = true;
    }
    return aim_;
}

} // namespace quarn
