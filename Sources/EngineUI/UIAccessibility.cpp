/*
 * Maps accessibility roles to their text names and back, sorts them into interactive and passive,
 * and extracts the kind from an item's key. Both name lookups use one table indexed by the role's
 * numeric value.
 */
#include "EngineUI/UIAccessibility.h"

namespace quarn {
namespace {

// The order must match the enum. The assertion below checks the count alone, so two swapped names
// would still compile.
constexpr std::string_view roleNames[] = {
    "group",    "label",    "button",     "checkbox",  "radioButton", "toggle",    "slider",
    "textField", "numberField", "dropdown", "menu",     "menuItem",    "list",      "listItem",
    "tree",     "treeItem", "tabGroup",   "tab",       "scrollView",  "splitView", "separator",
    "header",   "colorWell", "dialog",    "progressBar", "viewport",  "image",
};
static_assert(std::size(roleNames) == 27);

} // namespace

const std::array<UIAccessibilityRole, 27> allAccessibilityRoles = [] {
    std::array<UIAccessibilityRole, 27> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = UIAccessibilityRole(i);
    return all;
}();

std::string_view name(UIAccessibilityRole role) {
    auto i = std::size_t(role);
    // A value outside the table, for example from a cast, reads as "group".
    return i < std::size(roleNames) ? roleNames[i] : "group";
}

std::optional<UIAccessibilityRole> accessibilityRoleFromName(std::string_view text) {
    for (std::size_t i = 0; i < std::size(roleNames); ++i)
        if (roleNames[i] == text) return UIAccessibilityRole(i);
    return std::nullopt;
}

bool isInteractive(UIAccessibilityRole role) {
    using R = UIAccessibilityRole;
    switch (role) {
    case R::button:
    case R::checkbox:
    case R::radioButton:
    case R::toggle:
    case R::slider:
    case R::textField:
    case R::numberField:
    case R::dropdown:
    case R::menuItem:
    case R::listItem:
    case R::treeItem:
    case R::tab:
    case R::header:
    case R::colorWell: return true;
    // Containers such as menu, list and tree land here although their items are interactive; a new
    // role also counts as passive until it is listed above.
    default: return false;
    }
}

// The result is a view into key, so it must not outlive the item or a change of its key.
std::string_view UIAccessibilityItem::kind() const {
    std::string_view k = key;
    std::size_t start = k.find_first_not_of(':');
    if (start == std::string_view::npos) return k;
    std::size_t end = k.find(':', start);
    return k.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

} // namespace quarn
