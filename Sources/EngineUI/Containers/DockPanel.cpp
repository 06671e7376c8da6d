/*
 * Stores what a panel's tab shows and, when a setter changes it, asks the tab view holding the
 * panel, if it still lives, for a new layout (title, icon) or just a repaint (closability,
 * caption).
 */
#include "EngineUI/Containers/DockPanel.h"

#include "EngineUI/Containers/TabView.h"

namespace quarn {

DockPanel::DockPanel(std::string id, std::string title, std::shared_ptr<Widget> content, bool isClosable,
                     std::array<float, 2> minSize)
    : minSize(minSize), id_(std::move(id)), title_(std::move(title)), content_(std::move(content)),
      isClosable_(isClosable) {}

void DockPanel::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    if (TabView* o = liveOwner()) o->setNeedsLayout();
}

void DockPanel::setClosable(bool closable) {
    isClosable_ = closable;
    if (TabView* o = liveOwner()) o->setNeedsDisplay();
}

void DockPanel::setIcon(std::optional<VectorIcon> icon) {
    if (icon == icon_) return;
    icon_ = std::move(icon);
    if (TabView* o = liveOwner()) o->setNeedsLayout();
}

void DockPanel::setCaption(std::optional<std::string> caption) {
    if (caption == caption_) return;
    caption_ = std::move(caption);
    if (TabView* o = liveOwner()) o->setNeedsDisplay();
}

std::shared_ptr<TabView> DockPanel::owner() const {
    TabView* o = liveOwner();
    if (!o) return nullptr;
    // The lock yields null while the owner is still being constructed, since no shared pointer
    // manages it yet, so callers must check the result.
    return std::static_pointer_cast<TabView>(o->weak_from_this().lock());
}

} // namespace quarn
