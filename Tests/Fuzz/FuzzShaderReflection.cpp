// Any bytes as a SPIR-V module and as WGSL text: the readers answer or
// decline, never crash, and what they answer is consistent with the input.
#include "EngineGraphics/ShaderSource.h"
#include "EngineGraphics/WGSLReflection.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto size3 = quarn::ShaderSource::workgroupSize(std::span<const uint8_t>(data, size));
    if (size3 && (size < 20 || size % 4 != 0)) std::abort();

    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto bindings = quarn::WGSLReflection::bindings(text);
    for (size_t i = 1; i < bindings.size(); ++i) {
        const auto& a = bindings[i - 1];
        const auto& b = bindings[i];
        if (a.group > b.group || (a.group == b.group && a.binding > b.binding)) std::abort();
    }
    auto outputs = quarn::WGSLReflection::fragmentOutputs(text);
    for (size_t i = 1; i < outputs.size(); ++i)
        if (outputs[i - 1] > outputs[i]) std::abort();
    return 0;
}
