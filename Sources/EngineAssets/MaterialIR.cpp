#include "EngineAssets/MaterialIR.h"

#include <algorithm>
#include <bit>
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

// The slot an op's probe starts at, from all bits of its hash; `size` is a
// power of two.
std::size_t home(std::size_t hash, std::size_t size) {
    return std::size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ULL) >> (64 - std::countr_zero(size)));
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
    Op op{std::move(kind), size, std::move(args)};
    std::size_t hash = OpHash()(op);
    // Kept at most half full, so probes stay short.
    if ((ops.size() + 1) * 2 > slots_.size()) {
        std::vector<uint32_t> grown(std::max<std::size_t>(512, slots_.size() * 2), 0);
        std::size_t mask = grown.size() - 1;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            std::size_t at = home(hashes_[i], grown.size());
            while (grown[at]) at = (at + 1) & mask;
            grown[at] = uint32_t(i + 1);
        }
        slots_ = std::move(grown);
    }
    std::size_t mask = slots_.size() - 1;
    std::size_t at = home(hash, slots_.size());
    while (uint32_t held = slots_[at]) {
        if (hashes_[held - 1] == hash && ops[held - 1] == op) return int(held - 1);
        at = (at + 1) & mask;
    }
    slots_[at] = uint32_t(ops.size() + 1);
    hashes_.push_back(hash);
    ops.push_back(std::move(op));
    return int(ops.size() - 1);
}

int MaterialIR::addUniform(const std::vector<float>& numbers) {
    std::array<float, 4> slot{};
    for (std::size_t i = 0; i < numbers.size() && i < 4; ++i) slot[i] = std::isfinite(numbers[i]) ? numbers[i] : 0.0f;
    values.push_back(slot);
    return int(values.size() - 1);
}

} // namespace quarn
