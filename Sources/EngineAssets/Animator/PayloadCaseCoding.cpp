#include "EngineAssets/Animator/PayloadCaseCoding.h"

namespace quarn {

std::size_t decodePayloadCase(const KeyedDecodingContainer& container, std::initializer_list<std::string_view> cases,
                              std::string_view typeName) {
    std::size_t found = cases.size();
    int count = 0;
    std::size_t i = 0;
    for (std::string_view name : cases) {
        if (container.contains(CodingKey(name))) {
            found = i;
            ++count;
        }
        ++i;
    }
    if (count != 1)
        throw DecodingError::typeMismatch(std::string(typeName), container.codingPath(),
                                          "Invalid number of keys found, expected one.");
    return found;
}

} // namespace quarn
