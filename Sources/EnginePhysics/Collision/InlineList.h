#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace quarn {

/// A list of trivially copyable values that lives in place up to `N`
/// entries and moves to the heap only past that, so contact queries of
/// ordinary size allocate nothing.
template <class T, size_t N>
class InlineList {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // The in-place storage past `size()` is never read, so it is left
    // unset and copies take only the live entries: contact queries build
    // and return these lists in their inner loops.
    InlineList() {}
    InlineList(std::initializer_list<T> values) {
        for (const T& v : values) push_back(v);
    }
    InlineList(const InlineList& o) : size_(o.size_), heap_(o.heap_) {
        if (heap_.empty()) std::copy_n(o.inline_.data(), size_, inline_.data());
    }
    InlineList(InlineList&& o) noexcept : size_(o.size_), heap_(std::move(o.heap_)) {
        if (heap_.empty()) std::copy_n(o.inline_.data(), size_, inline_.data());
        o.clear();
    }
    InlineList& operator=(const InlineList& o) {
        if (this != &o) {
            size_ = o.size_;
            heap_ = o.heap_;
            if (heap_.empty()) std::copy_n(o.inline_.data(), size_, inline_.data());
        }
        return *this;
    }
    InlineList& operator=(InlineList&& o) noexcept {
        if (this != &o) {
            size_ = o.size_;
            heap_ = std::move(o.heap_);
            if (heap_.empty()) std::copy_n(o.inline_.data(), size_, inline_.data());
            o.clear();
        }
        return *this;
    }

    void push_back(const T& value) {
        if (heap_.empty() && size_ < N) {
            inline_[size_++] = value;
            return;
        }
        if (heap_.empty()) heap_.assign(inline_.begin(), inline_.begin() + size_);
        heap_.push_back(value);
        ++size_;
    }
    void clear() {
        size_ = 0;
        heap_.clear();
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
    const T* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& back() { return data()[size_ - 1]; }

    friend bool operator==(const InlineList& a, const InlineList& b) {
        if (a.size_ != b.size_) return false;
        for (size_t i = 0; i < a.size_; ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

private:
    union {
        std::array<T, N> inline_;
    };
    size_t size_ = 0;
    std::vector<T> heap_;
};

} // namespace quarn
