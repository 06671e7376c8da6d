#pragma once
#include "EngineUI/Widget.h"

#include <memory>
#include <string>
#include <string_view>

namespace quarn {

class DockPanel;
class TabView;

/// The docking widget that owns tab groups. So far it only answers the calls
/// its tab views make: closing a panel, a tab dragged out of a strip, and the
/// active group; none of them has an effect yet.
class DockSpace : public Widget {
public:
    explicit DockSpace(std::string name) : Widget(std::move(name)) {}
    std::string_view className() const override { return "DockSpace"; }

    void closePanel(std::string_view id) { (void)id; }
    void beginTabDrag(const std::shared_ptr<DockPanel>& panel, const std::shared_ptr<TabView>& from) {
        (void)panel;
        (void)from;
    }
    void updateTabDrag(Point at) { (void)at; }
    void endTabDrag(Point at, bool commit) {
        (void)at;
        (void)commit;
    }
    /// The tab group the user worked in last.
    std::shared_ptr<TabView> activeGroup() const { return nullptr; }
};

} // namespace quarn
