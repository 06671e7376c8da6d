#pragma once
// CI runs every benchmark program once, only to keep it working. A benchmark
// that fixes its own long run (hundreds of simulation steps, say) shortens it
// when QUARN_BENCHMARK_BRIEF is set, so the sanitized pass stays short.
#include <algorithm>
#include <cstdlib>

namespace quarn::bench {

inline bool briefRun() {
    static const bool brief = std::getenv("QUARN_BENCHMARK_BRIEF") != nullptr;
    return brief;
}

/// `full`, or at most three in a brief run.
inline int briefOr(int full) { return briefRun() ? std::min(full, 3) : full; }

} // namespace quarn::bench
