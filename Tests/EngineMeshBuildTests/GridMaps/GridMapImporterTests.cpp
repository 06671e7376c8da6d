// Piece templates, placed nodes, mirroring and collider triangles, over a
// piece loader that serves built-in meshes only.
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"

#include "EngineMeshBuild/GridMaps/PieceLoader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quarn {
namespace {

const AssetID gridTestMapID(0x51, 0x77);

// Drives the Builder directly, without a map file or a database. Loader and builder are given the
// same asset id, so the built-in meshes and the mirrored copies are references into one and the
// same asset.
struct GridBuilderFixture {
    GridMapImporter::Builder builder;
    AssetReference cube, sphere;

    GridBuilderFixture() {
        ImportContext context;
        context.assetID = gridTestMapID;
        context.assetPath = "Levels/Test.gridmap";
        builder.loader = std::make_shared<PieceLoader>(context);
        builder.assetID = gridTestMapID;
        // The result is dereferenced unchecked, so the name must be one the loader knows.
        cube = *builder.loader->builtinMesh("cube");
        sphere = *builder.loader->builtinMesh("sphere");
    }
    // A reference into the map's own asset that nothing serves.
    AssetReference unreadable() const { return AssetReference(gridTestMapID, "mesh/builtin nothing"); }
};

PrefabNode gridTestNode(std::string name, std::optional<AssetReference> mesh = std::nullopt,
                        Transform transform = {}, std::vector<PrefabNode> children = {}) {
    PrefabNode node;
    node.name = std::move(name);
    node.mesh = std::move(mesh);
    node.transform = transform;
    node.children = std::move(children);
    return node;
}

// Vertex i stands at (i + 1, 2, 3), so no x is zero and a reflection shows on every vertex. The
// indices are not checked against vertexCount, which lets a test pass one that is out of range.
MeshGeometry gridTestTriangles(std::vector<uint32_t> indices, std::size_t vertexCount) {
    MeshGeometry g;
    for (std::size_t i = 0; i < vertexCount; ++i)
        g.vertices.emplace_back(vec3(float(i) + 1, 2, 3), vec3(0.6f, 0.8f, 0), vec2(0.25f, 0.5f), vec4(1, 0, 0, 1));
    g.indices = std::move(indices);
    return g;
}

void expectNear(vec3 a, vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// ---- Mirroring geometry and tracks -----------------------------------------

TEST(GridMapMirrorTests, GeometryReflectsInXAndSwapsEachWholeTriangle) {
    // Seven indices make two whole triangles and one left over. In each triangle the second and
    // third change places, 0,1,2 becoming 0,2,1, because a reflection turns the winding round; the
    // lone 6 has no triangle and stays.
    MeshGeometry g = gridTestTriangles({0, 1, 2, 3, 4, 5, 6}, 7);
    g.paint = std::vector<VertexPaint>(7, VertexPaint::none);
    const MeshGeometry m = GridMapImporter::mirrored(g);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1, 3, 5, 4, 6}));
    EXPECT_EQ(m.vertices[0].position, vec3(-1, 2, 3));
    EXPECT_EQ(m.vertices[0].normal, vec3(-0.6f, 0.8f, 0));
    EXPECT_EQ(m.vertices[0].uv, vec2(0.25f, 0.5f));
    // The tangent's x is reflected like the normal's, and w, the handedness, changes sign too,
    // since a reflection reverses the cross product from which the bitangent is built.
    EXPECT_EQ(m.vertices[0].tangent, vec4(-1, 0, 0, -1));
    EXPECT_EQ(m.paint, g.paint);
    // Mirroring twice must give back the same mesh, which covers the fields not compared one by
    // one above.
    EXPECT_EQ(GridMapImporter::mirrored(m), g);
}

