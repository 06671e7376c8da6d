#include "EnginePhysics/World/Body.h"

#include <algorithm>
#include <cmath>

namespace quarn {

void Body::updateDerived() {
    center = pose.position + pose.rotation * localCenter;
    Mat3 r(pose.rotation);
    invInertiaWorld = r * invInertiaLocal * r.transpose();
}

namespace {

/// Whether the solver can use the mass: finite, not negative, and light
/// enough (1e30 kg) that the inverse masses of a pair never add up to a
/// number whose inverse overflows.
bool finiteMass(const MassProperties& p) {
    return std::isfinite(p.mass) && p.mass >= 0 && p.mass <= 1e30f && (p.mass == 0 || std::isfinite(1 / p.mass)) &&
           isFinite(p.center) && isFinite(p.inertia.c0) && isFinite(p.inertia.c1) && isFinite(p.inertia.c2);
}

} // namespace

bool Body::updateMass(const Shape* shape) {
    bool usual = true;
    if (motion == MotionType::dynamic) {
        std::optional<MassProperties> p;
        if (shape && !shape->as<Shape::Mesh>()) {
            // A density that is not finite counts as absent; one that gives a
            // mass beyond single precision, too.
            const float given = std::isfinite(material.density) ? material.density : ColliderMaterial().density;
            p = shape->massProperties(std::max(given, 1e-6f));
            if (!finiteMass(*p)) {
                usual = false;
                p = shape->massProperties(ColliderMaterial().density);
                if (!finiteMass(*p)) p.reset();
            }
        }
        if (p) {
            mass = p->mass;
            invMass = p->mass > 0 ? 1 / p->mass : 0;
            localCenter = shapeOffset.position + shapeOffset.rotation * p->center;
            Mat3 r(shapeOffset.rotation);
            invInertiaLocal = (r * p->inertia * r.transpose()).inverse();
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
    return usual;
}

Pose Body::shapePose() const {
    return {pose.position + pose.rotation * shapeOffset.position, (pose.rotation * shapeOffset.rotation).normalized()};
}

} // namespace quarn
