// The line component's coding, its spec against the world, its centre line
// and the ribbon and tube meshes.
#include "EngineRendering/Effects/LineRenderer.h"

#include "EngineGraphics/GraphicsError.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Only the points and the style are set here. Segments, sides, sag, width and the rest keep the
// defaults of Spec, so a test whose expected numbers depend on them sets them itself.
LineRenderer::Spec specOf(std::vector<vec3> points, LineRenderer::Style style = LineRenderer::Style::tube) {
    LineRenderer::Spec spec;
    spec.points = std::move(points);
    spec.style = style;
    return spec;
}

TEST(LineRendererCoding, DefaultsSixteenKeysInOrderAndEnums) {
    EXPECT_EQ(AssetJSON::decodeFile<LineRenderer>("{}"), LineRenderer());
    // An explicit null decodes like a missing key, so the field keeps its default.
    EXPECT_EQ(AssetJSON::decodeFile<LineRenderer>(R"({"start": null, "sag": null, "points": null})"), LineRenderer());

    // The type has to be registered before the world is asked for fields by the name
    // "LineRenderer" below.
    ComponentRegistry::registerTypes<LineRenderer>();
    World world;
    Entity e = world.spawn(LineRenderer());
    std::vector<std::string> names;
    std::optional<std::vector<FieldDescriptor>> fields = world.fields("LineRenderer", e);
    ASSERT_TRUE(fields);
    for (const FieldDescriptor& field : *fields) names.push_back(field.name);
    EXPECT_EQ(names, (std::vector<std::string>{"points", "start", "end", "sag", "curve", "smooth", "style", "width",
                                               "segments", "sides", "material", "tint", "opacity", "castsShadows",
                                               "receivesShadows", "isVisible"}));

    LineRenderer l;
    l.points = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    l.start = world.ref(e);
    l.sag = 2.5f;
    l.curve = LineRenderer::Curve::parabola;
    l.smooth = true;
    l.style = LineRenderer::Style::ribbon;
    // The width, segment and side values are deliberately extreme; 2 sides lies below the hinted
    // range of 3 to 32. The component must still come back equal, because limits are applied when
    // the mesh is built and not when the data is stored.
    l.width = -1;
    l.segments = 500;
    l.sides = 2;
    l.material = MaterialHandle("rope");
    l.tint = {0.5f, 0.25f, 1};
    l.opacity = 0.5f;
    l.castsShadows = l.receivesShadows = l.isVisible = false;
    std::string text = AssetJSON::encode(l);
    EXPECT_NE(text.find("\"curve\" : \"parabola\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"style\" : \"ribbon\""), std::string::npos) << text;
    EXPECT_EQ(AssetJSON::decodeFile<LineRenderer>(text), l) << "stored as given, nothing clamped";

    // These fail in turn on an unknown enum case, an enum case with the wrong capital, a string
    // where a number belongs, a point with two components and a scalar where a colour belongs.
    for (const char* json : {R"({"curve": "spline"})", R"({"style": "Tube"})", R"({"segments": "16"})",
                             R"({"points": [[1, 2]]})", R"({"tint": 1})"})
        EXPECT_THROW(AssetJSON::decodeFile<LineRenderer>(json), DecodingError) << json;

    FieldHintTable hints = LineRenderer::fieldHints();
    EXPECT_EQ(hints.at("sides").range, (std::pair<double, double>{3, 32}));
    EXPECT_TRUE(hints.at("tint").color);
    EXPECT_EQ(hints.at("end").tooltip, "With start: the path ends at this entity's position");
    // Both numbers of the entity go into the key, so two entities that share the first number do
    // not share a mesh.
    EXPECT_EQ(LineRenderer::meshKey(Entity{12, 3}), "line/12.3");
}

