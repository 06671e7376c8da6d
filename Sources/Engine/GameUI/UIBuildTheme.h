#pragma once
// The theme a UI layout asks for and the metrics of a theme at a screen
// scale. They live with the layout view: the asset side of layouts names no
// UI theme.
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineUI/UITheme.h"

#include <optional>
#include <string_view>

namespace quarn {

/// The layout's preset ("dark", "light", "highContrast", anything else the
/// game preset), its base font size with the small and heading sizes in
/// proportion, and its colour entries (unparsable ones and unknown keys are
/// skipped; "accent" also sets the hover, pressed and focus ring shades).
UITheme makeTheme(const UIBuild& build);

/// The theme with its 27 lengths, the HUD safe area, the tooltip padding and
/// the lengths of every named style multiplied by the factor. Exactly 1
/// gives the theme unchanged; a factor that is not finite counts as 1.
/// Border and stroke widths, colours and durations never scale.
UITheme uiBuildScaled(const UITheme& theme, float scale);

/// A layout's colour text: a hex colour, else one of the 14 theme colour
/// names read from the theme; empty or anything else gives none.
std::optional<UIColor> uiBuildColor(const UITheme& theme, std::string_view text);

} // namespace quarn
