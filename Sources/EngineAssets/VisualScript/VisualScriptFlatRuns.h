#pragma once
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"

#include <cstdint>
#include <optional>
#include <string>

// The flat runs of the core nodes read on every loop count ("var.get",
// "array.length"), inline here so that a pull plan runs them in place of a
// call through the step.

namespace quarn::VSFlatRuns {

/// The items of a value read as an array: an array is counted where it is,
/// never copied. The same for a value converted to an array first.
inline int64_t itemCount(const VisualScriptValue& value) {
    const VisualScriptArray* items = value.ifArray();
    return int64_t(items ? items->size() : value.asArray().size());
}

/// Reads the variable through the instance's kept slot into the output: the
/// value is copied once, and an output already sharing the variable's array
/// stays as it is, without a look at the value's other cases.
inline void readVariable(VisualScriptInstance& instance, const VisualScriptProgram& program, uint32_t slot,
                         const std::optional<std::string>& name, VisualScriptValue& output) {
    const VisualScriptValue* found = instance.variableAt(program, slot, name);
    const VisualScriptArray* items = found ? found->ifArray() : nullptr;
    const VisualScriptArray* held = output.ifArray();
    if (items && held && held->shares(*items)) return;
    if (found) output = *found;
    else output = VisualScriptValue();
}

/// "var.get" as a plan step.
inline void variable(VisualScriptInstance& instance, VSFrame& frame, const VSPlanStep& step) {
    if (step.outputCount != 0)
        readVariable(instance, *frame.program, step.variableSlot, *step.configVariable, frame.outputs[step.outputBase]);
}

/// "array.length" as a plan step.
inline void arrayLength(VisualScriptInstance&, VSFrame& frame, const VSPlanStep& step) {
    const int64_t count = step.pullCount != 0 ? itemCount(step.input(frame.outputs, 0)) : 0;
    if (step.outputCount != 0) frame.outputs[step.outputBase].setInt(count);
}

} // namespace quarn::VSFlatRuns
