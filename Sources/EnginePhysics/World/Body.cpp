#include "EnginePhysics/World/Body.h"

#include <algorithm>

namespace quarn {

void Body::updateDerived() {
    center = pose.position + pose.rotation * localCenter;
    Mat3 r(pose.rotation);
    invInertiaWorld = r * invInertiaLocal * r.transpose();
}

void Body::updateMass(const Shape* shape) {
    if (motion == MotionType::dynamic) {
        if (shape && !shape->as<Shape::Mesh>()) {
            MassProperties p = shape->massProperties(std::max(material.density, 1e-6f));
            mass = p.mass;
            invMass = p.mass > 0 ? 1 / p.mass : 0;
            localCenter = shapeOffset.position + shapeOffset.rotation * p.center;
            Mat3 r(shapeOffset.rotation);
            invInertiaLocal = (r * p.inertia * r.transpose()).inverse();
        } else {
            mass = 1;
            invMass = 1;
            localCenter = {};
            invInertiaLocal = Mat3::identity;
        }
    } else {
        mass = 0;
        invMass = 0;
        invInertiaLocal = Mat3::zero;
        localCenter = shape ? shapeOffset.position + shapeOffset.rotation * shape->localBounds().center() : vec3();
    }
    updateDerived();
}

Pose Body::shapePose() const {
    return {pose.position + pose.rotation * shapeOffset.position, (pose.rotation * shapeOffset.rotation).normalized()};
}

} // namespace quarn
