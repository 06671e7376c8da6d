/*
 * Defines the parameter types of an animation graph and their text forms, with reading built on
 * writing so that the two can't disagree.
 */
#pragma once
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

/// The type of an animation-graph parameter.
enum class AnimationGraphParameterType : uint8_t { floatValue, boolValue, trigger };

template <>
struct EnumText<AnimationGraphParameterType> {
    // fromName searches only this list, so a new type must be added here as well as to the switch
    // in name().
    static constexpr std::array<AnimationGraphParameterType, 3> allCases = {
        AnimationGraphParameterType::floatValue, AnimationGraphParameterType::boolValue,
        AnimationGraphParameterType::trigger};
    /// "float", "bool", "trigger"; reading is exact.
    static std::string_view name(AnimationGraphParameterType value) {
        switch (value) {
        case AnimationGraphParameterType::floatValue: return "float";
        case AnimationGraphParameterType::boolValue: return "bool";
        case AnimationGraphParameterType::trigger: return "trigger";
        }
        // Reached only by a value outside the enumerators, such as one cast from a number.
        return "float";
    }
    static std::optional<AnimationGraphParameterType> fromName(std::string_view text) {
        for (AnimationGraphParameterType type : allCases)
            if (name(type) == text) return type;
        return std::nullopt;
    }
};

} // namespace quarn
