// The renderer's asset resolution against a real asset database on a
// temporary project: the states of a key, re-uploads, the byte budget,
// prepared mip levels, the warnings and the failure lines.
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineGraphics/MipChain.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RenderAssetImporter.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quarn;
using namespace quarn::test;
using namespace quarn::testing;

namespace {

// Runs the renderer's prepare step over assets written as text files into a temporary project,
// with a recording device in place of a GPU. A test writes sources, makes a renderer over a
// database, adds entities that use the returned keys, then runs frames and inspects the renderer's
// maps, stamps and counters. Messages collect in one list shared by all renderers of a test, and
// entities stay in one world, so a second renderer sees what was drawn for the first. Where
// loading or mip jobs run in the background, frames are repeated until a condition holds or a
// deadline passes.
class SceneRendererAssetTest : public ::testing::Test {
protected:
    SceneRendererAssetTest() { world.spawn(Transform::looking({0, 0, 5}, {0, 0, 0}, {0, 1, 0}), Camera()); }

    std::shared_ptr<SceneRenderer> make(std::shared_ptr<AssetDatabase> db) {
        auto renderer = std::make_shared<SceneRenderer>(device, RenderQuality::high);
        // The sink captures the fixture, so a renderer must not outlive the test. It is set before
        // the database so that lines printed while attaching are collected too.
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        renderer->setAssets(std::move(db));
        return renderer;
    }
    /// A second database over the same project: everything imported and
    /// nothing loaded.
    std::shared_ptr<AssetDatabase> unloaded() {
        AssetImporterRegistry importers;
        importers.registerImporter(RenderAssetImporter{});
        auto db = std::make_shared<AssetDatabase>(project.project, importers);
        // The refresh sees the files as they are now, so sources have to be written before this is
        // called.
        db->refresh();
        return db;
    }
    void draw(const std::string& mesh, const std::string& material) {
        world.spawn(Transform(), MeshRenderer(MeshHandle(mesh), MaterialHandle(material)));
        // Prepare reads world matrices, so they are brought up to date after each spawn rather
        // than in every frame.
        world.propagateTransforms(JobSystem::shared());
    }
    void frame(SceneRenderer& renderer) { renderer.prepare(world, host); }
    /// Frames with waits for the database between them until `done`.
    template <class Done>
    bool framesUntil(SceneRenderer& renderer, Done done) {
        // The steady clock keeps the deadline independent of changes to the system time.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            // The frame comes before the check, because loaded data is taken up by a frame: a
            // finished load alone changes nothing that the condition can see.
            frame(renderer);
            if (done()) return true;
            renderer.assets()->waitForAll(1);
            // Mip jobs are not the database's work, so the pause keeps the loop from spinning
            // while they run.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Callers wrap the result in ASSERT_TRUE, so a timeout ends the test instead of letting
        // later lines read missing entries.
        return false;
    }
    // Compares whole lines, so a message with one differing character counts as absent.
    int64_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }

    RenderAssetProject project;
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    // Built from the device, which therefore has to be declared above it: members are initialised
    // in declaration order.
    TestSceneHost host{device, {64, 36}};
    World world;
    std::vector<std::string> lines;
};

// Extra fields follow the shading entry directly, so a non-empty argument starts with a comma: ',
// "filter": "nearest"' gives 'material {"shading": "pbr", "filter": "nearest"}'.
std::string materialJSON(const std::string& fields) { return "material {\"shading\": \"pbr\"" + fields + "}"; }

