#pragma once
// The built-in icon markup, generated from the Lucide icon set (ISC
// licence) by scripts/make-lucide-icons.
#include <span>

namespace quarn {

struct BuiltinIconMarkup {
    const char* name;
    const char* svg;
};

/// The built-in icons, sorted by name.
std::span<const BuiltinIconMarkup> lucideIconMarkup();

} // namespace quarn
