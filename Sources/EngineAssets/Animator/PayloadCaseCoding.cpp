/*
 * Lends the caller's case list, as a span valid for the call, to `oneCaseIndex`, which does the
 * actual search.
 */
#include "EngineAssets/Animator/PayloadCaseCoding.h"

#include "EngineCore/CodingCases.h"

namespace quarn {

std::size_t decodePayloadCase(const KeyedDecodingContainer& container, std::initializer_list<std::string_view> cases,
                              std::string_view typeName) {
    return oneCaseIndex(container, std::span<const std::string_view>(cases.begin(), cases.size()), typeName);
}

} // namespace quarn
