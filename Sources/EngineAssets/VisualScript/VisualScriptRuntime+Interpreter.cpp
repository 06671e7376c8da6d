/*
 * Runs compiled script bodies: it follows exec wires, computes data inputs on demand, calls script
 * functions and resumes waiting chains. The run method is the boundary that keeps the program
 * alive, times the outermost run and turns exceptions into reports. Inside it, execute loops along
 * a chain and gives each action a VisualScriptNodeContext, through which the node pulls inputs,
 * sets outputs, fires other chains or leaves a latent for advanceLatents. An epoch number tells
 * which pure outputs are still fresh, and a shared step count together with depth limits ends
 * loops and deep recursion.
 */
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"

#include "EngineAssets/VisualScript/VisualScriptFlatRuns.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Threads/Clock.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace quarn {

namespace {

/// Counts one level of nesting for as long as it lives, so that every exit,
/// thrown or not, takes the level back.
struct DepthGuard {
    explicit DepthGuard(int64_t& depth) : depth(depth) { ++depth; }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int64_t& depth;
};

/// Out of line, so that a chain's loop keeps what it reads in registers.
[[noreturn, gnu::noinline, gnu::cold]] void throwTooManySteps(const std::string& node, int64_t limit) {
    throw VSRunaway{node, "more than " + std::to_string(limit) + " node runs in one event (endless loop?)"};
}

/// Where the named exec output of the node leads; null when nowhere.
[[gnu::noinline]] const std::optional<VSPinPosition>* exitNamed(const VSCompiledNode& node, std::string_view pin) {
    // Null means that the node has no such pin; a pointer to an empty optional means that the pin
    // has no wire. The caller ends the chain on either.
    const std::optional<uint32_t> out = node.outputIndex(pin);
    return out ? &node.next[*out] : nullptr;
}

} // namespace

// MARK: Event runs

template <class Body>
void VisualScriptRuntime::run(VisualScriptInstance& instance, const std::shared_ptr<const VisualScriptProgram>* held,
                              Body&& body) {
    // Inside execute the depth is above 0, so a run started by a node joins the outer one: it
    // shares its step count and its timing.
    const bool outermost = depth_ == 0;
    // Kept alive for the run: a node may end the instance. The caller's
    // copy does while it is still the instance's program.
    const bool heldIsCurrent = held && *held == instance.program;
    std::shared_ptr<const VisualScriptProgram> kept;
    // The shared pointer is copied only when the caller's copy is not the current program, which
    // saves a change of the reference count.
    if (!heldIsCurrent) kept = instance.program;
    const std::shared_ptr<const VisualScriptProgram>& program = heldIsCurrent ? *held : kept;
    bool profiled = false;
    uint64_t start = 0;
    if (outermost) {
        steps_ = 0;
        if (Profiler::isEnabled()) {
            Profiler::begin("vscript " + program->name);
            profiled = true;
        }
        start = monotonicNanoseconds();
    }
    // The handlers go from the particular to the general. Only a runaway halts the instance; the
    // other failures end just this run, and later events still start.
    try {
        body();
    } catch (const VSRunaway& runaway) {
        instance.halted = true;
        report(instance, &runaway.node, runaway.message + "; the script is stopped until its graph changes");
    } catch (const VSNodeFailure& failure) {
        report(instance, &failure.node, failure.message);
    } catch (const std::exception& error) {
        report(instance, nullptr, error.what());
    } catch (...) {
        report(instance, nullptr, "unknown error");
    }
    // Also reached after a failure caught above, so a profiler section that was begun gets its
    // end, and the time of a failed run is counted too.
    if (outermost) {
        const uint64_t elapsed = monotonicNanoseconds() - start;
        auto entry = timings.find(program->name);
        if (entry == timings.end()) entry = timings.emplace(program->name, 0.0).first;
        entry->second += double(elapsed) / 1e9;
        if (profiled) Profiler::end();
        recording = false;
    }
}

