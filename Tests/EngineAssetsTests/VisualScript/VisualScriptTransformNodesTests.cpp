/*
 * Runs transform nodes on scripted entities and checks the vectors they read or the Transform they
 * leave in the world. The two fixture helpers share one order: prepare the script, add the
 * transform if there is one, then update the runtime, so the node sees the component when it runs.
 * Readers are checked through script variables and actions through the stored component. Forward
 * is negative z throughout.
 */
#include "EngineAssetsTests/VisualScript/VisualScriptWorldSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::scripttest {

namespace {

class TransformNodes : public WorldScript {
protected:
    /// Runs the action on a fresh scripted entity holding the transform (or
    /// none) and answers the entity.
    Entity act(const std::string& type, const std::string& inputs, const std::optional<Transform>& transform) {
        Entity self = prepare(oneNode(type, inputs, {}));
        // Added after prepare, which gives the entity, and before update, which runs the script;
        // any later and the node would act as if there were no transform.
        if (transform) world.add(*transform, self);
        runtime->update();
        return self;
    }
    vec3 read(const std::string& type, const std::string& output, const std::optional<Transform>& transform,
              const std::string& inputs = "{}") {
        Entity self = prepare(oneNode(type, inputs, {output}, true));
        if (transform) world.add(*transform, self);
        runtime->update();
        return variable(self, output).asVec3();
    }
};

// For unit quaternions this is 1 or -1 when both describe the same rotation, as q and -q turn
// alike; a caller that doesn't care about the sign takes the absolute value.
float quatDot(const Quat& a, const Quat& b) {
    return a.vector.x * b.vector.x + a.vector.y * b.vector.y + a.vector.z * b.vector.z + a.vector.w * b.vector.w;
}

/// A vec3 with a NaN lane, which no JSON literal can hold.
void registerNaNNode() {
    VisualScriptNodes::registerNode(node("t.nan", VisualScriptNodeKind::pure, {}, {pin("value", VisualScriptType::vec3)},
                                         [](VisualScriptNodeContext& c) {
                                             c.set("value", vec3(std::nanf(""), 0, 0));
                                             return VisualScriptFlow::stopped();
                                         }));
}

void expectNear(const vec3& got, const vec3& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

} // namespace

TEST_F(TransformNodes, ReadersGiveTheDefaultTransformWithoutOne) {
    // A quarter turn about y takes forward from (0, 0, -1) to (-1, 0, 0), so a reader that ignored
    // the rotation would show.
    const Quat turned = Quat::fromEulerDegrees({0, 90, 0});
    const Transform placed(vec3(1, 2, 3), turned, vec3(2, 2, 2));
    struct Case {
        std::string type, output;
        std::optional<Transform> transform;
        vec3 want;
    };
    const std::vector<Case> cases = {
        {"transform.getPosition", "position", std::nullopt, {0, 0, 0}},
        {"transform.getRotation", "rotation", std::nullopt, {0, 0, 0}},
        {"transform.forward", "forward", std::nullopt, {0, 0, -1}},
        {"transform.getScale", "scale", std::nullopt, {1, 1, 1}},
        {"transform.getWorldPosition", "position", std::nullopt, {0, 0, 0}},
        {"transform.getPosition", "position", placed, {1, 2, 3}},
        {"transform.getRotation", "rotation", placed, turned.eulerDegrees()},
        {"transform.forward", "forward", placed, turned * vec3(0, 0, -1)},
        {"transform.getScale", "scale", placed, {2, 2, 2}},
        {"transform.getWorldPosition", "position", placed, {1, 2, 3}},
    };
    for (const Case& c : cases) expectNear(read(c.type, c.output, c.transform), c.want, c.type);
    // The entity pin gets text, while the script's own entity is turned by 90 degrees. Falling
    // back to that entity would give (-1, 0, 0); the expected (0, 0, -1) is the forward of the
    // default transform.
    Entity other = prepare(fed("transform.forward", "{}", {"forward"}, "entity", R"("not one")", true));
    world.add(Transform(vec3(), Quat::fromEulerDegrees({0, 90, 0})), other);
    runtime->update();
    expectNear(variable(other, "forward").asVec3(), {0, 0, -1}, "not an entity");
}

TEST_F(TransformNodes, ActionsChangeTheStoredTransformOrGiveOneFirst) {
    const Quat turned = Quat::fromEulerDegrees({0, 90, 0});
    struct Case {
        std::string type, inputs;
        std::optional<Transform> before;
        Transform want;
    };
    // Omitted pins give the identity rotation and a scale of 1. A local offset is turned first:
    // (1, 0, 0) becomes (0, 0, -1) under the quarter turn, so (1, 1, 1) ends at (1, 1, 0). Looking
    // at the entity's own position gives no direction, and the rotation stays.
    const std::vector<Case> cases = {
        {"transform.setPosition", R"({"position": [2, 3, 4]})", std::nullopt, Transform(vec3(2, 3, 4))},
        {"transform.translate", R"({"offset": [1, 0, 0]})", Transform(vec3(1, 1, 1), turned),
         Transform(vec3(2, 1, 1), turned)},
        {"transform.translate", R"({"offset": [1, 0, 0], "local": true})", Transform(vec3(1, 1, 1), turned),
         Transform(vec3(1, 1, 1) + turned * vec3(1, 0, 0), turned)},
        {"transform.translate", R"({"offset": [1, 0, 0], "local": true})", std::nullopt, Transform(vec3(1, 0, 0))},
        {"transform.setRotation", "{}", Transform(vec3(), turned), Transform()},
        {"transform.setScale", "{}", Transform(vec3(), Quat::identity, vec3(3)), Transform()},
        {"transform.lookAt", R"({"target": [0, 0, -5]})", std::nullopt, Transform()},
        {"transform.lookAt", R"({"target": [1, 1, 1]})", Transform(vec3(1, 1, 1), turned),
         Transform(vec3(1, 1, 1), turned)},
    };
    for (const Case& c : cases) {
        const Entity self = act(c.type, c.inputs, c.before);
        const std::optional<Transform> got = world.get<Transform>(self);
        ASSERT_TRUE(got) << c.type << " " << lastError();
        expectNear(got->position, c.want.position, c.type + " " + c.inputs);
        expectNear(got->scale, c.want.scale, c.type + " " + c.inputs);
        EXPECT_NEAR(std::abs(quatDot(got->rotation, c.want.rotation)), 1.0f, 1e-5f) << c.type << " " << c.inputs;
    }
}

TEST_F(TransformNodes, RotateUsesItsOwnConstantAndSkipsShortAxesWithoutReadingTheEntity) {
    const Quat before = Quat::fromEulerDegrees({10, 0, 0});
    // The first two axes must give the same result, so the length of the axis doesn't scale the
    // angle; the empty entry leaves the pin out and shows that its default is y.
    for (const std::string axis : {"[0, 2, 0]", "[0, 1, 0]", ""}) {
        const std::string inputs = axis.empty() ? R"({"degrees": 90})" : R"({"axis": )" + axis + R"(, "degrees": 90})";
        const Entity self = act("transform.rotate", inputs, Transform(vec3(), before));
        // Multiplied on the left, the new turn comes after the existing one, about the axis as
        // given and not as tilted by before. The next check is exact, so the pi constant and the
        // normalizing must match the node's bit for bit.
        const Quat want = (Quat(90.0f * 3.1415925f / 180.0f, vec3(0, 1, 0)) * before).normalized();
        const Quat got = world.get<Transform>(self)->rotation;
        EXPECT_EQ(got.vector, want.vector) << inputs;
        EXPECT_NEAR(quatDot(got, got), 1.0f, 1e-6f) << inputs;
    }

    // A zero or NaN axis does nothing, even for a dead entity, and goes on.
    registerNaNNode();
    for (const bool nanAxis : {false, true}) {
        const std::string axis = nanAxis ? "" : R"("axis": [0, 0, 0], )";
        // The wired entity is a text, which would be an error if the node looked it up. A short
        // axis ends the node's work before that, so control still reaches t.mark and no transform
        // is added.
        Entity self = start(oneNode("transform.rotate", "{" + axis + R"("degrees": 5})", {}, false, "{}", "event.start",
                                    R"(, {"id": "after", "type": "t.mark"}, {"id": "nan", "type": "t.nan"})"
                                    R"(, {"id": "dead", "type": "t.value", "config": {"value": "gone"}})",
                                    R"(, {"from": "n.out", "to": "after.in"}, {"from": "dead.value", "to": "n.entity"})" +
                                        std::string(nanAxis ? R"(, {"from": "nan.value", "to": "n.axis"})" : "")));
        EXPECT_FALSE(world.has<Transform>(self));
        ASSERT_FALSE(marks.empty()) << nanAxis << " " << lastError();
        EXPECT_EQ(marks.back(), "after");
        // Emptied so that the mark left by the zero axis can't pass for one from the NaN axis.
        marks.clear();
    }
}

TEST_F(TransformNodes, LookAtTurnsForwardOntoTheTarget) {
    const vec3 position(1, 2, 3), target(4, 6, -2);
    const Entity self = act("transform.lookAt", R"({"target": [4, 6, -2]})", Transform(position));
    const vec3 n = normalize(target - position);
    // The direction (3, 4, -5) has length 7.07, so n is about (0.42, 0.57, -0.71), which gives a
    // yaw near -31 degrees and a pitch near 34. The product below applies pitch first, then yaw,
    // and adds no roll.
    const float yaw = std::atan2(-n.x, -n.z);
    // Rounding can leave a normalized lane just past 1, where asin returns NaN; hence the clamp.
    const float pitch = std::asin(std::clamp(n.y, -1.0f, 1.0f));
    const Quat want = Quat(yaw, vec3(0, 1, 0)) * Quat(pitch, vec3(1, 0, 0));
    const Transform got = *world.get<Transform>(self);
    EXPECT_EQ(got.rotation.vector, want.vector);
    expectNear(got.rotation * vec3(0, 0, -1), n, "forward");
}

TEST_F(TransformNodes, DeadEntitiesAndValuesThatAreNotFiniteChangeNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"transform.setPosition", R"({"position": [1, 1, 1]})"}, {"transform.translate", R"({"offset": [1, 1, 1]})"},
        {"transform.setRotation", "{}"},      {"transform.rotate", R"({"degrees": 5})"},
        {"transform.lookAt", R"({"target": [0, 0, 9]})"}, {"transform.setScale", "{}"},
    };
    for (const auto& [type, inputs] : cases) {
        // 7 is no entity, so the action has to stop with an error that names the node and the pin,
        // rather than act on the script's own entity.
        start(fed(type, inputs, {}, "entity", "7"));
        EXPECT_NE(lastError().find("node n: entity: no entity"), std::string::npos) << type << " " << lastError();
    }
    registerNaNNode();
    const Entity self = prepare(oneNode("transform.setPosition", "{}", {}, false, "{}", "event.start",
                                        R"(, {"id": "nan", "type": "t.nan"})", R"(, {"from": "nan.value", "to": "n.position"})"));
    // This position differs from the default, so the check below tells a refused write from one
    // that reset the transform.
    world.add(Transform(vec3(5, 0, 0)), self);
    runtime->update();
    EXPECT_EQ(world.get<Transform>(self)->position, vec3(5, 0, 0));
    EXPECT_NE(lastError().find("the transform would not be finite"), std::string::npos) << lastError();
}

} // namespace quarn::scripttest
