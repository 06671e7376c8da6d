// Scene files come from outside: whatever 2D bodies, colliders and joints a
// scene reads, thirty fixed steps of the four 2D systems must leave every
// body and every Transform finite.
#include "EnginePhysics/Physics2D/Physics2DSystems.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

// `std::isfinite` is false for NaN and for both infinities, so one test covers every way a stored
// number can go bad.
bool finite2D(float v) { return std::isfinite(v); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    // The comma operator yields `true` once registration has run, and the function-local static
    // runs it only for the first input that passes the size limit, always before that input's
    // scene is loaded.
    static const bool registered = (PhysicsWorld2D::registerComponents(), true);
    (void)registered;
    World world;
    try {
        NonFiniteRefusals refused;
        world.load(std::string_view(reinterpret_cast<const char*>(data), size), std::nullopt,
                   EntityIDPolicy::keepUnique(), &refused);
    } catch (const std::exception&) {
        // A scene that fails to load is an accepted outcome: the run ends before any physics is
        // set up.
        return 0;
    }
    auto physics = std::make_shared<PhysicsWorld2D>();
    physics->jobs = std::make_shared<JobSystem>(1);
    addPhysics2D(world, physics);
    for (int k = 0; k < 30; ++k) world.update(world.fixedTimestep());
    // Slot 0 is never examined, and slots whose body isn't alive are skipped, so stale values
    // there can't abort the run.
    for (size_t i = 1; i < physics->bodies.size(); ++i) {
        const Body2D& b = physics->bodies[i];
        if (!b.isAlive) continue;
        for (float v : {b.pose.position.x, b.pose.position.y, b.pose.rotation.c, b.pose.rotation.s,
                        b.linearVelocity.x, b.linearVelocity.y, b.angularVelocity, b.center.x, b.center.y})
            if (!finite2D(v)) std::abort();
    }
    // The store pointer may be null, and then there is nothing to check. Entities and values are
    // parallel arrays, so one index serves both.
    if (const ComponentStore<Transform>* transforms = world.existingStore<Transform>())
        for (size_t i = 0; i < transforms->entities().size(); ++i) {
            const Transform& t = transforms->values()[i];
            const vec4& q = t.rotation.vector;
            for (float v : {t.position.x, t.position.y, t.position.z, q.x, q.y, q.z, q.w})
                if (!finite2D(v)) std::abort();
        }
    return 0;
}