// The event node itself is not executed here: it is noted as active, and the chain starts at the
// node its outNext leads to.
void VisualScriptRuntime::runEvent(VisualScriptInstance& instance,
                                   const std::shared_ptr<const VisualScriptProgram>& program,
                                   const std::shared_ptr<VSFrame>& held, uint32_t index) {
    // The caller's copies keep the frame and the program alive while they
    // are still the instance's.
    const bool heldIsMain = held == instance.main;
    // Stays empty while the caller's frame is the instance's main one. Otherwise it holds the new
    // main frame, so that the chain never runs in a frame that was replaced.
    std::shared_ptr<VSFrame> fresh;
    if (!heldIsMain) fresh = instance.main;
    const std::shared_ptr<VSFrame>& frame = heldIsMain ? held : fresh;
    run(instance, &program, [&] {
        note(instance, *frame, index);
        const std::optional<VSPinPosition>& next = frame->body->runs[index].outNext;
        if (next) execute(instance, frame, next->node, next->pin);
    });
}

void VisualScriptRuntime::note(const VisualScriptInstance& instance, const VSFrame& frame, uint32_t node) {
    // Only nodes of the instance's main frame are noted; those run in a function's frame leave no
    // mark.
    if (!recordsActivity || &frame != instance.main.get()) return;
    activity[instance.key][frame.body->nodes[node].id] = world.time.elapsed;
}

void VisualScriptRuntime::report(const VisualScriptInstance& instance, const std::string* node,
                                 const std::string& message) {
    std::string line = "[" + instance.program->name + "]";
    if (node) line += " node " + *node + ":";
    line += " " + message;
    errors.push_back(line);
    // Cuts from the front, so the newest lines stay: with a limit of 3, a fourth line pushes out
    // the first.
    if (errors.size() > errorLimit) errors.erase(errors.begin(), errors.end() - std::ptrdiff_t(errorLimit));
    if (host->log) host->log(line);
}

// MARK: Chains, pulls and calls

void VisualScriptRuntime::execute(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                  uint32_t node, uint32_t pin) {
    // A chain costs one level however long it is, because the loop below walks it. Levels add up
    // only when a node starts another execute, by firing an output or calling a function.
    DepthGuard nesting(depth_);
    const VSCompiledBody& body = *frame->body;
    // This level is already counted, so exactly execDepthLimit levels can nest. The guard takes
    // the level back when the exception passes.
    if (depth_ > execDepthLimit) throw VSRunaway{body.nodes[node].id, "flow nested too deep (recursion?)"};
    // The body is immutable: its runs stay where they are while it runs.
    const VSNodeRun* const runs = body.runs.data();
    for (;;) {
        const VSNodeRun& step = runs[node];
        // Counted before the test: with a limit of 1000, the 1001st node run throws.
        if (++steps_ > stepLimit) [[unlikely]]
            throwTooManySteps(body.nodes[node].id, stepLimit);
        // The action read first, at the head of the node's line, which a long
        // chain waits for.
        if (!step.action) [[unlikely]]
            return;
        // An action runs here while nothing is noted or asked of the debugger
        // (one test for all the switches); a breakpoint's node, which has no
        // plain run, takes the watched run.
        const VisualScriptNodeDefinition::RunPointer run = step.actionRun;
        // A node with neither a plain run nor a breakpoint still counts as quiet and goes through
        // action->invoke.
        const bool quiet = __builtin_expect(watching_ == 0 && (run != nullptr || !step.breakpoint), 1);
        // Made in place by the run, not assigned over a default.
        const VisualScriptFlow flow = quiet ? [&] {
            // A new epoch for each action makes its pure inputs stale, so a variable set by the
            // previous action is read anew. Pulls within one action share the epoch and reuse what
            // was computed.
            ++epoch_;
            VisualScriptNodeContext context(*this, instance, frame, node, pin, step);
            try {
                return run ? run(context) : step.action->invoke(context);
            } catch (const VisualScriptError& error) {
                // The error knows only its message; the node id is added here, where it is known,
                // so that the report can name the node.
                throw VSNodeFailure{body.nodes[node].id, error.message};
            }
        }() : runWatched(instance, frame, node, pin);
        if (flow.stop) [[unlikely]]
            return;
        // The usual exit was resolved beforehand into outNext. Any other exit is looked up by the
        // name in the flow.
        const std::optional<VSPinPosition>* next =
            __builtin_expect(flow.byOut, 1) ? &step.outNext : exitNamed(body.nodes[node], flow.pin);
        if (!next || !*next) [[unlikely]]
            return;
        node = (*next)->node;
        pin = (*next)->pin;
    }
}

