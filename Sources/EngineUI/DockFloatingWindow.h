#pragma once
#include "EngineUI/Widget.h"

namespace quarn {

/// A floating window of the docking system; the layout audit starts a new overlap layer at each one.
/// Only its identity is here so far.
class DockFloatingWindow : public Widget {
public:
    explicit DockFloatingWindow(std::string name) : Widget(std::move(name)) {}
    std::string_view className() const override { return "DockFloatingWindow"; }
};

} // namespace quarn
