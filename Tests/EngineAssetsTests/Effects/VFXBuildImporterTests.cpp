/*
 * Checks how .vfx effects turn into prefabs with one child per emitter, along with the textures,
 * sub-emitter links and warnings that come out of it. Some tests write files into a scratch
 * project and import them by refreshing its database; others call VFXBuildImporter directly with a
 * hand-made context, which gives control over the path table and access to the logged
 * dependencies. The sprite helper encodes the frame number in the red channel, so redAt can tell
 * which frame landed in which cell of a sheet.
 */
#include "EngineAssets/Effects/VFXBuildImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineScene/World/World.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;

namespace vfx_importer_test {

// The database route reports warnings through the scan report. The context route collects them in
// the context itself, so a test must keep that context to read them after the import.
struct EffectProject : test::ScratchProject {
    std::vector<std::string> warnings(const AssetScanReport& report, const std::string& path) const {
        return test::warningsAbout(report, path);
    }
    /// A context for the effect at `path`, its table holding `known` by path.
    ImportContext context(const std::string& path, const std::map<std::string, AssetID>& known = {}) const {
        // The effect doesn't have to exist on disk, since importBytes receives its text. Only
        // sprites that the import reads need to be written to the project.
        AssetPathTable::Map table(known.begin(), known.end());
        return ImportContext(AssetID::random(), project.root / "Assets" / path, path, tmp.path() / "out", std::nullopt,
                             AssetPathTable(std::move(table)));
    }
};

/// A sprite whose frame i is filled with palette entry i + 1 (of at most 62).
PixelSprite sprite(int64_t frames, int64_t width, int64_t height, std::vector<PixelSprite::Tag> tags = {}) {
    PixelSprite s;
    s.width = width;
    s.height = height;
    PixelSprite::Layer layer;
    layer.name = "body";
    // Cel values count palette entries from 1: frame 9 stores 10, which selects palette[9] with
    // red 36. Past the palette's size the values wrap round, so only the early frames have a color
    // of their own. With 62 entries the largest red is 61 * 4 = 244, which still fits a byte.
    for (int64_t i = 0; i < frames; ++i) {
        if (i < PixelSprite::maxColors) s.palette.emplace_back(uint8_t(i * 4), uint8_t(255 - i), uint8_t(7), uint8_t(255));
        layer.cels.emplace_back(size_t(width * height), uint8_t(i % PixelSprite::maxColors + 1));
    }
    s.layers = {layer};
    // Kept equal to the number of cels in the layer, one for each frame.
    s.frames.resize(size_t(frames));
    s.tags = std::move(tags);
    return s;
}

/// The red channel at a sheet pixel: 4 × the frame drawn there.
int redAt(const Image& image, int64_t x, int64_t y) { return image.pixels()[size_t((y * image.width() + x) * 4)]; }

VFXEmitter emitter(std::string name, std::string texture = "") {
    VFXEmitter e;
    e.name = std::move(name);
    e.texture = std::move(texture);
    return e;
}

// Encodes the emitters as file text, so the importer decodes them just as it would a stored
// effect.
std::string effect(std::vector<VFXEmitter> emitters) { return VFXBuild(std::move(emitters), 4, {}, true).fileData(); }

// Returns a reference into the asset, which must outlive it. The main object must be a prefab with
// at least one root, as nothing is checked on the way.
const PrefabNode& root(const ImportedAsset& asset) { return asset.object(asset.main, AssetKind::prefab)->value.prefab()->roots[0]; }

} // namespace vfx_importer_test

using namespace vfx_importer_test;

