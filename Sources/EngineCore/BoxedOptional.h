/*
 * Keeps an optional T in its own heap allocation, owned by a single pointer whose null state means
 * absent. Values arrive as a T, a std::optional or another box, and presence is always a plain
 * pointer test. Assigning a value goes through one private helper that writes into an allocation
 * already there, while emplace and a move from another box replace the allocation.
 */
#pragma once
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quarn {

/// An optional value kept on the heap: a pointer wide when absent, for the
/// large, rarely set fields of a value type made by the thousand. It reads
/// like `std::optional` and keeps value semantics: a copy copies the value,
/// equality compares values.
template <class T>
class BoxedOptional {
public:
    using value_type = T;

    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(const T& value) : value_(std::make_unique<T>(value)) {}
    BoxedOptional(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    BoxedOptional(const std::optional<T>& value) {
        if (value) value_ = std::make_unique<T>(*value);
    }
    // The source optional stays engaged afterwards, holding a moved-from value.
    BoxedOptional(std::optional<T>&& value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    BoxedOptional(const BoxedOptional& other) {
        if (other.value_) value_ = std::make_unique<T>(*other.value_);
    }
    // Only the pointer changes hands, so T itself is not moved and the source ends up empty,
    // whereas a moved-from std::optional still holds a value.
    BoxedOptional(BoxedOptional&&) noexcept = default;

    BoxedOptional& operator=(const BoxedOptional& other) {
        // Without this test, self-assignment would run T's own assignment with the same object on
        // both sides.
        if (this == &other) return *this;
        if (!other.value_) value_.reset();
        else assign(*other.value_);
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) noexcept {
        value_.reset();
        return *this;
    }
    BoxedOptional& operator=(const T& value) {
        assign(value);
        return *this;
    }
    BoxedOptional& operator=(T&& value) {
        assign(std::move(value));
        return *this;
    }
    BoxedOptional& operator=(const std::optional<T>& value) {
        if (!value) value_.reset();
        else assign(*value);
        return *this;
    }
    BoxedOptional& operator=(std::optional<T>&& value) {
        if (!value) value_.reset();
        else assign(std::move(*value));
        return *this;
    }

    // The new value is built before the old one is freed, so the arguments may refer to the
    // current value, and a throwing constructor leaves it in place. References to the old value
    // dangle afterwards.
    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() noexcept { value_.reset(); }

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    // Unchecked like std::optional: the box must hold a value. Unlike a bare unique_ptr, a const
    // box gives only const access.
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    T& value() {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <class U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : T(std::forward<U>(fallback));
    }

    /// A copy as a plain optional, for code that takes one.
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    // Two empty boxes are equal and an empty one never equals a full one; T's own comparison runs
    // only when both hold a value.
    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
        return *a.value_ == *b.value_;
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) noexcept { return !a.value_; }
    friend bool operator==(const BoxedOptional& a, const T& b) { return a.value_ && *a.value_ == b; }
    friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
        if (!a.value_ || !b) return !a.value_ && !b;
        return *a.value_ == *b;
    }

private:
    // One body serves copies and moves, so T must be constructible and assignable from what is
    // passed. References to a held value stay valid across such an assignment.
    template <class U>
    void assign(U&& value) {
        // The box already made is reused, as an optional reuses its storage.
        if (value_) *value_ = std::forward<U>(value);
        else value_ = std::make_unique<T>(std::forward<U>(value));
    }

    std::unique_ptr<T> value_;
};

} // namespace quarn
