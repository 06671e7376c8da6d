#pragma once
#include "EngineUI/Widget.h"

namespace quarn {

/// The tab container. Only what the layout audit reads is here so far.
class TabView : public Widget {
public:
    explicit TabView(std::string name) : Widget(std::move(name)) {}
    std::string_view className() const override { return "TabView"; }

    /// How far its content overflows; above 0 the layout audit treats its
    /// children as scrolled content.
    float contentOverflow = 0;
};

} // namespace quarn