// Does the work of the quiet branch in execute, with notes, break checks and tracing around it. A
// change in how an action is started or how its errors are wrapped belongs in both places.
VisualScriptFlow VisualScriptRuntime::runWatched(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                                 uint32_t node, uint32_t pin) {
    const VSCompiledBody& body = *frame->body;
    const VSNodeRun& step = body.runs[node];
    if (recordsActivity) note(instance, *frame, node);
    constexpr std::size_t noStep = SIZE_MAX;
    std::size_t traced = noStep;
    if ((int(breakTarget.has_value()) | int(recording) | int(step.breakpoint)) != 0) {
        // Comes before recording is read below, because a break here can switch recording on, and
        // this node is then the first step of the trace.
        checkBreak(instance, body.nodes[node], step.breakpoint);
        if (recording) traced = beginStep(instance, *frame, node);
    }
    ++epoch_;
    VisualScriptNodeContext context(*this, instance, frame, node, pin, step);
    VisualScriptFlow flow = [&] {
        try {
            return step.actionRun ? step.actionRun(context) : step.action->invoke(context);
        } catch (const VisualScriptError& error) {
            // The throw passes over the closing call further down, so the step gets its outputs
            // and its error here.
            if (traced != noStep) endStep(std::exchange(traced, noStep), *frame, node, error.message);
            throw VSNodeFailure{body.nodes[node].id, error.message};
        }
    }();
    if (traced != noStep) endStep(traced, *frame, node, std::nullopt);
    return flow;
}

// Adds to the same count as execute and the pulls, so mixed work cannot get around the limit by
// being split among them.
void VisualScriptRuntime::countStep(const std::string& node) {
    if (++steps_ > stepLimit)
        throw VSRunaway{node, "more than " + std::to_string(stepLimit) + " node runs in one event (endless loop?)"};
}

VisualScriptValue VisualScriptRuntime::pull(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                            uint32_t node, uint32_t pin) {
    VisualScriptValue scratch;
    const VisualScriptValue& value = pullRef(instance, frame, node, pin, scratch);
    // The address tells who owns the value. One built in scratch belongs to this call and can be
    // moved out; any other refers to storage that must stay intact, so it is copied.
    return &value == &scratch ? std::move(scratch) : value;
}

const VisualScriptValue& VisualScriptRuntime::pullRef(VisualScriptInstance& instance,
                                                      const std::shared_ptr<VSFrame>& frame, uint32_t node,
                                                      uint32_t pin, VisualScriptValue& scratch) {
    // The pin must be a valid input index of the node, as nothing checks it here.
    return pullRef(instance, frame, frame->body->runs[node].pulls[pin], scratch);
}

// Runs the pure node behind an input that has a source and leaves the results in the frame's
// outputs. That node pulls its own inputs through its context, so the walk recurses up the data
// wires. If a called function moves the epoch from 7 to 9 meanwhile, the node is marked 9 at the
// end and is not computed twice for the same action.
void VisualScriptRuntime::computeSource(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                        const VSInputPull& input) {
    const uint32_t source = input.source->node;
    // Set first: a data loop within one epoch reads the stored outputs.
    frame->epochs[source] = epoch_;
    // The epoch mark set above already stops a plain data loop. The depth limit is for chains that
    // are too long and for loops in which a function call keeps moving the epoch.
    DepthGuard nesting(pureDepth_);
    const VSCompiledBody& body = *frame->body;
    if (pureDepth_ > pureDepthLimit) throw VSRunaway{body.nodes[source].id, "data wires form a loop"};
    if (++steps_ > stepLimit)
        throw VSRunaway{body.nodes[source].id, "more than " + std::to_string(stepLimit) + " node runs in one event"};
    if (recordsActivity) note(instance, *frame, source);
    // Without a compute the source's outputs stay as they are; the source is still counted and
    // marked as fresh.
    if (input.compute) {
        VisualScriptNodeContext context(*this, instance, frame, source, VisualScriptNodeContext::pureEntry,
                                        body.runs[source]);
        try {
            (void)input.compute->invoke(context);
        } catch (const VisualScriptError& error) {
            throw VSNodeFailure{body.nodes[source].id, error.message};
        }
    }
    // A run that called a function moved the epoch; what it computed
    // still holds for the rest of this evaluation.
    frame->epochs[source] = epoch_;
}

