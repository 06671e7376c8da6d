#include "EngineAssets/MeshBuilds/MeshBuild.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

MeshBuild MeshBuild::starter() {
    MeshBuild build;
    build.parts.push_back(MeshBuildPart{.name = "Base", .position = vec3(0, 0.5f, 0)});
    return build;
}

void MeshBuild::renamePart(std::string_view fromName, std::string_view toName) {
    // Owned copies: a caller may pass a part's own name, which the first
    // rename frees.
    const std::string from(fromName), to(toName);
    if (utf8::canonicallyEqual(from, to)) return;
    for (MeshBuildPart& part : parts) {
        if (utf8::canonicallyEqual(part.name, from)) part.name = to;
        if (utf8::canonicallyEqual(part.parent, from)) part.parent = to;
    }
    for (MeshBuildAnimation& animation : animations) {
        for (MeshBuildTrack& track : animation.tracks)
            if (utf8::canonicallyEqual(track.part, from)) track.part = to;
        for (MeshBuildMotion& motion : animation.motions)
            if (utf8::canonicallyEqual(motion.part, from)) motion.part = to;
    }
}

void MeshBuild::removeParts(const std::set<std::string>& names) {
    if (names.empty()) return;
    std::unordered_set<std::string> removed;
    for (const std::string& name : names) removed.insert(utf8::canonicalKey(name));
    auto isRemoved = [&](const std::string& name) { return removed.contains(utf8::canonicalKey(name)); };

    // The parent each removed name had; a later part of the name wins.
    std::unordered_map<std::string, std::string> recorded;
    for (const MeshBuildPart& part : parts) {
        std::string key = utf8::canonicalKey(part.name);
        if (removed.contains(key)) recorded[std::move(key)] = part.parent;
    }
    std::erase_if(parts, [&](const MeshBuildPart& part) { return isRemoved(part.name); });

    std::unordered_set<std::string> passed;
    for (MeshBuildPart& part : parts) {
        std::string key = utf8::canonicalKey(part.parent);
        if (!removed.contains(key)) continue;
        // Up the recorded parents to the first that survives; a name met
        // twice is a cycle, which leaves the part at the top level.
        passed.clear();
        std::string parent = part.parent;
        passed.insert(key);
        for (auto found = recorded.find(key); found != recorded.end(); found = recorded.find(key)) {
            parent = found->second;
            key = utf8::canonicalKey(parent);
            if (!passed.insert(key).second) {
                parent.clear();
                key.clear();
                break;
            }
        }
        if (removed.contains(key)) parent.clear();
        part.parent = std::move(parent);
    }

    for (MeshBuildAnimation& animation : animations) {
        std::erase_if(animation.tracks, [&](const MeshBuildTrack& track) { return isRemoved(track.part); });
        std::erase_if(animation.motions, [&](const MeshBuildMotion& motion) { return isRemoved(motion.part); });
    }
}

} // namespace quarn
