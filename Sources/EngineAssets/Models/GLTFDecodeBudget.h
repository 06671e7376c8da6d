#pragma once
#include "EngineAssets/Models/GLTFError.h"

#include <cstdint>
#include <string>

namespace quarn {

/// The memory one read may spend on what the file's numbers size: resource
/// bytes, each image's copy of its bytes, accessor arrays, vertices and
/// indices. Every such allocation is
/// charged before it is made, so a few bytes of JSON cannot ask for
/// gigabytes. Charges add up over the whole read; nothing is given back.
class GLTFDecodeBudget {
public:
    explicit GLTFDecodeBudget(uint64_t limit) : limit_(limit) {}

    /// Adds `bytes`; past the limit throws GLTFError::invalidData "the file
    /// needs more than {limit} bytes of memory to read".
    void charge(uint64_t bytes) {
        if (bytes > limit_ - used_) exceeded();
        used_ += bytes;
    }
    /// `count` items of `size` bytes each, the product checked.
    void charge(uint64_t count, uint64_t size) {
        uint64_t bytes;
        if (__builtin_mul_overflow(count, size, &bytes)) exceeded();
        charge(bytes);
    }

    uint64_t limit() const { return limit_; }
    uint64_t used() const { return used_; }

private:
    uint64_t limit_;
    uint64_t used_ = 0;

    [[noreturn]] void exceeded() const {
        throw GLTFError::invalidData("the file needs more than " + std::to_string(limit_) + " bytes of memory to read");
    }
};

} // namespace quarn
