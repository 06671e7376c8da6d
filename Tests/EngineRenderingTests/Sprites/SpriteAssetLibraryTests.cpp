/*
 * Runs the sprite library against a real asset database in a temporary project and a recording
 * device. A request by path or identity looks up the asset, builds its atlas and clips on first
 * use, and registers the atlas with the renderer under the asset path, so sprites can keep a
 * handle while the atlas behind it is exchanged. A changed file takes effect only after the
 * database is refreshed; then either update or a direct request rebuilds the entry.
 */
#include "EngineRendering/Sprites/SpriteAssetLibrary.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Project/Project.h"
#include "EngineRendering/Sprites/SpriteRenderer.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;

namespace {

// QUARN_FIXTURES_DIR is a macro that the build must define as a string with the fixtures' folder.
std::string spriteLibraryFixture(const char* name) {
    return test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "Sprites" / name);
}

// The members depend on each other in order of declaration: the project needs the folder, the
// database the project, and the library the database, device and renderer. They are destroyed in
// reverse, so the folder goes last.
struct SpriteLibraryProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::filesystem::path assets = project.root / "Assets";
    std::shared_ptr<AssetDatabase> db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    std::shared_ptr<SpriteRenderer> renderer =
        std::make_shared<SpriteRenderer>(device, SpriteRenderer::DepthMode::none());
    SpriteAssetLibrary library{db, device, renderer};

    // The files must be on disk before refresh, as the database learns of them there. The text
    // file is present so that a known asset of the wrong kind can be asked for.
    SpriteLibraryProject() {
        test::writeText(assets / "x.sprite", spriteLibraryFixture("run.sprite"));
        test::writeText(assets / "notes.txt", "not a sprite");
        db->refresh();
    }
    // value() throws for an unknown path, so a mistyped name ends the test instead of comparing
    // empty identities.
    AssetID id(const char* path) const { return db->idForPath(path).value(); }
    // Another picture with other frames under the same path.
    void replaceSprite() {
        test::writeText(assets / "x.sprite", spriteLibraryFixture("worked.sprite"));
        db->refresh();
    }
};

} // namespace

TEST(SpriteAssetLibrary, PathsFindOneCachedAtlasRegisteredUnderTheAssetPath) {
    SpriteLibraryProject p;
    // The explicit string_view selects the lookup by path; the overload taking an AssetID is used
    // further down.
    const std::shared_ptr<SpriteAtlas> atlas = p.library.atlas(std::string_view("Assets/x.sprite"));
    ASSERT_TRUE(atlas);
    // Pointers are compared, not contents: with or without the prefix, or by identity, one cached
    // entry must answer.
    EXPECT_EQ(p.library.atlas(std::string_view("x.sprite")), atlas);
    EXPECT_EQ(p.library.atlas(p.id("x.sprite")), atlas);
    EXPECT_EQ(atlas->frameCount(), 5);
    // The key leaves out the "Assets/" prefix, whichever spelling was used to request the atlas.
    EXPECT_EQ(p.library.handle("x.sprite"), SpriteAtlasHandle("x.sprite"));
    EXPECT_EQ(p.renderer->atlas(SpriteAtlasHandle("x.sprite")), atlas);

    const std::vector<SpriteClip> clips = p.library.clips(std::string_view("x.sprite"));
    ASSERT_FALSE(clips.empty());
    EXPECT_EQ(clips[0].name, "run");
    EXPECT_EQ(clips[0].events.at(0), SpriteClipEvent(2, "step"));

    const std::optional<SpriteAnimator> animator = p.library.animator("x.sprite");
    ASSERT_TRUE(animator);
    EXPECT_EQ(*animator, SpriteAnimator(clips));
    EXPECT_EQ(animator->current, "run");
    EXPECT_EQ(p.library.animator("x.sprite", "fly")->current, "fly");

    // Only the leading prefix goes; nothing else is trimmed or repeated.
    for (const char* path : {" Assets/x.sprite", "Assets/Assets/x.sprite", "assets/x.sprite", "missing.sprite", "",
                             "notes.txt", "Assets/notes.txt"}) {
        // A failed lookup does not throw. It gives a null atlas, an empty clip list, no handle and
        // no animator, and "notes.txt" does so too although it exists.
        EXPECT_FALSE(p.library.atlas(std::string_view(path))) << path;
        EXPECT_TRUE(p.library.clips(std::string_view(path)).empty()) << path;
        EXPECT_FALSE(p.library.handle(path)) << path;
        EXPECT_FALSE(p.library.animator(path)) << path;
    }
    EXPECT_FALSE(p.library.load(AssetID()));
}

