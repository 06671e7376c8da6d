#include "EngineAssets/Materials/MaterialIR.h"

#include "EngineAssets/Materials/ShortText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quarn {

namespace {

void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// One multiply per step; the slot and the tag take bits from both halves,
// so the final fold spreads the high bits down.
struct PartsHasher {
    uint64_t state;
    void step(uint64_t value) { state = (state ^ value) * 0x9E3779B97F4A7C15ULL; }
    uint64_t finish() const { return state ^ (state >> 29) ^ (state >> 47); }
};

// Equal floats must hash alike, so -0 is hashed as +0.
uint32_t floatBits(float value) {
    if (value == 0.0f) value = 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void hashInts(PartsHasher& h, std::span<const int> list) {
    std::size_t i = 0;
    for (; i + 1 < list.size(); i += 2) h.step(uint64_t(uint32_t(list[i])) | uint64_t(uint32_t(list[i + 1])) << 32);
    if (i < list.size()) h.step(uint32_t(list[i]));
}

// The hash of an op from its parts, so that a lookup needs no op built.
// Every part is hashed; the parts a case doesn't use are empty.
std::size_t partsHash(const MaterialIR::Parts& p) {
    PartsHasher h{uint64_t(p.kase) | uint64_t(uint32_t(p.size)) << 8 | uint64_t(p.args.size()) << 40 |
                  uint64_t(p.components.size()) << 48 | uint64_t(p.numbers.size()) << 56};
    hashInts(h, p.args);
    if (!p.components.empty()) hashInts(h, p.components);
    if (!p.numbers.empty()) {
        std::size_t i = 0;
        for (; i + 1 < p.numbers.size(); i += 2)
            h.step(uint64_t(floatBits(p.numbers[i])) | uint64_t(floatBits(p.numbers[i + 1])) << 32);
        if (i < p.numbers.size()) h.step(floatBits(p.numbers[i]));
    }
    if (p.index != 0) h.step(uint64_t(p.index));
    if (!p.name.empty()) {
        // Names are a few letters: FNV-1a, then one step.
        uint64_t text = 0xcbf29ce484222325ULL;
        for (char c : p.name) text = (text ^ uint8_t(c)) * 0x100000001b3ULL;
        h.step(text);
    }
    return std::size_t(h.finish());
}

MaterialIR::Parts partsOf(const MaterialIR::Kind& kind, int size, const MaterialIR::Args& args) {
    return {kind.kase,
            size,
            std::span<const int>(args.data(), args.size()),
            std::span<const float>(kind.numbers.data(), kind.numbers.size()),
            kind.index,
            kind.name,
            std::span<const int>(kind.components.data(), kind.components.size())};
}

template <class T> bool sameList(const SmallVector<T, 4>& list, std::span<const T> items) {
    if (list.size() != items.size()) return false;
    const T* held = list.data();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!(held[i] == items[i])) return false;
    return true;
}

bool sameName(const MaterialIR::Op& op, const MaterialIR::Parts& p) { return sameShortText(op.kind.name, p.name); }

// Op equality against parts: every part, numbers as floats (-0 equals 0).
bool sameOp(const MaterialIR::Op& op, const MaterialIR::Parts& p) {
    return op.kind.kase == p.kase && op.size == p.size && sameList(op.args, p.args) && op.kind.index == p.index &&
           sameList(op.kind.numbers, p.numbers) && sameList(op.kind.components, p.components) && sameName(op, p);
}

// The same, numbers by their bits: what an op newly made from `p` holds.
bool sameBits(const MaterialIR::Op& op, const MaterialIR::Parts& p) {
    if (op.kind.kase != p.kase || op.size != p.size || !sameList(op.args, p.args) ||
        op.kind.numbers.size() != p.numbers.size())
        return false;
    for (std::size_t i = 0; i < p.numbers.size(); ++i)
        if (std::bit_cast<uint32_t>(op.kind.numbers[i]) != std::bit_cast<uint32_t>(p.numbers[i])) return false;
    return op.kind.index == p.index && sameList(op.kind.components, p.components) && sameName(op, p);
}

uint32_t tagOf(std::size_t hash) { return uint32_t(hash); }

} // namespace

std::size_t MaterialIR::OpHash::operator()(const Op& op) const noexcept {
    return partsHash(partsOf(op.kind, op.size, op.args));
}

void MaterialIR::reserve(std::size_t count) {
    ops.reserve(count);
    hashes_.reserve(count);
    rehash(count);
}

void MaterialIR::clear() {
    ops.clear();
    values.clear();
    hashes_.clear();
    trace.clear();
    followedOps_ = nullptr;
    followedTrace_ = nullptr;
    // A table grown by one large graph is dropped rather than cleared for
    // every small one after it.
    if (slots_.size() > 4096) {
        slots_ = {};
        slotBits_ = 0;
    } else if (tableUsed_) {
        std::fill(slots_.begin(), slots_.end(), 0);
    }
    tableUsed_ = false;
}

