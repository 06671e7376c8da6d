#pragma once
#include "EngineCore/Coding.h"
#include "EngineUI/LayoutValues.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

class Widget;

/// A side of a group or of the whole docked area.
enum class DockEdge : uint8_t { left, right, top, bottom };

inline constexpr std::array<DockEdge, 4> allDockEdges = {DockEdge::left, DockEdge::right, DockEdge::top,
                                                         DockEdge::bottom};
std::string_view name(DockEdge edge);
std::optional<DockEdge> dockEdgeFromName(std::string_view text);
/// The axis of a split that has this edge.
inline Axis axis(DockEdge edge) {
    return edge == DockEdge::left || edge == DockEdge::right ? Axis::horizontal : Axis::vertical;
}
/// Leading edges put the new pane before what is there.
inline bool isLeading(DockEdge edge) { return edge == DockEdge::left || edge == DockEdge::top; }

template <>
struct EnumText<DockEdge> {
    static constexpr const auto& allCases = allDockEdges;
    static std::string_view name(DockEdge edge) { return quarn::name(edge); }
    static std::optional<DockEdge> fromName(std::string_view text) { return dockEdgeFromName(text); }
};

/// Where a caller asks the dock space to put a panel.
namespace DockPositions {
/// A tab of the group holding `with`; no index: after the last tab.
struct Tab {
    std::string with;
    std::optional<int64_t> index;
    bool operator==(const Tab&) const = default;
};
/// A new group beside the group holding `beside`, taking `fraction` of its share.
struct Split {
    std::string beside;
    DockEdge edge = DockEdge::right;
    float fraction = 0.5f;
    bool operator==(const Split&) const = default;
};
/// A new group along an edge of the whole docked area.
struct Edge {
    DockEdge edge = DockEdge::right;
    float fraction = 0.25f;
    bool operator==(const Edge&) const = default;
};
struct Floating {
    UIRect frame;
    bool operator==(const Floating&) const = default;
};
} // namespace DockPositions
using DockPosition = std::variant<DockPositions::Tab, DockPositions::Split, DockPositions::Edge,
                                  DockPositions::Floating>;

/// One node of the dock tree: a tab group when `axis` is none, else a split
/// of its children by fractions. Held by `std::shared_ptr`; the parent and
/// view links are weak.
class DockNode : public std::enable_shared_from_this<DockNode> {
public:
    /// A tab group; no active: the first panel.
    explicit DockNode(std::vector<std::string> panels, std::optional<std::string> active = std::nullopt);
    /// A split; the fractions are normalised to the children, who are adopted.
    /// Use `makeSplit`, which can hand the children a weak link to the node.
    static std::shared_ptr<DockNode> makeSplit(Axis axis, std::vector<std::shared_ptr<DockNode>> children,
                                               const std::vector<float>& fractions);
    static std::shared_ptr<DockNode> makeGroup(std::vector<std::string> panels,
                                               std::optional<std::string> active = std::nullopt) {
        return std::make_shared<DockNode>(std::move(panels), std::move(active));
    }

    bool isGroup() const { return !axis.has_value(); }
    /// The first child identical to `old` becomes `replacement`, which is
    /// adopted; fractions stay.
    void replace(const std::shared_ptr<DockNode>& old, const std::shared_ptr<DockNode>& replacement);

    std::optional<Axis> axis;
    std::vector<std::shared_ptr<DockNode>> children;
    std::vector<float> fractions;
    std::vector<std::string> panels;
    std::optional<std::string> active;
    std::weak_ptr<DockNode> parent;
    std::weak_ptr<Widget> view;
};

/// A floating group: its window's frame from the content corner, as stored.
struct DockFloat {
    UIRect frame;
    std::shared_ptr<DockNode> group;
};

/// A place in the live tree.
namespace DockDropTargets {
struct Tab {
    std::shared_ptr<DockNode> group;
    int64_t index = 0;
    bool operator==(const Tab&) const = default;
};
struct Split {
    std::shared_ptr<DockNode> group;
    DockEdge edge = DockEdge::right;
    bool operator==(const Split&) const = default;
};
struct Edge {
    DockEdge edge = DockEdge::right;
    bool operator==(const Edge&) const = default;
};
struct Floating {
    UIRect frame;
    bool operator==(const Floating&) const = default;
};
} // namespace DockDropTargets
using DockDropTarget = std::variant<DockDropTargets::Tab, DockDropTargets::Split, DockDropTargets::Edge,
                                    DockDropTargets::Floating>;

} // namespace quarn
