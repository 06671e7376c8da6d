/*
 * Feeds literal JSON to the decoders of the render components, compares the results with values
 * built in code, and encodes them again. The tests share a pattern: decode a small object to see
 * its defaults, list the keys that are written, round-trip a changed value, then decode bad text.
 * A decoding failure is compared as a pair of error kind and dotted key path, so the tests also
 * pin which key is reported when several are wrong. Reordering a decoder's reads can therefore
 * break them.
 */
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Components/Wind.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineScene/World/Component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace quarn;
using namespace quarn::test;

using Keys = std::vector<std::string>;
using Kind = DecodingError::Kind;

TEST(RenderHandles, AreBareStringKeysOfDistinctTypes) {
    EXPECT_EQ(MeshHandle("cube"), MeshHandle::cube);
    EXPECT_EQ(fromJSON<MeshHandle>(R"("cube")"), MeshHandle::cube);
    // A handle encodes as a plain JSON string with no object around it, and the empty key is a
    // legal value that is written as an empty string.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(MeshHandle::cube)), R"("cube")");
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(MeshHandle(""))), R"("")");
    EXPECT_EQ(MeshHandle("").description(), "mesh ''");
    EXPECT_EQ(MaterialHandle::default_.description(), "material 'default'");
    EXPECT_EQ(TextureHandle("sky").description(), "texture 'sky'");
    EXPECT_NE(MeshHandle("Cube"), MeshHandle::cube);
    // These fail at compile time, not at run time: a mesh key must not slip into a material
    // parameter, and handles of different kinds must not be comparable.
    static_assert(!std::is_convertible_v<MeshHandle, MaterialHandle>);
    static_assert(!std::equality_comparable_with<MaterialHandle, TextureHandle>);

    // Hashing is by key: a set of handles finds a handle made anew.
    std::unordered_set<MeshHandle> set{MeshHandle::cube, MeshHandle::torus};
    EXPECT_TRUE(set.count(MeshHandle(std::string("cu") + "be")));
    EXPECT_EQ(std::hash<MaterialHandle>()(MaterialHandle::default_), std::hash<std::string>()("default"));

    // A handle can carry an asset reference inside its string key: the prefix "asset:", 32 hex
    // digits, then "#" and a sub-object name. The conversion has to work in both directions
    // without loss.
    AssetReference reference(*AssetID::parse("0123456789abcdef0123456789abcdef"), "Body");
    MeshHandle fromReference(reference);
    EXPECT_EQ(fromReference.key, "asset:0123456789abcdef0123456789abcdef#Body");
    EXPECT_EQ(fromReference.assetReference(), reference);
    // Keys that do not parse give no reference instead of an error: a plain name, an ID that is
    // too short, one of the right length whose last character "g" is not a hex digit, and the
    // empty key.
    for (const char* key : {"cube", "asset:0123", "asset:0123456789abcdef0123456789abcdeg", ""})
        EXPECT_FALSE(MeshHandle(key).assetReference()) << key;

    EXPECT_EQ(decodingFailure<MeshHandle>("5").first, Kind::typeMismatch);
}

