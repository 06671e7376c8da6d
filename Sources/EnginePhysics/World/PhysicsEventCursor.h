#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quarn {

/// A number no other physics world of the process has had (never 0), for
/// readers that must tell a new world from an old one at the same address.
uint64_t nextPhysicsWorldNumber();

/// How far one reader has read a physics world's events (3D or 2D). Each
/// step's events reach the reader once, whether its host clears the world's
/// events between frames or lets them pile up; a different world is read
/// from its first event.
class PhysicsEventCursor {
public:
    /// The index in `world.events()` of the first event this reader has not
    /// seen; every event up to the end of the list counts as seen from now.
    template <class PhysicsWorldType> std::size_t unreadFrom(const PhysicsWorldType& world) {
        const uint64_t first = world.firstEventNumber();
        const std::size_t count = world.events().size();
        std::size_t from = 0;
        if (world_ == world.instanceNumber() && next_ > first)
            from = std::size_t(std::min<uint64_t>(next_ - first, count));
        world_ = world.instanceNumber();
        next_ = first + count;
        return from;
    }

private:
    uint64_t world_ = 0;
    uint64_t next_ = 0;
};

} // namespace quarn
