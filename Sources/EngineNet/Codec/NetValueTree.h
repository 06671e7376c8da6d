#pragma once
#include "EngineNet/Codec/NetValue.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The value codec's tree in one flat array, as the typed decoder reads it:
/// a container's children sit side by side, and keys and texts view the
/// bytes read (or the `NetValue` given), so a read allocates no node or key
/// of its own. Only text that needs repair is copied. The bytes, or the
/// value, must outlive the tree.
class NetValueTree {
public:
    struct Node {
        // A key's first eight bytes, big-endian and zero-padded: comparing
        // these orders most keys without touching their bytes.
        uint64_t keyHead = 0;
        const char* key = nullptr;
        uint32_t keyLength = 0;
        NetValue::Kind kind = NetValue::Kind::null;
        union {
            bool b;
            int64_t i = 0;
            uint64_t u;
            float f;
            double d;
            struct {
                const char* data;
                std::size_t size;
            } text;
            struct {
                std::size_t first, count;
            } children;
        };

        std::string_view keyText() const { return {key, keyLength}; }
        std::string_view textValue() const { return {text.data, text.size}; }
    };

    /// The first min(n, 8) bytes, the first lowest, from loads that stay
    /// inside the n bytes: fixed-size loads, where a copy of n bytes would be
    /// stored and read back through memory.
    static uint64_t littleHead(const char* p, std::size_t n) {
        if (n >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            return std::endian::native == std::endian::little ? v : __builtin_bswap64(v);
        }
        if (n >= 4) {
            uint32_t low, high;
            std::memcpy(&low, p, 4);
            std::memcpy(&high, p + n - 4, 4);
            if constexpr (std::endian::native != std::endian::little)
                low = __builtin_bswap32(low), high = __builtin_bswap32(high);
            return uint64_t(low) | uint64_t(high) << (8 * (n - 4));
        }
        if (n == 0) return 0;
        auto at = [p](std::size_t i) { return uint64_t(static_cast<unsigned char>(p[i])); };
        return at(0) | at(n / 2) << (8 * (n / 2)) | at(n - 1) << (8 * (n - 1));
    }
    static uint64_t headFrom(uint64_t little) { return __builtin_bswap64(little); }
    /// The head of a key that may have just been written, such as a caller's
    /// key: byte loads, each served by the store that wrote its byte, where
    /// a wider load across two stores would wait for both to land.
    static uint64_t headOf(std::string_view key) {
        if (key.size() >= 8) return headFrom(littleHead(key.data(), 8));
        uint64_t head = 0;
        for (std::size_t i = 0; i < key.size(); ++i)
            head |= uint64_t(static_cast<unsigned char>(key[i])) << (56 - 8 * i);
        return head;
    }

    /// Byte order of two keys, as `std::string` compares them.
    static bool keyBefore(const Node& a, const Node& b) {
        if (a.keyHead != b.keyHead) return a.keyHead < b.keyHead;
        return a.keyText() < b.keyText();
    }
    static bool sameKey(const Node& a, uint64_t head, std::string_view key) {
        return a.keyHead == head && a.keyLength == key.size() &&
               (key.size() <= 8 || std::memcmp(a.key + 8, key.data() + 8, key.size() - 8) == 0);
    }
    static bool sameKey(const Node& a, const Node& b) { return sameKey(a, b.keyHead, b.keyText()); }

    /// Reads one value as `NetValue::read` does, with its bounds and error
    /// texts; maps come out sorted, each key once.
    void read(ByteReader& reader, int depth = 0);
    /// Views of a tree already read.
    void view(const NetValue& value);

    NetValueTree() = default;
    NetValueTree(const NetValueTree&) = delete;
    NetValueTree& operator=(const NetValueTree&) = delete;

    const Node& root() const { return nodes_[0]; }
    /// Nodes held: a read never holds more than it has bytes.
    std::size_t size() const { return nodes_.size(); }
    const Node* children(const Node& node) const { return nodes_.data() + node.children.first; }
    NetValue value(const Node& node) const;

private:
    // Nodes kept inside the tree while few, so a small value costs no
    // allocation; grown on the heap past that.
    class Slots {
    public:
        Slots() : data_(local_) {}
        Slots(const Slots&) = delete;
        Slots& operator=(const Slots&) = delete;
        std::size_t size() const { return size_; }
        Node* data() { return data_; }
        const Node* data() const { return data_; }
        Node& operator[](std::size_t i) { return data_[i]; }
        const Node& operator[](std::size_t i) const { return data_[i]; }
        void clear() { size_ = 0; }
        /// `count` fresh nodes at the end; the index of the first.
        std::size_t add(std::size_t count) {
            if (count > capacity_ - size_) spill(count);
            const std::size_t first = size_;
            for (std::size_t i = 0; i < count; ++i) new (data_ + first + i) Node();
            size_ += count;
            return first;
        }

    private:
        static constexpr std::size_t localCount = 32;
        Node* data_;
        std::size_t size_ = 0, capacity_ = localCount;
        std::unique_ptr<Node[]> heap_;
        union {
            Node local_[localCount];
        };
        void spill(std::size_t count);
    };

    Slots nodes_;
    std::forward_list<std::string> repaired_;
    // Slots handed out so far, and the most a read that can succeed needs:
    // each value takes a byte at least.
    std::size_t budget_ = 0;
    bool storing_ = true;

    std::size_t claim(std::size_t count);
    void readInto(ByteReader& reader, int depth, std::size_t slot);
    void readLarge(ByteReader& reader, int depth, uint8_t tag, std::size_t slot);
    std::string_view text(std::span<const uint8_t> bytes, uint64_t head);
    std::string_view checkedText(std::string_view raw);
    void settle(std::size_t first, std::size_t& count);
    void viewInto(const NetValue& value, std::size_t slot);
};

} // namespace quarn
