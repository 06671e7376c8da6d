// Mesh-build files come from outside: any bytes must read as a document or
// fail with an error, and whatever reads must write back to bytes that read
// as an equal document, give animator tracks for each of its parts, and take
// a rename and a removal of its own names.
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    MeshBuild build;
    try {
        build = AssetJSON::decodeFile<MeshBuild>(text);
    } catch (const Error&) {
        return 0;
    }
    const std::string bytes = build.fileData();
    MeshBuild back = AssetJSON::decodeFile<MeshBuild>(bytes);
    // NaN fields compare unequal, so the bytes are what must agree.
    if (back.fileData() != bytes) std::abort();

    std::set<std::string> names;
    for (const MeshBuildPart& part : build.parts) {
        (void)build.animatorTracks(part.name);
        (void)part.transform();
        for (const MeshBuildDeform& step : part.deform.value_or(std::vector<MeshBuildDeform>{})) (void)step.summary();
        if (part.repetition)
            for (int64_t i = 0; i < 4; ++i) (void)part.repetition->angle(i, 4);
        for (const MeshBuildSection& section : part.sections.value_or(std::vector<MeshBuildSection>{}))
            (void)section.at.split(part.axis.value_or(MeshBuildAxis::y));
        (void)MeshBuildColor::linear(part.color);
        if (names.size() < 8 && (part.name.size() + names.size()) % 2 == 0) names.insert(part.name);
        names.insert(part.parent);
    }
    for (const MeshBuildAnimation& animation : build.animations) (void)animation.allTracks();
    if (!build.parts.empty()) build.renamePart(build.parts.front().name, build.parts.back().name + "'");
    build.removeParts(names);
    for (const MeshBuildPart& part : build.parts)
        if (names.contains(part.name)) std::abort();
    (void)build.fileData();
    return 0;
}