TEST(MeshRendererCoding, RequiresMeshAndMaterialAndWritesAllKeys) {
    MeshRenderer r = fromJSON<MeshRenderer>(R"({"mesh": "cube", "material": "default"})");
    EXPECT_EQ(r, MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    EXPECT_EQ(r.tint, vec3(1, 1, 1));
    EXPECT_TRUE(r.castsShadows && r.receivesShadows && r.isVisible);
    // Fields left out of the input are written all the same, so a saved renderer spells out its
    // defaults. The expected list is in alphabetical order, not in field order.
    EXPECT_EQ(writtenKeys(r), (Keys{"castsShadows", "emissiveStrength", "emissiveTint", "isVisible", "material",
                                    "mesh", "opacity", "receivesShadows", "tint"}));

    // Null takes the default; out-of-hint values are kept.
    r = fromJSON<MeshRenderer>(
        R"({"mesh": "m", "material": "x", "tint": null, "opacity": 0.999, "emissiveStrength": 100})");
    EXPECT_EQ(r.tint, vec3(1));
    EXPECT_FLOAT_EQ(r.opacity, 0.999f);
    EXPECT_EQ(roundTrip(r), r);

    struct Case {
        const char* json;
        Kind kind;
        const char* path;
    };
    // An absent required key and a null one are different failures: keyNotFound against
    // valueNotFound. A wrong JSON type is a typeMismatch, while an array of the wrong length, such
    // as two numbers for the three of tint, counts as dataCorrupted.
    const Case cases[] = {
        {R"({"mesh": "cube"})", Kind::keyNotFound, "material"},
        {R"({"mesh": "cube", "material": null})", Kind::valueNotFound, "material"},
        {R"({"mesh": 3, "material": "default"})", Kind::typeMismatch, "mesh"},
        {R"({"mesh": "cube", "material": "default", "tint": [1, 2]})", Kind::dataCorrupted, "tint"},
        {R"({"mesh": "cube", "material": "default", "isVisible": "no"})", Kind::typeMismatch, "isVisible"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodingFailure<MeshRenderer>(c.json), std::pair(c.kind, std::string(c.path))) << c.json;

    FieldHintTable hints = MeshRenderer::fieldHints();
    EXPECT_EQ(hints.size(), 2u);
    // The hint does not limit decoding: the strength of 100 read above lies beyond 64 and raises
    // no failure.
    EXPECT_EQ(hints.at("emissiveStrength").range, std::pair(0.0, 64.0));
}

TEST(CameraCoding, EveryKeyButPostFXIsRequired) {
    // Holds the six required keys and leaves out postFX, which then decodes to an empty string but
    // is still written.
    const char* full = R"({"fovY": 1, "near": 0.1, "far": 100, "reversedZ": true,
                           "clearColor": [0, 0, 0, 1], "isActive": true})";
    Camera camera = fromJSON<Camera>(full);
    EXPECT_EQ(camera.postFX, "");
    EXPECT_TRUE(camera.reversedZ);
    EXPECT_EQ(writtenKeys(camera), (Keys{"clearColor", "far", "fovY", "isActive", "near", "postFX", "reversedZ"}));
    camera.postFX = "Profiles/dusk.postfx";
    EXPECT_EQ(roundTrip(camera), camera);

    EXPECT_EQ(decodingFailure<Camera>(R"({"fovY": 1, "far": 100, "reversedZ": true, "clearColor": [0, 0, 0, 1],
                                          "isActive": true})"),
              std::pair(Kind::keyNotFound, std::string("near")));
    // With every key missing, the reported one shows which is read first. It is "fovY", although
    // "clearColor" would come first alphabetically.
    EXPECT_EQ(decodingFailure<Camera>("{}").second, "fovY");
    EXPECT_TRUE(componentType<Camera>().fieldHints.empty());
}

TEST(LightCoding, EmptyObjectsDecodeToTheDefaults) {
    DirectionalLight sun = fromJSON<DirectionalLight>("{}");
    EXPECT_EQ(sun, DirectionalLight());
    EXPECT_FLOAT_EQ(sun.intensity, 1.3f);
    // These four are optionals that start empty, and an empty optional is left out of the written
    // keys. That is why the list below has nine entries and grows to eleven once cascadeCount and
    // direction are set.
    EXPECT_FALSE(sun.direction || sun.shadowCenter || sun.cascadeCount || sun.shadowMaxDistance);
    EXPECT_TRUE(sun.castsShadows);
    EXPECT_EQ(writtenKeys(sun), (Keys{"cascadeBlend", "cascadeSplitLambda", "castsShadows", "color", "intensity",
                                      "shadowBias", "shadowDistance", "shadowExtent", "shadowNormalOffset"}));
    sun.cascadeCount = 7;
    sun.direction = vec3(0, -2, 0);
    EXPECT_EQ(roundTrip(sun), sun);
    EXPECT_EQ(writtenKeys(sun).size(), 11u);

    EXPECT_EQ(fromJSON<PointLight>("{}"), PointLight(vec3(1), 5, 10, false));
    EXPECT_EQ(fromJSON<SpotLight>("{}"), SpotLight(vec3(1), 10, 15, 0.35f, 0.5f, false));
    EXPECT_EQ(writtenKeys(SpotLight()).size(), 6u);
    EXPECT_EQ(writtenKeys(PointLight()).size(), 4u);

    // A null flag takes each type's own default.
    EXPECT_FALSE(fromJSON<PointLight>(R"({"castsShadows": null})").castsShadows);
    EXPECT_TRUE(fromJSON<DirectionalLight>(R"({"castsShadows": null})").castsShadows);
    // An inner angle beyond the outer one is kept.
    EXPECT_FLOAT_EQ(fromJSON<SpotLight>(R"({"innerConeAngle": 0.9})").innerConeAngle, 0.9f);

    EXPECT_EQ(decodingFailure<SpotLight>(R"({"range": "far"})"), std::pair(Kind::typeMismatch, std::string("range")));
    // A fraction is rejected for the integer count instead of being rounded or cut to 1.
    EXPECT_EQ(decodingFailure<DirectionalLight>(R"({"cascadeCount": 1.5})").second, "cascadeCount");

    EXPECT_TRUE(PointLight::fieldHints().at("color").color);
    EXPECT_EQ(SpotLight::fieldHints().size(), 6u);
    EXPECT_EQ(DirectionalLight::fieldHints().count("color"), 0u);
}