TEST(VFXImporter, APresetImportsAsARootWithOneChildPerEmitter) {
    EffectProject p;
    p.write("Effects/campfire.vfx", VFXBuild::preset("fire")->fileData());
    p.write("Effects/empty.vfx", "{}");
    p.write("Effects/broken.vfx", "not json");
    // One refresh covers all three files: the broken one ends up in the errors, and the other two
    // are still imported.
    const AssetScanReport report = p.db->refresh();

    EXPECT_EQ(p.warnings(report, "Effects/campfire.vfx"), std::vector<std::string>{});
    std::shared_ptr<const ImportedAsset> asset = p.db->asset(p.id("Effects/campfire.vfx"));
    ASSERT_TRUE(asset);
    // Without sprite textures there are no sheets, so the prefab is the only object. Its id and
    // the root's name come from the file name without extension.
    ASSERT_EQ(asset->objects.size(), 1u);
    EXPECT_EQ(asset->main, "prefab/campfire");
    const PrefabNode& campfire = root(*asset);
    EXPECT_EQ(campfire.name, "campfire");
    EXPECT_EQ(campfire.transform, Transform());
    EXPECT_FALSE(campfire.particles);
    ASSERT_EQ(campfire.children.size(), 3u);
    const VFXBuild fire = *VFXBuild::preset("fire");
    // The expected values come from the preset's own conversions, so the loop shows that the
    // importer passes them on unchanged and in emitter order.
    for (size_t k = 0; k < 3; ++k) {
        const PrefabNode& node = campfire.children[k];
        EXPECT_EQ(node.name, fire.emitters[k].name);
        EXPECT_EQ(node.transform, fire.emitters[k].transform());
        EXPECT_EQ(node.particles, fire.emitters[k].particleEmitter());
        EXPECT_TRUE(node.particles->isEmitting);
        // An emitter without links leaves subEmitterNodes unset rather than storing an empty list.
        EXPECT_FALSE(node.subEmitterNodes || node.mesh || node.collider);
    }
    // A literal, unlike the values in the loop, so it also catches a delay lost in the conversion
    // itself.
    EXPECT_EQ(campfire.children[2].particles->startDelay, 0.3f);

    EXPECT_EQ(p.warnings(report, "Effects/empty.vfx"), std::vector<std::string>{"the effect has no emitters"});
    // An effect without emitters is only worth a warning: it still yields a prefab with a bare
    // root.
    EXPECT_TRUE(root(*p.db->asset(p.id("Effects/empty.vfx"))).children.empty());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].path, "Effects/broken.vfx");
    EXPECT_TRUE(report.errors[0].message.find("not a vfx file: ") != std::string::npos) << report.errors[0].message;

    const AssetImporterRegistry builtIn = AssetImporterRegistry::builtIn();
    const AnyAssetImporter* importer = builtIn.importerForExtension("vfx");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->name, "vfx");
    // Raising the importer's version means changing this number too.
    EXPECT_EQ(importer->version, 2);
}

TEST(VFXImporter, ValuesAreClampedAndLinksBecomeSpawnIndices) {
    EffectProject p;
    VFXEmitter a = emitter("A");
    a.delay = -1;
    a.atlasColumns = 0;
    a.atlasRows = 100;
    a.frameCount = -3;
    a.frameRate = -1;
    a.color.resize(6);
    // The list is cut to two before the self-link is dropped, so the link to C doesn't move up
    // into the free place and only the one to B remains.
    a.subEmitters = {VFXSubEmitter(ParticleSubEmitterTrigger::collision, "B", 0, 0.5f),
                     VFXSubEmitter(ParticleSubEmitterTrigger::death, "A", 8, 0),
                     VFXSubEmitter(ParticleSubEmitterTrigger::death, "C", 8, 0)};
    VFXEmitter c = emitter("C");
    c.subEmitters = {VFXSubEmitter(ParticleSubEmitterTrigger::birth, "Ghost", 5000, 0),
                     VFXSubEmitter(ParticleSubEmitterTrigger::birth, "B", 3, 0)};
    p.write("Effects/links.vfx", effect({a, emitter("B"), c, emitter("B")}));
    const AssetScanReport report = p.db->refresh();
    // The warning about the whole effect comes first, then those of each emitter in order. The
    // atlas and frame values are clamped without a warning, while delay, keys and sub-emitters
    // report theirs.
    EXPECT_EQ(p.warnings(report, "Effects/links.vfx"),
              (std::vector<std::string>{"some emitters share a name",
                                        "emitter 'A': only the first 4 color / size keys are used",
                                        "emitter 'A': delay is negative",
                                        "emitter 'A': only the first 2 sub-emitters are used",
                                        "emitter 'A': sub-emitter count must be 1 to 1024",
                                        "emitter 'A': a sub-emitter link names no other emitter",
                                        "emitter 'C': no emitter 'Ghost' for its sub-emitter",
                                        "emitter 'C': sub-emitter count must be 1 to 1024"}));

    std::shared_ptr<const ImportedAsset> asset = p.db->asset(p.id("Effects/links.vfx"));
    const PrefabNode& fx = root(*asset);
    ASSERT_EQ(fx.children.size(), 4u);
    const ParticleEmitter& converted = *fx.children[0].particles;
    EXPECT_EQ(converted.startDelay, 0);
    EXPECT_EQ(converted.atlasColumns, 1);
    // Rows stop at 64 and columns, given as 0, start at 1. A negative frame count or rate becomes
    // 0, and a count of 0 means every cell in effectiveFrameCount.
    EXPECT_EQ(converted.atlasRows, 64);
    EXPECT_EQ(converted.frameCount, 0);
    EXPECT_EQ(converted.frameRate, 0);
    EXPECT_EQ(converted.color.size(), 4u);
    // The self-link drops and the third is past the limit; links reach the first B.
    EXPECT_EQ(fx.children[0].subEmitterNodes, std::vector<int64_t>{2});
    ASSERT_EQ(converted.subEmitters.size(), 1u);
    EXPECT_EQ(converted.subEmitters[0], ParticleSubEmitter(ParticleSubEmitterTrigger::collision, EntityRef::none, 1, 0.5f));
    // An unknown name keeps its place as -1, so these indices stay in step with the emitter's
    // subEmitters. A self-link is removed from both lists instead.
    EXPECT_EQ(fx.children[2].subEmitterNodes, (std::vector<int64_t>{-1, 2}));
    EXPECT_EQ(fx.children[2].particles->subEmitters[0].count, 1024);
    EXPECT_FALSE(fx.children[1].subEmitterNodes);

    // Spawning points the links at the spawned emitters.
    World world;
    // The prefab can only hold indices, as entities don't exist before this call; instantiate
    // replaces them with references to the new entities.
    const std::vector<Entity> roots = instantiate(world, *asset->object(asset->main, AssetKind::prefab)->value.prefab());
    ASSERT_EQ(roots.size(), 1u);
    const std::vector<Entity> spawned = world.children(roots[0]);
    ASSERT_EQ(spawned.size(), 4u);
    const EntityRef firstB(world.id(spawned[1]));
    // Without this check, a reference of none on both sides would let the comparisons below pass.
    EXPECT_NE(firstB, EntityRef::none);
    EXPECT_EQ(world.get<ParticleEmitter>(spawned[0])->subEmitters[0].emitter, firstB);
    // The -1 kept for Ghost turns into no reference, and the link after it still finds its target.
    EXPECT_EQ(world.get<ParticleEmitter>(spawned[2])->subEmitters[0].emitter, EntityRef::none);
    EXPECT_EQ(world.get<ParticleEmitter>(spawned[2])->subEmitters[1].emitter, firstB);
}

