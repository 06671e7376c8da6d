#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

namespace quarn {

/// A list of plain values kept inline up to `N` items and on the heap past
/// that, for the many short lists (operands, lanes) a compiler makes and
/// drops by the thousand.
template <class T, std::size_t N> class SmallVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    using value_type = T;
    using const_iterator = const T*;
    using iterator = T*;

    SmallVector() = default;
    SmallVector(std::initializer_list<T> items) { assign(items.begin(), items.size()); }
    SmallVector(std::size_t count, const T& value) {
        reserve(count);
        std::fill_n(data(), count, value);
        size_ = uint32_t(count);
    }
    SmallVector(std::span<const T> items) { assign(items.data(), items.size()); }
    SmallVector(const std::vector<T>& items) { assign(items.data(), items.size()); }

    SmallVector(const SmallVector& other) { assign(other.data(), other.size()); }
    SmallVector(SmallVector&& other) noexcept : storage_(other.storage_), size_(other.size_), capacity_(other.capacity_) {
        other.release();
    }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            free();
            storage_ = other.storage_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.release();
        }
        return *this;
    }
    ~SmallVector() { free(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* data() const { return onHeap() ? storage_.heap : storage_.items; }
    T* data() { return onHeap() ? storage_.heap : storage_.items; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T& operator[](std::size_t index) const { return data()[index]; }
    T& operator[](std::size_t index) { return data()[index]; }

    void push_back(const T& value) {
        if (size_ == capacity_) reserve(std::size_t(capacity_) * 2);
        data()[size_++] = value;
    }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    union Storage {
        T items[N];
        T* heap;
    } storage_{};
    uint32_t size_ = 0;
    uint32_t capacity_ = N;

    bool onHeap() const { return capacity_ > N; }
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        T* bigger = new T[capacity];
        std::copy_n(data(), size_, bigger);
        free();
        storage_.heap = bigger;
        capacity_ = uint32_t(capacity);
    }
    void free() {
        if (onHeap()) delete[] storage_.heap;
    }
    void release() {
        size_ = 0;
        capacity_ = N;
    }
    void assign(const T* items, std::size_t count) {
        size_ = 0;
        reserve(count);
        T* to = data();
        for (std::size_t i = 0; i < count; ++i) to[i] = items[i];
        size_ = uint32_t(count);
    }
};

} // namespace quarn
