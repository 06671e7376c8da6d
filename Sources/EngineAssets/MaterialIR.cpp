#include "EngineAssets/MaterialIR.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>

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

// The hash of an op from its parts, so that a lookup needs no op built.
std::size_t partsHash(const MaterialIR::Kind& kind, int size, std::span<const int> args) {
    std::size_t seed = std::size_t(kind.kase);
    for (float n : kind.numbers) mix(seed, floatHash(n));
    mix(seed, std::hash<int64_t>()(kind.index));
    mix(seed, std::hash<std::string>()(kind.name));
    for (int c : kind.components) mix(seed, std::size_t(c));
    mix(seed, std::size_t(size));
    for (int a : args) mix(seed, std::size_t(a));
    return seed;
}

} // namespace

std::size_t MaterialIR::OpHash::operator()(const Op& op) const noexcept { return partsHash(op.kind, op.size, op.args); }

int MaterialIR::find(const Kind& kind, int size, std::span<const int> args, std::size_t hash) {
    // Kept at most half full, so probes stay short; grown before a probe so
    // that the slot it ends on is the one an insert takes.
    if ((ops.size() + 1) * 2 > slots_.size()) {
        std::vector<uint32_t> grown(std::max<std::size_t>(512, slots_.size() * 2), 0);
        std::size_t mask = grown.size() - 1;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            std::size_t at = home(hashes_[i], grown.size());
            while (grown[at]) at = (at + 1) & mask;
            grown[at] = uint32_t(i + 1);
        }
        slots_ = std::move(grown);
        // Room for every op the table takes before it grows again.
        ops.reserve(slots_.size() / 2);
        hashes_.reserve(slots_.size() / 2);
    }
    std::size_t mask = slots_.size() - 1;
    std::size_t at = home(hash, slots_.size());
    while (uint32_t held = slots_[at]) {
        const Op& op = ops[held - 1];
        if (hashes_[held - 1] == hash && op.size == size && op.kind == kind &&
            std::equal(op.args.begin(), op.args.end(), args.begin(), args.end()))
            return int(held - 1);
        at = (at + 1) & mask;
    }
    free_ = at;
    return -1;
}

int MaterialIR::append(Op op, std::size_t hash) {
    slots_[free_] = uint32_t(ops.size() + 1);
    hashes_.push_back(hash);
    ops.push_back(std::move(op));
    return int(ops.size() - 1);
}

int MaterialIR::add(Kind kind, int size, std::vector<int> args) {
    std::size_t hash = partsHash(kind, size, args);
    if (int found = find(kind, size, args, hash); found >= 0) return found;
    return append(Op{std::move(kind), size, std::move(args)}, hash);
}

int MaterialIR::add(Kind kind, int size, std::initializer_list<int> args) {
    std::span<const int> list(args.begin(), args.size());
    std::size_t hash = partsHash(kind, size, list);
    if (int found = find(kind, size, list, hash); found >= 0) return found;
    return append(Op{std::move(kind), size, std::vector<int>(args)}, hash);
}

int MaterialIR::addUniform(const std::vector<float>& numbers) {
    std::array<float, 4> slot{};
    for (std::size_t i = 0; i < numbers.size() && i < 4; ++i) slot[i] = std::isfinite(numbers[i]) ? numbers[i] : 0.0f;
    values.push_back(slot);
    return int(values.size() - 1);
}

} // namespace quarn