TEST(GridMapMirrorTests, OnlyTheThreeMirroredTargetsChangeSign) {
    using Key = AnimationCurve<float>::Key;
    // The numeric arguments run from 1 to 10 without a repeat, so a field that was swapped with
    // another or negated by mistake shows up in the checks below.
    AnimationTrack track("Transform.rotation.z", TrackMode::curve, false, 1, 2, Easing::linear, AnimationLoop::loop,
                         AnimationWave::square, 3, 4, 5, 6,
                         AnimationCurve<float>({Key(0, 1), Key(1, 2, KeyInterpolation::hermite, 0.5f, -0.25f)},
                                               CurveWrap::pingPong),
                         7, 8, 9, 10);
    const AnimationTrack m = GridMapImporter::mirrored(track);
    // Fields that hold a value along the mirrored axis change sign: from, to, amplitude and
    // offset, and the curve's keys. Those that describe timing or the seed stay as they are.
    EXPECT_EQ(m.from, -1);
    EXPECT_EQ(m.to, -2);
    EXPECT_EQ(m.amplitude, -3);
    EXPECT_EQ(m.offset, -6);
    EXPECT_EQ(m.frequency, 4);
    EXPECT_EQ(m.phase, 5);
    EXPECT_EQ(m.duration, 7);
    EXPECT_EQ(m.seed, 10);
    EXPECT_EQ(m.curve.wrap, CurveWrap::pingPong);
    ASSERT_EQ(m.curve.keys().size(), 2u);
    EXPECT_EQ(m.curve.keys()[0], Key(0, -1));  // no tangents stay none
    // Tangents are slopes of the value, so they change sign together with it: 0.5 and -0.25 become
    // -0.5 and 0.25, and the key's time stays 1.
    EXPECT_EQ(m.curve.keys()[1], Key(1, -2, KeyInterpolation::hermite, -0.5f, 0.25f));
    EXPECT_EQ(GridMapImporter::mirrored(m), track);

    // Reflecting in x reverses movement along x and turns about y and z, the last of which is the
    // target tested above. A turn about x looks the same in the mirror.
    for (const char* target : {"Transform.position.x", "Transform.rotation.y"}) {
        track.target = target;
        EXPECT_EQ(GridMapImporter::mirrored(track).from, -1) << target;
    }
    // "Light.x" shows that the whole target name is compared and not just its ending.
    for (const char* target : {"Transform.position.y", "Transform.rotation.x", "Transform.scale.x", "Light.x"}) {
        track.target = target;
        EXPECT_EQ(GridMapImporter::mirrored(track), track) << target;
    }
}

TEST(GridMapMirrorTests, MirroredMeshesAreMadeOncePerSourceAndNamedAfterTheFirstPiece) {
    GridBuilderFixture f;
    GridMapImporter::Builder& b = f.builder;
    const AssetReference first = b.mirroredMesh(f.cube, "Arch");
    EXPECT_EQ(first, AssetReference(gridTestMapID, "mesh/Arch mirrored"));
    // The copy is looked up by its source mesh, so the second piece gets the first one's reference
    // and its own name is not used.
    EXPECT_EQ(b.mirroredMesh(f.cube, "Gate"), first);  // shared by a second piece
    const AssetReference second = b.mirroredMesh(f.sphere, "Arch");
    // Another source under the same piece name would repeat the id, so "~2" is added to it. The
    // object's display name, checked below, carries no such suffix.
    EXPECT_EQ(second, AssetReference(gridTestMapID, "mesh/Arch mirrored~2"));
    ASSERT_EQ(b.asset.objects.size(), 2u);
    EXPECT_EQ(b.asset.objects[0].name, "Arch mirrored");
    EXPECT_EQ(b.asset.objects[1].name, "Arch mirrored");
    // The collider stage reads the new meshes through the Builder.
    ASSERT_NE(b.geometry(second), nullptr);
    EXPECT_EQ(*b.geometry(second), GridMapImporter::mirrored(*b.geometry(f.sphere)));
    EXPECT_TRUE(b.warnings.empty());
}

TEST(GridMapMirrorTests, AnUnreadableMeshWarnsOncePerPieceAndKeepsItsMesh) {
    GridBuilderFixture f;
    GridMapImporter::Builder& b = f.builder;
    // The tree holds two unreadable meshes and is mirrored three times under one piece name, yet
    // one warning is expected for it. The warning goes by piece, so "Other" gets its own for the
    // same tree.
    const PrefabNode tree = gridTestNode("Root", f.unreadable(), Transform(vec3(1, 2, 3), Quat(0.1f, 0.2f, 0.3f, 0.9f)),
                                         {gridTestNode("Leaf", AssetReference(gridTestMapID, "mesh/x"))});
    for (int i = 0; i < 3; ++i) {
        const PrefabNode m = b.mirror(tree, "Broken");
        EXPECT_EQ(m.mesh, f.unreadable());
        EXPECT_EQ(m.transform.position, vec3(-1, 2, 3));  // the transform is still reflected
        // Reflecting a rotation in x negates the quaternion's y and z and keeps x and w.
        EXPECT_EQ(m.transform.rotation, Quat(0.1f, -0.2f, -0.3f, 0.9f));
    }
    b.mirror(tree, "Other");
    EXPECT_EQ(b.warnings, (std::vector<std::string>{"piece 'Broken': its meshes can't be read, so flips are ignored",
                                                    "piece 'Other': its meshes can't be read, so flips are ignored"}));
    EXPECT_TRUE(b.asset.objects.empty());
}

