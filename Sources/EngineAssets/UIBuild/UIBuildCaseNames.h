#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quarn {

/// The case whose name in `names` (same order as `cases`) is exactly the
/// text; the layout enumerations' one reader of their names.
template <class E, std::size_t N>
std::optional<E> uiBuildCaseNamed(const std::array<E, N>& cases, const std::array<std::string_view, N>& names,
                                  std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return cases[i];
    return std::nullopt;
}

} // namespace quarn