TEST(LineRendererSpec, EndsComeFromBothEntitiesOrNotAtAll) {
    World world;
    Entity a = world.spawn(Transform({4, 0, 0}));
    Entity b = world.spawn(Transform({4, 2, 6}));
    Entity bare = world.spawn();
    Entity gone = world.spawn(Transform());
    // The reference is taken while the entity is alive and outlives it, which gives the loop below
    // an end that no longer resolves.
    EntityRef goneRef = world.ref(gone);
    world.despawn(gone);
    world.propagateTransforms(JobSystem::shared());
    Mat4 toLocal = Mat4::translation({-1, 0, 0});

    LineRenderer l;
    l.points = {{0, 1, 0}};
    l.sag = 3;
    l.sides = 5;
    l.start = world.ref(a);
    l.end = world.ref(b);
    LineRenderer::Spec spec = l.spec(world, toLocal);
    // The entities' positions pass through toLocal: (4, 0, 0) becomes (3, 0, 0) and (4, 2, 6)
    // becomes (3, 2, 6). The component's own point is already local, so it stays (0, 1, 0) between
    // them.
    EXPECT_EQ(spec.points, (std::vector<vec3>{{3, 0, 0}, {0, 1, 0}, {3, 2, 6}}));
    EXPECT_EQ(spec.sag, 3);
    EXPECT_EQ(spec.sides, 5);

    // One end is unset, despawned or without a transform in these cases. The valid end is dropped
    // too, leaving just the component's own points.
    for (auto [start, end] : {std::pair{world.ref(a), EntityRef::none}, {goneRef, world.ref(b)},
                              {world.ref(a), world.ref(bare)}}) {
        l.start = start;
        l.end = end;
        EXPECT_EQ(l.spec(world, toLocal).points, l.points);
    }
}

TEST(LineRendererGeometry, CentreLineSagsAndSmooths) {
    LineRenderer::Spec spec = specOf({{-2, 0, 0}, {2, 0, 0}});
    // Four segments on one span give five samples, so index 2 is the midpoint, where both curves
    // must reach the full sag of 1.
    spec.segments = 4;
    spec.sag = 1;
    std::vector<vec3> parabola, catenary;
    for (auto curve : {LineRenderer::Curve::parabola, LineRenderer::Curve::catenary}) {
        spec.curve = curve;
        std::vector<vec3> line = LineRenderer::centerline(spec);
        ASSERT_EQ(line.size(), 5u);
        EXPECT_FLOAT_EQ(line[2].y, -1) << "the profile is normalised";
        EXPECT_EQ(line[0], (vec3{-2, 0, 0}));
        EXPECT_EQ(line[4], (vec3{2, 0, 0}));
        (curve == LineRenderer::Curve::parabola ? parabola : catenary) = line;
    }
    // The curves agree at both ends and in the middle, so a quarter point is where they can be
    // told apart.
    EXPECT_NE(parabola[1].y, catenary[1].y);

    for (float sag : {0.0f, -1.0f}) {
        spec.sag = sag;
        spec.smooth = true;
        for (const vec3& p : LineRenderer::centerline(spec)) EXPECT_EQ(p.y, 0) << "straight for sag " << sag;
    }
    // Zero segments count as one, which leaves the two ends of the single span.
    spec.segments = 0;
    EXPECT_EQ(LineRenderer::centerline(spec).size(), 2u) << "each span sampled once";
    // A single point has no span to sample and comes back as it is.
    spec.points = {{1, 1, 1}};
    EXPECT_EQ(LineRenderer::centerline(spec), spec.points);
}

TEST(LineRendererGeometry, TubeOfTheDefaultLine) {
    World world;
    auto mesh = LineRenderer::geometry(LineRenderer().spec(world, Mat4::identity));
    ASSERT_TRUE(mesh);
    // A ring has 9 vertices, 8 sides and a repeated one for the seam, so 17 rings make 153.
    // Between them lie 16 × 8 quads of 6 indices, which is 768.
    EXPECT_EQ(mesh->vertices.size(), 153u);
    EXPECT_EQ(mesh->indices.size(), 768u);
    EXPECT_FALSE(mesh->skin);
    EXPECT_FALSE(mesh->paint);
    for (const MeshVertex& v : mesh->vertices) {
        // The line runs along X, so y and z alone give a vertex's distance from the centre line,
        // the tube's radius.
        EXPECT_NEAR(std::hypot(v.position.y, v.position.z), 0.025f, 1e-6f);
        EXPECT_NEAR(v.normal.x, 0, 1e-6f);
        EXPECT_EQ(v.tangent, (vec4{0, 0, 0, 0}));
    }
    // Each ring's seam: u 0 and u 1 at the same place; v runs along the line.
    EXPECT_EQ(mesh->vertices[0].uv, (vec2{0, 0}));
    EXPECT_EQ(mesh->vertices[8].uv, (vec2{1, 0}));
    EXPECT_NEAR(mesh->vertices[0].position.y - mesh->vertices[8].position.y, 0, 1e-6f);
    EXPECT_FLOAT_EQ(mesh->vertices.back().uv.y, 2);
    // Wound counter-clockwise seen from outside.
    for (size_t i = 0; i < mesh->indices.size(); i += 3) {
        const MeshVertex& a = mesh->vertices[mesh->indices[i]];
        const MeshVertex& b = mesh->vertices[mesh->indices[i + 1]];
        const MeshVertex& c = mesh->vertices[mesh->indices[i + 2]];
        // The cross product must point the same way as the corners' outward normals. A triangle
        // without area would give 0 and fail as well.
        vec3 face = cross(b.position - a.position, c.position - a.position);
        EXPECT_GT(dot(face, a.normal + b.normal + c.normal), 0) << i;
    }

    LineRenderer::Spec few = specOf({{0, 0, 0}, {0, 0, 1}});
    few.sides = 2;
    // One segment makes two rings, and 2 × 4 vertices is 8.
    few.segments = 1;
    EXPECT_EQ(LineRenderer::geometry(few)->vertices.size(), 8u) << "at least three sides, rings of four";
}

