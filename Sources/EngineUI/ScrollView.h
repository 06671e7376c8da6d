#pragma once
#include "EngineUI/Widget.h"

namespace quarn {

/// The scroll container; the layout audit treats its children as scrolled content.
/// Only its identity is here so far.
class ScrollView : public Widget {
public:
    explicit ScrollView(std::string name) : Widget(std::move(name)) {}
    std::string_view className() const override { return "ScrollView"; }
};

} // namespace quarn
