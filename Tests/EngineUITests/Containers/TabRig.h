#pragma once
// Tab views on a real context: panels whose contents are labels, and a tab
// view mounted at a fixed place under the root.
#include "Mount.h"

#include "EngineUI/Containers/DockPanel.h"
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Controls/Label.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

inline std::shared_ptr<DockPanel> labelPanel(const std::string& id, const std::string& title, bool closable = false) {
    return std::make_shared<DockPanel>(id, title, std::make_shared<Label>(title, LabelRole::body, id + "Content"),
                                       closable, std::array<float, 2>{0, 0});
}

inline std::vector<std::shared_ptr<DockPanel>> labelPanels(const std::vector<std::string>& titles,
                                                           bool closable = false) {
    std::vector<std::shared_ptr<DockPanel>> out;
    for (const std::string& t : titles) out.push_back(labelPanel(t, t, closable));
    return out;
}

inline std::vector<std::string> tabIds(const TabView& view) {
    std::vector<std::string> out;
    for (const auto& p : view.tabs()) out.push_back(p->id());
    return out;
}

/// The middle of tab `index` as laid out.
inline std::array<float, 2> tabMiddle(const TabView& view, size_t index) {
    const UIRect r = view.tabRects().at(index);
    return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
}

} // namespace quarn::test
