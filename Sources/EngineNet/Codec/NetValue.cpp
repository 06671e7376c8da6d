/*
 * Builds, searches, reads and writes `NetValue` trees in the codec's wire form. The order of map
 * entries ties these together: `map` settles the entries once, and both `member`'s binary search
 * and `writeValue` then rely on it without sorting again. Reading goes through a temporary
 * `NetValueTree`, from which an owning value is copied.
 */
#include "EngineNet/Codec/NetValue.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineNet/Codec/NetValueTree.h"
#include "EngineNet/Wire/ByteWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarn {

namespace {

// Sorted by key; of equal keys the last one written stays.
void settle(NetValue::Map& entries) {
    // Writers put keys in order: then there is nothing to do.
    bool ascending = true;
    // Strict comparison, so two equal neighbours also lead to the sort and the removal of repeats.
    for (std::size_t i = 1; i < entries.size() && ascending; ++i) ascending = entries[i - 1].first < entries[i].first;
    if (ascending) return;
    // Must be stable: equal keys stay in the order given, which is how the loop below knows the
    // last one.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
        // The guard avoids moving an entry onto itself. For b1, a2, b3 the sorted a2, b1, b3
        // becomes a2, b3.
        if (out != i) entries[out] = std::move(entries[i]);
        ++out;
    }
    entries.erase(entries.begin() + std::ptrdiff_t(out), entries.end());
}

// Recurses through arrays and maps. The kind is the index of the stored alternative, so the `get`
// in each case cannot return null.
void writeValue(const NetValue& value, ByteWriter& w) {
    switch (value.kind()) {
    case NetValue::Kind::null: w.byte(0); break;
    // The tag itself carries the bool, so no payload follows.
    case NetValue::Kind::bool_: w.byte(*value.get<bool>() ? 2 : 1); break;
    case NetValue::Kind::int_: {
        int64_t v = *value.get<int64_t>();
        w.byte(3);
        w.varint64(zigzagEncoded(v));
        break;
    }
    case NetValue::Kind::uint_: w.byte(4), w.varint64(*value.get<uint64_t>()); break;
    case NetValue::Kind::f32: w.byte(5), w.little(std::bit_cast<uint32_t>(*value.get<float>())); break;
    case NetValue::Kind::f64: w.byte(6), w.little(std::bit_cast<uint64_t>(*value.get<double>())); break;
    case NetValue::Kind::string: {
        const std::string& s = *value.get<std::string>();
        w.byte(7), w.varint64(s.size()), w.append(s);
        break;
    }
    case NetValue::Kind::array: {
        const auto& a = *value.asArray();
        w.byte(8), w.varint64(a.size());
        for (const NetValue& e : a) writeValue(e, w);
        break;
    }
    case NetValue::Kind::map: {
        const auto& m = *value.asMap();
        w.byte(9), w.varint64(m.size());
        for (const auto& [key, e] : m) {
            w.varint64(key.size()), w.append(key);
            writeValue(e, w);
        }
        break;
    }
    }
}

} // namespace

NetValue NetValue::map(Map v) {
    settle(v);
    return NetValue(std::move(v));
}

const NetValue* NetValue::member(std::string_view key) const {
    const Map* m = asMap();
    if (!m) return nullptr;
    // Finds the first entry not below `key`, which may be a larger key or the end; hence both
    // tests before the pointer is returned.
    auto it = std::lower_bound(m->begin(), m->end(), key, [](const auto& e, std::string_view k) { return e.first < k; });
    return it != m->end() && it->first == key ? &it->second : nullptr;
}

NetValue NetValue::read(ByteReader& r, int depth) {
    // One reader of the form, shared with the typed decoder's flat tree.
    NetValueTree tree;
    // Leaves the reader just after the value; bytes that follow are left to the caller.
    tree.read(r, depth);
    return tree.value(tree.root());
}

void NetValue::write(std::vector<uint8_t>& out) const {
    ByteWriter w;
    // The caller's vector is moved in and back out, so its contents and storage are carried along
    // without a copy.
    w.bytes = std::move(out);
    writeValue(*this, w);
    out = std::move(w.bytes);
}

std::string netText(std::span<const uint8_t> bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The ASCII test comes first and spares plain text the full validation; only malformed text is
    // rebuilt.
    return utf8::isASCII(raw) || utf8::isValid(raw) ? std::string(raw) : utf8::repaired(raw);
}

std::string_view netKindText(NetValue::Kind kind) {
    switch (kind) {
    case NetValue::Kind::bool_: return "a bool";
    case NetValue::Kind::int_:
    case NetValue::Kind::uint_: return "an integer";
    case NetValue::Kind::f32:
    case NetValue::Kind::f64: return "a float";
    case NetValue::Kind::string: return "a string";
    case NetValue::Kind::array: return "an array";
    case NetValue::Kind::map: return "a map";
    case NetValue::Kind::null: return "nil";
    }
    // Reached only by a number outside the enum, as the switch covers all its kinds.
    return "nil";
}

} // namespace quarn
