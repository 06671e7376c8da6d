/*
 * Reads the model files in the fixture folder through GLTFReader and checks the resulting meshes,
 * materials, skins and animations against known values. Warnings are compared as whole lists, so
 * an extra, missing or reordered one fails the test. Where reading must fail, the tests check the
 * text of the GLTFError, which names the resource.
 */
#include "EngineAssets/Models/GLTFReader.h"
#include "Support/GLTFGenerator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

// QUARN_FIXTURES_DIR is a macro that has to expand to a path or string when the tests are
// compiled.
const std::filesystem::path modelFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Models";

TEST(GLTFFixtures, EmbeddedTriangleReadsWhole) {
    ImportedModel model = GLTFReader::read(modelFixtures / "triangle.gltf", GLTFReader::Options(GLTFReader::NormalGeneration::flat));
    EXPECT_EQ(model.generator, "hand");
    EXPECT_EQ(model.copyright, "none");
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].name, "tri");
    const ImportedPrimitive& p = model.meshes[0].primitives[0];
    // The file brings its own normals, so the flat option asked for above has no effect on them.
    // The strip test below covers a primitive whose normals are generated.
    EXPECT_FALSE(p.generatedNormals);
    EXPECT_EQ(p.geometry.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(p.geometry.vertices[1].position, vec3(1, 0, 0));
    EXPECT_EQ(p.geometry.vertices[2].normal, vec3(0, 0, 1));
    EXPECT_TRUE(model.warnings.empty());
}

