#pragma once
#include "EngineAssets/UIBuild/UIBuildTransition.h"
#include "EngineAssets/UIBuild/UIBuildWidget.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// One widget to reparent or reorder in an edit batch.
struct UIBuildMove {
    std::string id{};
    /// Absent: the current parent; empty: the top level.
    std::optional<std::string> parent{};
    /// Place among the new siblings; absent or out of range: after the last.
    std::optional<int64_t> index{};

    bool operator==(const UIBuildMove&) const = default;
    /// "id" always, "parent" and "index" when present.
    void encode(Encoder& encoder) const;
    /// "id" is required.
    static UIBuildMove decode(Decoder& decoder);
};

/// Everything one editing step changes in a layout, applied in a fixed order
/// by `UIBuild::applying`. An absent field leaves its part of the layout
/// alone. In JSON each field is the key of its name; missing and null keys
/// are absent, unknown keys ignored, and only present fields written.
struct UIBuildEdit {
    /// Each removed with every widget below it.
    std::optional<std::vector<std::string>> removeWidgets{};
    /// Appended; an empty id becomes one made from the type name.
    std::optional<std::vector<UIBuildWidget>> addWidgets{};
    /// Widget id to a JSON object of widget fields; null resets a field.
    std::optional<std::map<std::string, JSONValue>> updateWidgets{};
    std::optional<std::vector<UIBuildMove>> moveWidgets{};
    /// Widget id to the value key of its `bind`.
    std::optional<std::map<std::string, std::string>> bindings{};
    /// Sample values to set; null removes the key.
    std::optional<std::map<std::string, JSONValue>> values{};
    std::optional<std::string> theme{};
    /// Colour overrides to set; an empty text removes one.
    std::optional<std::map<std::string, std::string>> colors{};
    std::optional<float> fontSize{};
    /// Negative removes the safe area.
    std::optional<float> safeArea{};
    std::optional<vec2> size{};
    std::optional<UIBuildScaleMode> scaleMode{};
    /// Kind `none` removes the transition.
    std::optional<UIBuildTransition> show{};
    std::optional<UIBuildTransition> hide{};
    std::optional<std::vector<std::string>> navigation{};
    std::optional<std::string> focus{};

    bool operator==(const UIBuildEdit&) const = default;
    void encode(Encoder& encoder) const;
    /// Throws DecodingError for a present key of the wrong form, and for a
    /// sample value nested deeper than a layout can write back.
    static UIBuildEdit decode(Decoder& decoder);
};

/// The failure of a layout edit; `what()` is the message.
class UIBuildError : public Error {
public:
    explicit UIBuildError(const std::string& message) : Error(message) {}
    bool operator==(const UIBuildError& other) const { return description() == other.description(); }
};

} // namespace quarn
