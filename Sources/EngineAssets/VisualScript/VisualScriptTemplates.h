#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The graphs new scripts start from: small complete graphs of the core and
// world nodes, laid out left to right. Plain values, any thread.

namespace quarn {

enum class VisualScriptTemplate : uint8_t { empty, spinner, mover, pickup, timer };

/// Written as its name, matched in its exact case.
template <>
struct EnumText<VisualScriptTemplate> : EnumTextFromCases<VisualScriptTemplate> {
    static constexpr std::array<VisualScriptTemplate, 5> allCases{
        VisualScriptTemplate::empty, VisualScriptTemplate::spinner, VisualScriptTemplate::mover,
        VisualScriptTemplate::pickup, VisualScriptTemplate::timer};
    static std::string_view name(VisualScriptTemplate value);
};

/// A new graph of the template, made afresh on each call.
VisualScriptGraph visualScriptTemplateGraph(VisualScriptTemplate kind);

} // namespace quarn
