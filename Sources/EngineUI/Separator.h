#pragma once
#include "EngineUI/Widget.h"

namespace quarn {

/// The divider control. Wrapping stacks recognise exactly this class (not a
/// subclass): a wrapped row never starts or ends with one.
class Separator : public Widget {
public:
    explicit Separator(std::string name) : Widget(std::move(name)) {}
    std::string_view className() const override { return "Separator"; }
};

} // namespace quarn