// Computes a source and the nodes it depends on from a flat list instead of by recursion. Each
// step reads outputs already in the frame, so the plan must hold a node after those it reads. The
// answer is true for a flat run and false when computeSource did the work, a difference that
// refreshMemo depends on.
bool VisualScriptRuntime::runPlan(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                  const VSInputPull& input) {
    // Limits are tested for the worst case before anything runs. With a limit of 1000, 995 steps
    // counted and a plan of 10, the walk node by node takes over; it may still fit, as fresh nodes
    // are skipped, and otherwise it throws with the id of the node. Noting activity needs that
    // walk too, since flat steps note nothing.
    if (recordsActivity || pureDepth_ + int64_t(input.planDepth) > pureDepthLimit ||
        steps_ + int64_t(input.planCount) > stepLimit) {
        computeSource(instance, frame, input);
        return false;
    }
    VSFrame& current = *frame;
    int64_t* const epochs = current.epochs.data();
    // Flat runs call no function and count nothing, so the epoch and the
    // count stay in hand for the whole plan.
    const int64_t epoch = epoch_;
    int64_t ran = 0;
    const VSPlanStep* step = current.body->plan.data() + input.planBegin;
    for (const VSPlanStep* const end = step + input.planCount; step != end; ++step) {
        // Computed in this epoch already, by this plan or another pull.
        if (epochs[step->node] == epoch) continue;
        epochs[step->node] = epoch;
        ++ran;
        // The commonest runs in place; any other through its pointer.
        if (step->run == VSFlatRuns::variable) VSFlatRuns::variable(instance, current, *step);
        else if (step->run == VSFlatRuns::arrayLength) VSFlatRuns::arrayLength(instance, current, *step);
        else step->run(instance, current, *step);
    }
    // Nodes that were still fresh are not counted, so a source shared by several inputs costs one
    // step per epoch.
    steps_ += ran;
    return true;
}

void VisualScriptRuntime::refreshMemo(VisualScriptInstance& instance, const std::shared_ptr<VSFrame>& frame,
                                      const VSInputPull& input, VSFrame::Memo& memo) {
    // Flat runs read only their inputs and the variables, and write none:
    // what the steps compute holds for the version they started under. A
    // walk node by node, or one cut short, holds for none.
    const uint64_t version = instance.variables.version();
    // Cleared before the plan runs, so an exception from it cannot leave the old version standing
    // beside changed outputs.
    memo.version = 0;
    const bool flat = runPlan(instance, frame, input);
    // Read after the run, because a walk node by node may have called a function and moved the
    // epoch.
    memo.epoch = epoch_;
    if (flat) memo.version = version;
    // Only this pull computes the source, so its output stays as read here.
    const int64_t* number = frame->outputs[input.slot].ifInt();
    // Tells a computed 0 from a value that is not an integer, as number is 0 for both.
    memo.isNumber = number != nullptr;
    memo.number = number ? *number : 0;
}

