/*
 * Names the ready-made behavior trees and ties them to their texts through EnumText, so a preset
 * can be chosen by name.
 */
#pragma once
#include "EngineAssets/BehaviorTree/BehaviorTree.h"

#include <array>
#include <optional>
#include <string_view>

namespace quarn {

/// The ready-made trees; `guardian` is written "guard".
enum class BehaviorPreset : uint8_t { empty, patrol, guardian, chaser, coward };

template <>
struct EnumText<BehaviorPreset> : EnumTextFromCases<BehaviorPreset> {
    // Lists the enumerators in declaration order, the same order in which the name table is
    // indexed.
    static constexpr std::array<BehaviorPreset, 5> allCases{BehaviorPreset::empty, BehaviorPreset::patrol,
                                                            BehaviorPreset::guardian, BehaviorPreset::chaser,
                                                            BehaviorPreset::coward};
    static std::string_view name(BehaviorPreset preset);
};

} // namespace quarn
