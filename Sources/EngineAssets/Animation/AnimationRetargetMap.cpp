/*
 * Pairs the bones of two skeletons once, at construction, and answers what was left unpaired.
 * Target names are indexed first, then two passes over the source bones claim targets, with the
 * bone map ahead of plain names. The queries only read the finished table.
 */
#include "EngineAssets/Animation/AnimationRetargetMap.h"

#include <unordered_map>

namespace quarn {

AnimationRetargetMap::AnimationRetargetMap(AnimationSkeleton sourceSkeleton, AnimationSkeleton targetSkeleton,
                                           const AnimationRetargetOptions& options)
    : source(std::move(sourceSkeleton)), target(std::move(targetSkeleton)) {
    using Names = std::unordered_map<std::string, int64_t>;
    // Inserting with try_emplace keeps the first bone when several share a name or a normalised
    // name.
    Names exact, normalized;
    for (int64_t t = 0; t < target.count(); ++t) {
        const std::string& name = target.bones[std::size_t(t)].name;
        exact.try_emplace(name, t);
        normalized.try_emplace(AnimationRetargetOptions::normalizedBoneName(name), t);
    }
    // Keys that normalise alike: the first in key order wins.
    std::unordered_map<std::string, std::string> normalizedMap;
    for (const auto& [from, to] : options.boneMap)
        normalizedMap.try_emplace(AnimationRetargetOptions::normalizedBoneName(from), to);

    sourceOfTarget.assign(target.bones.size(), std::nullopt);
    // Does nothing without a target or when the target is taken. If "Spine1" and "Spine2" both map
    // to "chest", the one earlier in the source skeleton gets it and the other drives nothing.
    auto claim = [&](int64_t s, std::optional<int64_t> t) {
        if (t && !sourceOfTarget[std::size_t(*t)]) sourceOfTarget[std::size_t(*t)] = s;
    };
    // An exact match wins over a normalised one. With targets "Arm" and "arm" in that order, "arm"
    // finds the second, while "ARM" finds the first through the normalised index.
    auto find = [&](const std::string& name) -> std::optional<int64_t> {
        if (auto e = exact.find(name); e != exact.end()) return e->second;
        if (auto n = normalized.find(AnimationRetargetOptions::normalizedBoneName(name)); n != normalized.end())
            return n->second;
        return std::nullopt;
    };

    std::vector<bool> mapped(source.bones.size(), false);
    for (int64_t s = 0; s < source.count(); ++s) {
        const std::string& name = source.bones[std::size_t(s)].name;
        const std::string* to = nullptr;
        if (auto e = options.boneMap.find(name); e != options.boneMap.end()) to = &e->second;
        else if (auto n = normalizedMap.find(AnimationRetargetOptions::normalizedBoneName(name)); n != normalizedMap.end())
            to = &n->second;
        if (!to) continue;
        // Set before the lookup and whatever its outcome, which is what keeps the bone out of the
        // name pass below.
        mapped[std::size_t(s)] = true;
        claim(s, find(*to));
    }
    if (!options.matchNames) return;
    for (int64_t s = 0; s < source.count(); ++s)
        if (!mapped[std::size_t(s)]) claim(s, find(source.bones[std::size_t(s)].name));
}

int64_t AnimationRetargetMap::matchedCount() const {
    int64_t n = 0;
    // Each entry adds 1 or 0, as has_value converts to an integer.
    for (const std::optional<int64_t>& s : sourceOfTarget) n += s.has_value();
    return n;
}

std::vector<std::string> AnimationRetargetMap::unmatchedTargets() const {
    std::vector<std::string> names;
    for (std::size_t t = 0; t < sourceOfTarget.size(); ++t)
        if (!sourceOfTarget[t]) names.push_back(target.bones[t].name);
    return names;
}

std::vector<std::string> AnimationRetargetMap::unmatchedSources() const {
    // The table is indexed by target, so it is first turned round into one flag per source bone.
    std::vector<bool> used(source.bones.size(), false);
    for (const std::optional<int64_t>& s : sourceOfTarget)
        if (s) used[std::size_t(*s)] = true;
    std::vector<std::string> names;
    for (std::size_t s = 0; s < used.size(); ++s)
        if (!used[s]) names.push_back(source.bones[s].name);
    return names;
}

} // namespace quarn
