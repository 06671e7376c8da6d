/*
 * Lets standard containers copy elements straight out of interleaved or packed bytes. A range is a
 * start iterator and the one from end() with the same stride; moving changes only a byte address,
 * and the bytes are read and converted when an iterator is dereferenced. It owns nothing, so the
 * buffer must outlive it.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace quarn {

/// Elements stored as `Stored` at a byte stride from any address, read as
/// `T`, as an iterator range. A vector assigned or extended from such a range
/// writes each element once, where resizing first would clear it as well.
template <class T, class Stored = T>
class GLTFStridedElements {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    GLTFStridedElements() = default;
    // `stride` is the distance in bytes between element starts and must not be 0, since the
    // iterator difference divides by it.
    GLTFStridedElements(const uint8_t* at, std::ptrdiff_t stride) : at_(at), stride_(stride) {}

    // The copy through memcpy permits addresses that aren't aligned for `Stored`, which must be
    // trivially copyable. The result is a converted value, not a reference into the buffer.
    T operator*() const {
        Stored value;
        std::memcpy(&value, at_, sizeof(Stored));
        return T(value);
    }
    T operator[](difference_type n) const { return *(*this + n); }
    GLTFStridedElements& operator++() {
        at_ += stride_;
        return *this;
    }
    GLTFStridedElements operator++(int) {
        GLTFStridedElements before = *this;
        at_ += stride_;
        return before;
    }
    GLTFStridedElements& operator--() {
        at_ -= stride_;
        return *this;
    }
    GLTFStridedElements operator--(int) {
        GLTFStridedElements before = *this;
        at_ -= stride_;
        return before;
    }
    GLTFStridedElements& operator+=(difference_type n) {
        at_ += n * stride_;
        return *this;
    }
    GLTFStridedElements& operator-=(difference_type n) {
        at_ -= n * stride_;
        return *this;
    }
    friend GLTFStridedElements operator+(GLTFStridedElements i, difference_type n) { return i += n; }
    friend GLTFStridedElements operator+(difference_type n, GLTFStridedElements i) { return i += n; }
    friend GLTFStridedElements operator-(GLTFStridedElements i, difference_type n) { return i -= n; }
    // Both iterators must come from one range: with stride 32, addresses 96 bytes apart are 3
    // elements apart.
    friend difference_type operator-(const GLTFStridedElements& a, const GLTFStridedElements& b) {
        return (a.at_ - b.at_) / a.stride_;
    }
    friend bool operator==(const GLTFStridedElements& a, const GLTFStridedElements& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const GLTFStridedElements& a, const GLTFStridedElements& b) { return a.at_ <=> b.at_; }

    /// The `count` elements from `at`.
    static GLTFStridedElements end(const uint8_t* at, std::ptrdiff_t stride, std::ptrdiff_t count) {
        // Three elements at stride 32 end at `at` + 96, a position to compare with and not to
        // read.
        return GLTFStridedElements(at + count * stride, stride);
    }

private:
    const uint8_t* at_ = nullptr;
    std::ptrdiff_t stride_ = sizeof(Stored);
};

} // namespace quarn
