/*
 * Draws script random numbers from one process-wide xoshiro256** state that all the ScriptRandom
 * calls share and advance. The first draw seeds that state unless a fixed seed was given earlier,
 * and the integer and floating-point draws are then shaped from its raw 64-bit words. Nothing
 * locks the state, so calls must come from one thread.
 */
#include "EngineAssets/VisualScript/VisualScriptRandom.h"

#include "EngineCore/SecureRandom.h"

#include <cmath>

namespace quarn {

namespace {

struct Xoshiro256 {
    uint64_t s[4] = {0, 0, 0, 0};
    bool seeded = false;

    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    void seed(uint64_t value) {
        // splitmix64 spreads one word over the four, never all zero.
        for (uint64_t& word : s) {
            uint64_t z = (value += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
        seeded = true;
    }

    uint64_t next() {
        if (!seeded) [[unlikely]]
            seed(secureRandom64());
        const uint64_t result = rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
};

Xoshiro256& generator() {
    static Xoshiro256 state;
    return state;
}

/// Uniform in 0...bound - 1 (bound above 0) by multiply and reject.
uint64_t below(uint64_t bound) {
    Xoshiro256& g = generator();
    unsigned __int128 product = (unsigned __int128)g.next() * bound;
    uint64_t low = uint64_t(product);
    // Only a low half under bound can need rejecting, so the division is left out for the other
    // draws.
    if (low < bound) {
        // This is 2^64 mod bound. For bound 10 it is 6: low halves 0 to 5 are drawn again, which
        // leaves each result equally many products.
        const uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = (unsigned __int128)g.next() * bound;
            low = uint64_t(product);
        }
    }
    return uint64_t(product >> 64);
}

constexpr uint64_t twoTo53 = uint64_t(1) << 53;

} // namespace

uint64_t ScriptRandom::next() { return generator().next(); }

int64_t ScriptRandom::range(int64_t min, int64_t max) {
    if (max <= min) return min;
    // The span in unsigned arithmetic; 0 means all 2^64 values.
    const uint64_t span = uint64_t(max) - uint64_t(min) + 1;
    const uint64_t offset = span == 0 ? generator().next() : below(span);
    // Adding in unsigned arithmetic avoids signed overflow: min -2 with offset 5 gives 3.
    return int64_t(uint64_t(min) + offset);
}

double ScriptRandom::closed(double min, double max) {
    // Written as a negation so that a NaN on either side returns here too.
    if (!(min < max)) return min;
    const double span = max - min;
    if (!std::isfinite(span)) return min;
    uint64_t k;
    // Accepting 0 to 2^53 makes both ends reachable; just under half of the 54-bit draws are
    // rejected.
    do {
        k = generator().next() >> 10; // 54 bits
    } while (k > twoTo53);
    if (k == twoTo53) return max;
    // Rounding may land on max, never past it.
    const double value = min + span * (double(k) / double(twoTo53));
    return value > max ? max : value;
}

// The largest result is 1 - 2^-53, so 1 is never reached.
double ScriptRandom::unit() { return double(generator().next() >> 11) * 0x1.0p-53; }

void ScriptRandom::seedForTesting(uint64_t seed) { generator().seed(seed); }

} // namespace quarn
