/*
 * Decides where a script breaks and records what its nodes did from there on. A pending request or
 * a breakpoint makes checkBreak note the hit, start a trace if this frame has none, and call the
 * host; beginStep and endStep then fill one trace step around a node's run. The trace stays after
 * the run, so that VisualScriptTrace::next can move through its steps, while recording stops when
 * the outermost run ends.
 */
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"

#include "EngineCore/Threads/MainThread.h"

#include <string>

namespace quarn {

namespace {

constexpr std::string_view stepModeNames[] = {"into", "over", "out"};

} // namespace

std::string_view EnumText<VisualScriptStepMode>::name(VisualScriptStepMode mode) {
    // The enumerator's value is the index, so the table must keep the order of the enumerators.
    return stepModeNames[std::size_t(mode)];
}

// Steps are compared by call depth. With depths 0, 1, 2, 1, 0 and after = 1, into gives 2, over
// gives 3 and out gives 4.
std::optional<std::size_t> VisualScriptTrace::next(int64_t after, VisualScriptStepMode mode) const {
    // The sign is tested first, because a negative value cast to unsigned would be a huge index.
    if (after < 0 || uint64_t(after) >= steps.size()) return std::nullopt;
    const std::size_t from = std::size_t(after);
    if (mode == VisualScriptStepMode::into) {
        if (from + 1 < steps.size()) return from + 1;
        return std::nullopt;
    }
    const int64_t depth = steps[from].depth;
    for (std::size_t i = from + 1; i < steps.size(); ++i) {
        if (mode == VisualScriptStepMode::over ? steps[i].depth <= depth : steps[i].depth < depth) return i;
    }
    return std::nullopt;
}

void VisualScriptRuntime::breakAtNextNode(std::optional<Entity> of) {
    assertMainThread("VisualScriptRuntime::breakAtNextNode");
    // Entity::invalid stands for a break at whichever entity runs next, while an empty breakTarget
    // means that nothing is pending.
    breakTarget = of.value_or(Entity::invalid);
}

void VisualScriptRuntime::clearTrace() {
    assertMainThread("VisualScriptRuntime::clearTrace");
    trace.reset();
    breakTarget.reset();
}

void VisualScriptRuntime::checkBreak(const VisualScriptInstance& instance, const VSCompiledNode& node,
                                     bool breakpoint) {
    bool breaks = false;
    if (breakTarget && (*breakTarget == Entity::invalid || *breakTarget == instance.entity)) {
        // A request is used up by its first hit.
        breakTarget.reset();
        breaks = true;
    } else {
        // A request for another entity stays pending.
        breaks = breakpoint;
    }
    if (!breaks) return;
    VisualScriptBreak hit{instance.key, node.id, instance.entity};
    lastBreak = hit;
    // A later break in the same frame moves lastBreak but keeps the trace and the steps it has.
    if (!trace || traceFrame != frameCount) {
        trace = VisualScriptTrace{hit, {}, false};
        traceFrame = frameCount;
        recording = true;
    }
    if (!host->onBreakpoint) return;
    // The callback is outside code: its failure ends this chain as the
    // node's own failure would, and never leaves the event run.
    try {
        host->onBreakpoint(hit);
    } catch (const std::exception& error) {
        throw VSNodeFailure{node.id, error.what()};
    } catch (...) {
        throw VSNodeFailure{node.id, "unknown error"};
    }
}

std::size_t VisualScriptRuntime::beginStep(const VisualScriptInstance& instance, const VSFrame& frame,
                                           uint32_t node) {
    if (!trace) return SIZE_MAX;
    // At the limit the steps already recorded are kept. SIZE_MAX is the index that endStep
    // ignores.
    if (int64_t(trace->steps.size()) >= traceLimit) {
        trace->truncated = true;
        return SIZE_MAX;
    }
    VisualScriptTraceStep step;
    step.graph = instance.key;
    step.entity = instance.entity;
    if (frame.body->function) step.function = frame.body->name;
    step.node = frame.body->nodes[node].id;
    step.depth = callDepth;
    // Taken before the node runs, so the step shows the variables that the node started from.
    step.variables = instance.variables;
    trace->steps.push_back(std::move(step));
    return trace->steps.size() - 1;
}

void VisualScriptRuntime::endStep(std::size_t index, const VSFrame& frame, uint32_t node,
                                  std::optional<std::string> error) {
    // The trace is tested again, as it may have been cleared while the node ran.
    if (!trace || index >= trace->steps.size()) return;
    VisualScriptTraceStep& step = trace->steps[index];
    const VSCompiledNode& compiled = frame.body->nodes[node];
    for (std::size_t pin = 0; pin < compiled.inputs.size(); ++pin) {
        if (compiled.inputs[pin].type == VisualScriptType::exec) continue;
        // Reads the stored output of the source without computing it, so recording has no effect
        // on the script. A wire takes precedence over a literal on the same pin.
        if (const std::optional<VSPinPosition>& source = compiled.dataSource[pin])
            step.inputs[compiled.inputs[pin].name] = frame.output(source->node, source->pin);
        else if (compiled.literal[pin])
            step.inputs[compiled.inputs[pin].name] = *compiled.literal[pin];
    }
    for (std::size_t pin = 0; pin < compiled.outputs.size(); ++pin) {
        if (compiled.outputs[pin].type == VisualScriptType::exec) continue;
        step.outputs[compiled.outputs[pin].name] = frame.output(node, uint32_t(pin));
    }
    step.error = std::move(error);
}

} // namespace quarn
