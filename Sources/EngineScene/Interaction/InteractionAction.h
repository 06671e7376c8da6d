#pragma once
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

/// Which of an interactor's two input actions triggers an interactable.
enum class InteractionAction : uint8_t { use, pickUp };

template <> struct EnumText<InteractionAction> {
    static constexpr std::array<InteractionAction, 2> allCases{InteractionAction::use, InteractionAction::pickUp};
    /// "use", "pickUp".
    static std::string_view name(InteractionAction action);
    /// Exactly one of the two texts, else none.
    static std::optional<InteractionAction> fromName(std::string_view text);
};

} // namespace quarn
