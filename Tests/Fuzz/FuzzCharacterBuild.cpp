// Character files come from outside: any bytes must read as a build or fail
// with a decoding or parse error, and whatever reads must write back, read
// again the same, and build its rig and answer every query without a fault:
// its clips and ragdoll bodies finite, its IK nodes, combat set-up and
// problems made.
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    CharacterBuild build;
    try {
        build = AssetJSON::decodeFile<CharacterBuild>(text);
    } catch (const Error&) {
        return 0;
    }
    std::string bytes = build.fileData();
    CharacterBuild again = AssetJSON::decodeFile<CharacterBuild>(bytes);
    // NaN fields never compare equal, so the bytes are what must repeat.
    if (again.fileData() != bytes) std::abort();

    (void)build.clipNames();
    (void)build.stockClipNames();
    (void)build.loops(build.defaultClip);
    (void)build.uniqueAttachmentName("Part");
    for (CharacterRegion region : EnumText<CharacterRegion>::allCases) (void)build.color(region);
    for (const CharacterAttachment& attachment : build.attachments) {
        (void)attachment.transform();
        (void)attachment.partColor(attachment.name, attachment.bone);
    }
    for (const CharacterExternalClip& clip : build.externalClips) (void)clip.reference();
    if (build.ragdoll)
        for (const CharacterRagdollBone& bone : build.ragdoll->bones) (void)build.ragdoll->override(bone.bone);
    if (build.combat) (void)build.combat->multiplier("head");

    CharacterRig rig = build.rig();
    for (const CharacterBone& bone : rig.bones)
        if (bone.parent && (*bone.parent < 0 || std::size_t(*bone.parent) >= rig.bones.size())) std::abort();
    (void)rig.height();
    (void)rig.inverseBindMatrices();
    (void)rig.restPose();
    (void)rig.animationSkeleton();
    for (const CharacterSegment& segment : rig.segments)
        (void)CharacterRig::rotation(normalize(segment.to - segment.from), {0, 1, 0});

    (void)build.problems();
    for (const AnimationClip& clip : CharacterClips::clips(build.clips, rig))
        for (const AnimationChannel& channel : clip.channels())
            for (float value : channel.sampler.values)
                if (!std::isfinite(value)) std::abort();
    Ragdoll ragdoll = rig.ragdoll(build.ragdoll.value_or(CharacterRagdoll()));
    for (const RagdollBone& body : ragdoll.bones)
        if (!std::isfinite(body.radius) || !std::isfinite(body.length) || (body.mass && !std::isfinite(*body.mass)))
            std::abort();
    if (!std::isfinite(ragdoll.strength) || !std::isfinite(ragdoll.blendTime)) std::abort();
    (void)rig.ikNodes(build.ik.value_or(CharacterIK()));
    CharacterCombat combat = build.combat.value_or(CharacterCombat());
    if (std::isnan(combat.healthComponent().max)) std::abort();
    for (const CharacterHurtbox& box : rig.hurtboxes(combat))
        if (!std::isfinite(box.hurtbox.multiplier) || !std::isfinite(box.hurtbox.shape.radius)) std::abort();
    (void)rig.hitboxes(combat);
    return 0;
}
