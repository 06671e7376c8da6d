#include "EngineAssets/Models/GLTFReader.h"
#include "Support/GLTFGenerator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

const std::filesystem::path modelFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Models";

TEST(GLTFFixtures, EmbeddedTriangleReadsWhole) {
    ImportedModel model = GLTFReader::read(modelFixtures / "triangle.gltf", GLTFReader::Options(GLTFReader::NormalGeneration::flat));
    EXPECT_EQ(model.generator, "hand");
    EXPECT_EQ(model.copyright, "none");
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].name, "tri");
    const ImportedPrimitive& p = model.meshes[0].primitives[0];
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
        FAIL();
    } catch (const GLTFError& error) {
        EXPECT_EQ(error.kind, GLTFError::Kind::missingResource);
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
        EXPECT_EQ(std::string(error.what()), "Missing glTF resource: " + missing.string() + ": No such file or directory");
    }
}

} // namespace
} // namespace quarn
