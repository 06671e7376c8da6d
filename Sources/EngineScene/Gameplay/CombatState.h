#pragma once
#include "EngineScene/Gameplay/DamageType.h"
#include "EngineScene/Gameplay/HitEvent.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;

/// A world's combat log and its registered damage types, one per world in
/// the world's state slots (`combat(world)`). The log keeps the newest
/// `capacity` hits; readers page through it with a sequence cursor: start
/// from `lastSequence()`, then each time take `events(after: cursor)` and
/// set the cursor to `lastSequence()` again.
class CombatState {
public:
    /// Registered types by name; each overrides or extends the built-ins
    /// field by field.
    std::map<std::string, DamageType, std::less<>> damageTypes;
    /// The most events the log keeps; a negative capacity counts as 0.
    /// Lowering it removes nothing until the next `record`.
    int64_t capacity = 256;

    /// The effective type for a name: the registered entry (if any) merged
    /// over the built-in of that name, or over "physical" renamed when there
    /// is no such built-in. Never fails.
    DamageType damageType(std::string_view name) const;

    /// Gives the event the next sequence, appends it and drops the oldest
    /// events beyond `capacity`; answers the event with its sequence (also
    /// when the log keeps none).
    HitEvent record(HitEvent event);
    /// The same for an event written in place: `fill` sets its fields (over
    /// those of an older event, whose text buffers it may reuse), then the
    /// event gets its sequence. Answers the logged event, valid until the
    /// next change to the log; with a capacity of 0 the event is kept aside
    /// until then instead.
    template <class Fill> const HitEvent& recordWith(Fill&& fill) {
        HitEvent& slot = appendSlot();
        fill(slot);
        slot.sequence = nextSequence_++;
        return slot;
    }
    /// The logged events with a sequence above `after`, oldest first. A
    /// reader that fell more than `capacity` events behind gets the whole
    /// log and has lost the events in between.
    std::vector<HitEvent> events(int64_t after) const;
    /// The same into `into`, assigned over its elements, so that a reader
    /// that keeps its list allocates nothing for texts that fit.
    void events(int64_t after, std::vector<HitEvent>& into) const;
    /// The whole log, oldest first.
    std::vector<HitEvent> events() const { return events(INT64_MIN); }
    /// How many events the log holds now.
    int64_t eventCount() const { return int64_t(count_); }
    /// Empties the log; sequences go on, so cursors stay valid.
    void clear();

    /// The sequence the next recorded event gets; starts at 1.
    int64_t nextSequence() const { return nextSequence_; }
    /// The sequence of the newest event ever recorded, 0 before the first.
    int64_t lastSequence() const { return nextSequence_ - 1; }

private:
    // A ring over `ring_`: `count_` events from `head_` on, oldest first, so
    // that a full log drops its oldest event without moving the others.
    const HitEvent& at(size_t i) const { return ring_[(head_ + i) % ring_.size()]; }
    // Makes room for one more event (dropping the oldest beyond capacity)
    // and answers its slot, holding whatever event was there before.
    HitEvent& appendSlot();

    std::vector<HitEvent> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    int64_t nextSequence_ = 1;
    // Where an event goes that a log of capacity 0 cannot keep.
    HitEvent dropped_;
};

/// The world's combat state, made on first use; it lives as long as the world.
CombatState& combat(World& world);
/// The same, or null when none was made yet.
const CombatState* findCombat(const World& world);

} // namespace quarn
