#include "EngineNet/Codec/NetValueTree.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace quarn {

namespace {

constexpr std::size_t unclaimed = std::numeric_limits<std::size_t>::max();
constexpr uint64_t highBits = 0x8080808080808080ULL;

inline bool isASCII(const char* p, std::size_t n, uint64_t head) {
    if (n <= 8) return (head & highBits) == 0;
    uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        any |= v;
    }
    if (i < n) {
        uint64_t v;
        std::memcpy(&v, p + n - 8, 8);
        any |= v;
    }
    return (any & highBits) == 0;
}

[[noreturn]] [[gnu::cold]] void tooDeep() { throw NetError::malformed("nesting"); }

} // namespace

void NetValueTree::read(ByteReader& reader, int depth) {
    nodes_.clear();
    repaired_.clear();
    // A read that can succeed fills every slot it hands out with a value of
    // a byte at least, so it never needs more slots than bytes are left.
    budget_ = std::max<std::size_t>(reader.remaining(), 1);
    storing_ = true;
    nodes_.add(1);
    readInto(reader, depth, 0);
}

// Slots for `count` children side by side. Past the budget the read is
// bound to fail; it goes on without storing, so it fails with the same
// text as ever, and memory stays bounded by the bytes.
inline std::size_t NetValueTree::claim(std::size_t count) {
    if (!storing_) return unclaimed;
    if (count > budget_ - nodes_.size()) {
        storing_ = false;
        return unclaimed;
    }
    return nodes_.add(count);
}

void NetValueTree::Slots::spill(std::size_t count) {
    const std::size_t capacity = std::max(2 * capacity_, size_ + count);
    auto bigger = std::make_unique<Node[]>(capacity);
    std::copy(data_, data_ + size_, bigger.get());
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
}

// Text as it reads: a view of the bytes when well-formed (the ASCII test
// inline), else a repaired copy the tree keeps.
[[gnu::always_inline]] inline std::string_view NetValueTree::text(std::span<const uint8_t> bytes, uint64_t head) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (isASCII(raw.data(), raw.size(), head)) return raw;
    return checkedText(raw);
}

std::string_view NetValueTree::checkedText(std::string_view raw) {
    if (utf8::isValid(raw)) return raw;
    repaired_.push_front(utf8::repaired(raw));
    return repaired_.front();
}

// Scalars are read here, inline in each container's loop; text, containers
// and bad tags go on to `readLarge`.
[[gnu::always_inline]] inline void NetValueTree::readInto(ByteReader& r, int depth, std::size_t slot) {
    if (depth >= NetValue::maxDepth) tooDeep();
    const uint8_t tag = r.byte();
    // Fields go straight into the slot: a node built aside and copied in
    // would be read back before its stores land.
    auto set = [&](NetValue::Kind kind) -> Node& {
        Node& node = nodes_[slot];
        node.kind = kind;
        return node;
    };
    switch (tag) {
    case 0:
        if (storing_) set(NetValue::Kind::null);
        return;
    case 1:
    case 2:
        if (storing_) set(NetValue::Kind::bool_).b = tag == 2;
        return;
    case 3: {
        const int64_t v = zigzagDecoded(r.varint64());
        if (storing_) set(NetValue::Kind::int_).i = v;
        return;
    }
    case 4: {
        const uint64_t v = r.varint64();
        if (storing_) set(NetValue::Kind::uint_).u = v;
        return;
    }
    case 5: {
        const float v = std::bit_cast<float>(r.little32());
        if (storing_) set(NetValue::Kind::f32).f = v;
        return;
    }
    case 6: {
        const double v = std::bit_cast<double>(r.little64());
        if (storing_) set(NetValue::Kind::f64).d = v;
        return;
    }
    default: readLarge(r, depth, tag, slot);
    }
}

