#pragma once
#include "EngineCore/Coding.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// What a widget or one of its virtual items is, for accessibility and
/// automation tools. Its text form is the case name.
enum class UIAccessibilityRole : uint8_t {
    group,
    label,
    button,
    checkbox,
    radioButton,
    toggle,
    slider,
    textField,
    numberField,
    dropdown,
    menu,
    menuItem,
    list,
    listItem,
    tree,
    treeItem,
    tabGroup,
    tab,
    scrollView,
    splitView,
    separator,
    header,
    colorWell,
    dialog,
    progressBar,
    viewport,
    image,
};

/// Every role in declaration order.
extern const std::array<UIAccessibilityRole, 27> allAccessibilityRoles;
/// The case name ("radioButton").
std::string_view name(UIAccessibilityRole role);
/// Exactly one of the 27 case names; nothing otherwise.
std::optional<UIAccessibilityRole> accessibilityRoleFromName(std::string_view text);
/// True for the 14 roles a user acts on (buttons, fields, items, tabs, ...).
bool isInteractive(UIAccessibilityRole role);

template <>
struct EnumText<UIAccessibilityRole> {
    static constexpr const auto& allCases = allAccessibilityRoles;
    static std::string_view name(UIAccessibilityRole role) { return quarn::name(role); }
    static std::optional<UIAccessibilityRole> fromName(std::string_view text) {
        return accessibilityRoleFromName(text);
    }
};

/// One virtual child a widget reports for something it draws without a
/// widget of its own (a menu entry, a row, a tab).
struct UIAccessibilityItem {
    /// Unique among the widget's items; its path segment.
    std::string key;
    UIAccessibilityRole role = UIAccessibilityRole::group;
    std::string label;
    std::optional<std::string> value = std::nullopt;
    /// In the coordinates of widget frames.
    UIRect frame;
    bool isSelected = false;
    bool isEnabled = true;
    std::optional<std::string> tooltip = std::nullopt;
    /// Absent: looked up by kind.
    std::optional<std::string> command = std::nullopt;

    /// The first non-empty piece of the key split at colons ("row:12:3" and
    /// ":row" give "row"); a key with none (empty, colons only) is its own kind.
    std::string_view kind() const;

    bool operator==(const UIAccessibilityItem&) const = default;
};

} // namespace quarn
