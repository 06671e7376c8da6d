#pragma once
#include "EngineCore/Coding.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cstdint>
#include <memory>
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

class Widget;

/// One entry of a context's accessibility list: a widget, or an item a
/// widget reports, with its slash-separated path. A snapshot: nothing in it
/// follows later changes of the tree.
struct UIAccessibilityElement {
    std::string path;
    /// None for top-level elements.
    std::optional<std::string> parentPath;
    int64_t depth = 0;
    UIAccessibilityRole role = UIAccessibilityRole::group;
    std::optional<std::string> label;
    std::optional<std::string> value;
    UIRect frame;
    bool isEnabled = true;
    bool isFocused = false;
    bool isSelected = false;
    bool isHovered = false;
    bool isOnScreen = false;
    std::optional<std::string> tooltip;
    std::optional<std::string> command;
    /// The widget described, or the one reporting the item.
    std::shared_ptr<Widget> widget;
    /// The item's own key; none for a widget's element.
    std::optional<std::string> itemKey;

    /// The frame's centre, where a tool clicks.
    std::array<float, 2> clickPoint() const;
};

} // namespace quarn
