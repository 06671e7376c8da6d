#pragma once
#include "EngineCore/EnumSet.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// One mistake a person would see on screen, named by accessibility path.
struct UILayoutIssue {
    enum class Kind : uint8_t {
        outsideWindow,
        outsideParent,
        clipped,
        overlap,
        tooSmall,
        smallText,
        truncatedWithoutTooltip,
    };
    static constexpr std::size_t kindCount = 7;

    Kind kind = Kind::outsideWindow;
    /// The widget or item at fault, or "theme." and a theme field.
    std::string path;
    /// The second party of an overlap.
    std::optional<std::string> otherPath = std::nullopt;
    UIRect frame;
    std::string detail;

    /// "overlap: menu/play ∩ menu/options by [40, 100, 120x4]".
    std::string description() const;
    bool operator==(const UILayoutIssue&) const = default;
};

using UILayoutIssueKinds = EnumSet<UILayoutIssue::Kind, UILayoutIssue::kindCount>;

/// Every kind in declaration order.
extern const std::array<UILayoutIssue::Kind, UILayoutIssue::kindCount> allLayoutIssueKinds;
/// The case name.
std::string_view name(UILayoutIssue::Kind kind);
/// Exactly one of the seven case names.
std::optional<UILayoutIssue::Kind> layoutIssueKindFromName(std::string_view text);

/// Limits in displayed points (UI points times the context's `uiScale`).
struct UILayoutAuditOptions {
    float minHitSize = 12;
    float minTextSize = 9;
    /// Slack for every containment and overlap test.
    float tolerance = 1;
    UILayoutIssueKinds checks = {UILayoutIssue::Kind::outsideWindow, UILayoutIssue::Kind::outsideParent,
                                 UILayoutIssue::Kind::clipped,       UILayoutIssue::Kind::overlap,
                                 UILayoutIssue::Kind::tooSmall,      UILayoutIssue::Kind::smallText,
                                 UILayoutIssue::Kind::truncatedWithoutTooltip};
};

} // namespace quarn
