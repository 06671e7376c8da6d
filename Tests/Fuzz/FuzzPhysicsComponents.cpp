// Physics materials (.physmat files) and the physics components come out of
// files and scenes: any JSON must decode or fail with a decoding error, and
// whatever decodes must validate, list its effects, answer effect lookups,
// look up surface cells and apply itself to a collider without a crash. The
// first byte picks the type; the rest is the JSON. Ragdolls also answer
// their layout and joint limits and take a hit; a character controller takes
// a step on a ground box.
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] % 7) {
        case 0: {
            PhysicsMaterial m = AssetJSON::decodeFile<PhysicsMaterial>(text);
            m.problems();
            m.effectReferences();
            m.applied(Collider(ColliderShape::sphere(1)));
            PhysicsMaterialLibrary library;
            library.registerMaterial("fuzz", m);
            for (PhysicsEffectKind kind : EnumText<PhysicsEffectKind>::allCases)
                for (const auto& [name, effects] : m.pairs) library.effect(kind, "fuzz", name);
            AssetJSON::encode(m);
            break;
        }
        case 1: {
            PhysicsSurface s = AssetJSON::decodeFile<PhysicsSurface>(text);
            for (float x : {-1.0f, 0.0f, 0.5f, 3.5f, 1e20f})
                for (float z : {-0.5f, 0.0f, 2.5f, 1e9f}) s.materialAt({x, 0, z});
            AssetJSON::encode(s);
            break;
        }
        case 2: AssetJSON::encode(AssetJSON::decodeFile<RigidBody>(text)); break;
        case 3: AssetJSON::encode(AssetJSON::decodeFile<Joint>(text)); break;
        case 5: {
            Ragdoll r = AssetJSON::decodeFile<Ragdoll>(text);
            r.bodyLayout();
            for (const RagdollBone& b : r.bones) b.limits();
            r.hit("fuzz", {0, 1, 0}, std::nullopt, r.weight, r.hitTime);
            r.targetBlend();
            AssetJSON::encode(r);
            break;
        }
        case 6: {
            CharacterController c = AssetJSON::decodeFile<CharacterController>(text);
            c.colliderShape();
            c.handTargets();
            AssetJSON::encode(c);
            static PhysicsWorld* world = [] {
                auto* w = new PhysicsWorld();
                BodyDescriptor ground;
                ground.motion = MotionType::staticBody;
                ground.pose = Pose({0, -0.5f, 0}, Quat::identity);
                ground.shape = ColliderShape::box({20, 0.5f, 20});
                w->addBody(ground);
                return w;
            }();
            world->predictCharacter(c, {0, 0.02f, 0}, 1.0f / 60, std::nullopt);
            break;
        }
        default: AssetJSON::encode(AssetJSON::decodeFile<Collider>(text)); break;
        }
    } catch (const Error&) {
    }
    return 0;
}
