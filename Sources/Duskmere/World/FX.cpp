/*
 * Spawns a fixed set of hidden entities once, then plays the level's effects by reusing them. An
 * emitter takes a slot, fills in its motion values and makes it visible; step then ages each live
 * slot, writes its new look to the world and hides it when its time is up. Bursts and rising
 * particles use the glow pool when the palette lists their colour as emissive, and the chunk pool
 * otherwise. The emitters share one random generator and the pool cursors, so the order of calls
 * decides which slots are reused and how the particles scatter.
 */
#include "Duskmere/World/FX.h"

#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/Visual.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Math/Quat.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

namespace {

constexpr float twoPi = 6.283185f;

quarn::vec3 fxColor(const DuskmereGame& game, std::string_view name) {
    return game.data ? game.data->color(name) : quarn::vec3(1, 0, 1);
}

// Without data no colour counts as emissive, so burst and rise then draw magenta chunks.
bool fxEmissive(const DuskmereGame& game, std::string_view name) {
    if (!game.data) return false;
    const std::vector<std::string>& list = game.data->palette.emissive;
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The spin axis of chunks and glows, normalised once.
const quarn::vec3 spinAxis = quarn::normalize(quarn::vec3(0.3f, 1, 0.2f));

} // namespace

// The world must already exist, since it is dereferenced here, and must outlive this object, which
// keeps a reference. The visual and the data may be missing and are read only during construction.
FX::FX(DuskmereGame& game, quarn::Entity parent)
    : FX(*game.world, game.visual.get(), game.data ? &*game.data : nullptr, parent) {}

FX::FX(quarn::World& world, const Visual* visual, const GameData* data, quarn::Entity parent) : world(world) {
    root = world.spawn(quarn::Name("fx_pool"), quarn::Transform(quarn::vec3(0, 0, 0)), DuskmereSpawned{});
    world.setParent(root, parent, std::nullopt, true);
    struct PoolLook {
        std::vector<Particle>* pool;
        std::size_t slots;
        const char* name;
        FXMesh mesh;
        const char* color;
        float glow;
        quarn::vec3 scale;
    };
    const PoolLook looks[] = {
        {&cubes, cubeSlots, "fx_chunk", FXMesh::chunk, "stone_light", 0, quarn::vec3(0.1f)},
        {&glows, glowSlots, "fx_glow", FXMesh::glow, "crystal_cyan", 2.0f, quarn::vec3(0.1f)},
        {&rings, ringSlots, "fx_ring", FXMesh::ring, "corrupt_magenta", 2.5f, quarn::vec3(1, 3, 1)},
    };
    for (const PoolLook& look : looks) {
        auto [mesh, material] = visual ? visual->fx(look.mesh)
                                       : std::make_pair(quarn::MeshHandle::cube, quarn::MaterialHandle::default_);
        const quarn::vec3 color = data ? data->color(look.color) : quarn::vec3(1, 0, 1);
        // No method here resizes the pools again, so the cursors stay in range and a Particle
        // reference stays valid while an emitter fills it in.
        look.pool->resize(look.slots);
        for (Particle& p : *look.pool) {
            p.entity = world.spawn(quarn::Name(look.name),
                                   quarn::Transform(quarn::vec3(0, 0, 0), quarn::Quat::identity, look.scale),
                                   quarn::MeshRenderer(mesh, material, color, 1, false, true, true, color, look.glow),
                                   DuskmereSpawned{});
            world.setParent(p.entity, root, std::nullopt, true);
            setVisible(world, p.entity, false);
        }
    }
}

// Hands out the slot under the cursor without looking for a dead one, so a particle still in
// flight may be cut short. The cursor wraps: chunk slot 359 is followed by 0. Only alive is set
// here, so the emitter must overwrite every other field that advance reads, or the slot's last
// user shows through.
FX::Particle& FX::take(std::vector<Particle>& pool, std::size_t& next) {
    Particle& p = pool[next];
    next = (next + 1) % pool.size();
    p.alive = true;
    return p;
}

void FX::show(const Particle& p, const Look& look, float scale) {
    world.modifyInPlace<quarn::MeshRenderer>(p.entity, [&](quarn::MeshRenderer& r) {
        r.tint = look.tint;
        r.opacity = look.opacity;
        r.isVisible = true;
        // Plain looks go only to chunks, whose emissive strength has been 0 since construction, so
        // there is nothing to reset.
        if (look.emissive) {
            r.emissiveTint = look.emissiveTint;
            r.emissiveStrength = look.emissiveStrength;
        }
    });
    world.modifyInPlace<quarn::Transform>(p.entity, [&](quarn::Transform& t) {
        t.position = p.pos;
        t.scale = quarn::vec3(scale);
    });
}

// With draws from 0 to 1, speed 3 and up 0.6, as poof passes, give 1.5 to 3.3 sideways and 0.54 to
// 2.7 upward. A count of zero or less emits nothing; one above the pool's size overwrites this
// burst's own first particles.
void FX::burst(const quarn::vec3& at, int64_t count, std::string_view color, float speed, float life, float size,
               float gravity, float up, const DuskmereGame& game) {
    const bool glow = fxEmissive(game, color);
    const quarn::vec3 c = fxColor(game, color);
    const Look look{c, 1, glow, c, 2.0f};
    for (int64_t i = 0; i < count; ++i) {
        // Each draw has its own statement because C++ does not fix the order in which function
        // arguments are evaluated; draws inside the vec3 call could come out in a different
        // sequence.
        const float theta = twoPi * rng.unit();
        const float h = speed * (0.5f + 0.6f * rng.unit());
        const float v = up * speed * (0.2f + 0.8f * rng.unit()) * 1.5f;
        const float m = life * (0.7f + 0.5f * rng.unit());
        const float z = size * (0.7f + 0.6f * rng.unit());
        const float w = -8 + 16 * rng.unit();
        Particle& p = glow ? take(glows, nextGlow) : take(cubes, nextCube);
        p.pos = at;
        p.vel = quarn::vec3(h * std::cos(theta), v, h * std::sin(theta));
        p.life = 0;
        p.maxLife = m;
        p.size = z;
        p.gravity = gravity;
        p.drag = 1;
        p.spin = w;
        p.shape = glow ? 1 : 0;
        show(p, look, z);
    }
}

// Takes count + 1 glow slots whatever the palette says, so a count of zero still gives the flash.
void FX::sparks(const quarn::vec3& at, std::string_view color, int64_t count, const DuskmereGame& game) {
    const quarn::vec3 c = fxColor(game, color);
    const Look look{c, 1, true, c, 3};
    for (int64_t i = 0; i < count; ++i) {
        const float theta = twoPi * rng.unit();
        const float h = 3 + 3 * rng.unit();
        const float v = 1 + 3 * rng.unit();
        const float m = 0.15f + 0.15f * rng.unit();
        const float w = -8 + 16 * rng.unit();
        Particle& p = take(glows, nextGlow);
        p.pos = at;
        p.vel = quarn::vec3(h * std::cos(theta), v, h * std::sin(theta));
        p.life = 0;
        p.maxLife = m;
        p.size = 0.07f;
        p.gravity = 12;
        p.drag = 1;
        p.spin = w;
        p.shape = 1;
        show(p, look, 0.07f);
    }
    const float w = -8 + 16 * rng.unit();
    Particle& flash = take(glows, nextGlow);
    flash.pos = at;
    flash.vel = quarn::vec3(0, 0, 0);
    flash.life = 0;
    flash.maxLife = 0.08f;
    flash.size = 0.6f;
    flash.gravity = 0;
    flash.drag = 1;
    flash.spin = w;
    flash.shape = 1;
    show(flash, Look{quarn::vec3(1), 0.8f, true, quarn::vec3(1), 3}, 0.6f);
}

void FX::trail(const quarn::vec3& at, std::string_view color, const DuskmereGame& game) {
    const quarn::vec3 c = fxColor(game, color);
    const float w = -8 + 16 * rng.unit();
    Particle& p = take(glows, nextGlow);
    p.pos = at;
    p.vel = quarn::vec3(0, 0, 0);
    p.life = 0;
    p.maxLife = 0.25f;
    p.size = 0.22f;
    p.gravity = 0;
    p.drag = 1;
    p.spin = w;
    p.shape = 1;
    show(p, Look{c, 0.7f, true, c, 2.2f}, 0.22f);
}

void FX::poof(const quarn::vec3& at, std::initializer_list<std::string_view> colors, const DuskmereGame& game) {
    for (std::string_view color : colors) burst(at + quarn::vec3(0, 0.4f, 0), 6, color, 3, 0.5f, 0.14f, 6, 0.6f, game);
    const quarn::vec3 c = fxColor(game, "stone_light");
    for (int i = 0; i < 6; ++i) {
        const float theta = twoPi * rng.unit();
        const float v = 0.6f + 0.8f * rng.unit();
        const float w = -8 + 16 * rng.unit();
        Particle& p = take(cubes, nextCube);
        p.pos = at + quarn::vec3(0, 0.3f, 0);
        p.vel = quarn::vec3(std::cos(theta), v, std::sin(theta));
        p.life = 0;
        p.maxLife = 0.6f;
        p.size = 0.3f;
        // Negative gravity pushes the smoke up while drag slows it, so its climb settles near a
        // third of a unit per second. It also keeps the smoke out of the floor bounce in advance.
        p.gravity = -1;
        p.drag = 3;
        p.spin = w;
        p.shape = 0;
        show(p, Look{c, 0.6f, false, c, 0}, 0.3f);
    }
}

void FX::rise(const quarn::vec3& at, int64_t count, std::string_view color, float radius, float speed, float life,
              float size, const DuskmereGame& game) {
    const bool glow = fxEmissive(game, color);
    const quarn::vec3 c = fxColor(game, color);
    const Look look{c, 1, glow, c, 2.0f};
    for (int64_t i = 0; i < count; ++i) {
        const float theta = twoPi * rng.unit();
        // The distance is drawn evenly, not the area, so particles crowd toward the centre of the
        // disc.
        const float r = radius * rng.unit();
        const float y = 0.3f * rng.unit();
        const float v = speed * (0.6f + 0.6f * rng.unit());
        const float m = life * (0.7f + 0.5f * rng.unit());
        const float w = -8 + 16 * rng.unit();
        Particle& p = glow ? take(glows, nextGlow) : take(cubes, nextCube);
        p.pos = at + quarn::vec3(r * std::cos(theta), y, r * std::sin(theta));
        p.vel = quarn::vec3(0, v, 0);
        p.life = 0;
        p.maxLife = m;
        p.size = size;
        p.gravity = 0;
        p.drag = 0;
        p.spin = w;
        p.shape = glow ? 1 : 0;
        show(p, look, size);
    }
}

void FX::dashDust(const quarn::vec3& at, const quarn::vec2& dir, const DuskmereGame& game) {
    const quarn::vec3 c = fxColor(game, "stone_light");
    for (int i = 0; i < 10; ++i) {
        const float theta = twoPi * rng.unit();
        const float v = 0.5f + rng.unit();
        const float m = 0.3f + 0.2f * rng.unit();
        const float z = 0.1f + 0.1f * rng.unit();
        const float w = -8 + 16 * rng.unit();
        Particle& p = take(cubes, nextCube);
        p.pos = at + quarn::vec3(0, 0.1f, 0);
        // dir.y is the world's z. For dir (1, 0) the x speed lies between -3.5 and -0.5, so every
        // puff leaves against the dash.
        p.vel = quarn::vec3(1.5f * std::cos(theta) - 2 * dir.x, v, 1.5f * std::sin(theta) - 2 * dir.y);
        p.life = 0;
        p.maxLife = m;
        p.size = z;
        p.gravity = -0.5f;
        p.drag = 4;
        p.spin = w;
        p.shape = 0;
        show(p, Look{c, 1, false, c, 0}, z);
    }
}

void FX::ring(const quarn::vec3& at, std::string_view color, float size, float grow, float life,
              const DuskmereGame& game) {
    const quarn::vec3 c = fxColor(game, color);
    // The ring pool moves on before it writes, unlike the other pools.
    nextRing = (nextRing + 1) % rings.size();
    Particle& p = rings[nextRing];
    p.alive = true;
    p.pos = at;
    p.life = 0;
    p.maxLife = life;
    p.size = size;
    p.grow = grow;
    p.shape = 2;
    world.modifyInPlace<quarn::MeshRenderer>(p.entity, [&](quarn::MeshRenderer& r) {
        r.tint = c;
        r.emissiveTint = c;
        r.opacity = 1;
        r.isVisible = true;
        r.emissiveStrength = 2.5f;
    });
}

void FX::advance(Particle& p, float dt) {
    p.life += dt;
    // Leaving here also protects the division below: past this point maxLife is greater than the
    // age, so it cannot be zero.
    if (p.life >= p.maxLife) {
        p.alive = false;
        world.modifyInPlace<quarn::MeshRenderer>(p.entity, [](quarn::MeshRenderer& r) { r.isVisible = false; });
        return;
    }
    // The clamp matters on a long frame: drag 4 with dt 0.3 would give a factor of -0.2 and turn
    // the particle back.
    const float k = std::max(1 - dt * p.drag, 0.0f);
    p.vel = quarn::vec3(p.vel.x * k, (p.vel.y - dt * p.gravity) * k, p.vel.z * k);
    p.pos += p.vel * dt;
    // Floor bounce, for falling particles only. One that reaches -0.1 moving down at 4 is put at
    // 0.02 and leaves upward at 1.2 with 60% of its sideways speed. Below -0.5 it has passed the
    // floor and keeps falling.
    if (p.gravity > 0 && p.pos.y > -0.5f && p.pos.y < 0.02f) {
        p.pos.y = 0.02f;
        p.vel = quarn::vec3(0.6f * p.vel.x, 0.3f * std::abs(p.vel.y), 0.6f * p.vel.z);
    }
    // A glow shrinks to nothing, a chunk to 40% of its size. Halfway through life a glow of size
    // 0.3 is drawn at 0.15 and a chunk at 0.21.
    const float left = 1 - p.life / p.maxLife;
    const float f = p.shape == 1 ? left : 0.4f + 0.6f * left;
    const float s = std::max(p.size * f, 0.001f);
    const quarn::Quat rotation(p.life * p.spin, spinAxis);
    world.modifyInPlace<quarn::Transform>(p.entity, [&](quarn::Transform& t) {
        t.position = p.pos;
        t.rotation = rotation;
        t.scale = quarn::vec3(s);
    });
}

void FX::step(float dt) {
    for (Particle& p : cubes)
        if (p.alive) advance(p, dt);
    for (Particle& p : glows)
        if (p.alive) advance(p, dt);
    for (Particle& p : rings) {
        if (!p.alive) continue;
        p.life += dt;
        if (p.life >= p.maxLife) {
            p.alive = false;
            world.modifyInPlace<quarn::MeshRenderer>(p.entity, [](quarn::MeshRenderer& r) { r.isVisible = false; });
            continue;
        }
        // The scale is a diameter: size 1 and grow 4 give radius 3 after half a second, so a scale
        // of 6.
        const float d = 2 * (p.size + p.life * p.grow);
        world.modifyInPlace<quarn::Transform>(p.entity, [&](quarn::Transform& t) {
            t.position = p.pos;
            t.scale = quarn::vec3(d, 3, d);
        });
        const float opacity = 1 - 0.6f * p.life / p.maxLife;
        world.modifyInPlace<quarn::MeshRenderer>(p.entity, [&](quarn::MeshRenderer& r) { r.opacity = opacity; });
    }
}

} // namespace duskmere