TEST(GridMapMirrorTests, TreesReflectTransformsMeshesAndTracksInTreeOrder) {
    GridBuilderFixture f;
    PrefabNode leaf = gridTestNode("Leaf", f.sphere);
    leaf.animator = FieldAnimator({AnimationTrack::fromTo("Transform.position.x", 1, 2, 1, Easing::linear,
                                                          AnimationLoop::once, false)});
    leaf.material = AssetReference(gridTestMapID, "material/stone");
    // The root has no mesh, so Top is the first to need a mirrored copy and takes the plain name,
    // and Leaf comes second and takes "~2". Visiting the children in another order would swap the
    // two ids.
    const PrefabNode tree = gridTestNode("Root", std::nullopt, Transform(vec3(4, 0, 0)),
                                         {gridTestNode("Top", f.cube), leaf});
    const PrefabNode m = f.builder.mirror(tree, "Stair");
    EXPECT_EQ(m.transform.position, vec3(-4, 0, 0));
    EXPECT_EQ(m.children[0].mesh, AssetReference(gridTestMapID, "mesh/Stair mirrored"));
    EXPECT_EQ(m.children[1].mesh, AssetReference(gridTestMapID, "mesh/Stair mirrored~2"));
    EXPECT_EQ(m.children[1].material, leaf.material);
    EXPECT_EQ(m.children[1].animator->tracks[0].from, -1);

    // Transforms alone: nothing is added.
    GridBuilderFixture g;
    const PrefabNode bare = g.builder.mirror(gridTestNode("Empty", std::nullopt, Transform(vec3(1, 0, 0))), "Bare");
    EXPECT_EQ(bare.transform.position, vec3(-1, 0, 0));
    EXPECT_TRUE(g.builder.asset.objects.empty());
}

// ---- Plain nodes, singles and placed nodes ---------------------------------

TEST(GridMapPrototypeTests, NodesCarryingBehaviourAreNotPlain) {
    // Most entries set a default-constructed value, so it is the presence of the field that counts
    // and not what it contains.
    const std::vector<std::pair<const char*, std::function<void(PrefabNode&)>>> carrying = {
        {"skin", [](PrefabNode& n) { n.skin = PrefabSkin(); }},
        {"animator", [](PrefabNode& n) { n.animator = FieldAnimator(); }},
        {"particles", [](PrefabNode& n) { n.particles = ParticleEmitter(); }},
        {"post effects", [](PrefabNode& n) { n.postFX = PostProcessSettings(); }},
        {"collider", [](PrefabNode& n) { n.collider = ColliderShape::box(vec3(1)); }},
        {"detail levels", [](PrefabNode& n) { n.lod = MeshLOD(); }},
        {"groom", [](PrefabNode& n) { n.groom = GroomRenderer(); }},
        {"physics surface", [](PrefabNode& n) { n.physicsSurface = PhysicsSurface(); }},
    };
    GridBuilderFixture f;
    for (const auto& [what, set] : carrying) {
        PrefabNode n = gridTestNode("Door", f.cube);
        set(n);
        EXPECT_FALSE(GridMapImporter::isPlain(n)) << what;
        // Neither on the mesh node nor on a parent above it.
        EXPECT_FALSE(GridMapImporter::singleOf({n})) << what;
        // The same field is set on the parent while the mesh node below stays plain; collapsing
        // the two would lose what the parent carries.
        PrefabNode parent = gridTestNode("Root", std::nullopt, {}, {gridTestNode("Door", f.cube)});
        set(parent);
        EXPECT_FALSE(GridMapImporter::singleOf({parent})) << what;
    }
    // Children, a material, a 2D collider and sub-emitter links don't count against a node here.
    // Children are judged separately by singleOf, which refuses a mesh node that has any.
    PrefabNode plain = gridTestNode("Door", f.cube, {}, {gridTestNode("Child")});
    plain.material = f.cube;
    plain.collider2D = Collider2D();
    plain.subEmitterNodes = std::vector<int64_t>{1};
    EXPECT_TRUE(GridMapImporter::isPlain(plain));
}

