/*
 * Builds the flat entity list of a character prefab and encodes it as scene JSON. An entity's
 * position in `records` serves as its id, its parent link and its `$entity` reference, so records
 * may be appended to but not reordered or removed once an index has been handed out.
 */
#include "EngineMeshBuild/Characters/CharacterScene.h"

#include "EngineCore/FNV1a.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

namespace {

uint64_t sceneUIDWord(std::string_view path, uint64_t start) {
    FNV1a64 hash;
    hash.value = start;
    hash.add(path);
    return hash.value == 0 ? 1 : hash.value;
}

} // namespace

EntityID CharacterScene::uid(std::string_view path) {
    // The second word hashes the same bytes from another start, so the two words differ without a
    // second hash function.
    constexpr uint64_t swappedBasis = (FNV1a64::offsetBasis << 32) | (FNV1a64::offsetBasis >> 32);
    return EntityID(sceneUIDWord(path, FNV1a64::offsetBasis), sceneUIDWord(path, swappedBasis));
}

JSONValue CharacterScene::entityReference(int64_t index) { return JSONValue(JSONObject{{"$entity", JSONValue(index)}}); }

std::string CharacterScene::uniquePath(std::string_view path) {
    std::string candidate(path);
    // Suffixed names are recorded as taken too: "arm" three times gives "arm", "arm#2", "arm#3".
    for (int64_t n = 2; !takenPaths_.insert(candidate).second; ++n) candidate = std::string(path) + "#" + std::to_string(n);
    return candidate;
}

int64_t CharacterScene::append(std::optional<int64_t> parent, std::string_view path) {
    // No duplicate check happens here; siblings sharing a name need their path from `uniquePath`
    // first, or they get equal uids.
    records.push_back(Record{parent, uid(path), {}});
    return int64_t(records.size()) - 1;
}

std::vector<uint8_t> CharacterScene::data() const {
    JSONArray entities;
    entities.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        JSONObject components;
        for (const auto& [name, value] : record.components) components.set(name, value);
        JSONObject entity{{"id", JSONValue(int64_t(i))},
                          {"uid", JSONValue(record.uid.description())},
                          {"components", JSONValue(std::move(components))}};
        if (record.parent) entity.set("parent", JSONValue(*record.parent));
        entities.push_back(JSONValue(std::move(entity)));
    }
    const JSONObject document{{"format", JSONValue(SceneFile::format())},
                              {"version", JSONValue(SceneFile::currentVersion)},
                              {"entities", JSONValue(std::move(entities))}};
    const std::string text = AssetJSON::text(JSONValue(document));
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace quarn
