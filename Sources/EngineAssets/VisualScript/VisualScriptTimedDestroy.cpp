/*
 * Counts script-set despawn timers down by the frame delta and despawns the entities that expire.
 * The update works in two passes: between beginIteration and endIteration it lowers the countdowns
 * and collects expired entities, and after that it despawns them. The coding half reads and writes
 * both fields by key and reports a time that is not finite as a refusal.
 */
#include "EngineAssets/VisualScript/VisualScriptTimedDestroy.h"

#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <vector>

namespace quarn {

void VisualScriptTimedDestroy::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(remaining, "remaining");
    c.encode(untilSoundEnds, "untilSoundEnds");
}

VisualScriptTimedDestroy VisualScriptTimedDestroy::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    VisualScriptTimedDestroy out{c.decode<float>("remaining"), c.decode<bool>("untilSoundEnds")};
    if (!std::isfinite(out.remaining)) {
        CodingPath path = c.codingPath();
        path.emplace_back("remaining");
        NonFiniteRefusals::refuse(decoder.userInfo(), std::move(path), std::to_string(out.remaining));
        out.remaining = 0;
    }
    return out;
}

void updateTimedDestroys(World& world) {
    ComponentStore<VisualScriptTimedDestroy>* store = world.existingStore<VisualScriptTimedDestroy>();
    if (!store || store->count() == 0) return;
    const float dt = world.time.delta;
    std::vector<Entity> marked;
    world.beginIteration();
    const EntityList entities = store->entities();
    VisualScriptTimedDestroy* values = store->values();
    for (int64_t i = 0; i < store->count(); ++i) {
        VisualScriptTimedDestroy& timed = values[i];
        const Entity entity = entities[size_t(i)];
        const float left = timed.remaining - dt;
        bool expired = false;
        // With untilSoundEnds set but no AudioEmitter on the entity this is null, and the
        // countdown alone decides. While the emitter plays, a countdown at 0 or below still
        // expires the entity.
        const AudioEmitter* emitter = timed.untilSoundEnds ? world.find<AudioEmitter>(entity) : nullptr;
        if (emitter && !emitter->isPlaying) expired = true;
        else if (left <= 0) expired = true;
        timed.remaining = left;
        if (expired) marked.push_back(entity);
    }
    world.endIteration();
    // Despawning waits for the end of the iteration so the walk above never loses the arrays it
    // reads; isAlive skips an entity already gone by its turn.
    for (Entity entity : marked)
        if (world.isAlive(entity)) world.despawn(entity);
}

} // namespace quarn
