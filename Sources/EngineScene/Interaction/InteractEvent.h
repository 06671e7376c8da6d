#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Interaction/InteractionAction.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <string>

namespace quarn {

/// One performed interaction, as the interaction system logs it.
struct InteractEvent {
    /// The system's running number of the event, from 1.
    int64_t sequence = 0;
    Entity interactor;
    /// The interactable that answered.
    Entity target;
    InteractionAction action = InteractionAction::use;
    /// The verb the target offered before the interaction ("Open", "Unlock"...).
    std::string verb;
    /// What happened ("opened", "locked", "picked up"...).
    std::string result;

    InteractEvent() = default;
    InteractEvent(int64_t sequence, Entity interactor, Entity target, InteractionAction action, std::string verb,
                  std::string result)
        : sequence(sequence), interactor(interactor), target(target), action(action), verb(std::move(verb)),
          result(std::move(result)) {}

    friend bool operator==(const InteractEvent&, const InteractEvent&) = default;

    /// Every key, each required on reading.
    void encode(Encoder& encoder) const;
    static InteractEvent decode(Decoder& decoder);
};

} // namespace quarn
