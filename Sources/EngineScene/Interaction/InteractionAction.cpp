/*
 * Translates between interaction actions and their stored texts through one shared table.
 */
#include "EngineScene/Interaction/InteractionAction.h"

namespace quarn {

namespace {
// The order must follow the enum, since name() indexes by enum value and fromName() casts the
// index back: 1 is pickUp both ways.
constexpr std::array<std::string_view, 2> interactionActionNames{"use", "pickUp"};
} // namespace

std::string_view EnumText<InteractionAction>::name(InteractionAction action) {
    return interactionActionNames[size_t(action)];
}

std::optional<InteractionAction> EnumText<InteractionAction>::fromName(std::string_view text) {
    for (size_t i = 0; i < interactionActionNames.size(); ++i)
        if (interactionActionNames[i] == text) return InteractionAction(i);
    return std::nullopt;
}

} // namespace quarn