// Gives the function a frame of its own, so recursive calls do not overwrite each other's node
// outputs. The answer has one value per declared output, converted to its type, and zeros fill
// what the body did not supply.
std::vector<VisualScriptValue> VisualScriptRuntime::call(VisualScriptInstance& instance, std::string_view name,
                                                         std::span<const VisualScriptValue> args) {
    // The body and function references below point into this program, so it is held here in case a
    // node replaces or ends the instance's one.
    const std::shared_ptr<const VisualScriptProgram> program = instance.program;
    auto found = program->functions.find(name);
    if (found == program->functions.end() || !found->second.function)
        throw VisualScriptError("no function '" + std::string(name) + "'");
    const VSCompiledBody& body = found->second;
    const VisualScriptFunction& function = *body.function;
    auto frame = std::make_shared<VSFrame>(program, body);
    if (body.entry) {
        const uint32_t entry = *body.entry;
        const VSCompiledNode& entryNode = body.nodes[entry];
        for (std::size_t i = 0; i < function.inputs.size(); ++i) {
            const VisualScriptParameter& parameter = function.inputs[i];
            std::optional<uint32_t> output = entryNode.outputIndex(parameter.name);
            if (!output) continue;
            // Missing arguments become zeros and surplus ones are ignored: with inputs x and y and
            // one argument, y is the zero of its type.
            const VisualScriptValue argument = i < args.size() ? args[i] : VisualScriptValue::zero(parameter.type);
            frame->output(entry, *output) = argument.converted(parameter.type);
        }
        std::optional<uint32_t> out = entryNode.outputIndex("out");
        if (out && entryNode.next[*out]) {
            // This depth goes into each trace step and is what stepping over or out compares. It
            // covers the function's chain but not the result pulls further down.
            DepthGuard calls(callDepth);
            execute(instance, frame, entryNode.next[*out]->node, entryNode.next[*out]->pin);
        }
    }
    // When the chain left no results, for instance because the entry has no wire, the inputs of
    // the first return node in the body are evaluated directly. Further return nodes are not
    // looked at.
    if (!frame->results) {
        for (uint32_t i = 0; i < body.nodes.size(); ++i) {
            if (body.nodes[i].source.type != "function.return") continue;
            // Without a new epoch the pulls could reuse pure outputs computed before the chain's
            // last action changed a variable.
            ++epoch_;
            std::vector<VisualScriptValue> results;
            for (const VisualScriptParameter& parameter : function.outputs) {
                std::optional<uint32_t> input = body.nodes[i].inputIndex(parameter.name);
                results.push_back(input ? pull(instance, frame, i, *input) : VisualScriptValue::zero(parameter.type));
            }
            frame->results = std::move(results);
            break;
        }
    }
    std::vector<VisualScriptValue> answer;
    answer.reserve(function.outputs.size());
    for (std::size_t i = 0; i < function.outputs.size(); ++i) {
        const VisualScriptParameter& parameter = function.outputs[i];
        if (frame->results && i < frame->results->size())
            answer.push_back((*frame->results)[i].converted(parameter.type));
        else
            answer.push_back(VisualScriptValue::zero(parameter.type));
    }
    return answer;
}

// MARK: Waits