TEST(GLTFFixtures, StripWithColorsBesideItsBufferFile) {
    // The buffer's URI holds an escaped blank; the camera and the unknown
    // extension are warned about once each.
    ImportedModel model =
        GLTFReader::read(modelFixtures / "quad-strip.gltf", GLTFReader::Options(GLTFReader::NormalGeneration::smooth));
    const ImportedPrimitive& p = model.meshes[0].primitives[0];
    // Four strip vertices become two triangles. Every second triangle of a strip runs the other
    // way round, so the second is written 2, 1, 3 and not 1, 2, 3, which keeps both facing the
    // same side.
    EXPECT_EQ(p.geometry.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    ASSERT_TRUE(p.colors);
    EXPECT_EQ((*p.colors)[3], vec4(1, 1, 1, 1));
    EXPECT_EQ((*p.colors)[0], vec4(1, 0, 0, 1));
    EXPECT_TRUE(p.generatedNormals);
    EXPECT_EQ(p.geometry.vertices[0].normal, vec3(0, 0, 1));
    EXPECT_EQ(model.warnings, (std::vector<std::string>{"Extension EXT_unknown_fixture is not supported and was ignored",
                                                        "Cameras are not imported"}));
    // The same file without a folder to look in fails on its buffer.
    std::vector<uint8_t> bytes = test::bytesOf(test::readText(modelFixtures / "quad-strip.gltf"));
    try {
        GLTFReader::read(bytes, std::nullopt, GLTFReader::Options(GLTFReader::NormalGeneration::smooth));
        // FAIL() returns from the test without throwing, so the handler below is reached by a
        // GLTFError alone.
        FAIL();
    } catch (const GLTFError& error) {
        EXPECT_EQ(error.kind, GLTFError::Kind::missingResource);
        // The message names the buffer by index and shows its URI with the blank unescaped.
        EXPECT_EQ(std::string(error.what()),
                  "Missing glTF resource: buffer 0 'quad strip.bin': no base URL or resource loader to resolve it");
    }
}

TEST(GLTFFixtures, MissingFileNamesItsPath) {
    const std::filesystem::path missing = modelFixtures / "none.gltf";
    try {
        GLTFReader::read(missing, GLTFReader::Options(GLTFReader::NormalGeneration::flat));
        FAIL();
    } catch (const GLTFError& error) {
        // The last part is the POSIX wording of the missing-file error.
        EXPECT_EQ(std::string(error.what()), "Missing glTF resource: " + missing.string() + ": No such file or directory");
    }
}

TEST(GLTFFixtures, TexturedTriangleReadsItsMaterialsWhole) {
    ImportedModel model =
        GLTFReader::read(modelFixtures / "textured-triangle.gltf", GLTFReader::Options(GLTFReader::NormalGeneration::flat));
    ASSERT_EQ(model.images.size(), 2u);
    EXPECT_EQ(model.images[0].mimeType, "image/png");
    // The stored URI stops before the comma, so it does not carry the encoded picture along.
    EXPECT_EQ(model.images[0].uri, "data:image/png;base64");
    EXPECT_EQ(model.images[1].mimeType, "image/png");
    // The third texture has no usable image, as the warning below says, but keeps its place, so
    // texture indices still match the file.
    ASSERT_EQ(model.textures.size(), 3u);
    EXPECT_EQ(model.textures[0].sampler, ImportedSampler(SamplerFilter::nearest, SamplerFilter::nearest,
                                                         SamplerMipFilter::linear, SamplerAddressMode::clampToEdge,
                                                         SamplerAddressMode::repeat));
    EXPECT_EQ(model.textures[0].colorSpace(), TextureColorSpace::sRGB);
    EXPECT_EQ(model.textures[1].colorSpace(), TextureColorSpace::linear);
    ASSERT_EQ(model.materials.size(), 2u);
    const ImportedMaterial& painted = model.materials[0];
    EXPECT_EQ(painted.name, "painted");
    EXPECT_EQ(painted.baseColorTexture->transform->scale, vec2(2, 2));
    EXPECT_TRUE(painted.unlit);
    EXPECT_EQ(painted.emissiveStrength, 4);
    EXPECT_EQ(model.materials[1].alphaMode, AlphaMode::blend);
    // Both nodes are mirrored (a negative x scale, a matrix with -z) and share one copy.
    EXPECT_EQ(model.meshes.size(), 2u);
    // A mirroring transform reverses the winding of triangles, so both nodes point to the mirrored
    // copy at index 1 and not to the mesh at 0.
    EXPECT_EQ(model.nodes[0].mesh, 1);
    EXPECT_EQ(model.nodes[1].mesh, 1);
    EXPECT_EQ(model.nodes[1].transform.position, vec3(1, 2, 3));
    EXPECT_EQ(model.warnings,
              (std::vector<std::string>{"Sampler 0 has different U and V wrap modes; the engine uses the U mode for both",
                                        "Texture 2 has no supported image source",
                                        "Material 0 baseColorTexture uses TEXCOORD_2; only TEXCOORD_0 and TEXCOORD_1 are imported"}));
}

TEST(GLTFFixtures, SkinnedAnimatedModelReadsWhole) {
    ImportedModel model =
        GLTFReader::read(modelFixtures / "skinned-animated.gltf", GLTFReader::Options(GLTFReader::NormalGeneration::smooth));
    // Roots, joints and the skeleton are all given as node indices.
    EXPECT_EQ(model.roots, (std::vector<int64_t>{0, 3}));
    ASSERT_EQ(model.skins.size(), 1u);
    EXPECT_EQ(model.skins[0].joints, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(model.skins[0].skeleton, 1);
    EXPECT_EQ(model.nodes[2].transform.rotation, Quat::identity);
    ASSERT_EQ(model.animations.size(), 2u);
    EXPECT_EQ(model.animations[0].name, "Animation 0");
    EXPECT_EQ(model.animations[0].channels().size(), 3u);
    EXPECT_EQ(model.animations[0].duration, 1);
    EXPECT_EQ(model.animations[1].name, "idle");
    // Weight animations and cameras are left out with a warning and do not stop the read, so both
    // animations are still in the list.
    EXPECT_EQ(model.warnings, (std::vector<std::string>{"Morph target weight animations are not supported and were ignored",
                                                        "Cameras are not imported"}));
}

} // namespace
} // namespace quarn
