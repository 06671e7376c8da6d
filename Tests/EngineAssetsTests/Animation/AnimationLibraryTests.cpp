/*
 * Checks how animation clips reach their users, from a library that holds registered and
 * asset-backed clips and from database lookups that return skeletons and retargeted clips. A small
 * importer turns test files into clips and prefabs inside a temporary project, so the real import
 * path runs. Files are written first, then refresh or reimport makes the database see them, and
 * after that the library's resolveAssetClips or a direct lookup can find them. The library's
 * generation counter serves as evidence of whether a call loaded something.
 */
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// Imports a ".clipjson" file as one animation clip, the file's JSON, and a
// ".rig" file as a prefab only.
struct ClipFileImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "clipjson"; }
    std::vector<std::string> fileExtensions() const { return {"clipjson", "rig"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        std::vector<uint8_t> bytes = context.data();
        ImportedAsset asset;
        std::string text(bytes.begin(), bytes.end());
        // Rig files yield no clip, which the tests use as the failing case for clip lookups. The
        // text "empty" makes a prefab without roots, and other text gives a root with one child.
        if (context.sourceURL.extension() == ".rig") {
            PrefabNode hips("hips", Transform());
            hips.children.push_back(PrefabNode("spine", Transform(vec3(0, 0.2f, 0))));
            asset.add("rig", std::nullopt, AssetObject::prefab(text == "empty" ? PrefabAsset() : PrefabAsset({hips})));
            return asset;
        }
        // The names "clip" and "pose" are what sub-asset references later select by, so changing
        // them breaks the retargeting test.
        asset.add("clip", std::nullopt, AssetObject::animation(AssetJSON::decodeFile<AnimationClip>(text)));
        // A second object of another kind, for references by sub-asset.
        asset.add("pose", std::nullopt, AssetObject::prefab(PrefabAsset({PrefabNode("Hips", Transform())})));
        return asset;
    }
};

// The clip has no channels; its duration is what tells one revision of a file from the next.
std::string clipFile(const std::string& name, float duration) {
    return AssetJSON::encode(AnimationClip(name, {}, duration));
}

// A temporary project with a database that knows the test importer. Member order matters: project
// is created inside tmp's folder, so tmp must be declared first, and it is then also destroyed
// last.
struct LibraryProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db;

    LibraryProject() {
        AssetImporterRegistry importers;
        importers.registerImporter(ClipFileImporter{});
        db = std::make_shared<AssetDatabase>(project, importers);
    }
    // This changes the disk alone. The database learns of it through a later refresh or reimport.
    void write(const std::string& path, const std::string& text) {
        test::writeText(project.root / "Assets" / path, text);
    }
    // Builds the library key for an asset file. The path must already be known to the database, so
    // refresh has to come first; otherwise value() finds no ID.
    std::string key(const std::string& path) const { return AssetReference(db->idForPath(path).value()).description(); }
};

} // namespace

TEST(AnimationLibrary, RegisteredClipsAreStoredUnderSortedKeysAndRaiseTheGeneration) {
    AnimationLibrary library;
    EXPECT_EQ(library.generation(), 0);
    AnimationClipHandle walk = library.registerClip(AnimationClip("walk", {}, 1.0f), "walk");
    library.registerClip(AnimationClip("b", {}), "B");
    library.registerClip(AnimationClip("walk2", {}, 2.0f), "walk");
    // Registering "walk" a second time replaces the clip and still counts, so three calls give
    // generation 3 with two keys stored.
    EXPECT_EQ(library.generation(), 3);
    EXPECT_EQ(walk, AnimationClipHandle("walk"));
    ASSERT_NE(library[walk], nullptr);
    // A handle names a key and not a particular clip, so the one returned for the first "walk" now
    // finds its replacement.
    EXPECT_EQ(library.clip(walk)->name, "walk2");
    EXPECT_EQ(library.clip(AnimationClipHandle("run")), nullptr);
    EXPECT_EQ(library.keys(), (std::vector<std::string>{"B", "walk"}));

    // Handles are their bare key in JSON.
    AnimationClipHandle idle("idle");
    EXPECT_EQ(AssetJSON::value(idle), JSONValue("idle"));
    EXPECT_EQ(test::roundTrip(idle), idle);
    EXPECT_EQ(idle.description(), "clip 'idle'");
}