void NetValueTree::readLarge(ByteReader& r, int depth, uint8_t tag, std::size_t slot) {
    auto set = [&](NetValue::Kind kind) -> Node& {
        Node& node = nodes_[slot];
        node.kind = kind;
        return node;
    };
    switch (tag) {
    case 7: {
        auto n = std::size_t(r.varint(NetValue::maxTextLength));
        std::span<const uint8_t> bytes = r.view(n);
        std::string_view t = text(bytes, littleHead(reinterpret_cast<const char*>(bytes.data()), n));
        if (storing_) set(NetValue::Kind::string).text = {t.data(), t.size()};
        return;
    }
    case 8: {
        // Every element takes a byte at least, so the bytes left bound the count.
        auto n = std::size_t(r.varint(int64_t(r.remaining())));
        const std::size_t first = claim(n);
        for (std::size_t i = 0; i < n; ++i) readInto(r, depth + 1, first + i);
        if (storing_) set(NetValue::Kind::array).children = {first, n};
        return;
    }
    case 9: {
        auto n = std::size_t(r.varint(int64_t(r.remaining() / 2)));
        const std::size_t first = claim(n);
        for (std::size_t i = 0; i < n; ++i) {
            uint64_t length = r.varint64();
            if (length > uint64_t(NetValue::maxKeyLength))
                throw NetError::malformed(countOverText(length, NetValue::maxKeyLength));
            std::span<const uint8_t> bytes = r.view(std::size_t(length));
            const uint64_t head = littleHead(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            std::string_view key = text(bytes, head);
            readInto(r, depth + 1, first + i);
            if (!storing_) continue;
            Node& entry = nodes_[first + i];
            entry.key = key.data(), entry.keyLength = uint32_t(key.size());
            // A repaired key has bytes of its own.
            entry.keyHead = key.data() == reinterpret_cast<const char*>(bytes.data()) ? headFrom(head) : headOf(key);
        }
        if (storing_) {
            settle(first, n);
            set(NetValue::Kind::map).children = {first, n};
        }
        return;
    }
    default: throw NetError::malformed("value tag");
    }
}

// Sorted by key; of equal keys the last one read stays.
void NetValueTree::settle(std::size_t first, std::size_t& count) {
    Node* begin = nodes_.data() + first;
    Node* end = begin + count;
    // Writers put keys in order, each once: then there is nothing to do.
    bool ascending = true;
    for (Node* p = begin; p + 1 < end && ascending; ++p) ascending = keyBefore(p[0], p[1]);
    if (ascending) return;
    if (count <= 16) {
        // Insertion sort: stable, and no buffer to allocate for small maps.
        for (Node* p = begin + 1; p < end; ++p) {
            Node moving = *p;
            Node* q = p;
            for (; q > begin && keyBefore(moving, q[-1]); --q) *q = q[-1];
            *q = moving;
        }
    } else {
        std::stable_sort(begin, end, keyBefore);
    }
    Node* out = begin;
    for (Node* p = begin; p < end; ++p) {
        if (p + 1 < end && sameKey(p[0], p[1])) continue;
        *out++ = *p;
    }
    count = std::size_t(out - begin);
}

void NetValueTree::view(const NetValue& value) {
    nodes_.clear();
    repaired_.clear();
    storing_ = true;
    nodes_.add(1);
    // An explicit stack: a tree built in code may nest deeper than a read.
    std::vector<std::pair<const NetValue*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [v, slot] = pending.back();
        pending.pop_back();
        Node node;
        node.kind = v->kind();
        switch (v->kind()) {
        case NetValue::Kind::null: break;
        case NetValue::Kind::bool_: node.b = *v->get<bool>(); break;
        case NetValue::Kind::int_: node.i = *v->get<int64_t>(); break;
        case NetValue::Kind::uint_: node.u = *v->get<uint64_t>(); break;
        case NetValue::Kind::f32: node.f = *v->get<float>(); break;
        case NetValue::Kind::f64: node.d = *v->get<double>(); break;
        case NetValue::Kind::string: {
            const std::string& s = *v->get<std::string>();
            node.text = {s.data(), s.size()};
            break;
        }
        case NetValue::Kind::array: {
            const NetValue::Array& a = *v->asArray();
            node.children = {nodes_.add(a.size()), a.size()};
            for (std::size_t i = 0; i < a.size(); ++i) pending.emplace_back(&a[i], node.children.first + i);
            break;
        }
        case NetValue::Kind::map: {
            const NetValue::Map& m = *v->asMap();
            node.children = {nodes_.add(m.size()), m.size()};
            for (std::size_t i = 0; i < m.size(); ++i) {
                Node& entry = nodes_[node.children.first + i];
                const std::string& key = m[i].first;
                entry.key = key.data(), entry.keyLength = uint32_t(key.size()), entry.keyHead = headOf(key);
                pending.emplace_back(&m[i].second, node.children.first + i);
            }
            break;
        }
        }
        // Keep the key its parent gave the slot.
        Node& target = nodes_[slot];
        node.key = target.key, node.keyLength = target.keyLength, node.keyHead = target.keyHead;
        target = node;
    }
}

NetValue NetValueTree::value(const Node& node) const {
    switch (node.kind) {
    case NetValue::Kind::null: return NetValue();
    case NetValue::Kind::bool_: return NetValue::boolean(node.b);
    case NetValue::Kind::int_: return NetValue::integer(node.i);
    case NetValue::Kind::uint_: return NetValue::unsignedInteger(node.u);
    case NetValue::Kind::f32: return NetValue::f32(node.f);
    case NetValue::Kind::f64: return NetValue::f64(node.d);
    case NetValue::Kind::string: return NetValue::string(std::string(node.textValue()));
    case NetValue::Kind::array: {
        NetValue::Array elements;
        elements.reserve(node.children.count);
        const Node* c = children(node);
        for (std::size_t i = 0; i < node.children.count; ++i) elements.push_back(value(c[i]));
        return NetValue::array(std::move(elements));
    }
    case NetValue::Kind::map: {
        NetValue::Map entries;
        entries.reserve(node.children.count);
        const Node* c = children(node);
        for (std::size_t i = 0; i < node.children.count; ++i)
            entries.emplace_back(std::string(c[i].keyText()), value(c[i]));
        return NetValue::map(std::move(entries));
    }
    }
    return NetValue();
}

} // namespace quarn
