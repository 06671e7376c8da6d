/*
 * Covers variant files from their bytes up to use in a project. The first tests fix the written
 * JSON and sort input into three outcomes: not a variant, a broken variant, or one that reads.
 * Then overrides are applied to a small world, and last a variant is created through an
 * AssetDatabase with a test importer, imported, and found again through prefabLookup.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabVariants.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

std::vector<uint8_t> variantBytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string variantText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads ".prefab" files holding variants, as the prefab-file importer does.
struct VariantFileImporter {
    struct Settings {
        void encode(Encoder& encoder) const { encoder.container(); }
        static Settings decode(Decoder&) { return {}; }
        // With no members, two Settings values always compare equal, so settings can never be a
        // reason to tell two imports apart.
        bool operator==(const Settings&) const = default;
    };
    std::string name() const { return "variant-test"; }
    std::vector<std::string> fileExtensions() const { return {"prefab"}; }
    int64_t version() const { return 1; }
    Settings defaultSettings() const { return {}; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        // No value means the bytes aren't a variant at all, which this importer treats as an
        // error. A broken variant throws from fromFileData itself and passes through unchanged.
        std::optional<PrefabVariant> variant = PrefabVariant::fromFileData(context.data());
        if (!variant) throw std::runtime_error("not a variant");
        ImportedAsset asset;
        asset.add("prefab", "Prefab", AssetObject::prefab(PrefabAsset(std::move(*variant))));
        // Names the object added just above, so a reference without a sub-asset name, such as
        // AssetReference(id), leads to the prefab.
        asset.main = "prefab";
        return asset;
    }
};

const AssetReference variantBase(AssetID(1, 2), "door");

} // namespace

TEST(PrefabVariantFile, WrittenBytesAndReadingBack) {
    PrefabVariant empty(AssetReference(AssetID(1, 2)), {});
    // Fixes the exact bytes: keys in alphabetical order, an empty override list still written, and
    // no newline at the end. AssetID(1, 2) prints as two halves of 16 hex digits each.
    EXPECT_EQ(variantText(empty.fileData()), "{\n"
                                             "  \"base\" : \"asset:00000000000000010000000000000002\",\n"
                                             "  \"format\" : \"vlk-prefab-variant\",\n"
                                             "  \"overrides\" : [],\n"
                                             "  \"version\" : 1\n"
                                             "}");
    EXPECT_EQ(PrefabVariant::fromFileData(empty.fileData()), empty);

    // JSON has no number for infinity, so the value is written as the string "inf". The base here
    // carries a sub-asset name, which must survive the round trip as well.
    PrefabVariant full(variantBase, {PrefabOverride(PrefabOverride::Kind::field, "e", "Light", "colour.1",
                                                    JSONValue(std::numeric_limits<double>::infinity())),
                                     PrefabOverride(PrefabOverride::Kind::removedEntity, "f")});
    std::string text = variantText(full.fileData());
    EXPECT_NE(text.find("\"colour.1\""), std::string::npos);
    EXPECT_NE(text.find("\"inf\""), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    // An override's value is free-form: what reads back is the text it was
    // written as, which a float field takes for infinity again.
    PrefabVariant read = full;
    read.overrides[0].value = JSONValue("inf");
    EXPECT_EQ(PrefabVariant::fromFileData(full.fileData()), read);
    // The copy holding the string and the original holding the number write the same bytes, so
    // saving a variant that was read back doesn't change its file.
    EXPECT_EQ(read.fileData(), full.fileData());
    EXPECT_EQ(read.overrides[0].value->decode<float>(), std::numeric_limits<float>::infinity());
}

TEST(PrefabVariantFile, OtherBytesGiveNoneAndBrokenVariantsFail) {
    // Each text fails before it counts as a variant: it isn't JSON, isn't an object, or its format
    // is missing, of another type or a different string. The tag is case-sensitive, so
    // "VLK-prefab-variant" gives none too.
    const char* notVariants[] = {"not json", "[1, 2]", "{}", R"({"format": 3})", R"({"format": null})",
                                 R"({"format": "Quarn.Scene", "version": 1})", R"({"format": "VLK-prefab-variant"})",
                                 ""};
    for (const char* text : notVariants) EXPECT_EQ(PrefabVariant::fromFileData(variantBytes(text)), std::nullopt) << text;

    const std::string base = R"("base": "asset:00000000000000010000000000000002")";
    // Opens the object with the right tag and leaves it unclosed for each case to finish. Past
    // this tag, bad content throws and no longer gives nullopt.
    const std::string head = R"({"format": "vlk-prefab-variant", )";
    // Leaves out "overrides", which is required even when there are none.
    EXPECT_THROW(PrefabVariant::fromFileData(variantBytes(head + base + R"(, "version": 1})")), DecodingError);
    EXPECT_THROW(PrefabVariant::fromFileData(variantBytes(head + base + R"(, "version": "1", "overrides": []})")),
                 DecodingError);
    EXPECT_THROW(PrefabVariant::fromFileData(variantBytes(head + R"("base": 5, "version": 1, "overrides": []})")),
                 DecodingError);
    try {
        // The rest of this file is valid, so its version alone causes the refusal, and the error
        // is an AssetError where the cases above throw a DecodingError.
        PrefabVariant::fromFileData(variantBytes(head + base + R"(, "version": 2, "overrides": []})"));
        ADD_FAILURE() << "read a newer file";
    } catch (const AssetError& error) {
        EXPECT_EQ(error, AssetError::unreadable("written by a newer engine"));
        EXPECT_EQ(std::string(error.what()), "Couldn't read the file: written by a newer engine");
    }
    // Older versions and unknown keys are accepted: version 0 and "extra" don't stop the file from
    // reading.
    std::optional<PrefabVariant> old =
        PrefabVariant::fromFileData(variantBytes(head + base + R"(, "version": 0, "overrides": [], "extra": 1})"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->base, AssetReference(AssetID(1, 2)));
}

TEST(PrefabVariantFile, OverridesApplyToTheBaseAndThoseThatNoLongerFitAreDropped) {
    World world;
    Entity root = world.spawn(Name("door"));
    Entity hinge = world.spawn(Name("hinge"));
    world.setParent(hinge, root);
    // This child gets no ID from the test, unlike the other two, so matching overrides by ID has
    // to cope with it being in the subtree.
    Entity bare = world.spawnEntity();
    world.setParent(bare, root);
    ASSERT_TRUE(world.setEntityID(EntityID(1, 0), root));
    ASSERT_TRUE(world.setEntityID(EntityID(2, 0), hinge));
    const std::string rootID = EntityID(1, 0).description(), hingeID = EntityID(2, 0).description();
    // No entity has ID (3, 0), so the first override is dropped. The ones after it must still
    // apply, to the hinge and to the root itself.
    std::vector<PrefabOverride> overrides{
        PrefabOverride(PrefabOverride::Kind::field, EntityID(3, 0).description(), "Name", "value", JSONValue("x")),
        PrefabOverride(PrefabOverride::Kind::field, hingeID, "Name", "value", JSONValue("pin")),
        PrefabOverride(PrefabOverride::Kind::removedComponent, rootID, "Name"),
    };
    applyVariantOverrides(world, overrides, root);
    EXPECT_EQ(world.get<Name>(hinge)->value, "pin");
    EXPECT_FALSE(world.has<Name>(root));
    // Still root, hinge and bare: the dropped override didn't create an entity for its unknown ID.
    EXPECT_EQ(world.entityCount(), 3);
}

TEST(PrefabVariantFile, CreatedThroughTheDatabaseAndImported) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetImporterRegistry registry;
    // This is the sole importer in the registry, so the ".prefab" file created below is read by
    // the test importer.
    registry.registerImporter(VariantFileImporter{});
    AssetDatabase db(project, std::move(registry));
    std::vector<PrefabOverride> overrides{PrefabOverride(PrefabOverride::Kind::removedEntity, "abc")};

    AssetID id = createPrefabVariant(db, variantBase, overrides, "Prefabs/red door.prefab");
    PrefabVariant expected(variantBase, overrides);
    // The stored file holds exactly the bytes of fileData(), so a variant made through the
    // database equals one written by hand.
    EXPECT_EQ(db.fileData(id).vector(), expected.fileData());
    std::shared_ptr<const PrefabAsset> imported = db.prefab(AssetReference(id));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->variant, expected);
    EXPECT_EQ(prefabLookup(db)(AssetReference(id))->variant, expected);
    // A known asset with an unknown sub-asset name gives nullopt, just like an unknown asset, so
    // callers have one kind of miss to handle.
    EXPECT_EQ(prefabLookup(db)(AssetReference(id, "nothing")), std::nullopt);
    EXPECT_EQ(prefabLookup(db)(AssetReference(AssetID(9, 9))), std::nullopt);
    // The database's refusals pass on and write nothing more.
    EXPECT_THROW(createPrefabVariant(db, variantBase, overrides, "../outside.prefab"), std::exception);
    // From the Assets folder, ".." leads to Game, so this is where the refused file would have
    // landed.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "Game" / "outside.prefab"));
}
