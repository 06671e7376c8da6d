#pragma once
#include "EngineCore/Coding.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace quarn {

/// For a value written as an object whose one member names its case: the
/// position in `cases` of the case key present. Other keys are ignored; none
/// or several of the cases fail with a type mismatch "Invalid number of keys
/// found, expected one.".
std::size_t oneCaseIndex(const KeyedDecodingContainer& container, std::span<const std::string_view> cases,
                         std::string_view typeName);

} // namespace quarn
