#pragma once
// Turns a ".character" description into skinned body meshes per colour
// region, the meshes of the mesh builds hung on its bones, stock and
// borrowed clips, and one whole-scene prefab with the skeleton, skin,
// animator, combat records and ragdoll.
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Characters/CharacterBuild.h"
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineMeshBuild/Characters/CharacterScene.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Files/SubAssetNamer.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

namespace meshbuild {

/// One skinned mesh per colour region of the rig (CharacterRig): regions in
/// their declared order, only those with triangles; `slices` is held to
/// 6 … 32 and `smooth` blends skin weights into neighbouring bones.
std::vector<std::pair<CharacterRegion, MeshGeometry>> bodyMeshes(const CharacterRig& rig, int64_t slices, bool smooth);
/// The box around the body at 8 slices (CharacterRig); the unit box on the
/// ground when the rig has no body.
Bounds bounds(const CharacterRig& rig);

} // namespace meshbuild

struct CharacterImporter {
    using Settings = NoImportSettings;

    std::string name() const { return std::string(BuiltInImporterName::character); }
    std::vector<std::string> fileExtensions() const { return {"character"}; }
    int64_t version() const { return 3; }

    /// Meshes and materials of the attachments and the body, the clips,
    /// then the prefab as the main object. AssetError::unreadable
    /// "not a character: <error>" when the source cannot be read or decoded;
    /// everything else warns.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    // ---- Attachments -------------------------------------------------------

    /// A mesh build as attachments draw it: expanded, its sculpts gathered
    /// and split, and every drawn part's mesh made.
    struct ExpandedAttachment;
    /// One import's expanded builds by the text that names them, so a build
    /// that many attachments name is read and expanded once.
    using AttachmentBuilds = std::map<std::string, std::shared_ptr<const ExpandedAttachment>, std::less<>>;

    /// The attachment's entity under the bone's record, and under it one
    /// entity per drawn part of its mesh build. Warns; never fails.
    static void addAttachment(const CharacterAttachment& attachment, int64_t parent, std::string_view path,
                              ImportContext& context, ImportedAsset& asset, SubAssetNamer& namer,
                              CharacterScene& scene, AttachmentBuilds& builds);
    /// The mesh build a text names (an "asset:" reference or a project path),
    /// read as a dependency; warns with `owner` as the attachment's name.
    static std::optional<MeshBuild> meshBuild(std::string_view text, std::string_view owner, ImportContext& context);
    /// A groom file's fur material and description, read as a dependency;
    /// warns "<owner>: '<text>' isn't a readable .groom file".
    struct Groom {
        MaterialHandle material;
        GroomBuild build;
    };
    static std::optional<Groom> groom(std::string_view text, std::string_view owner, ImportContext& context);
    /// A material or texture reference from a text; silent.
    static std::optional<AssetReference> reference(std::string_view text, std::string_view kind,
                                                   ImportContext& context);

    // ---- Clips and the animator --------------------------------------------

    /// A clip of another asset (glTF, GLB or ".character") retargeted onto
    /// the rig and named after the entry; none after one warning.
    static std::optional<AnimationClip> externalClip(const CharacterExternalClip& entry, const CharacterRig& rig,
                                                     ImportContext& context);
    /// Positions of the walk and run clips on the "speed" blend.
    struct LocomotionSpeeds {
        float walk = 0;
        float run = 0;
    };
    static LocomotionSpeeds locomotionSpeeds(const CharacterRig& rig);
    /// One state per clip, the locomotion blend over "speed", triggered
    /// jump, attack and die, and the returns home. No targets yet.
    static Animator animator(const CharacterBuild& build, const CharacterRig& rig,
                             const std::map<std::string, std::string, std::less<>>& clipKeys);
    /// The animator's JSON with its targets as entity references to the
    /// given records.
    static JSONValue animatorJSON(const Animator& animator, const std::vector<int64_t>& targets);
};

} // namespace quarn
