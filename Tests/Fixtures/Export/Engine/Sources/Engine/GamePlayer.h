#pragma once
// The fixture engine's player start-up, with the engine's signature.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarn::GamePlayer {

using ModuleEntry = std::function<int32_t(void* module)>;

/// Prints the arguments, the module's answer and registered name, and
/// whether the resource bundle lies beside the executable; exits 0.
[[noreturn]] void main(const ModuleEntry& entry, const std::vector<std::string>& arguments);

} // namespace quarn::GamePlayer
