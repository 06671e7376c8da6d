// Navigation links come from scene files: any bytes must decode to a link
// whose numbers are finite, or fail with an error. A decoded link writes and
// reads back equal, its crossing points stay finite, and a bake joining it to
// a small floor keeps every polygon and link index in range.
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 4096) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    NavigationLink link;
    try {
        link = AssetJSON::decodeFile<NavigationLink>(bytes);
    } catch (const Error&) {
        return 0;
    }
    if (!isFinite(link.end) || !std::isfinite(link.cost) || !std::isfinite(link.radius)) std::abort();
    if (!(AssetJSON::decodeFile<NavigationLink>(AssetJSON::encode(link)) == link)) std::abort();
    const vec3 start(1, 0, 1), end = start + link.end;
    for (float t : {-1.0f, 0.0f, 0.3f, 0.8f, 0.9f, 1.0f, 2.0f})
        if (std::fabs(link.end.x) < 1e30f && std::fabs(link.end.y) < 1e30f && std::fabs(link.end.z) < 1e30f &&
            !isFinite(NavMesh::linkPoint(start, end, link.kind, t)))
            std::abort();

    static PhysicsWorld* world = [] {
        auto* w = new PhysicsWorld();
        BodyDescriptor d;
        d.motion = MotionType::staticBody;
        d.pose = Pose({1.5f, -0.5f, 1.5f}, Quat::identity);
        d.shape = ColliderShape::box({1.5f, 0.5f, 1.5f});
        w->addBody(d);
        d.pose = Pose({1.5f, 1.5f, 5}, Quat::identity);
        w->addBody(d);
        return w;
    }();
    const NavigationLinkPlacement placement(start, end, link.bidirectional, link.kind, link.cost, link.radius, "");
    const NavMeshBakeReport report = NavMesh::bake(*world, AABB({0, -1, 0}, {3, 4, 7}), NavigationSettings(),
                                                   {placement, placement});
    const NavMesh& mesh = report.navMesh;
    for (const NavMeshPolygon& p : mesh.polygons)
        for (const NavMeshLink& l : p.links)
            if (l.polygon < 0 || l.polygon >= mesh.polygonCount() ||
                (l.isOffMesh() && l.offMesh >= int32_t(mesh.offMeshLinks.size())))
                std::abort();
    return 0;
}
