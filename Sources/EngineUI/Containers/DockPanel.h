#pragma once
#include "EngineText/VectorIcon.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

class TabView;
class Widget;

/// One dockable panel: a stable identifier, what its tab shows, the widget it
/// shows while selected and how it may be closed. Not a widget itself; one
/// shared object wherever it is held. Changes that alter the tab's width or
/// look tell the tab view holding it. Main thread only.
class DockPanel {
public:
    DockPanel(std::string id, std::string title, std::shared_ptr<Widget> content, bool isClosable,
              std::array<float, 2> minSize);
    virtual ~DockPanel() = default;
    DockPanel(const DockPanel&) = delete;
    DockPanel& operator=(const DockPanel&) = delete;

    const std::string& id() const { return id_; }
    const std::shared_ptr<Widget>& content() const { return content_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    bool isClosable() const { return isClosable_; }
    /// Repaints the owner even when unchanged; widths follow at its next layout.
    void setClosable(bool closable);
    const std::optional<VectorIcon>& icon() const { return icon_; }
    void setIcon(std::optional<VectorIcon> icon);
    const std::optional<std::string>& caption() const { return caption_; }
    void setCaption(std::optional<std::string> caption);

    /// The smallest size the panel's area should get.
    std::array<float, 2> minSize;
    /// While selected, points of the content area the content does not take
    /// reach what lies behind the tab view.
    bool passesPointerThrough = false;
    /// While selected, the tab view fills the content area.
    bool drawsBackground = true;
    std::optional<std::string> tooltip;
    /// Called after the panel has left its tab view by a close.
    std::function<void()> onClose;

    /// The tab view holding the panel; none once it is released.
    std::shared_ptr<TabView> owner() const;

private:
    friend class TabView;
    /// The owner while it lives, without taking a reference (also while it
    /// is being made).
    TabView* liveOwner() const { return ownerAlive_.expired() ? nullptr : owner_; }
    void setOwner(TabView* owner, const std::shared_ptr<void>& alive) {
        owner_ = owner;
        ownerAlive_ = alive;
    }

    std::string id_;
    std::string title_;
    std::shared_ptr<Widget> content_;
    bool isClosable_;
    std::optional<VectorIcon> icon_;
    std::optional<std::string> caption_;
    TabView* owner_ = nullptr;
    std::weak_ptr<void> ownerAlive_;
};

} // namespace quarn
