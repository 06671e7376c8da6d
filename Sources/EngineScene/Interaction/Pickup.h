#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

/// An item lying in the world: taking it adds `count` of `item` to the
/// interactor's items, and the pickup goes away.
struct Pickup {
    static constexpr std::string_view componentName = "Pickup";

    std::string item = "coin";
    int64_t count = 1;

    Pickup() = default;
    Pickup(std::string item, int64_t count) : item(std::move(item)), count(count) {}

    friend bool operator==(const Pickup&, const Pickup&) = default;

    /// Both keys; each is optional on reading ("coin", 1).
    void encode(Encoder& encoder) const;
    static Pickup decode(Decoder& decoder);
};

} // namespace quarn
