#pragma once
// Containers lay out their children in every pass, so the tests put them
// under the context's root at a fixed place rather than on the control
// tests' board, which keeps frames as given.
#include "../Controls/ControlRig.h"

#include <memory>
#include <optional>

namespace quarn::test {

template <class W>
std::shared_ptr<W> mount(ControlRig& rig, std::shared_ptr<W> widget, UIRect frame) {
    widget->setStyle(LayoutStyle{.width = frame.width,
                                 .height = frame.height,
                                 .position = AbsolutePosition{{frame.x, frame.y, std::nullopt, std::nullopt}}});
    rig.context->root()->addChild(widget);
    rig.context->layoutIfNeeded();
    return widget;
}

} // namespace quarn::test
