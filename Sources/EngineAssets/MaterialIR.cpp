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
    // Only the parts a case uses are hashed; equal ops still hash alike,
    // since equality compares every part.
    using Case = MaterialIR::Kind::Case;
    std::size_t seed = std::size_t(kind.kase) << 8 | std::size_t(size);
    switch (kind.kase) {
    case Case::constant:
        for (float n : kind.numbers) mix(seed, floatHash(n));
        break;
    case Case::uniform:
    case Case::texture: mix(seed, std::size_t(kind.index)); break;
    case Case::input:
    case Case::function: {
        // Names are a few letters; FNV-1a is quicker here than the library's hash.
        uint64_t text = 0xcbf29ce484222325ULL;
        for (char c : kind.name) text = (text ^ uint8_t(c)) * 0x100000001b3ULL;
        mix(seed, std::size_t(text));
        break;
    }
    case Case::swizzle:
        for (int c : kind.components) mix(seed, std::size_t(c));
        break;
    default: break;
    }
    for (int a : args) mix(seed, std::size_t(a));
    return seed;
}

} // namespace

std::size_t MaterialIR::OpHash::operator()(const Op& op) const noexcept { return partsHash(op.kind, op.size, op.args); }

void MaterialIR::reserve(std::size_t count) {
    ops.reserve(count);
    hashes_.reserve(count);
    rehash(count);
}

void MaterialIR::rehash(std::size_t count) {
    std::size_t size = std::max<std::size_t>(64, std::bit_ceil(count * 2));
    if (size <= slots_.size()) return;
    std::vector<uint32_t> grown(size, 0);
    std::size_t mask = size - 1;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::size_t at = home(hashes_[i], size);
        while (grown[at]) at = (at + 1) & mask;
        grown[at] = uint32_t(i + 1);
    }
    slots_ = std::move(grown);
}

int MaterialIR::find(const Kind& kind, int size, std::span<const int> args, std::size_t hash) {
    // Kept at most half full, so probes stay short; grown before a probe so
    // that the slot it ends on is the one an insert takes.
    if ((ops.size() + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(ops.size() + 1, slots_.size()));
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

int MaterialIR::add(Kind kind, int size, Args args) {
    std::span<const int> list(args.data(), args.size());
    std::size_t hash = partsHash(kind, size, list);
    if (int found = find(kind, size, list, hash); found >= 0) return found;
    if (ops.capacity() == 0) ops.reserve(64);
    slots_[free_] = uint32_t(ops.size() + 1);
    hashes_.push_back(hash);
    ops.emplace_back(std::move(kind), size, std::move(args));
    return int(ops.size() - 1);
}

std::size_t MaterialIR::codeHash() const {
    std::size_t seed = ops.size();
    for (std::size_t hash : hashes_) mix(seed, hash);
    return seed;
}

int MaterialIR::addUniform(const std::vector<float>& numbers) {
    std::array<float, 4> slot{};
    for (std::size_t i = 0; i < numbers.size() && i < 4; ++i) slot[i] = std::isfinite(numbers[i]) ? numbers[i] : 0.0f;
    values.push_back(slot);
    return int(values.size() - 1);
}

} // namespace quarn