TEST(VFXImporter, TexturesResolveThroughTheTableOnly) {
    EffectProject p;
    const AssetID image = AssetID::random(), spark = AssetID::random(), unlisted = AssetID::random();
    p.write("Sprites/spark.sprite", sprite(10, 16, 8).fileData());
    // Paths in the table are relative to the Assets folder. smoke.png is never written to disk, so
    // its references can only come from this table.
    const std::map<std::string, AssetID> known = {{"Textures/smoke.png", image}, {"Sprites/spark.sprite", spark}};
    const std::string hex = image.description();
    // The position in this list is the index passed to key below. Blanks around a reference are
    // trimmed, and a part after # replaces the default "texture".
    const std::vector<VFXEmitter> emitters = {
        emitter("Image", " asset:" + hex + "\t"),
        emitter("Albedo", "asset:" + hex + "#albedo"),
        emitter("Unlisted", "asset:" + unlisted.description()),
        emitter("Bad", "asset:zz"),
        emitter("ByPath", "Assets/Textures/smoke.png"),
        emitter("Relative", "../../Textures/smoke.png"),
        emitter("Climb", "../../../../etc/passwd"),
        emitter("Spark", "Assets/Sprites/spark.sprite"),
        emitter("Spark", "Sprites/spark.sprite"),
        emitter("", "Sprites/spark.sprite"),
        emitter("None"),
    };
    // The effect sits two folders deep, so "../../Textures/smoke.png" climbs from Effects/Fire to
    // the Assets folder and matches the table entry.
    ImportContext context = p.context("Effects/Fire/campfire.vfx", known);
    const ImportedAsset asset = VFXBuildImporter::importBytes(effect(emitters), context);
    const PrefabNode& fx = root(asset);
    const auto key = [&](size_t k) { return fx.children[k].particles->texture ? fx.children[k].particles->texture->key : "(none)"; };
    EXPECT_EQ(key(0), AssetReference(image, "texture").description());
    EXPECT_EQ(key(1), AssetReference(image, "albedo").description());
    // A well-formed asset id is taken as it is, even when the table doesn't list it, and gives no
    // warning. Only paths need an entry.
    EXPECT_EQ(key(2), AssetReference(unlisted, "texture").description());
    EXPECT_EQ(key(3), "(none)");
    EXPECT_EQ(key(4), AssetReference(image, "texture").description());
    EXPECT_EQ(key(5), AssetReference(image, "texture").description());
    EXPECT_EQ(key(6), "(none)");
    // Sprites become sheets owned by the effect, so the reference carries the effect's id, not the
    // sprite's. Sheets are named after their emitter: a repeated name gets "~2", and an empty one
    // uses the emitter's index, here 9.
    EXPECT_EQ(key(7), context.reference("texture/Spark").description());
    EXPECT_EQ(key(8), context.reference("texture/Spark~2").description());
    EXPECT_EQ(key(9), context.reference("texture/9").description());
    EXPECT_EQ(key(10), "(none)");
    // An emitter with no texture at all, such as None, isn't a problem and stays out of the list.
    EXPECT_EQ(context.warnings, (std::vector<std::string>{"some emitters share a name", "emitter 'Bad': no texture 'asset:zz'",
                                                          "emitter 'Climb': no texture '../../../../etc/passwd'"}));

    // Sheets come first, in emitter order, the prefab last; the sprite was
    // read once by its table path from the effect's folder.
    std::vector<std::string> ids;
    for (const ImportedObject& object : asset.objects) ids.push_back(object.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"texture/Spark", "texture/Spark~2", "texture/9", "prefab/campfire"}));
    const std::vector<LibraryIndex::Dependency> dependencies = context.dependencyLog->all();
    ASSERT_EQ(dependencies.size(), 1u);
    EXPECT_EQ(dependencies[0].path, "Sprites/spark.sprite");
    EXPECT_GT(dependencies[0].size, 0);

    const TextureAsset& sheet = *asset.objects[0].value.texture();
    EXPECT_TRUE(sheet.isSRGB);
    // Smaller mip levels would blend neighboring cells of the sheet into each other.
    EXPECT_FALSE(sheet.generatesMipmaps);
    const Image& pixels = std::get<Image>(sheet.pixels);
    // Ten frames of 16 by 8 pixels fill 4 columns and 3 rows, so the sheet measures 4 * 16 = 64 by
    // 3 * 8 = 24.
    EXPECT_EQ(pixels.width(), 64);
    EXPECT_EQ(pixels.height(), 24);
    EXPECT_EQ(redAt(pixels, 0, 0), 0);
    EXPECT_EQ(redAt(pixels, 3 * 16, 0), 4 * 3);
    // Frame 9 lies in row 2, column 1, since 9 = 2 * 4 + 1. The sample is taken inside the cell
    // and on its last pixel row, so a shifted or cropped cell would show.
    EXPECT_EQ(redAt(pixels, 16 + 5, 2 * 8 + 7), 4 * 9);
    // Row 2, column 2 would hold frame 10, which doesn't exist. The + 3 selects the alpha byte of
    // its first pixel.
    EXPECT_EQ(pixels.pixels()[size_t(((2 * 8) * 64 + 2 * 16) * 4 + 3)], 0) << "an empty cell stays transparent";
    const ParticleEmitter& flipbook = *fx.children[7].particles;
    // The importer fills in the atlas layout from the sheet, so the emitter plays 10 frames and
    // skips the two empty cells.
    EXPECT_EQ(flipbook.atlasColumns, 4);
    EXPECT_EQ(flipbook.atlasRows, 3);
    EXPECT_EQ(flipbook.frameCount, 10);
}

