#pragma once
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// One type of node a material graph may use: its inputs, settings, result
/// width and the texts tools show for it. The catalogue is fixed and built
/// once from constant data.
struct MaterialGraphNodeType {
    struct Input {
        std::string name;
        /// Components the input takes; 0 takes a value at whatever width it arrives.
        int size = 0;
        std::vector<float> defaultValue;
        /// A built-in source read when the node has no field for the input.
        std::optional<std::string> defaultLink;
        std::string tooltip;

        Input(std::string name, int size, std::vector<float> defaultValue,
              std::optional<std::string> defaultLink = std::nullopt, std::string tooltip = {})
            : name(std::move(name)), size(size), defaultValue(std::move(defaultValue)),
              defaultLink(std::move(defaultLink)), tooltip(std::move(tooltip)) {}
        bool operator==(const Input&) const = default;
    };

    struct Setting {
        /// What values a setting takes: one of `choices`, an integer within
        /// `lower`...`upper`, a texture name, or a boolean.
        struct Kind {
            enum class Case : uint8_t { choice, integer, texture, flag };
            Case kase = Case::flag;
            std::vector<std::string> choices;
            int64_t lower = 0;
            int64_t upper = 0;

            static Kind choice(std::vector<std::string> choices) { return {Case::choice, std::move(choices), 0, 0}; }
            static Kind integer(int64_t lower, int64_t upper) { return {Case::integer, {}, lower, upper}; }
            static Kind texture() { return {Case::texture, {}, 0, 0}; }
            static Kind flag() { return {Case::flag, {}, 0, 0}; }
            bool operator==(const Kind&) const = default;
        };

        std::string name;
        Kind kind;
        JSONValue defaultValue;
        std::string tooltip;

        Setting(std::string name, Kind kind, JSONValue defaultValue, std::string tooltip = {})
            : name(std::move(name)), kind(std::move(kind)), defaultValue(std::move(defaultValue)),
              tooltip(std::move(tooltip)) {}
        bool operator==(const Setting&) const = default;
    };

    std::string name;
    /// "Input", "Texture", "UV" or "Math".
    std::string category;
    std::string summary;
    std::vector<Input> inputs;
    std::vector<Setting> settings;
    /// Components of the result, 1...4; 0 when the width follows the inputs.
    int outputSize = 0;

    /// The 19 types in catalogue order. Any thread.
    static const std::vector<MaterialGraphNodeType>& all();
    /// The types by exact name.
    static const std::map<std::string, MaterialGraphNodeType, std::less<>>& catalog();
    /// The type of that exact name, or null.
    static const MaterialGraphNodeType* find(std::string_view name);

    const Input* input(std::string_view name) const;
    const Setting* setting(std::string_view name) const;

    static const std::vector<std::string>& mathOps();
    static const std::vector<std::string>& blendModes();
    static const std::vector<std::string>& noiseKinds();

    bool operator==(const MaterialGraphNodeType&) const = default;
};

} // namespace quarn