TEST(MeshLODCoding, DefaultsAndOptionalKeys) {
    MeshLOD lod = fromJSON<MeshLOD>("{}");
    EXPECT_EQ(lod, MeshLOD());
    EXPECT_FLOAT_EQ(lod.hysteresis, 0.1f);
    EXPECT_EQ(writtenKeys(lod), (Keys{"distances", "hysteresis", "meshes"}));
    // An empty material list, sphere and low quality material are not written, so setting the
    // three takes the key count from three to six. A list entry with an empty key must survive as
    // well, since its position matters for the level it belongs to.
    lod.materials = {MaterialHandle(""), MaterialHandle("far")};
    lod.sphere = vec4(0, 1, 0, 2);
    lod.lowQualityMaterial = MaterialHandle("cheap");
    EXPECT_EQ(writtenKeys(lod).size(), 6u);
    EXPECT_EQ(roundTrip(lod), lod);
    // Array positions join the path as zero-based numbers, so the second mesh is "meshes.1".
    EXPECT_EQ(decodingFailure<MeshLOD>(R"({"meshes": ["a", 2]})").second, "meshes.1");
}

TEST(MeshArrayCoding, DefaultsAndModes) {
    MeshArray a = fromJSON<MeshArray>("{}");
    EXPECT_EQ(a, MeshArray());
    // The default array is one untinted copy at the origin, so it places the mesh as if there were
    // no array.
    EXPECT_EQ(a.placements(), (std::vector<MeshArray::Placement>{{vec3(0), vec3(1)}}));
    EXPECT_EQ(writtenKeys(a).size(), 10u);
    a.offMode = MeshArray::OffMode::tinted;
    // A negative count passes through coding unchanged. It is treated as an empty grid when the
    // instances are counted, not while decoding.
    a.countX = -3;
    EXPECT_EQ(roundTrip(a), a);
    EXPECT_EQ(AssetJSON::canonical(*AssetJSON::value(a).asObject()->find("offMode")), R"("tinted")");
    // Mode names are matched by exact case, so "Hidden" fails although "hidden" exists. The value
    // has the right JSON type, hence dataCorrupted and not typeMismatch.
    EXPECT_EQ(decodingFailure<MeshArray>(R"({"offMode": "Hidden"})"), std::pair(Kind::dataCorrupted, std::string("offMode")));
    EXPECT_TRUE(MeshArray::fieldHints().at("offTint").color);
}