void MaterialIR::rehash(std::size_t count) {
    std::size_t size = std::max<std::size_t>(64, std::bit_ceil(count * 2));
    if (size <= slots_.size()) return;
    std::vector<uint64_t> grown(size, 0);
    int bits = std::countr_zero(size);
    std::size_t mask = size - 1;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::size_t at = std::size_t((uint64_t(hashes_[i]) * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
        while (grown[at]) at = (at + 1) & mask;
        grown[at] = uint64_t(tagOf(hashes_[i])) << 32 | uint64_t(i + 1);
    }
    slots_ = std::move(grown);
    slotBits_ = bits;
    tableUsed_ = !ops.empty();
}

int MaterialIR::find(const Parts& parts, std::size_t hash) {
    // Kept at most half full, so probes stay short; grown before a probe so
    // that the slot it ends on is the one an insert takes.
    if ((ops.size() + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(ops.size() + 1, slots_.size()));
    std::size_t mask = slots_.size() - 1;
    // The slot an op's probe starts at, from all bits of its hash.
    std::size_t at = std::size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ULL) >> (64 - slotBits_));
    uint32_t tag = tagOf(hash);
    while (uint64_t held = slots_[at]) {
        if (uint32_t(held >> 32) == tag) {
            std::size_t index = std::size_t(uint32_t(held) - 1);
            if (sameOp(ops[index], parts)) return int(index);
        }
        at = (at + 1) & mask;
    }
    free_ = at;
    return -1;
}

void MaterialIR::follow(const std::vector<Op>& followedOps, const std::vector<int>& followedTrace) {
    stopFollowing();
    if (!ops.empty()) return;
    followedOps_ = &followedOps;
    followedTrace_ = &followedTrace;
    calls_ = 0;
    made_ = 0;
}

bool MaterialIR::followedAll() const { return followedOps_ && made_ == followedOps_->size(); }

// The followed result of this `add`, or -1 at the first difference. The
// followed operations are all different (as floats), so an earlier one
// equal to `parts` is the only one, the one a lookup would find; a new one
// equal bit for bit to the followed one equals none before it either.
int MaterialIR::followed(const Parts& parts) {
    if (calls_ >= followedTrace_->size()) return -1;
    int result = (*followedTrace_)[calls_];
    if (result < 0 || std::size_t(result) > made_) return -1;
    if (std::size_t(result) == made_) {
        if (made_ >= followedOps_->size() || !sameBits((*followedOps_)[made_], parts)) return -1;
        ++made_;
    } else if (!sameOp((*followedOps_)[std::size_t(result)], parts)) {
        return -1;
    }
    ++calls_;
    return result;
}

void MaterialIR::stopFollowing() {
    if (!followedOps_) return;
    const std::vector<Op>& followedOps = *followedOps_;
    ops.assign(followedOps.begin(), followedOps.begin() + std::ptrdiff_t(made_));
    hashes_.clear();
    for (const Op& op : ops) hashes_.push_back(OpHash()(op));
    if (recordsTrace) trace.assign(followedTrace_->begin(), followedTrace_->begin() + std::ptrdiff_t(calls_));
    followedOps_ = nullptr;
    followedTrace_ = nullptr;
    slots_ = {};
    slotBits_ = 0;
    rehash(std::max<std::size_t>(ops.size() + 1, 32));
}

int MaterialIR::add(const Parts& parts) {
    if (followedOps_) {
        if (int result = followed(parts); result >= 0) return result;
        stopFollowing();
    }
    std::size_t hash = partsHash(parts);
    if (int found = find(parts, hash); found >= 0) {
        if (recordsTrace) trace.push_back(found);
        return found;
    }
    if (ops.capacity() == 0) ops.reserve(64);
    slots_[free_] = uint64_t(tagOf(hash)) << 32 | uint64_t(ops.size() + 1);
    tableUsed_ = true;
    hashes_.push_back(hash);
    Op& op = ops.emplace_back();
    op.kind.kase = parts.kase;
    if (!parts.numbers.empty()) op.kind.numbers = Numbers(parts.numbers);
    op.kind.index = parts.index;
    if (!parts.name.empty()) op.kind.name.assign(parts.name);
    if (!parts.components.empty()) op.kind.components = Components(parts.components);
    op.size = parts.size;
    op.args = Args(parts.args);
    if (recordsTrace) trace.push_back(int(ops.size() - 1));
    return int(ops.size() - 1);
}

int MaterialIR::add(Kind kind, int size, Args args) { return add(partsOf(kind, size, args)); }

std::size_t MaterialIR::codeHash() const {
    std::size_t seed = ops.size();
    for (std::size_t hash : hashes_) mix(seed, hash);
    return seed;
}

int MaterialIR::addUniform(std::span<const float> numbers) {
    std::array<float, 4> slot{};
    for (std::size_t i = 0; i < numbers.size() && i < 4; ++i) slot[i] = std::isfinite(numbers[i]) ? numbers[i] : 0.0f;
    if (values.capacity() == 0) values.reserve(8);
    values.push_back(slot);
    return int(values.size() - 1);
}

} // namespace quarn
