#include "EngineAssets/MaterialIR.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace quarn {

namespace {

void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Equal floats must hash alike, so -0 is hashed as +0.
std::size_t floatHash(float value) {
    if (value == 0.0f) value = 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return std::hash<uint32_t>()(bits);
}

} // namespace

std::size_t MaterialIR::OpHash::operator()(const Op& op) const noexcept {
    std::size_t seed = std::size_t(op.kind.kase);
    for (float n : op.kind.numbers) mix(seed, floatHash(n));
    mix(seed, std::hash<int64_t>()(op.kind.index));
    mix(seed, std::hash<std::string>()(op.kind.name));
    for (int c : op.kind.components) mix(seed, std::size_t(c));
    mix(seed, std::size_t(op.size));
    for (int a : op.args) mix(seed, std::size_t(a));
    return seed;
}

int MaterialIR::add(Kind kind, int size, std::vector<int> args) {
    if (lookup.empty()) lookup.reserve(256);
    Op op{std::move(kind), size, std::move(args)};
    auto [it, inserted] = lookup.try_emplace(std::move(op), int(ops.size()));
    if (inserted) ops.push_back(it->first);
    return it->second;
}

int MaterialIR::addUniform(const std::vector<float>& numbers) {
    std::array<float, 4> slot{};
    for (std::size_t i = 0; i < numbers.size() && i < 4; ++i) slot[i] = std::isfinite(numbers[i]) ? numbers[i] : 0.0f;
    values.push_back(slot);
    return int(values.size() - 1);
}

} // namespace quarn
