/*
 * Assembles the asset by filling two things side by side: a scene of entity records and a list of
 * sub-assets that the records refer to by id. Record 0 is the root, and boneRecords maps each rig
 * bone to its record; skin joints, hurtboxes and animator targets all go through that table, so
 * the bone walk comes before them. Clips come before the animator, which needs their references.
 * The prefab is made last from the finished scene.
 */
#include "EngineMeshBuild/Characters/CharacterImporter.h"

#include "EngineAssets/Characters/CharacterClips.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"

#include <cctype>

namespace quarn {

namespace {

std::string characterBaseName(std::string_view assetPath) {
    if (const std::size_t slash = assetPath.rfind('/'); slash != std::string_view::npos)
        assetPath.remove_prefix(slash + 1);
    // Cuts only the last extension, so "Heroes/knight.v2.character" gives "knight.v2". The dot > 0
    // test keeps a file named just ".character" from ending up with an empty name.
    if (const std::size_t dot = assetPath.rfind('.'); dot != std::string_view::npos && dot > 0)
        assetPath = assetPath.substr(0, dot);
    return std::string(assetPath);
}

CharacterBuild decodedCharacter(const ImportContext& context) {
    // Read and decode failures both leave as AssetError, so callers have one kind of error to
    // handle for a bad source.
    try {
        const std::vector<uint8_t> bytes = context.data();
        return AssetJSON::decodeFile<CharacterBuild>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a character: ") + error.what());
    }
}

// "Name" and "Transform" fall back to null; the rest fail the import.
template <class T>
JSONValue characterLenientValue(const T& value) {
    try {
        return AssetJSON::value(value);
    } catch (const std::exception&) {
        return JSONValue();
    }
}

MaterialAsset bodyMaterial(vec3 linearColor, CharacterRegion region) {
    MaterialAsset material;
    material.shading = ShadingModel::pbr;
    material.baseColor = vec4(linearColor.x, linearColor.y, linearColor.z, 1);
    material.specular = 0.35f;
    material.shininess = 48;
    material.metallic = 0;
    // Lower roughness makes the eyes glossier than the rest of the body.
    material.roughness = region == CharacterRegion::eyes ? 0.2f : 0.75f;
    return material;
}

} // namespace

ImportedAsset CharacterImporter::importAsset(ImportContext& context, const Settings&) const {
    // 1 to 3. Read, pass on the build's own problems, start empty.
    const CharacterBuild build = decodedCharacter(context);
    for (const std::string& problem : build.problems()) context.warn(problem);
    const std::string baseName = characterBaseName(context.assetPath);
    const CharacterRig rig = build.rig();
    CharacterScene scene;
    // One namer serves the whole import and is handed to addAttachment too, so attachments, body,
    // clips and prefab draw their ids from the same place.
    SubAssetNamer namer;
    ImportedAsset asset;

    // 4. The root.
    const int64_t root = scene.append(std::nullopt, scene.uniquePath(baseName));
    // The root was the first record appended, so it is record 0; later steps rely on that when
    // they put health, animator and ragdoll on it.
    scene.records[0].components["Name"] = characterLenientValue(Name(baseName));
    scene.records[0].components["Transform"] = characterLenientValue(Transform());

    // 5. Children and attachments per bone; an unknown bone carries on bone 0.
    const std::size_t boneCount = rig.bones.size();
    // A bone that the walk never reaches keeps 0 and so stands for the root in joints and targets.
    std::vector<int64_t> boneRecords(boneCount, 0);
    std::vector<std::vector<std::size_t>> children(boneCount);
    std::vector<std::vector<const CharacterAttachment*>> attachments(boneCount);
    // A missing, negative, out-of-range or self-naming parent links the bone to nobody. Apart from
    // bone 0, where the walk starts, such a bone gets no entity of its own.
    for (std::size_t b = 0; b < boneCount; ++b)
        if (const std::optional<int64_t> parent = rig.bones[b].parent;
            parent && *parent >= 0 && std::size_t(*parent) < boneCount && std::size_t(*parent) != b)
            children[std::size_t(*parent)].push_back(b);
    // With no bones, the fallback to index 0 would write past the end of an empty list.
    if (boneCount > 0)
        for (const CharacterAttachment& attachment : build.attachments)
            attachments[std::size_t(rig.index(attachment.bone).value_or(0))].push_back(&attachment);

    // 6. The bone walk from bone 0: each bone's subtree, then its
    // attachments. An explicit stack, since bone lists come from templates
    // that may grow deep.
    if (boneCount > 0) {
        // Each bone is visited twice. The first visit uses parent and parentPath to create the
        // record; the second, with attachmentsDue set, uses path and record to hang the
        // attachments.
        struct Visit {
            std::size_t bone;
            int64_t parent;
            std::string parentPath;
            bool attachmentsDue = false;
            std::string path;
            int64_t record = 0;
        };
        std::vector<Visit> stack{Visit{0, root, baseName, false, {}, 0}};
        // Shared across the whole walk, so a mesh build named by attachments on different bones is
        // expanded once.
        AttachmentBuilds builds;
        std::vector<bool> walked(boneCount, false);
        while (!stack.empty()) {
            Visit visit = std::move(stack.back());
            stack.pop_back();
            if (visit.attachmentsDue) {
                for (const CharacterAttachment* attachment : attachments[visit.bone])
                    addAttachment(*attachment, visit.record, visit.path, context, asset, namer, scene, builds);
                continue;
            }
            // Bone 0 may itself name a parent further down, which closes a loop; without this test
            // the walk would never end.
            if (walked[visit.bone]) continue;
            walked[visit.bone] = true;
            const CharacterBone& bone = rig.bones[visit.bone];
            // Two siblings may share a name, so the path is made unique while the Name component
            // keeps the bone's own name.
            const std::string path = scene.uniquePath(visit.parentPath + "/" + bone.name);
            const int64_t record = scene.append(visit.parent, path);
            scene.records[std::size_t(record)].components["Name"] = characterLenientValue(Name(bone.name));
            scene.records[std::size_t(record)].components["Transform"] = characterLenientValue(Transform(bone.offset));
            boneRecords[visit.bone] = record;
            // Pushed before the children, so it is popped only after their whole subtrees are
            // done.
            stack.push_back(Visit{visit.bone, 0, {}, true, path, record});
            const std::vector<std::size_t>& kids = children[visit.bone];
            // Pushed in reverse because the stack pops the last one first; the records then follow
            // the rig's order.
            for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) stack.push_back(Visit{*kid, record, path, false, {}, 0});
        }
    }