TEST(GridMapPrototypeTests, ASingleMeshIsFoundThroughPlainNodesWithTheProductOfTheirTransforms) {
    GridBuilderFixture f;
    const Transform outer(vec3(1, 0, 0), Quat::fromEulerDegrees(vec3(0, 90, 0)), vec3(2));
    const Transform inner(vec3(0, 0, 3));
    PrefabNode mesh = gridTestNode("Mesh", f.cube, inner);
    mesh.material = AssetReference(gridTestMapID, "material/mine");
    PrefabNode root = gridTestNode("Root", std::nullopt, outer, {mesh});
    root.material = AssetReference(gridTestMapID, "material/ignored");
    const auto single = GridMapImporter::singleOf({root});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->mesh, f.cube);
    EXPECT_EQ(single->material, mesh.material);  // only the mesh node's material
    // The inner offset (0, 0, 3) is scaled by 2 to (0, 0, 6), turned 90 degrees about y to (6, 0,
    // 0), and moved by (1, 0, 0) to (7, 0, 0).
    expectNear(single->transform.position, vec3(7, 0, 0));
    expectNear(single->transform.scale, vec3(2));

    // Two meshes can't become one node, whether they stand under two roots or beside each other
    // under one.
    EXPECT_FALSE(GridMapImporter::singleOf({root, root}));
    EXPECT_FALSE(GridMapImporter::singleOf({gridTestNode("Root", std::nullopt, {}, {mesh, mesh})}));
    // A mesh node with children is not collapsed.
    EXPECT_FALSE(GridMapImporter::singleOf({gridTestNode("Mesh", f.cube, {}, {gridTestNode("Child")})}));
    // Asks only whether a mesh exists anywhere in the tree, so it can be true for trees that
    // singleOf refuses.
    EXPECT_TRUE(GridMapImporter::hasMesh({gridTestNode("A", std::nullopt, {}, {gridTestNode("B"), mesh})}));
    EXPECT_FALSE(GridMapImporter::hasMesh({gridTestNode("A", std::nullopt, {}, {gridTestNode("B")})}));
}

TEST(GridMapPrototypeTests, ARotatedSingleUnderANonUniformScaleIsPlacedAsAContainer) {
    GridBuilderFixture f;
    // A rotation inside a non-uniform scale can shear in general, and a single position, rotation
    // and scale can't express that. Such a piece keeps its own nodes under a container that
    // carries the placement.
    const Transform turned(vec3(0, 1, 0), Quat::fromEulerDegrees(vec3(0, 45, 0)));
    GridMapImporter::Prototype rotated{{gridTestNode("Mesh", f.cube, turned)},
                                       GridMapImporter::Prototype::Single{f.cube, std::nullopt, turned}};
    GridMapImporter::Prototype straight{{gridTestNode("Mesh", f.cube, Transform(vec3(0, 1, 0)))},
                                        GridMapImporter::Prototype::Single{f.cube, std::nullopt, Transform(vec3(0, 1, 0))}};
    const Transform placed(vec3(10, 0, 0), Quat::identity, vec3(1, 2, 1));

    const PrefabNode container = f.builder.node("Wall 1,0,0", placed, rotated, false, "Wall", false);
    EXPECT_FALSE(container.mesh);
    EXPECT_EQ(container.transform, placed);
    ASSERT_EQ(container.children.size(), 1u);
    EXPECT_EQ(container.children[0], rotated.roots[0]);

    // Either condition alone is enough for a single node: a uniform scale, or a single without
    // rotation. The flag is taken as passed and not worked out from the transform, whose scale is
    // (1, 2, 1) in both rounds.
    for (const auto& [proto, uniform] : {std::pair{&rotated, true}, std::pair{&straight, false}}) {
        const PrefabNode single = f.builder.node("Wall 1,0,0", placed, *proto, false, "Wall", uniform);
        EXPECT_EQ(single.name, "Wall 1,0,0");
        EXPECT_EQ(single.mesh, f.cube);
        EXPECT_TRUE(single.children.empty());
        // The single's offset of 1 in y is scaled by the placement's 2 and added to its position:
        // (10, 0, 0) and (0, 2, 0) give (10, 2, 0).
        expectNear(single.transform.position, vec3(10, 2, 0));
    }

    // Mirrored: the single's offset and turn are reflected and its mesh too.
    const Transform offset(vec3(0.5f, 0, 0), Quat(0, 0.38268343f, 0, 0.9238795f));
    GridMapImporter::Prototype offCentre{{gridTestNode("Mesh", f.cube, offset)},
                                         GridMapImporter::Prototype::Single{f.cube, std::nullopt, offset}};
    const PrefabNode flipped = f.builder.node("Arch 0,0,0", Transform(), offCentre, true, "Arch", true);
    EXPECT_EQ(flipped.mesh, AssetReference(gridTestMapID, "mesh/Arch mirrored"));
    expectNear(flipped.transform.position, vec3(-0.5f, 0, 0));
    EXPECT_NEAR(flipped.transform.rotation.y(), -0.38268343f, 1e-6f);
    const PrefabNode flippedContainer = f.builder.node("Wall 0,0,0", placed, rotated, true, "Wall", false);
    // The wall's mesh is named after the arch because both use the same cube and this builder made
    // the mirrored copy for the arch a few lines earlier.
    EXPECT_EQ(flippedContainer.children[0].mesh, AssetReference(gridTestMapID, "mesh/Arch mirrored"));
    // The flip applies to what is under the container; the placement itself is not reflected, so
    // the piece stays on its cell.
    EXPECT_EQ(flippedContainer.transform, placed);
}

