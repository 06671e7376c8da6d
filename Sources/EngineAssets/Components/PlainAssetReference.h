#pragma once
// An asset reference in its plain JSON form, a reference's text or a bare
// id, taken straight from a parsed tree as the coding layer reads one.
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"

#include <optional>
#include <string>
#include <utility>

namespace quarn::plainJSON {

inline bool takeReference(const std::string& text, std::optional<AssetReference>& out) {
    if (std::optional<AssetReference> ref = AssetReference::parse(text)) {
        out = std::move(*ref);
        return true;
    }
    if (std::optional<AssetID> id = AssetID::parse(text)) {
        out = AssetReference(*id);
        return true;
    }
    return false;
}

inline bool takeReference(const JSONValue& value, std::optional<AssetReference>& out) {
    const std::string* text = value.asString();
    return text && takeReference(*text, out);
}

} // namespace quarn::plainJSON
