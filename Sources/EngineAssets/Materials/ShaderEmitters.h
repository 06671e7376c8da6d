#pragma once
#include "EngineAssets/Materials/GraphBuilder.h"
#include "EngineAssets/Materials/MaterialIR.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

/// Prints material IR as the body of a Metal surface function: one local per
/// operation in IR order, then one assignment per surface output.
struct MSLEmitter {
    /// By component count; index 0 is unused.
    static constexpr std::array<std::string_view, 5> typeNames = {"", "float", "float2", "float3", "float4"};

    static std::string body(const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs);
    /// "%.9g", with ".0" appended when the text has no ".", "e" or "n";
    /// non-finite numbers print as "0.0".
    static std::string literal(float value);
    /// One of "xyzw" per component.
    static std::string swizzleText(const std::vector<int>& components);
};

/// The same body in WGSL.
struct WGSLEmitter {
    static constexpr std::array<std::string_view, 5> typeNames = {"", "f32", "vec2<f32>", "vec3<f32>", "vec4<f32>"};

    static std::string body(const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs);
};

} // namespace quarn