// ---- Collider triangles ------------------------------------------------------

TEST(GridMapColliderTests, TrianglesKeepTheirFacingUnderAReflectingTransform) {
    GridBuilderFixture f;
    const MeshGeometry& cube = *f.builder.geometry(f.cube);
    for (const float sx : {1.0f, -1.0f}) {
        GridMapImporter::ColliderTriangles into;
        // With one vertex already there, the mesh's indices have to be shifted by 1. Starting from
        // an empty collider would not show a missing shift.
        into.vertices.push_back(vec3(9));  // the base is the count so far
        const PrefabNode node = gridTestNode("Cube", f.cube, Transform(vec3(5, 0, 0), Quat::identity, vec3(sx, 1, 1)));
        ASSERT_TRUE(f.builder.appendTriangles(node, Mat4::identity, into));
        ASSERT_EQ(into.vertices.size(), cube.vertices.size() + 1);
        ASSERT_EQ(into.indices.size(), cube.indices.size());
        expectNear(into.vertices[1], vec3(5 + sx * cube.vertices[0].position.x, cube.vertices[0].position.y,
                                          cube.vertices[0].position.z));
        for (std::size_t i = 0; i < cube.indices.size(); i += 3) {
            EXPECT_EQ(into.indices[i], cube.indices[i] + 1);
            // A scale of -1 in x reverses the winding, so the second and third corner are
            // exchanged to keep the faces pointing outward; with +1 the order is left alone.
            EXPECT_EQ(into.indices[i + 1], (sx < 0 ? cube.indices[i + 2] : cube.indices[i + 1]) + 1);
            EXPECT_EQ(into.indices[i + 2], (sx < 0 ? cube.indices[i + 1] : cube.indices[i + 2]) + 1);
        }
    }
}

TEST(GridMapColliderTests, ChildrenAreFoundUnderUnreadableParentsAndOddIndicesAddNoTriangle) {
    GridBuilderFixture f;
    GridMapImporter::Builder& b = f.builder;
    GridMapImporter::ColliderTriangles into;
    // False means that no mesh was read anywhere in the tree.
    EXPECT_FALSE(b.appendTriangles(gridTestNode("Lost", f.unreadable()), Mat4::identity, into));
    const PrefabNode tree =
        gridTestNode("Lost", f.unreadable(), Transform(vec3(0, 3, 0)), {gridTestNode("Cube", f.cube)});
    // One readable child is enough for true. The unreadable parent's transform still applies,
    // which is why the cube's vertex is raised by 3.
    EXPECT_TRUE(b.appendTriangles(tree, Mat4::identity, into));
    expectNear(into.vertices[0], b.geometry(f.cube)->vertices[0].position + vec3(0, 3, 0));

    // One or two indices: vertices but no triangle; an index past the mesh's
    // own vertices drops its triangle, never naming another piece's corner.
    b.localGeometry["mesh/pair"] = gridTestTriangles({0, 1}, 3);
    b.localGeometry["mesh/stray"] = gridTestTriangles({0, 1, 2, 0, 1, 7}, 3);
    GridMapImporter::ColliderTriangles odd;
    // True although no triangle was added: the result tells whether geometry was read, not whether
    // it gave any triangles.
    EXPECT_TRUE(b.appendTriangles(gridTestNode("Pair", AssetReference(gridTestMapID, "mesh/pair")), Mat4::identity, odd));
    EXPECT_EQ(odd.vertices.size(), 3u);
    EXPECT_TRUE(odd.indices.empty());
    EXPECT_TRUE(b.appendTriangles(gridTestNode("Stray", AssetReference(gridTestMapID, "mesh/stray")), Mat4::identity, odd));
    // The pair left 3 vertices, so this mesh starts at 3 and its triangle 0,1,2 becomes 3,4,5. The
    // index 7 is past the mesh's own 3 vertices; shifted by 3 it would be 10, which could belong
    // to a piece added later.
    EXPECT_EQ(odd.indices, (std::vector<uint32_t>{3, 4, 5}));
}