TEST(SceneEnvironmentCoding, DefaultsNestedRecordsAndKeyOrder) {
    SceneEnvironment env = fromJSON<SceneEnvironment>("{}");
    EXPECT_EQ(env, SceneEnvironment());
    EXPECT_EQ(env.wind, Wind(vec3(1, 0, 0.35f), 0.5f, 0.5f));
    // The fourteen keys leave out environmentMap, which is an empty optional here. Setting it
    // further down makes fifteen.
    EXPECT_EQ(writtenKeys(env).size(), 14u);
    EXPECT_EQ(roundTrip(env), env);

    // A nested record fills its own gaps: volumetricFog names two fields and takes the rest from
    // its defaults, and proceduralSky keeps a sunIntensity of 40 beside the given sunSize.
    env = fromJSON<SceneEnvironment>(
        R"({"sky": "map", "imageBasedLighting": false, "volumetricFog": {"enabled": true, "steps": 500},
            "proceduralSky": {"sunSize": 0.05}})");
    EXPECT_EQ(env.sky, SkyMode::map);
    EXPECT_FALSE(env.environmentMap);
    EXPECT_FALSE(env.imageBasedLighting);
    EXPECT_EQ(env.volumetricFog, VolumetricFog(true, 1, 0.5f, 100, 500, true));
    EXPECT_EQ(env.proceduralSky.sunIntensity, 40);
    EXPECT_FLOAT_EQ(env.proceduralSky.sunSize, 0.05f);
    EXPECT_EQ(roundTrip(env), env);
    env.environmentMap = TextureHandle("asset:0123456789abcdef0123456789abcdef");
    EXPECT_EQ(writtenKeys(env).size(), 15u);
    EXPECT_EQ(roundTrip(env), env);
    EXPECT_EQ(fromJSON<SceneEnvironment>(R"({"volumetricFog": {}})").volumetricFog, VolumetricFog());

    // Sky names are exact; the first wrong key in argument order is reported
    // ("sky" comes before "fogHeightFalloff" there, though not in field order).
    EXPECT_EQ(decodingFailure<SceneEnvironment>(R"({"sky": "Map"})"), std::pair(Kind::dataCorrupted, std::string("sky")));
    EXPECT_EQ(decodingFailure<SceneEnvironment>(R"({"fogHeightFalloff": "x", "sky": 1})").second, "sky");
    // Both values are wrong, and volumetricFog is reported because it is read before wind. With
    // wind alone, the path leads into the nested record as "wind.strength".
    EXPECT_EQ(decodingFailure<SceneEnvironment>(R"({"wind": {"strength": "x"}, "volumetricFog": 1})").second,
              "volumetricFog");
    EXPECT_EQ(decodingFailure<SceneEnvironment>(R"({"wind": {"strength": "x"}})").second, "wind.strength");
    EXPECT_EQ(EnumText<SkyMode>::fromName("procedural"), SkyMode::procedural);
    EXPECT_FALSE(EnumText<SkyMode>::fromName("Color"));
}

TEST(WindCoding, DefaultsAreNotCalm) {
    EXPECT_EQ(fromJSON<Wind>("{}"), Wind());
    // An absent wind therefore still blows; calm has to be asked for by its own constant, whose
    // strength is 0.
    EXPECT_NE(Wind(), Wind::calm);
    EXPECT_EQ(Wind::calm.strength, 0);
    EXPECT_EQ(fromJSON<MaterialWind>("{}"), MaterialWind(1, 1, 1, vec3(0), vec3(0, 1, 0)));
    EXPECT_EQ(writtenKeys(MaterialWind()), (Keys{"bend", "flutter", "height", "origin", "up"}));
    EXPECT_EQ(decodingFailure<MaterialWind>(R"({"up": "y"})").second, "up");
}

TEST(SkinCoding, BothKeysAreRequired) {
    // Two joints stand beside a single matrix, so coding does not require the two lists to have
    // equal lengths.
    Skin skin({Entity(1, 0), Entity(4, 2)}, {Mat4::translation({1, 2, 3})});
    EXPECT_EQ(roundTrip(skin), skin);
    EXPECT_EQ(decodingFailure<Skin>(R"({"joints": []})"), std::pair(Kind::keyNotFound, std::string("inverseBindMatrices")));
    EXPECT_EQ(decodingFailure<Skin>(R"({"joints": 1, "inverseBindMatrices": []})").second, "joints");
    EXPECT_TRUE(Skin::fieldHints().at("inverseBindMatrices").readOnly);
}