// Unresolved, waiting, registered: a loading mesh waits unregistered, a
// loading material draws the placeholder with stamp -2 and is registered
// with its texture once that has loaded, because its desired signature
// changed.
TEST_F(SceneRendererAssetTest, KeysMoveFromWaitingToRegistered) {
    // The number counts triangles with three vertices each, so "mesh 2" has 6 vertices and "mesh
    // 4" has 12.
    std::string mesh = project.write("m", "mesh 2");
    std::string texture = project.write("t", "texture 4 4 255 0 0");
    std::string material = project.write("mat", materialJSON(", \"texture\": \"" + texture + "\""));
    auto renderer = make(unloaded());
    draw(mesh, material);

    frame(*renderer);
    EXPECT_FALSE(renderer->prep().meshes.contains(mesh));
    EXPECT_EQ(renderer->assetKeys().at(material), -2);
    EXPECT_EQ(renderer->material(MaterialHandle(material))->baseColor, SceneRenderer::placeholderMaterial().baseColor);
    EXPECT_TRUE(renderer->assetsNeedRetry());
    EXPECT_TRUE(lines.empty()) << lines.front();

    // Two steps may be needed for the material: first its own data, then the texture it names. The
    // pointer is tested before its texture is read.
    ASSERT_TRUE(framesUntil(*renderer, [&] {
        const Material* m = renderer->material(MaterialHandle(material));
        return renderer->prep().meshes.contains(mesh) && m && m->texture;
    }));
    const AssetDatabase& db = *renderer->assets();
    // A registered mesh is stamped with the database's revision of its asset, which is how a later
    // frame can tell that the source has changed.
    EXPECT_EQ(renderer->assetKeys().at(mesh), db.revision(AssetReference::parse(mesh)->asset));
    EXPECT_NE(renderer->assetKeys().at(material), -2);
    // The source gives no base colour, so this is the stored form's fallback of 0.8 grey.
    EXPECT_EQ(renderer->material(MaterialHandle(material))->baseColor, (vec4{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(renderer->stats().list.opaque, 1);
    EXPECT_TRUE(renderer->preparingTextures().empty());
    EXPECT_TRUE(lines.empty()) << lines.front();

    // Steady: nothing is uploaded again.
    int64_t stamp = renderer->assetKeys().at(material);
    frame(*renderer);
    frame(*renderer);
    EXPECT_EQ(renderer->assetKeys().at(material), stamp);
    // The counter covers the last frame alone, so zero here means that the second steady frame
    // uploaded nothing.
    EXPECT_EQ(renderer->assetUploadedBytes(), 0);
}

// A failed key stays failed until the database changes; an edited source is
// re-imported and uploaded again on a later frame; a deleted asset prints
// its line once: the mesh stops drawing, the material becomes the
// placeholder.
TEST_F(SceneRendererAssetTest, FailedEditedAndDeletedAssets) {
    std::string broken = project.write("broken", "fail");
    std::string mesh = project.write("m", "mesh 1");
    std::string material = project.write("mat", materialJSON(", \"baseColor\": [1, 0, 0, 1]"));
    auto renderer = make(project.db);
    // The bad key is used as a mesh with a good material, so the failure concerns the mesh while
    // the material still registers.
    draw(broken, material);
    draw(mesh, material);

    frame(*renderer);
    EXPECT_TRUE(renderer->failedAssetKeys().contains(broken));
    EXPECT_EQ(count("SceneRenderer: no mesh or material registered as '" + broken + "'; entities using it are skipped"),
              1);
    EXPECT_EQ(renderer->geometry(MeshHandle(mesh))->vertices.size(), 3u);
    // No source has changed between the two frames, so the key must still be marked as failed.
    frame(*renderer);
    EXPECT_TRUE(renderer->failedAssetKeys().contains(broken));

    // All three sources change before a single frame, which has to clear the failure and replace
    // both the mesh and the material.
    project.write("broken", "mesh 2");
    project.write("m", "mesh 4");
    project.write("mat", materialJSON(", \"baseColor\": [0, 1, 0, 1]"));
    frame(*renderer);
    EXPECT_FALSE(renderer->failedAssetKeys().contains(broken));
    EXPECT_EQ(renderer->geometry(MeshHandle(broken))->vertices.size(), 6u);
    EXPECT_EQ(renderer->geometry(MeshHandle(mesh))->vertices.size(), 12u);
    EXPECT_EQ(renderer->material(MaterialHandle(material))->baseColor, (vec4{0, 1, 0, 1}));

    // Drops the earlier failure line so that the exact counts below concern the deletions.
    lines.clear();
    auto sidecar = [&](const std::string& name) { return project.project.root / "Assets" / (name + ".rasset.meta"); };
    // Both sidecars are read before the removal, because the files are put back further down from
    // these strings.
    const std::string meshSidecar = readText(sidecar("m")), materialSidecar = readText(sidecar("mat"));
    project.remove("m");
    project.remove("mat");
    // Three frames show that the deletion is reported once and not again while the entities still
    // ask for the keys.
    for (int i = 0; i < 3; ++i) frame(*renderer);
    EXPECT_EQ(count("SceneRenderer: asset " + mesh + " was deleted; its mesh is no longer drawn"), 1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(count("SceneRenderer: asset " + material + " was deleted; its material is replaced by a placeholder"), 1);
    EXPECT_FALSE(renderer->prep().meshes.contains(mesh));
    EXPECT_FALSE(renderer->assetKeys().contains(mesh));
    // -3 marks a deleted material that now shows the placeholder, as opposed to -2 for one still
    // loading. The deleted mesh loses its stamp altogether.
    EXPECT_EQ(renderer->assetKeys().at(material), -3);
    EXPECT_EQ(renderer->material(MaterialHandle(material))->baseColor, SceneRenderer::placeholderMaterial().baseColor);
    // Of the two entities the one with the repaired mesh still draws, now with the placeholder;
    // the one whose mesh was deleted is skipped.
    EXPECT_EQ(renderer->stats().list.opaque, 1);

    // Restored with their sidecars (as version control would), both come
    // back under their keys without anyone asking; found keys leave the
    // missing sets.
    EXPECT_TRUE(renderer->prep().missingMeshKeys.contains(mesh));
    const std::filesystem::path folder = project.project.root / "Assets";
    // Sidecars go back before the sources, and the refresh comes last, so the database meets each
    // source together with its identity.
    writeText(sidecar("m"), meshSidecar);
    writeText(sidecar("mat"), materialSidecar);
    writeText(folder / "m.rasset", "mesh 1");
    writeText(folder / "mat.rasset", materialJSON(", \"baseColor\": [0, 0, 1, 1]"));
    project.db->refresh();
    // The material is dereferenced without a null check because the placeholder keeps its key
    // registered until the restored one replaces it.
    ASSERT_TRUE(framesUntil(*renderer, [&] {
        return renderer->prep().meshes.contains(mesh) &&
               renderer->material(MaterialHandle(material))->baseColor == vec4{0, 0, 1, 1};
    }));
    EXPECT_EQ(renderer->stats().list.opaque, 2);
    EXPECT_TRUE(renderer->prep().missingMeshKeys.empty());
    EXPECT_TRUE(renderer->prep().missingMaterialKeys.empty());
    EXPECT_TRUE(renderer->prep().missingKeys.empty());
}

// The first upload of a frame passes however large; the next waits for a
// later frame. ENGINE_SCREENSHOT, even empty, waits for loads and lifts the
// budget.
TEST_F(SceneRendererAssetTest, ByteBudgetPerFrame) {
    std::string a = project.write("a", "mesh 6000");
    std::string b = project.write("b", "mesh 6000");
    // 6000 triangles make 18000 vertices of 64 bytes and 18000 indices of 4 bytes: 1,152,000 +
    // 72,000 = 1,224,000 bytes per mesh.
    const int64_t bytes = 18000 * 64 + 18000 * 4;
    {
        auto renderer = make(project.db);
        EXPECT_EQ(renderer->assetUploadBudget, 32 * 1024 * 1024);
        EXPECT_FALSE(renderer->blocksOnAssetLoading());
        // One and a half meshes is 1,836,000 bytes: the first upload fits, while both together,
        // 2,448,000, do not.
        renderer->assetUploadBudget = bytes + bytes / 2;
        draw(a, "default");
        draw(b, "default");
        frame(*renderer);
        // The sum of the two results leaves open which mesh goes first; exactly one must have been
        // registered.
        EXPECT_EQ(renderer->prep().meshes.contains(a) + renderer->prep().meshes.contains(b), 1);
        EXPECT_EQ(renderer->assetUploadedBytes(), bytes);
        EXPECT_TRUE(renderer->assetsNeedRetry());
        frame(*renderer);
        EXPECT_TRUE(renderer->prep().meshes.contains(a) && renderer->prep().meshes.contains(b));
        // Again one mesh's bytes and not two, because the counter starts afresh with each frame.
        EXPECT_EQ(renderer->assetUploadedBytes(), bytes);
    }
    // Set before the second renderer is made, so the variable is in place whether it is read at
    // construction or later.
    ScopedEnvironment screenshot("ENGINE_SCREENSHOT", "");
    auto renderer = make(unloaded());
    EXPECT_TRUE(renderer->blocksOnAssetLoading());
    renderer->assetUploadBudget = bytes + bytes / 2;
    // The world still holds both entities from the first part, so nothing has to be drawn again.
    // This single frame must wait for both loads and upload 2,448,000 bytes despite the smaller
    // budget.
    frame(*renderer);
    EXPECT_TRUE(renderer->prep().meshes.contains(a) && renderer->prep().meshes.contains(b));
    EXPECT_EQ(renderer->assetUploadedBytes(), 2 * bytes);
    EXPECT_EQ(renderer->stats().list.opaque, 2);
}

// Mip levels come from a background job, are taken up on a later frame and
// equal MipChain's output for the same pixels.
TEST_F(SceneRendererAssetTest, MipLevelsArePreparedOnWorkers) {
    std::string texture = project.write("t", "gradient 1024 512");
    std::string material = project.write("mat", materialJSON(", \"texture\": \"" + texture + "\""));
    auto renderer = make(project.db);
    // Holds the jobs back until released, which makes the state of a texture still in preparation
    // certain instead of a matter of timing. The renderer gets these jobs before its first frame,
    // or the work could start elsewhere.
    HeldJobs held;
    renderer->setTextureJobs(held.jobs);
    draw("cube", material);

    frame(*renderer);
    frame(*renderer);
    ASSERT_NE(renderer->material(MaterialHandle(material)), nullptr);
    // The material is already registered and drawable without its texture; the key in the
    // preparing set and the retry flag say that a later frame has to finish it.
    EXPECT_EQ(renderer->material(MaterialHandle(material))->texture, nullptr);
    EXPECT_TRUE(renderer->preparingTextures().contains(texture));
    EXPECT_TRUE(renderer->assetsNeedRetry());

    held.release();
    // Releasing the jobs does not change the material by itself: a frame has to collect the levels
    // and upload them.
    ASSERT_TRUE(framesUntil(*renderer, [&] { return renderer->material(MaterialHandle(material))->texture != nullptr; }));
    // The cast holds because the fixture's recording device makes the textures.
    auto uploaded = std::static_pointer_cast<RecordingTexture>(renderer->material(MaterialHandle(material))->texture);
    Image pixels = RenderAssetImporter::gradient(1024, 512);
    EXPECT_EQ(uploaded->levels, MipChain::generate(pixels.pixels(), 1024, 512, true));
    EXPECT_EQ(uploaded->format(), TextureFormat::rgba8Srgb);
    EXPECT_TRUE(renderer->preparingTextures().empty());
    // Looking the texture up by its key gives the very object that the material holds, so the
    // upload is shared.
    EXPECT_EQ(renderer->texture(TextureHandle(texture)), renderer->material(MaterialHandle(material))->texture);

    Image small(2, 2, std::vector<uint8_t>(16, 9));
    // The first two cases differ in the last flag alone, and it decides for 8-bit pixels. A float
    // image is worth preparing even with its flag false, and an image of size zero is not, even
    // with both flags true.
    struct Case {
        TextureAsset texture;
        bool worth;
    } cases[] = {
        {TextureAsset(small, true, true), true},
        {TextureAsset(small, true, false), false},
        {TextureAsset(FloatImage(2, 2, std::vector<float>(16, 0.5f)), false), true},
        {TextureAsset(Image(0, 0, {}), true, true), false},
    };
    for (const Case& c : cases) EXPECT_EQ(PreparedTextureLevels::isWorthPreparing(c.texture), c.worth);
}

// The texture warnings come once per key; a database reference that can't
// be loaded gives none without the registry warning.
TEST_F(SceneRendererAssetTest, TextureWarningsOncePerKey) {
    // Well formed as a reference, but no asset in the project has this ID, so parsing succeeds and
    // the lookup fails.
    std::string missing = "asset:0123456789abcdef0123456789abcdef";
    std::string material = project.write("mat", materialJSON(", \"normalTexture\": \"" + missing + "\""));
    auto renderer = make(project.db);
    draw("cube", material);
    for (int i = 0; i < 3; ++i) frame(*renderer);
    EXPECT_EQ(renderer->texture(TextureHandle("plain")), nullptr);
    EXPECT_EQ(renderer->texture(TextureHandle("plain")), nullptr);
    // Asking directly for the missing reference returns null and adds no line, unlike the plain
    // name above.
    EXPECT_EQ(renderer->texture(TextureHandle(missing)), nullptr);
    // Comparing the whole list checks the order as well, and that neither repeated frames nor
    // repeated lookups added a line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SceneRenderer: material texture Missing asset 01234567 not found; drawing untextured",
                         "SceneRenderer: no texture registered as 'plain'"}));
    // A missing texture does not cost the material its registration.
    EXPECT_NE(renderer->material(MaterialHandle(material)), nullptr);
}

// Broken assets print their line and wait for the next database change;
// a material whose re-upload fails prints once, not every frame.
TEST_F(SceneRendererAssetTest, UploadFailuresPrintOnce) {
    std::string material = project.write("mat", materialJSON(""));
    std::string unreadable = project.write("bad", "material {\"baseColor\": \"red\"}");
    std::string prefab = project.write("p", "prefab");
    auto renderer = make(project.db);
    draw("cube", material);
    // A prefab key stands where a mesh is expected, so this entity has a wrong kind of asset as
    // its mesh and an undecodable one as its material. Each accounts for one of the two lines.
    draw(prefab, unreadable);
    frame(*renderer);
    // A material that does not decode fails its import, so the renderer
    // finds nothing under its key and says so once.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count("SceneRenderer: no mesh or material registered as '" + unreadable +
                    "'; entities using it are skipped"),
              1);
    EXPECT_TRUE(renderer->failedAssetKeys().contains(prefab));
    EXPECT_TRUE(renderer->failedAssetKeys().contains(unreadable));
    std::string texture = project.write("t", "texture 1 1 0 0 0");
    // A texture key asked for directly is refused and marked as failed; the renderer takes
    // textures up through the materials that name them.
    EXPECT_FALSE(renderer->resolveAsset(texture, AssetKind::texture));
    EXPECT_TRUE(renderer->failedAssetKeys().contains(texture));
    EXPECT_TRUE(renderer->resolveAsset(material, AssetKind::material));
    EXPECT_FALSE(renderer->resolveAsset(prefab, AssetKind::animation));

    lines.clear();
    device->failMakeSampler = 1;
    // Changing the filter makes the new upload ask the device for a sampler, which is where the
    // injected failure strikes.
    project.write("mat", materialJSON(", \"baseColor\": [0, 0, 1, 1], \"filter\": \"nearest\""));
    for (int i = 0; i < 3; ++i) frame(*renderer);
    EXPECT_EQ(count("SceneRenderer: uploading mat.rasset failed: injected makeSampler failure"), 1);
    // After three frames the material is still the old grey and not the new blue: a failed upload
    // keeps what was registered before and is not tried again until the database changes.
    EXPECT_EQ(renderer->material(MaterialHandle(material))->baseColor, (vec4{0.8f, 0.8f, 0.8f, 1}));

    // Without a database nothing resolves, silently.
    lines.clear();
    // From here each entry point has to cope with a null database. The one line comes from the
    // texture lookup, which now treats the key as a plain registry name.
    renderer->setAssets(nullptr);
    EXPECT_FALSE(renderer->resolveAsset(prefab, AssetKind::mesh));
    EXPECT_EQ(renderer->texture(TextureHandle(prefab)), nullptr);
    renderer->syncAssets();
    EXPECT_FALSE(renderer->resolveMissingAssets());
    EXPECT_EQ(lines, (std::vector<std::string>{"SceneRenderer: no texture registered as '" + prefab + "'"}));
}

