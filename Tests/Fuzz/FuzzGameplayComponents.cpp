// The gameplay and interaction components come out of scene files and
// prefabs, and hit and interaction events out of logs: any JSON must decode
// or fail with a decoding error. Whatever decodes is also put to work: a
// health takes hits and heals in a world, shapes meet other volumes, tracks
// list their problems, motions swing and item counts add up, and none of it
// may let a value that is not finite into a health, a contact or a rotation.
// The first byte picks the type (its low four bits) and whether the read
// lists numbers that are not finite as a scene load does (bit 4), where a
// read without a list fails on them; either way no component keeps one.
// The rest is the JSON.
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/Gameplay/HitboxTrack.h"
#include "EngineScene/Gameplay/Hitbox.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/Interaction/Container.h"
#include "EngineScene/Interaction/Door.h"
#include "EngineScene/Interaction/InteractEvent.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/Interaction/Lever.h"
#include "EngineScene/Interaction/Pickup.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace quarn;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool listed = false;

// A component as a file gives it; what reads holds only finite numbers
// (a tree with one cannot be written without the non-finite texts).
template <class T> T read(std::string_view text) {
    CodingUserInfo info;
    NonFiniteRefusals refused;
    if (listed) refused.attach(info);
    T value = AssetJSON::decodeFile<T>(text, info);
    require(JSONWriter::write(AssetJSON::value(value), {.nonFiniteAsStrings = false}).has_value());
    return value;
}

void meetVolumes(const HitShape& shape) {
    const Mat4 placements[] = {Mat4::identity, Transform(vec3(0.3f, 1, 0), Quat(0.7f, vec3(0, 1, 0)), vec3(1, 2, 1)).matrix(),
                               Mat4::scale(vec3(0, 1, 1))};
    const HitVolume others[] = {HitShape::sphere(0.5f, {0, 1, 0}).volume(Mat4::identity),
                                HitShape::capsule({-1, 0.5f, 0}, {1, 1.5f, 0}, 0.3f).volume(Mat4::identity),
                                HitShape::box({0, 1, 0}, {0.5f, 0.25f, 1}).volume(Mat4::translation({0.2f, 0, 0}))};
    for (const Mat4& m : placements) {
        HitVolume v = shape.volume(m);
        for (const HitVolume& other : others)
            for (const std::optional<HitContact>& c : {v.contact(other), other.contact(v)})
                if (c) require(isFinite(c->point) && isFinite(c->normal) && std::isfinite(c->depth) && c->depth >= 0);
    }
}

void swing(SwingMotion motion) {
    for (float target : {1.0f, 0.0f, 0.5f})
        for (float dt : {0.016f, 0.5f, -0.1f, 1e30f}) {
            Quat q = motion.advance(target, dt, Quat(0.3f, vec3(1, 0, 0)));
            require(std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) && std::isfinite(q.w()));
        }
}

void takeHits(const Health& health) {
    World world;
    Entity victim = world.spawn(health, Transform(vec3(1, 0, 0)));
    Entity attacker = world.spawn(Health(10, std::nullopt, {}, "fuzz"), Transform(vec3(3, 0, 1)));
    const bool wasFinite = std::isfinite(health.current);
    for (float amount : {10.0f, -20.0f, 1e30f, 0.0f}) {
        for (std::string_view type : {"physical", "fire"}) {
            applyDamage(world, amount, victim, type, attacker);
            tickInvulnerability(world, 1);
            heal(world, 5, victim);
            if (wasFinite) require(std::isfinite(world.get<Health>(victim)->current));
        }
    }
    for (const HitEvent& e : combat(world).events())
        require(std::isfinite(e.damage) && std::isfinite(e.health) && isFinite(e.point) && isFinite(e.normal));
    AssetJSON::encode(*world.get<Health>(victim));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // A text field holding "inf", "-inf" or "nan" is kept in the value tree
    // as that double, so its tree cannot be written without the non-finite
    // texts either; such inputs (escaped ones included) say nothing about the
    // numbers, which reach infinity through overflow as well.
    for (std::string_view word : {"\"inf\"", "\"-inf\"", "\"nan\"", "\\u"})
        if (text.find(word) != std::string_view::npos) return 0;
    listed = (data[0] & 0x10) != 0;
    try {
        switch (data[0] % 16) {
        case 0: takeHits(read<Health>(text)); break;
        case 1: {
            DamageType t = AssetJSON::decodeFile<DamageType>(text);
            CombatState state;
            state.damageTypes[t.name] = t;
            AssetJSON::encode(state.damageType(t.name));
            AssetJSON::encode(t.merged(DamageType::builtIns().at("ice")));
            break;
        }
        case 2: {
            CombatState state;
            state.capacity = 2;
            for (int i = 0; i < 3; ++i) state.record(AssetJSON::decodeFile<HitEvent>(text));
            AssetJSON::encode(state.events(1).back());
            break;
        }
        case 3: {
            HitShape s = read<HitShape>(text);
            meetVolumes(s);
            AssetJSON::encode(s);
            break;
        }
        case 4: {
            Hurtbox h = read<Hurtbox>(text);
            meetVolumes(h.shape);
            AssetJSON::encode(h);
            break;
        }
        case 5: {
            Hitbox h = read<Hitbox>(text);
            meetVolumes(h.shape);
            AssetJSON::encode(h);
            break;
        }
        case 6: {
            HitboxTrack t = read<HitboxTrack>(text);
            (void)t.problems();
            (void)t.isActive(0.5f);
            AssetJSON::encode(t);
            break;
        }
        case 7: AssetJSON::encode(read<HitDamage>(text)); break;
        case 8: AssetJSON::encode(read<Interactable>(text)); break;
        case 9: {
            Interactor i = read<Interactor>(text);
            (void)i.count("coin");
            ItemCounts twice = i.items;
            addItems(twice, i.items);
            addItems(twice, twice);
            AssetJSON::encode(i);
            break;
        }
        case 10: AssetJSON::encode(AssetJSON::decodeFile<InteractEvent>(text)); break;
        case 11: {
            SwingMotion m = read<SwingMotion>(text);
            swing(m);
            AssetJSON::encode(m);
            break;
        }
        case 12: {
            Door d = read<Door>(text);
            swing(d.motion);
            AssetJSON::encode(d);
            break;
        }
        case 13: {
            Lever l = read<Lever>(text);
            swing(l.motion);
            AssetJSON::encode(l);
            break;
        }
        case 14: {
            Container c = read<Container>(text);
            Interactor looter;
            addItems(looter.items, c.items);
            addItems(looter.items, c.items);
            swing(c.motion);
            AssetJSON::encode(c);
            break;
        }
        default: {
            Pickup p = read<Pickup>(text);
            ItemCounts items{{p.item, INT64_MAX}};
            addItem(items, p.item, p.count);
            AssetJSON::encode(p);
            break;
        }
        }
    } catch (const Error&) {
    }
    return 0;
}
