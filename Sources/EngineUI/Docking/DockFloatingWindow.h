#pragma once
#include "EngineUI/Widget.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace quarn {

class DockSpace;
struct DockFloat;
class TabView;

/// The window of one floating group around its tab view, with a border and
/// a soft shadow. It moves by the empty part of its tab bar and resizes by
/// bands along its edges and corners, writing the result into its float;
/// the layout audit starts a new overlap layer at each one.
class DockFloatingWindow : public Widget {
public:
    /// The sides a resize moves; a corner is two of them.
    struct Edges {
        uint8_t rawValue = 0;
        static const Edges left, right, top, bottom;

        constexpr bool contains(Edges other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr Edges operator|(Edges other) const { return Edges{uint8_t(rawValue | other.rawValue)}; }
        bool operator==(const Edges&) const = default;
    };
    struct Move {
        /// The press position less the window's frame origin.
        Point grab{0, 0};
        bool operator==(const Move&) const = default;
    };
    struct Resize {
        Edges edges;
        Point start{0, 0};
        /// The window's frame at the press, from the dock space's content corner.
        UIRect frame;
        bool operator==(const Resize&) const = default;
    };
    using Action = std::variant<Move, Resize>;

    DockFloatingWindow(const std::shared_ptr<DockSpace>& dock, const std::shared_ptr<DockFloat>& state,
                       const std::shared_ptr<TabView>& group);
    std::string_view className() const override { return "DockFloatingWindow"; }

    /// The dock space that made the window, not owned.
    std::weak_ptr<DockSpace> dock;
    /// The float the window shows; moves and resizes change its frame.
    std::shared_ptr<DockFloat> state;
    std::weak_ptr<TabView> group;
    /// How far the resize bands reach inside and outside each edge.
    const float resizeBand = 5;
    const std::optional<Action>& action() const { return action_; }

    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    void drawForeground(UIDrawList& list, const UITheme& theme) override;
    /// The bands answer for the window before any child, also outside its frame.
    std::shared_ptr<Widget> hitTest(Point point) override;
    std::optional<UICursor> cursor(Point at) override;

private:
    friend class DockSpaceTestAccess;

    Edges edges(Point at) const;

    std::optional<Action> action_;
};

inline constexpr DockFloatingWindow::Edges DockFloatingWindow::Edges::left{1};
inline constexpr DockFloatingWindow::Edges DockFloatingWindow::Edges::right{2};
inline constexpr DockFloatingWindow::Edges DockFloatingWindow::Edges::top{4};
inline constexpr DockFloatingWindow::Edges DockFloatingWindow::Edges::bottom{8};

} // namespace quarn
