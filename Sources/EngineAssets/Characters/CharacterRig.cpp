#include "EngineAssets/Characters/CharacterRig.h"

namespace quarn {

AnimationSkeleton CharacterRig::animationSkeleton() const {
    AnimationSkeleton skeleton;
    skeleton.bones.reserve(bones.size());
    for (const CharacterBone& bone : bones) skeleton.bones.emplace_back(bone.name, bone.parent, Transform(bone.offset));
    return skeleton;
}

} // namespace quarn
