#pragma once
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

/// Edits an opaque colour as hue, saturation and value: a saturation and
/// value square, a vertical hue bar, a preview patch and a hex field. The
/// pointer drags in the square or the bar; Page Up and Down turn the hue,
/// Left and Right change the saturation, Up and Down the value (steps of
/// 0.01, 0.1 with Shift). Only user edits reach `onChange`; the hex field is
/// never rewritten while it has the focus, so typing is not overwritten.
class ColorPicker : public Widget {
public:
    using OnChange = std::function<void(const UIColor&)>;
    enum class Drag { square, hue };

    /// The hex field, named "<name>.hex", is the only child.
    ColorPicker(const UIColor& color, std::string name, OnChange onChange = nullptr);
    std::string_view className() const override { return "ColorPicker"; }

    const HSV& hsv() const { return hsv_; }
    /// `hsv` at alpha 1.
    UIColor color() const { return hsv_.color(1); }
    const OnChange& onChange() const { return onChange_; }
    void setOnChange(OnChange callback) { onChange_ = std::move(callback); }
    float squareSize() const { return squareSize_; }
    /// Always re-lays out and repaints; a negative size is taken as 0 and a
    /// non-finite one is refused.
    void setSquareSize(float size);
    const std::shared_ptr<TextField>& hexField() const { return hexField_; }
    std::optional<Drag> drag() const { return drag_; }

    /// A change from code: greys and black keep the hue, black keeps the
    /// saturation; no callback.
    void setColor(const UIColor& color);

    /// "#RRGGBB" of a colour, channels clamped to 0...1 (not a number reads 0).
    static std::string hexText(const UIColor& color);

    bool acceptsFocus() const override { return true; }
    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    static constexpr float hueBarWidth = 16;

    void applyHex(const std::string& text);
    void syncField();
    void userSet(HSV hsv);
    void dragTo(Point point);
    Point contentOrigin() const;

    HSV hsv_;
    OnChange onChange_;
    float squareSize_ = 132;
    std::shared_ptr<TextField> hexField_;
    std::optional<Drag> drag_;
    // Reached weakly by the field's callbacks, which are set before a
    // shared owner exists; gone with the picker.
    std::shared_ptr<ColorPicker*> self_ = std::make_shared<ColorPicker*>(this);
};

} // namespace quarn