TEST(SpriteAssetLibrary, ARevisionChangeRebuildsUnderTheSameKey) {
    SpriteLibraryProject p;
    const std::shared_ptr<SpriteAtlas> first = p.library.atlas(std::string_view("x.sprite"));
    ASSERT_TRUE(first);
    // Nothing has changed since the entry was built, so update has nothing to report.
    EXPECT_TRUE(p.library.update().empty());

    p.replaceSprite();
    EXPECT_EQ(p.library.update(), std::vector<AssetID>{p.id("x.sprite")});
    const std::shared_ptr<SpriteAtlas> second = p.library.atlas(std::string_view("x.sprite"));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The two fixtures differ in their number of frames, so this tells a rebuild from the new file
    // apart from a second atlas of the old one.
    EXPECT_NE(second->frameCount(), first->frameCount());
    // A sprite holding the key now draws from the new atlas.
    EXPECT_EQ(p.renderer->atlas(SpriteAtlasHandle("x.sprite")), second);
    EXPECT_TRUE(p.library.update().empty());

    // A direct request after the change rebuilds as well.
    test::writeText(p.assets / "x.sprite", spriteLibraryFixture("run.sprite"));
    p.db->refresh();
    EXPECT_NE(p.library.atlas(std::string_view("x.sprite")), second);
    // The direct request has already brought the entry up to date, so update does not rebuild or
    // report it again.
    EXPECT_TRUE(p.library.update().empty());
}

TEST(SpriteAssetLibrary, AFailingDeviceKeepsTheLastGoodEntryAndIsReportedUntilItWorks) {
    SpriteLibraryProject p;
    test::writeText(p.assets / "a.sprite", spriteLibraryFixture("five-frames.sprite"));
    p.db->refresh();
    const std::shared_ptr<SpriteAtlas> good = p.library.atlas(std::string_view("x.sprite"));
    // The second sprite is loaded here so that it is in the cache; while only "x.sprite" changes,
    // it must not show up in the reports.
    ASSERT_TRUE(p.library.atlas(std::string_view("a.sprite")));
    const std::vector<SpriteClip> goodClips = p.library.clips(std::string_view("x.sprite"));

    p.replaceSprite();
    // Every request tries again; each attempt here fails once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The failure is armed anew before each of the three requests, since each of them tries to
        // make the texture.
        p.device->failMakeTexture = 1;
        // A failed rebuild is reported like a successful one, so a reported identity alone does
        // not prove that the atlas is new. The renderer check below shows the old one still
        // registered.
        EXPECT_EQ(p.library.update(), std::vector<AssetID>{p.id("x.sprite")}) << attempt;
        EXPECT_EQ(p.renderer->atlas(SpriteAtlasHandle("x.sprite")), good);
        p.device->failMakeTexture = 1;
        EXPECT_EQ(p.library.atlas(p.id("x.sprite")), good);
        p.device->failMakeTexture = 1;
        // Clips need no texture, yet they stay with the old atlas too: new clips could name frames
        // that the old picture does not have.
        EXPECT_EQ(p.library.clips(std::string_view("x.sprite")), goodClips);
    }
    p.device->failMakeTexture = 0;
    EXPECT_EQ(p.library.update(), std::vector<AssetID>{p.id("x.sprite")});
    EXPECT_NE(p.library.atlas(std::string_view("x.sprite")), good);
    // Only the successful rebuild settles the entry; until then it was reported on each update.
    EXPECT_TRUE(p.library.update().empty());

    // Both changed: reported in identity order.
    test::writeText(p.assets / "a.sprite", spriteLibraryFixture("run.sprite"));
    test::writeText(p.assets / "x.sprite", spriteLibraryFixture("run.sprite"));
    p.db->refresh();
    std::vector<AssetID> expected{p.id("a.sprite"), p.id("x.sprite")};
    // The identities do not depend on the file names, so the expected list has to be sorted rather
    // than written as a before x.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(p.library.update(), expected);
}