    // 7. The skin every body entity shares.
    JSONArray joints;
    // Joints are listed by bone index because body vertices store rig bone indices; the inverse
    // bind matrices must line up with the same order.
    for (const int64_t record : boneRecords) joints.push_back(CharacterScene::entityReference(record));
    const JSONValue skin(JSONObject{{"joints", JSONValue(std::move(joints))},
                                    {"inverseBindMatrices", AssetJSON::value(rig.inverseBindMatrices())}});

    // 8 and 9. Body meshes; groom keys naming a region the body lacks.
    std::vector<std::pair<CharacterRegion, MeshGeometry>> body =
        meshbuild::bodyMeshes(rig, build.segments, build.smooth);
    for (const auto& [key, text] : build.grooms) {
        const std::optional<CharacterRegion> region = EnumText<CharacterRegion>::fromName(key);
        // A key that is no region name at all is passed over here without a warning.
        if (!region) continue;
        if (std::none_of(body.begin(), body.end(), [&](const auto& mesh) { return mesh.first == *region; }))
            context.warn("grooms: the " + std::string(EnumText<CharacterTemplate>::name(rig.template_)) +
                         " template has no '" + key + "' region");
    }

    // 10. One entity per body mesh.
    for (auto& [region, geometry] : body) {
        const std::string regionName(EnumText<CharacterRegion>::name(region));
        const std::string baseText = "body " + regionName;
        const std::string meshID = namer.id("mesh", baseText, 0);
        asset.add(meshID, baseText, AssetObject::mesh(std::move(geometry)));
        const std::string materialID = namer.id("material", baseText, 0);
        asset.add(materialID, baseText,
                  AssetObject::material(bodyMaterial(MeshBuildColor::linear(build.color(region)), region)));

        // Body entities hang from the root, not from a bone, since their vertices follow the bones
        // through the skin.
        const int64_t record = scene.append(root, scene.uniquePath(baseName + "/" + baseText));
        auto& components = scene.records[std::size_t(record)].components;
        components[std::string(MeshRenderer::componentName)] = AssetJSON::value(MeshRenderer(
            MeshHandle(context.reference(meshID).description()), MaterialHandle(context.reference(materialID).description())));
        components["Skin"] = skin;
        // Only the fur material is used here. If the groom can't be read, the region keeps its
        // mesh and simply has no fur.
        if (const auto entry = build.grooms.find(regionName); entry != build.grooms.end())
            if (std::optional<Groom> fur = groom(entry->second, "grooms[" + regionName + "]", context))
                components[std::string(GroomRenderer::componentName)] = AssetJSON::value(GroomRenderer(fur->material));
        std::string title = regionName;
        // The cast matters: toupper is undefined for negative char values. "eyes" becomes "Body
        // Eyes".
        title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
        components["Name"] = characterLenientValue(Name("Body " + title));
        components["Transform"] = characterLenientValue(Transform());
    }

