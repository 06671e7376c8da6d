#pragma once
#include "EngineUI/Widget.h"

#include <memory>

namespace quarn {

class DockSpace;
struct DockFloat;
class TabView;

/// The window of one floating group around its tab view; the layout audit
/// starts a new overlap layer at each one. Moving and resizing by its bands
/// come later.
class DockFloatingWindow : public Widget {
public:
    DockFloatingWindow(const std::shared_ptr<DockSpace>& dock, const std::shared_ptr<DockFloat>& state,
                       const std::shared_ptr<TabView>& group);
    std::string_view className() const override { return "DockFloatingWindow"; }

    /// The dock space that made the window, not owned.
    std::weak_ptr<DockSpace> dock;
    /// The float the window shows.
    std::shared_ptr<DockFloat> state;
    std::weak_ptr<TabView> group;
    /// The width of the border band that resizes the window.
    float resizeBand = 5;
};

} // namespace quarn
