#pragma once
#include "EngineText/VectorIconShape.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// A named monochrome icon: SVG markup (elements without an enclosing svg
/// element) in a square view box, with a stroke width, read once into its
/// shape. Equal when name, markup, view box and stroke width are equal.
class VectorIcon {
public:
    /// Reads the markup; throws the reader's VectorIconError unchanged.
    VectorIcon(std::string name, std::string svg, float viewBox, float strokeWidth);

    /// The built-in icon of that name (view box 24, stroke 2), kept once
    /// made; nothing for a name not in the table. Main thread.
    static std::optional<VectorIcon> named(std::string_view name);
    /// The built-in names, ascending.
    static const std::vector<std::string>& builtinNames();
    /// The built-in table: name to markup.
    static const std::map<std::string, std::string, std::less<>>& lucideIcons();

    const std::string& name() const { return name_; }
    const std::string& svg() const { return svg_; }
    float viewBox() const { return viewBox_; }
    float strokeWidth() const { return strokeWidth_; }
    const VectorIconShape& shape() const { return *shape_; }

    /// A pixels × pixels coverage mask with a stroke no thinner than
    /// `minimumStrokePixels`.
    std::vector<uint8_t> rasterize(int32_t pixels, float minimumStrokePixels) const;

    bool operator==(const VectorIcon& other) const {
        return name_ == other.name_ && svg_ == other.svg_ && viewBox_ == other.viewBox_ &&
               strokeWidth_ == other.strokeWidth_;
    }
    /// Name, markup, view box and stroke width, with -0 hashing as +0;
    /// computed once, as icons are looked up every frame.
    std::size_t hash() const { return hash_; }

private:
    std::size_t computeHash() const;

    std::string name_, svg_;
    float viewBox_, strokeWidth_;
    std::shared_ptr<const VectorIconShape> shape_;
    std::size_t hash_;
};

} // namespace quarn

template <>
struct std::hash<quarn::VectorIcon> {
    std::size_t operator()(const quarn::VectorIcon& icon) const { return icon.hash(); }
};