TEST(GridMapColliderTests, BoxesAreEightCornersAndTwelveOutwardTriangles) {
    GridMapImporter::ColliderTriangles into;
    // Two vertices stand there beforehand, so the box's corners start at 2 and its indices have to
    // be shifted by that much.
    into.vertices.resize(2);
    const vec3 centre(1, 2, 3);
    const Quat turn = Quat::fromEulerDegrees(vec3(0, 30, 0));
    GridMapImporter::appendBox(centre, vec3(1, 2, 3), turn, into);
    ASSERT_EQ(into.vertices.size(), 10u);
    ASSERT_EQ(into.indices.size(), 36u);
    // The size argument is half the box's extent, so corners lie at plus and minus that much from
    // the centre, turned about it. Corner 0 has all signs negative, corner 1 differs from it in x,
    // and corner 7 has all positive.
    expectNear(into.vertices[2], centre + turn * vec3(-1, -2, -3));
    expectNear(into.vertices[2 + 7], centre + turn * vec3(1, 2, 3));
    expectNear(into.vertices[2 + 1], centre + turn * vec3(1, -2, -3));
    for (std::size_t i = 0; i < 36; i += 3) {
        const vec3 a = into.vertices[into.indices[i]], b = into.vertices[into.indices[i + 1]],
                   c = into.vertices[into.indices[i + 2]];
        // The cross product is the triangle's normal by its winding, and the other vector runs
        // from the box's centre to the triangle's middle. A positive dot product means that the
        // face points outward.
        EXPECT_GT(dot(cross(b - a, c - a), (a + b + c) / 3.0f - centre), 0) << "triangle " << i / 3;
    }
}

TEST(GridMapColliderTests, AColliderStopsGrowingBeforeItsIndicesWouldWrap) {
    GridBuilderFixture f;
    const std::size_t cubeVertices = f.builder.geometry(f.cube)->vertices.size();
    GridMapImporter::ColliderTriangles into;
    // Room for one box, the cube and 7 vertices more, so the second box misses by a single vertex.
    into.vertexLimit = 8 + cubeVertices + 7;
    GridMapImporter::appendBox(vec3(0), vec3(1), Quat::identity, into);
    EXPECT_TRUE(f.builder.appendTriangles(gridTestNode("Cube", f.cube), Mat4::identity, into));
    EXPECT_FALSE(into.full);
    GridMapImporter::appendBox(vec3(0), vec3(1), Quat::identity, into);  // 8 more do not fit
    EXPECT_TRUE(into.full);
    const std::size_t vertices = into.vertices.size(), indices = into.indices.size();
    // The box that didn't fit left none of its corners behind: a shape is added whole or not at
    // all.
    EXPECT_EQ(vertices, 8 + cubeVertices);
    // Once full, nothing more is added, not even what would still fit.
    f.builder.localGeometry["mesh/one"] = gridTestTriangles({0, 0, 0}, 1);
    // A mesh of one vertex would still fit into the 7 left, so only the full flag can keep it out.
    // The result is true all the same, since its geometry could be read.
    EXPECT_TRUE(f.builder.appendTriangles(gridTestNode("One", AssetReference(gridTestMapID, "mesh/one")),
                                          Mat4::identity, into));
    EXPECT_EQ(into.vertices.size(), vertices);
    EXPECT_EQ(into.indices.size(), indices);
}

} // namespace
} // namespace quarn
