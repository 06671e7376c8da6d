/*
 * Finds coding contexts in a coder's user information by key and type, and forwards the compaction
 * of numeric arrays to AssetJSON.
 */
#include "EngineScene/Files/SceneCoding.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <any>

namespace quarn {

namespace {

// std::any matches exact types, so a pointer to const and one to non-const need separate tries.
// The result is borrowed: it lasts as long as the stored owner, or the raw pointer's target.
template <class T>
const T* lookUp(const CodingUserInfo& userInfo, std::string_view key) {
    auto it = userInfo.find(std::string(key));
    if (it == userInfo.end()) return nullptr;
    if (const auto* shared = std::any_cast<std::shared_ptr<const T>>(&it->second)) return shared->get();
    if (const auto* shared = std::any_cast<std::shared_ptr<T>>(&it->second)) return shared->get();
    if (const auto* raw = std::any_cast<const T*>(&it->second)) return *raw;
    return nullptr;
}

} // namespace

const SceneEncodingContext* SceneEncodingContext::find(const CodingUserInfo& userInfo) {
    return lookUp<SceneEncodingContext>(userInfo, CodingUserInfoKey::sceneEncoding);
}

const EntityIDMapping* findEntityIDMapping(const CodingUserInfo& userInfo) {
    return lookUp<EntityIDMapping>(userInfo, CodingUserInfoKey::netEntities);
}

std::string SceneCoder::collapsingNumericArrays(std::string_view prettyText) {
    return AssetJSON::collapsingNumericArrays(prettyText);
}

} // namespace quarn