void VisualScriptRuntime::advanceLatents(VisualScriptInstance& instance, float dt) {
    // Taken out first: a closure may add latents, which wait for the next update.
    std::vector<std::shared_ptr<VSLatent>> taken = std::move(instance.latents);
    // The list is empty while the updates run, so what it holds afterwards is just what they
    // added.
    instance.latents.clear();
    std::vector<std::shared_ptr<VSLatent>> ready, waiting;
    waiting.reserve(taken.size());
    for (std::shared_ptr<VSLatent>& latent : taken) {
        if (latent->cancelled) continue;
        // A latent made in this frame keeps its full time: neither this dt nor its update is
        // applied before the next frame.
        if (latent->madeInFrame >= frameCount) {
            waiting.push_back(std::move(latent));
            continue;
        }
        bool gave = false;
        if (latent->update) {
            try {
                gave = (*latent->update)(dt);
            } catch (const VisualScriptError& error) {
                report(instance, &latent->nodeID, error.message);
                // Skipping the rest drops the latent, so a failed update is reported once and not
                // tried again each frame.
                continue;
            } catch (const std::exception& error) {
                report(instance, nullptr, error.what());
                continue;
            }
        }
        bool isReady = false;
        if (latent->remaining) {
            *latent->remaining -= double(dt);
            // The small tolerance accepts a countdown that rounding left a hair above zero. A
            // latent with both a time and an update is ready at whichever comes first.
            isReady = *latent->remaining <= 1e-9 || gave;
        } else {
            // Without a time the update alone decides, and a latent that has neither stays until
            // it is cancelled.
            isReady = latent->update && gave;
        }
        (isReady ? ready : waiting).push_back(std::move(latent));
    }
    for (std::shared_ptr<VSLatent>& added : instance.latents) waiting.push_back(std::move(added));
    // Stored before the ready chains run, because those chains may append new latents, and a later
    // assignment would overwrite them.
    instance.latents = std::move(waiting);

    for (const std::shared_ptr<VSLatent>& latent : ready) {
        // Tested before each chain, since the previous one may have halted or ended the instance.
        // The remaining ready latents are then dropped.
        if (instance.halted || instance.ended) break;
        // Reset before the chain resumes, so that a node reached again from it finds the state
        // already false.
        if (latent->clears) latent->frame->states[latent->node].insert_or_assign(*latent->clears, VisualScriptValue(false));
        // Each latent gets its own run, so an ordinary failure in one chain is reported and the
        // next chain still starts. The null makes run take its own hold on the program.
        run(instance, nullptr, [&] {
            const VSCompiledNode& node = latent->frame->body->nodes[latent->node];
            std::optional<uint32_t> out = node.outputIndex(latent->pin);
            if (out && node.next[*out]) execute(instance, latent->frame, node.next[*out]->node, node.next[*out]->pin);
        });
    }
}

// MARK: The node context

std::string_view VisualScriptNodeContext::trigger() const {
    // A pure computation is pulled by a data wire, so no exec pin started it and the name is
    // empty.
    if (entry == pureEntry) return {};
    const std::vector<VisualScriptPin>& inputs = compiled().inputs;
    // An entry index beyond the inputs is answered with "in" instead of reading past the list.
    return entry < inputs.size() ? std::string_view(inputs[entry].name) : std::string_view("in");
}

World& VisualScriptNodeContext::world() const { return runtime.world; }
VisualScriptHost& VisualScriptNodeContext::host() const { return *runtime.host; }
float VisualScriptNodeContext::dt() const { return runtime.world.time.delta; }

VisualScriptValue VisualScriptNodeContext::input(std::string_view name) const {
    std::optional<uint32_t> pin = compiled().inputIndex(name);
    // A name the node does not have gives a default value, not an error.
    if (!pin) return {};
    return runtime.pull(instance, frame, node, *pin);
}

// Works from the pulls prepared for the node, which saves the lookup by name. An index past the
// last one gives a default value.
VisualScriptValue VisualScriptNodeContext::convertedInputAt(uint32_t pin) const {
    if (pin >= step.pullCount) return {};
    const VSInputPull& input = step.pulls[pin];
    VisualScriptValue scratch;
    const VisualScriptValue& value = runtime.pullRef(instance, frame, input, scratch);
    return &value == &scratch ? std::move(scratch) : value;
}


Quat VisualScriptNodeContext::quatInput(std::string_view name) const { return input(name).asQuat(); }

Entity VisualScriptNodeContext::entityInput(std::string_view name) const { return input(name).asEntity(); }

Entity VisualScriptNodeContext::liveEntity(std::string_view name) const {
    const Entity entity = entityInput(name);
    // The surrounding node run catches this error and adds the node id to it, so the message needs
    // only the pin name.
    if (!runtime.world.isAlive(entity)) throw VisualScriptError(std::string(name) + ": no entity");
    return entity;
}