// The stored form's fallbacks and the render material it builds.
TEST(MaterialAsset, DecodesWithFallbacksAndBuildsTheRenderMaterial) {
    // An empty object is valid, since each field has a fallback.
    MaterialAsset empty = MaterialAsset::fromJSON(JSONValueParser::parse("{}"));
    EXPECT_EQ(empty.shading, ShadingModel::blinnPhong);
    EXPECT_EQ(empty.baseColor, (vec4{0.8f, 0.8f, 0.8f, 1}));
    MaterialAsset defaults;
    EXPECT_EQ(MaterialAsset::fromJSON(AssetJSON::value(defaults)), defaults);
    // A default translucency is left out when writing, and the round trip above shows that reading
    // restores it.
    EXPECT_FALSE(AssetJSON::value(defaults).asObject()->contains("translucency"));

    struct Case {
        const char* json;
        AlphaMode mode;
    } modes[] = {{R"({"alphaMode": "mAsK"})", AlphaMode::mask},
                 {R"({"alphaMode": "other"})", AlphaMode::opaque},
                 {R"({"isTransparent": true})", AlphaMode::blend},
                 {R"({"alphaMode": "opaque", "isTransparent": true})", AlphaMode::opaque}};
    for (const Case& c : modes) EXPECT_EQ(MaterialAsset::fromJSON(JSONValueParser::parse(c.json)).alphaMode, c.mode);
    // Unlike alpha modes, filter names are case sensitive: "Nearest" is not recognised and falls
    // back to linear.
    EXPECT_EQ(MaterialAsset::fromJSON(JSONValueParser::parse(R"({"filter": "Nearest"})")).filter,
              SamplerFilter::linear);
    // Fallbacks cover absent fields and unknown names. A value of the wrong type, or a reference
    // that can't be parsed, throws instead.
    EXPECT_THROW(MaterialAsset::fromJSON(JSONValueParser::parse(R"({"roughness": "x"})")), DecodingError);
    EXPECT_THROW(MaterialAsset::fromJSON(JSONValueParser::parse(R"({"texture": "nope"})")), DecodingError);

    MaterialAsset asset;
    AssetReference a(AssetID::random()), b(AssetID::random());
    asset.normalTexture = a;
    asset.emissiveTexture = b;
    // Occlusion and emission share one reference, so the list of lookups can't tell them apart;
    // the slot order checked below does.
    asset.occlusionTexture = b;
    asset.translucency = 2;
    asset.filter = SamplerFilter::nearest;
    std::vector<AssetReference> asked;
    auto lookup = [&](const AssetReference& r) -> std::shared_ptr<GPUTexture> {
        asked.push_back(r);
        // The second lookup is occlusion's. Its exception must pass through unchanged, and
        // emission must not be asked for afterwards, so the list ends at two entries.
        if (asked.size() == 2) throw std::runtime_error("occlusion fails");
        return nullptr;
    };
    EXPECT_THROW(asset.material(lookup), std::runtime_error);
    EXPECT_EQ(asked, (std::vector<AssetReference>{a, b}));
    auto slots = asset.textureReferences();
    // Slots without a reference are left out, but a reference used twice is listed for both of its
    // slots.
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].first, TextureSlot::normal);
    EXPECT_EQ(slots[2].first, TextureSlot::emissive);

    Material built = asset.material(std::shared_ptr<GPUTexture>());
    // Translucency is limited to 0 to 1 when the render material is built: the stored 2 becomes 1,
    // and -1 becomes 0 below.
    EXPECT_EQ(built.translucency, 1);
    EXPECT_EQ(built.normalTexture, nullptr);
    EXPECT_EQ(built.sampler, SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::linear,
                                                SamplerAddressMode::repeat));
    asset.translucency = -1;
    EXPECT_EQ(asset.material(std::shared_ptr<GPUTexture>()).translucency, 0);
}

} // namespace
