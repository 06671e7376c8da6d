/*
 * Ties an icon's markup to geometry that the constructor parses once and that copies of the icon
 * share. `named` looks a name up in a table built on first use, makes the icon and keeps it in a
 * function-local cache, so later calls skip the parsing. `rasterize` turns icon units into pixels
 * and leaves the drawing to the shape.
 */
#include "EngineText/VectorIcon.h"

#include "EngineText/LucideIcons.h"

#include <algorithm>
#include <functional>

namespace quarn {

// Members are initialised in declaration order, and `shape_` and `hash_` read the ones before
// them, so they must stay declared last.
VectorIcon::VectorIcon(std::string name, std::string svg, float viewBox, float strokeWidth)
    : name_(std::move(name)), svg_(std::move(svg)), viewBox_(viewBox), strokeWidth_(strokeWidth),
      shape_(std::make_shared<const VectorIconShape>(svg_)), hash_(computeHash()) {}

const std::map<std::string, std::string, std::less<>>& VectorIcon::lucideIcons() {
    static const auto table = [] {
        std::map<std::string, std::string, std::less<>> t;
        for (const BuiltinIconMarkup& icon : lucideIconMarkup()) t.emplace(icon.name, icon.svg);
        return t;
    }();
    return table;
}

const std::vector<std::string>& VectorIcon::builtinNames() {
    static const auto names = [] {
        std::vector<std::string> n;
        for (const auto& [name, svg] : lucideIcons()) n.push_back(name);
        return n;
    }();
    return names;
}

std::optional<VectorIcon> VectorIcon::named(std::string_view name) {
    static std::map<std::string, VectorIcon, std::less<>> builtinCache;
    if (auto cached = builtinCache.find(name); cached != builtinCache.end()) return cached->second;
    auto markup = lucideIcons().find(name);
    if (markup == lucideIcons().end()) return std::nullopt;
    try {
        VectorIcon icon(std::string(name), markup->second, 24, 2);
        builtinCache.emplace(std::string(name), icon);
        return icon;
    } catch (const VectorIconError&) {
        // Nothing was cached, so the next call with this name parses the markup again.
        return std::nullopt;
    }
}

std::vector<uint8_t> VectorIcon::rasterize(int32_t pixels, float minimumStrokePixels) const {
    float scale = float(pixels) / viewBox_;
    // The stroke scales with the icon down to the minimum: at 12 pixels, view box 24 and stroke 2
    // give 1, which a minimum of 1.5 raises, for a half width of 0.75.
    float halfWidth = std::max(minimumStrokePixels, strokeWidth_ * float(pixels) / viewBox_) / 2;
    return shape_->rasterize(pixels, scale, halfWidth);
}

std::size_t VectorIcon::computeHash() const {
    auto mix = [](std::size_t seed, std::size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
    };
    // -0 and +0 are equal, so they hash alike.
    auto number = [](float v) { return std::hash<float>()(v == 0 ? 0.0f : v); };
    std::size_t h = std::hash<std::string>()(name_);
    h = mix(h, std::hash<std::string>()(svg_));
    h = mix(h, number(viewBox_));
    return mix(h, number(strokeWidth_));
}

} // namespace quarn