TEST(VFXImporter, SpriteTagsPickTheirFramesAndUnreadableSpritesWarn) {
    EffectProject p;
    // The first tag runs backwards and the second reaches past both ends of the ten frames, to
    // test how ranges are brought into bounds.
    p.write("Sprites/run.sprite", sprite(10, 4, 4, {{"back", 7, 3, {}, {}}, {"all", -5, 99, {}, {}}}).fileData());
    p.write("Sprites/broken.sprite", "{\"width\": ");
    const AssetID run = AssetID::random(), broken = AssetID::random();
    std::vector<VFXEmitter> emitters = {emitter("Back", "Sprites/run.sprite"), emitter("All", "Sprites/run.sprite"),
                                        emitter("Lost", "Sprites/run.sprite"), emitter("Broken", "Sprites/broken.sprite")};
    emitters[0].spriteTag = "back";
    emitters[1].spriteTag = " all ";
    emitters[2].spriteTag = "jump";
    ImportContext context = p.context("fx.vfx", {{"Sprites/run.sprite", run}, {"Sprites/broken.sprite", broken}});
    const ImportedAsset asset = VFXBuildImporter::importBytes(effect(emitters), context);
    const PrefabNode& fx = root(asset);
    // The range 7 to 3 shrinks to its first frame, 7, which the red value 4 * 7 = 28 below
    // confirms. The range -5 to 99 is cut to 0 to 9 and gives 10 frames, and the blanks around the
    // tag name " all " are ignored.
    EXPECT_EQ(fx.children[0].particles->frameCount, 1);
    EXPECT_EQ(redAt(std::get<Image>(asset.objects[0].value.texture()->pixels), 0, 0), 4 * 7);
    EXPECT_EQ(fx.children[1].particles->frameCount, 10);
    EXPECT_EQ(fx.children[2].particles->frameCount, 10);
    // A sprite that is listed but can't be parsed costs its emitter the texture only; the emitter
    // itself and the rest of the effect are still imported.
    EXPECT_FALSE(fx.children[3].particles->texture);
    EXPECT_EQ(context.warnings,
              (std::vector<std::string>{"emitter 'Lost': the sprite 'Sprites/run.sprite' has no tag 'jump'; every frame plays",
                                        "emitter 'Broken': can't read the sprite 'Sprites/broken.sprite'"}));
}