TEST(AnimationLibrary, AssetClipsLoadOncePerRevisionFromTheDatabase) {
    LibraryProject p;
    p.write("run.clipjson", clipFile("run", 1));
    p.write("rig.rig", "");
    p.db->refresh();

    AnimationLibrary library;
    library.assets = p.db;
    library.registerClip(AnimationClip("own", {}), "run");
    // The three handles cover a plainly registered key, a real asset key and an asset key that
    // cannot be resolved.
    std::vector<AnimationClipHandle> handles{AnimationClipHandle("run"), AnimationClipHandle(p.key("run.clipjson")),
                                             AnimationClipHandle("asset:abc")};
    // The plain key "run" is not reported and does not touch the database. The generation goes
    // from 1 for the registered clip to 2 for the one loaded asset; the unresolvable key adds
    // nothing.
    EXPECT_EQ(library.resolveAssetClips(handles), (std::vector<std::string>{"asset:abc"}));
    EXPECT_EQ(library.generation(), 2);
    ASSERT_NE(library.clip(handles[1]), nullptr);
    EXPECT_EQ(library.clip(handles[1])->duration, 1);
    // The asset's clip has the same name but lives under its asset key, so it does not replace the
    // registered one.
    EXPECT_EQ(library.clip(handles[0])->name, "own");

    // Same revision: nothing loads.
    EXPECT_EQ(library.resolveAssetClips(handles), (std::vector<std::string>{"asset:abc"}));
    EXPECT_EQ(library.generation(), 2);

    // A reimport changes the revision: the next call loads the new clip,
    // while the clip handed out before stays intact.
    const AnimationClip* before = library.clip(handles[1]);
    AnimationClip kept = *before;
    p.write("run.clipjson", clipFile("run", 3));
    p.db->reimport(p.db->idForPath("run.clipjson").value());
    EXPECT_TRUE(library.resolveAssetClips(handles).size() == 1);
    EXPECT_EQ(library.generation(), 3);
    EXPECT_EQ(library.clip(handles[1])->duration, 3);
    EXPECT_EQ(kept.duration, 1);

    // An asset without clips is reported, and loaded again only when its
    // revision changes.
    std::vector<AnimationClipHandle> rig{AnimationClipHandle(p.key("rig.rig")), AnimationClipHandle(p.key("rig.rig"))};
    // The same handle is listed twice and reported twice, but the asset is loaded once, so the
    // generation rises from 3 to 4 even though no clip came out of it.
    EXPECT_EQ(library.resolveAssetClips(rig), (std::vector<std::string>{rig[0].key, rig[0].key}));
    EXPECT_EQ(library.generation(), 4);
    EXPECT_EQ(library.resolveAssetClips(rig).size(), 2u);
    EXPECT_EQ(library.generation(), 4);

    // Keys that failed to resolve leave no entry behind, neither the rig's nor "asset:abc".
    EXPECT_EQ(library.keys(), (std::vector<std::string>{p.key("run.clipjson"), "run"}));

    // Without the database nothing is reported and the clips stay.
    p.db.reset();
    // Dropping the fixture's pointer must end the database, so the library may not keep it alive
    // through assets. Even "asset:abc" goes unreported then.
    EXPECT_TRUE(library.resolveAssetClips(handles).empty());
    EXPECT_NE(library.clip(handles[1]), nullptr);
}

TEST(AnimationAssetLookups, SkeletonsAndRetargetedClipsOfAssets) {
    LibraryProject p;
    p.write("rig.rig", "");
    p.write("bare.rig", "empty");
    AnimationClip loose("loose", {}, 1.0f);
    // A single step key rotates target 0, which the clip's own skeleton calls "Hips". The rig's
    // root is spelled "hips", so the retarget has to find the bone despite the different case.
    AnimationClip rigged("rigged",
                         {AnimationChannel(0, AnimationPath::rotation,
                                           AnimationSampler(SamplerInterpolation::step, {0}, {0, 0, 0, 1}))},
                         1.0f, {}, AnimationSkeleton({AnimationSkeleton::Bone("Hips")}));
    p.write("loose.clipjson", AssetJSON::encode(loose));
    p.write("rigged.clipjson", AssetJSON::encode(rigged));
    p.db->refresh();
    AssetID rig = p.db->idForPath("rig.rig").value();

    // The prefab's tree, whatever the sub-asset says; none without roots.
    std::optional<AnimationSkeleton> skeleton = p.db->animationSkeleton(AssetReference(rig, "whatever"));
    ASSERT_TRUE(skeleton);
    EXPECT_EQ(skeleton->names(), (std::vector<std::string>{"hips", "spine"}));
    // Bones refer to their parent by index, and the root at index 0 comes before its child.
    EXPECT_EQ(skeleton->bones[1].parent, 0);
    EXPECT_FALSE(p.db->animationSkeleton(AssetReference(p.db->idForPath("bare.rig").value())));
    // An ID the database does not know gives no skeleton, just like a prefab without roots.
    EXPECT_FALSE(p.db->animationSkeleton(AssetReference(AssetID(7, 7))));

    AnimationRetargetOptions options;
    options.rotation = AnimationRetargetOptions::Rotation::copy;
    AssetID looseID = p.db->idForPath("loose.clipjson").value(), riggedID = p.db->idForPath("rigged.clipjson").value();
    // A clip without a skeleton has nothing to map from and comes back unchanged.
    EXPECT_EQ(p.db->retargetedAnimationClip(AssetReference(looseID), *skeleton, options), loose);
    std::optional<AnimationClip> moved = p.db->retargetedAnimationClip(AssetReference(riggedID, "clip"), *skeleton, options);
    ASSERT_TRUE(moved);
    // The result carries the destination skeleton, so its channel targets index those bones and no
    // longer the source's.
    EXPECT_EQ(moved->skeleton, skeleton);
    ASSERT_EQ(moved->channels().size(), 1u);
    EXPECT_EQ(moved->channels()[0].target, 0);
    // The sub-asset is honoured here: "pose" names a prefab, so there is no clip to return even
    // though the same file holds one.
    EXPECT_FALSE(p.db->retargetedAnimationClip(AssetReference(riggedID, "pose"), *skeleton, options));
    EXPECT_FALSE(p.db->retargetedAnimationClip(AssetReference(rig), *skeleton, options));
}
