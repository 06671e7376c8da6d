#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

/// An immutable text or byte list that behaves as a value but whose copies
/// share one buffer, so records holding large shader texts copy in constant
/// time. Reads go through the held value; there are no writes.
template <class T> class SharedBuffer {
public:
    using value_type = typename T::value_type;
    using const_iterator = typename T::const_iterator;

    SharedBuffer() = default;
    SharedBuffer(T value) : value_(std::make_shared<const T>(std::move(value))) {}
    SharedBuffer(std::initializer_list<value_type> items) : SharedBuffer(T(items)) {}
    SharedBuffer(const char* text)
        requires std::is_same_v<T, std::string>
        : SharedBuffer(T(text)) {}
    /// Shares `value`, which may point into a larger object it keeps alive.
    explicit SharedBuffer(std::shared_ptr<const T> value) : value_(std::move(value)) {}

    const T& value() const { return value_ ? *value_ : none(); }
    operator const T&() const { return value(); }

    std::size_t size() const { return value().size(); }
    bool empty() const { return value().empty(); }
    const value_type* data() const { return value().data(); }
    const_iterator begin() const { return value().begin(); }
    const_iterator end() const { return value().end(); }
    const value_type& operator[](std::size_t index) const { return value()[index]; }
    template <class... Arguments>
    std::size_t find(Arguments&&... arguments) const
        requires std::is_same_v<T, std::string>
    {
        return value().find(std::forward<Arguments>(arguments)...);
    }

    friend bool operator==(const SharedBuffer& a, const SharedBuffer& b) {
        return a.value_ == b.value_ || a.value() == b.value();
    }
    friend bool operator==(const SharedBuffer& a, const T& b) { return a.value() == b; }
    friend bool operator==(const SharedBuffer& a, const value_type* b)
        requires std::is_same_v<T, std::string>
    {
        return a.value() == b;
    }
    friend std::ostream& operator<<(std::ostream& stream, const SharedBuffer& text)
        requires std::is_same_v<T, std::string>
    {
        return stream << text.value();
    }

private:
    std::shared_ptr<const T> value_;

    static const T& none() {
        static const T nothing;
        return nothing;
    }
};

using SharedText = SharedBuffer<std::string>;
using SharedBytes = SharedBuffer<std::vector<uint8_t>>;

} // namespace quarn