TEST(VFXImporter, FlipbooksAreSquareAndBounded) {
    struct Case {
        int64_t frames, columns, rows;
    };
    // Ten frames give 4 columns, the square root 3.16 rounded up, and 3 rows, 10 / 4 rounded up. A
    // sheet holds at most 64 * 64 = 4096 frames, so the rest of the 5000 are left out.
    for (const Case& c : {Case{1, 1, 1}, Case{10, 4, 3}, Case{4096, 64, 64}, Case{5000, 64, 64}}) {
        // The last two arguments are the first and last frame, both included.
        const std::optional<VFXBuildImporter::Flipbook> book =
            VFXBuildImporter::flipbook(sprite(c.frames, 1, 1), 0, c.frames - 1);
        ASSERT_TRUE(book) << c.frames;
        EXPECT_EQ(book->columns, c.columns) << c.frames;
        EXPECT_EQ(book->rows, c.rows) << c.frames;
        EXPECT_EQ(book->frames, std::min<int64_t>(c.frames, 4096)) << c.frames;
        // Each frame is one pixel wide, so the sheet's width equals its number of columns.
        EXPECT_EQ(book->sheet.width(), c.columns);
    }
    // A hand-made sprite past the limits gets no sheet rather than gigabytes.
    PixelSprite wide = sprite(1, 1, 1);
    // Only the stated width grows while the cel still holds a single pixel, so the refusal has to
    // come from the stated size.
    wide.width = 16385;
    EXPECT_FALSE(VFXBuildImporter::flipbook(wide, 0, 0));
    PixelSprite huge = sprite(1, 1, 1);
    // Here the total decides: 16384 * 16384 pixels of 4 bytes make 2^30 bytes, although each side
    // is one less than the width refused above.
    huge.width = huge.height = 16384;
    EXPECT_FALSE(VFXBuildImporter::flipbook(huge, 0, 0)) << "a 1 GiB sheet";
}

TEST(VFXImporter, TheDatabaseCreatesReadsAndRewritesEffects) {
    EffectProject p;
    const AssetID id = p.db->createVFX(*VFXBuild::preset("rain"), "Effects/rain.vfx");
    EXPECT_EQ(p.db->vfx(id), VFXBuild::preset("rain"));
    VFXBuild late = *VFXBuild::preset("rain");
    late.emitters[1].delay = -1;
    // Writing returns the warnings of the new content, and the value is saved despite them.
    EXPECT_EQ(p.db->writeVFX(late, id), std::vector<std::string>{"emitter 'Splashes': delay is negative"});
    // The stored effect keeps the delay of -1 as written, while the prefab imported from it holds
    // the clamped 0. No refresh is needed between writing and reading either one.
    EXPECT_EQ(p.db->vfx(id), late);
    EXPECT_EQ(root(*p.db->asset(id)).children[1].particles->startDelay, 0);
    // Another kind's record reads as none.
    p.write("Effects/not.postfx", "{}");
    p.db->refresh();
    EXPECT_FALSE(p.db->vfx(p.id("Effects/not.postfx")));
}