// The pointer leads into the compiled node and is good only as long as the program lives.
const JSONValue* VisualScriptNodeContext::config(std::string_view key) const {
    const auto& map = compiled().source.config;
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::optional<std::string> VisualScriptNodeContext::configString(std::string_view key) const {
    const JSONValue* value = config(key);
    if (!value || !value->asString()) return std::nullopt;
    return *value->asString();
}

bool VisualScriptNodeContext::isConnected(std::string_view name) const {
    std::optional<uint32_t> pin = compiled().inputIndex(name);
    // Only a wire counts: an input with just a literal is not connected.
    return pin && compiled().dataSource[*pin].has_value();
}

bool VisualScriptNodeContext::isWired(std::string_view name) const {
    std::optional<uint32_t> pin = compiled().outputIndex(name);
    return pin && compiled().next[*pin].has_value();
}

void VisualScriptNodeContext::set(std::string_view name, VisualScriptValue value) const {
    // The outputs of a frame lie in one array, with each node's block starting at its outputBase:
    // base 5 and pin 2 give slot 7. An unknown name is ignored.
    if (std::optional<uint32_t> pin = compiled().outputIndex(name))
        frame->outputs[step.outputBase + *pin] = std::move(value);
}


// The fired chain runs to its end before this returns, one level deeper, so a node can fire
// several outputs in order. Its actions move the epoch, so a pure input pulled afterwards is
// computed again.
void VisualScriptNodeContext::fire(std::string_view name) const {
    std::optional<uint32_t> pin = compiled().outputIndex(name);
    if (!pin) return;
    const std::optional<VSPinPosition>& next = compiled().next[*pin];
    if (next) runtime.execute(instance, frame, next->node, next->pin);
}

// The latent shares ownership of the frame, so the chain later resumes with its node outputs
// intact, even in a function that has returned by then. A wait of 0 still resumes in a later
// frame.
void VisualScriptNodeContext::wait(double seconds, std::string_view then, std::optional<std::string> clearing) const {
    auto latent = std::make_shared<VSLatent>();
    latent->frame = frame;
    latent->nodeID = nodeID();
    latent->node = node;
    latent->pin = std::string(then);
    // NaN or infinite time would never count down.
    latent->remaining = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    latent->clears = std::move(clearing);
    latent->madeInFrame = runtime.frameCount;
    instance.latents.push_back(std::move(latent));
}

// The remaining time is left unset, so the closure alone decides: advanceLatents calls it from the
// next frame on until it returns true, throws, or the latent is cancelled.
void VisualScriptNodeContext::every(std::function<bool(float)> frameUpdate, std::string_view then) const {
    auto latent = std::make_shared<VSLatent>();
    latent->frame = frame;
    latent->nodeID = nodeID();
    latent->node = node;
    latent->pin = std::string(then);
    latent->update = std::make_shared<std::function<bool(float)>>(std::move(frameUpdate));
    latent->madeInFrame = runtime.frameCount;
    instance.latents.push_back(std::move(latent));
}

std::optional<VisualScriptValue> VisualScriptNodeContext::variable(std::string_view name) const {
    // The const reference selects the const find, so a read does not count as a write and move the
    // version that memos are kept under.
    const VisualScriptVariables& values = instance.variables;
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

void VisualScriptNodeContext::setVariable(std::string_view name, const VisualScriptValue& value) const {
    // The graph's declaration decides both whether the variable exists and which type is stored,
    // even when the instance has no value for it yet.
    const VisualScriptVariable* declared = instance.program->graph.variable(name);
    if (!declared) throw VisualScriptError("no variable '" + std::string(name) + "'");
    // One lookup that may write, so the version moves once.
    auto found = instance.variables.find(name);
    if (found != instance.variables.cend()) found->second = value.converted(declared->type);
    else instance.variables.emplace(std::string(name), value.converted(declared->type));
}

std::vector<VisualScriptValue> VisualScriptNodeContext::call(std::string_view function,
                                                             std::span<const VisualScriptValue> args) const {
    return runtime.call(instance, function, args);
}

// Carries the same program prefix as report, but goes only to the host and is not kept among the
// errors.
void VisualScriptNodeContext::log(std::string_view message) const {
    if (runtime.host->log) runtime.host->log("[" + instance.program->name + "] " + std::string(message));
}

} // namespace quarn
