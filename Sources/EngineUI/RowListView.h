#pragma once
#include "EngineUI/Widget.h"

namespace quarn {

/// The row list base class; the layout audit treats its children (and those of its subclasses) as scrolled content.
/// Only its identity is here so far.
class RowListView : public Widget {
public:
    explicit RowListView(std::string name) : Widget(std::move(name)) {}
    std::string_view className() const override { return "RowListView"; }
};

} // namespace quarn