TEST(LineRendererGeometry, RibbonFacesAndItsUpVector) {
    LineRenderer::Spec flat = specOf({{0, 0, 0}, {2, 0, 0}}, LineRenderer::Style::ribbon);
    flat.segments = 1;
    flat.width = 0.5f;
    auto mesh = LineRenderer::geometry(flat);
    ASSERT_TRUE(mesh);
    // Two samples with two edges each are stored twice, 0 to 3 for the front and 4 to 7 for the
    // back, because the faces need opposite normals.
    ASSERT_EQ(mesh->vertices.size(), 8u);
    // The back repeats the front's triangles with two corners swapped, 0, 1, 2 becoming 4, 6, 5,
    // so each face is wound towards its own side.
    EXPECT_EQ(mesh->indices, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7}));
    EXPECT_EQ(mesh->vertices[0].position, (vec3{0, 0, -0.25f}));
    EXPECT_EQ(mesh->vertices[1].position, (vec3{0, 0, 0.25f}));
    EXPECT_EQ(mesh->vertices[0].normal, (vec3{0, 1, 0})) << "front faces +Y";
    EXPECT_EQ(mesh->vertices[4].normal, (vec3{0, -1, 0}));
    EXPECT_EQ(mesh->vertices[3].uv, (vec2{1, 2}));
    vec3 face = cross(mesh->vertices[1].position - mesh->vertices[0].position,
                      mesh->vertices[2].position - mesh->vertices[0].position);
    EXPECT_GT(face.y, 0) << "front wound counter-clockwise from above";

    // A line along Y is parallel to the usual up vector, and their cross product would give no
    // sideways direction, so another up vector is needed.
    auto upright = LineRenderer::geometry(specOf({{0, 0, 0}, {0, 3, 0}}, LineRenderer::Style::ribbon));
    ASSERT_TRUE(upright);
    EXPECT_NEAR(upright->vertices[0].normal.x, 1, 1e-6f) << "a vertical ribbon takes +X as its up vector";
}

TEST(LineRendererGeometry, RepeatedPointsDropAndDegenerateLinesHaveNone) {
    LineRenderer::Spec spec = specOf({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, LineRenderer::Style::ribbon);
    // With one segment per span the samples are the four points themselves. Dropping the repeats
    // leaves x = 0 and x = 1.
    spec.segments = 1;
    auto mesh = LineRenderer::geometry(spec);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), 8u) << "two distinct samples";
    // The last list differs by less than a millionth in z, which still counts as the same point,
    // whereas the gap of 0.001 below does not.
    for (auto points : {std::vector<vec3>{}, {{1, 2, 3}}, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3.0000005f}}})
        EXPECT_FALSE(LineRenderer::geometry(specOf(points))) << points.size();
    EXPECT_TRUE(LineRenderer::geometry(specOf({{0, 0, 0}, {0, 0, 0.001f}}))) << "short but distinct";
}

TEST(LineRendererGeometry, RefusesLinesBeyondThirtyTwoBitIndices) {
    LineRenderer::Spec spec = specOf({{0, 0, 0}, {1, 0, 0}});
    // The refusal has to come from the counts alone. Sampling 2 to the power of 40 segments first
    // would exhaust memory before any index was checked.
    spec.segments = int64_t(1) << 40;
    EXPECT_THROW(LineRenderer::geometry(spec), GraphicsError);
    spec.segments = 16;
    // Adding the seam vertex to this value would overflow 64 bits, so the limit has to hold before
    // such a sum is formed.
    spec.sides = INT64_MAX;
    EXPECT_THROW(LineRenderer::geometry(spec), GraphicsError);
}

} // namespace