    // 11 and 12. Stock clips, then borrowed ones; a later key of one name wins.
    std::map<std::string, std::string, std::less<>> clipKeys;
    for (AnimationClip& clip : CharacterClips::clips(build.stockClipNames(), rig)) {
        const std::string id = namer.id("animation", clip.name, 0);
        // Copied first, because the clip is moved into the asset on the next line and its name is
        // still needed for the key.
        const std::string clipName = clip.name;
        asset.add(id, clipName, AssetObject::animation(std::move(clip)));
        clipKeys[clipName] = context.reference(id).description();
    }
    std::set<std::string, std::less<>> seen;
    for (const CharacterExternalClip& entry : build.externalClips) {
        // Among borrowed clips the first entry of a name counts, even if it then fails to load, as
        // the name is marked before the attempt. A borrowed "walk" that loads replaces the stock
        // "walk" in clipKeys, though the stock clip stays in the asset.
        if (entry.name.empty() || !seen.insert(entry.name).second) continue;
        std::optional<AnimationClip> clip = externalClip(entry, rig, context);
        if (!clip) continue;
        const std::string id = namer.id("animation", entry.name, 0);
        asset.add(id, entry.name, AssetObject::animation(std::move(*clip)));
        clipKeys[entry.name] = context.reference(id).description();
    }

    // 13 to 15. The animator with IK and hitboxes; health and hurtboxes.
    Animator animator = CharacterImporter::animator(build, rig, clipKeys);
    // IK and hitboxes have to be set before the animator is encoded further down; empty results
    // leave its own values alone.
    if (build.ik)
        if (std::vector<AnimationIKNode> nodes = rig.ikNodes(*build.ik); !nodes.empty()) animator.ik = std::move(nodes);
    if (build.combat) {
        if (std::vector<HitboxTrack> tracks = rig.hitboxes(*build.combat); !tracks.empty())
            animator.hitboxes = std::move(tracks);
        scene.records[0].components[std::string(Health::componentName)] =
            AssetJSON::value(build.combat->healthComponent());
        // Hurtboxes for bones the rig lacks are skipped. A record holds one Hurtbox, so of two
        // entries for one bone the later stays.
        for (const CharacterHurtbox& entry : rig.hurtboxes(*build.combat))
            if (const std::optional<int64_t> bone = rig.index(entry.bone))
                scene.records[std::size_t(boneRecords[std::size_t(*bone)])]
                    .components[std::string(Hurtbox::componentName)] = AssetJSON::value(entry.hurtbox);
    }

    // 16 and 17. The animator on the root, the ragdoll when enabled.
    scene.records[0].components[std::string(Animator::componentName)] = animatorJSON(animator, boneRecords);
    if (build.ragdoll && build.ragdoll->enabled)
        scene.records[0].components[std::string(Ragdoll::componentName)] = AssetJSON::value(rig.ragdoll(*build.ragdoll));

    // 18. The whole scene as the main prefab.
    const std::string prefabID = namer.id("prefab", baseName, 0);
    // Takes the scene as it stands, so every record and component must be in place by now.
    asset.add(prefabID, baseName, AssetObject::prefab(PrefabAsset(scene.data())));
    asset.main = prefabID;
    return asset;
}

} // namespace quarn
