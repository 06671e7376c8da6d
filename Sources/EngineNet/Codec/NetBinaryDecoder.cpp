/*
 * Decodes a binary message by parsing it into a flat node tree and letting codable types pull
 * values out through keyed, unkeyed and single-value containers. The byte and value entry points
 * build a tree on the stack and hand its root to a decoder, and the containers make further
 * decoders for nested values. Nodes are passed by reference and never copied, so the tree must
 * outlive every decoder and container made from it. One set of read functions holds the type and
 * range rules for all three containers, and failures are thrown with the coding path to blame.
 */
#include "EngineNet/Codec/NetBinaryDecoder.h"

#include "EngineCore/CodingPath.h"
#include "EngineNet/Codec/NetValueTree.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quarn {

namespace {

using Node = NetValueTree::Node;

const Node& nullNode() {
    // Static, because decoders keep a reference to the node they are given.
    static const Node node{};
    return node;
}

// The path to blame, built only when a read fails.
struct PathAt {
    // Only refers to the container's path and the caller's key, so it must be used up within the
    // same read.
    const CodingPath& path;
    const CodingKey* key = nullptr;
    CodingPath operator()() const { return key ? extended(path, *key) : path; }
};

// Throws for a value of the wrong kind, naming both what was wanted and what was found.
[[noreturn]] void mismatch(std::string_view expected, const Node& found, const CodingPath& path) {
    throw DecodingError::typeMismatch(std::string(expected), path,
                                      "expected " + std::string(expected) + ", found " +
                                          std::string(netKindText(found.kind)));
}

// The type rules, with the path to blame built only on failure.
template <class Path>
bool readBool(const Node& v, Path&& path) {
    // No conversion is made: an integer 1 is refused as a bool.
    if (v.kind == NetValue::Kind::bool_) return v.b;
    mismatch("a bool", v, path());
}

template <class Path>
std::string readString(const Node& v, Path&& path) {
    if (v.kind == NetValue::Kind::string) return std::string(v.textValue());
    mismatch("a string", v, path());
}

// Accepts both float widths and both integer kinds, so a whole number may stand where a float is
// wanted. Narrowing loses precision silently: the integer 16777217 read as a float becomes
// 16777216.
template <class F, class Path>
F readFloat(const Node& v, Path&& path) {
    switch (v.kind) {
    case NetValue::Kind::f32: return F(v.f);
    case NetValue::Kind::f64: return F(v.d);
    case NetValue::Kind::int_: return F(v.i);
    case NetValue::Kind::uint_: return F(v.u);
    default: mismatch("a float", v, path());
    }
}

std::string_view widthName(IntegerWidth width, bool isSigned) {
    switch (width) {
    case IntegerWidth::bits8: return isSigned ? "Int8" : "UInt8";
    case IntegerWidth::bits16: return isSigned ? "Int16" : "UInt16";
    case IntegerWidth::bits32: return isSigned ? "Int32" : "UInt32";
    case IntegerWidth::bits64: return isSigned ? "Int64" : "UInt64";
    }
    // Reached only by a width outside the four enumerators, which is then named as 64 bits; bitsOf
    // falls back the same way.
    return isSigned ? "Int64" : "UInt64";
}

unsigned bitsOf(IntegerWidth width) {
    switch (width) {
    case IntegerWidth::bits8: return 8;
    case IntegerWidth::bits16: return 16;
    case IntegerWidth::bits32: return 32;
    case IntegerWidth::bits64: return 64;
    }
    return 64;
}

// The value has the right kind but does not fit, so this is corrupted data and not a type
// mismatch.
[[noreturn]] void outOfRange(IntegerWidth width, bool isSigned, const CodingPath& path) {
    throw DecodingError::dataCorrupted(path, "integer out of range for " + std::string(widthName(width, isSigned)));
}

// Either integer kind is accepted as long as the value fits the requested width; the kind in the
// message need not match the signedness asked for.
template <class Path>
int64_t readSigned(const Node& v, IntegerWidth width, Path&& path) {
    const unsigned bits = bitsOf(width);
    // For 8 bits this gives 127, and low becomes −128. The full width is taken from the limits
    // because shifting into the sign bit and subtracting 1 would overflow.
    const int64_t high = bits == 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (bits - 1)) - 1;
    const int64_t low = -high - 1;
    if (v.kind == NetValue::Kind::int_) {
        if (v.i < low || v.i > high) outOfRange(width, true, path());
        return v.i;
    }
    if (v.kind == NetValue::Kind::uint_) {
        // Compared as unsigned, so a value above the int64_t range is refused before the cast
        // below: 200 fails for Int8 and passes for Int16.
        if (v.u > uint64_t(high)) outOfRange(width, true, path());
        return int64_t(v.u);
    }
    mismatch("an integer", v, path());
}

template <class Path>
uint64_t readUnsigned(const Node& v, IntegerWidth width, Path&& path) {
    const unsigned bits = bitsOf(width);
    // A shift by 64 would be undefined, so the full width is a case of its own; 8 bits give 255.
    const uint64_t high = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << bits) - 1;
    if (v.kind == NetValue::Kind::uint_) {
        if (v.u > high) outOfRange(width, false, path());
        return v.u;
    }
    if (v.kind == NetValue::Kind::int_) {
        // The sign is tested first, since −1 cast to unsigned would be the largest 64-bit value
        // and pass as a UInt64.
        if (v.i < 0 || uint64_t(v.i) > high) outOfRange(width, false, path());
        return uint64_t(v.i);
    }
    mismatch("an integer", v, path());
}

// What every container and decoder of one decode shares.
struct Context {
    // Both are references, and the struct itself lives on the stack of decodeRoot, so no container
    // or decoder may be kept after the decode returns.
    const NetValueTree& tree;
    const CodingUserInfo& userInfo;
};

// A container's children, side by side in the tree.
struct Items {
    // A view into the tree that owns nothing; the default is an empty range.
    const Node* first = nullptr;
    std::size_t count = 0;
    const Node& operator[](std::size_t i) const { return first[i]; }
    const Node* begin() const { return first; }
    const Node* end() const { return first + count; }
};

// Stands at one node and makes the container its type asks for. The node's kind is checked when a
// keyed or unkeyed container is made, while a single-value container checks at each read.
class ValueDecoder final : public Decoder {
public:
    ValueDecoder(const Node& value, CodingPath path, const Context& context)
        : value_(value), path_(std::move(path)), context_(context) {}
    const CodingPath& codingPath() const override { return path_; }
    const CodingUserInfo& userInfo() const override { return context_.userInfo; }
    std::unique_ptr<KeyedDecodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedDecodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueDecodingContainerProtocol> makeSingleValueContainer() override;

private:
    const Node& value_;
    CodingPath path_;
    const Context& context_;
};

// Throws unless the node is a map. The path passed in must already lead to this node, as it goes
// into the error unchanged.
Items mapOf(const Node& v, const Context& context, const CodingPath& path) {
    if (v.kind == NetValue::Kind::map) return {context.tree.children(v), v.children.count};
    mismatch("a map", v, path);
}

Items arrayOf(const Node& v, const Context& context, const CodingPath& path) {
    if (v.kind == NetValue::Kind::array) return {context.tree.children(v), v.children.count};
    mismatch("an array", v, path);
}

class KeyedContainer;
class UnkeyedContainer;

// Reads a map's entries by key, in any order and as often as wanted, since no read consumes
// anything.
class KeyedContainer final : public KeyedDecodingContainerProtocol {
public:
    KeyedContainer(Items items, CodingPath path, const Context& context)
        : items_(items), path_(std::move(path)), context_(context) {}
    const CodingPath& codingPath() const override { return path_; }
    std::vector<CodingKey> allKeys() const override {
        std::vector<CodingKey> keys;
        keys.reserve(items_.count);
        for (const Node& entry : items_) keys.emplace_back(entry.keyText());
        return keys;
    }
    bool contains(const CodingKey& key) const override { return find(key) != nullptr; }
    // A missing key throws here, whereas hasValue below answers false for both a missing key and a
    // null.
    bool decodeNil(const CodingKey& key) override { return entry(key).kind == NetValue::Kind::null; }
    bool hasValue(const CodingKey& key) override {
        const Node* v = find(key);
        return v && v->kind != NetValue::Kind::null;
    }
    // The lookup throws for a missing key before the kind is looked at. The readers below follow
    // the same pattern.
    bool decodeBool(const CodingKey& key) override { return readBool(entry(key), at(key)); }
    std::string decodeString(const CodingKey& key) override { return readString(entry(key), at(key)); }
    int64_t decodeSigned(IntegerWidth width, const CodingKey& key) override {
        return readSigned(entry(key), width, at(key));
    }
    uint64_t decodeUnsigned(IntegerWidth width, const CodingKey& key) override {
        return readUnsigned(entry(key), width, at(key));
    }
    float decodeFloat(const CodingKey& key) override { return readFloat<float>(entry(key), at(key)); }
    double decodeDouble(const CodingKey& key) override { return readFloat<double>(entry(key), at(key)); }
    void decodeValue(const CodableType& type, const CodingKey& key, void* out) override {
        // The longer path is built up front here, because the nested decoder keeps it for its own
        // errors.
        ValueDecoder decoder(entry(key), extended(path_, key), context_);
        type.decode(decoder, out);
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        // Extended before the kind check, so that a mismatch names the key and not just this map.
        CodingPath path = extended(path_, key);
        Items m = mapOf(entry(key), context_, path);
        return std::make_unique<KeyedContainer>(m, std::move(path), context_);
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override;
    std::unique_ptr<Decoder> superDecoder() override {
        const Node* v = find(CodingKey("super"));
        return std::make_unique<ValueDecoder>(v ? *v : nullNode(), path_, context_);
    }
    std::unique_ptr<Decoder> superDecoder(const CodingKey& key) override {
        const Node* v = find(key);
        return std::make_unique<ValueDecoder>(v ? *v : nullNode(), extended(path_, key), context_);
    }

private:
    Items items_;
    CodingPath path_;
    const Context& context_;

    // Returns null for a missing key. The head is worked out once and compared before any text,
    // which settles most mismatches cheaply.
    const Node* find(const CodingKey& key) const {
        const std::string& k = key.stringValue;
        const uint64_t head = NetValueTree::headOf(k);
        // Component maps are small: a scan of heads and lengths beats a
        // binary search of full comparisons.
        if (items_.count <= 32) {
            for (const Node& entry : items_)
                if (NetValueTree::sameKey(entry, head, k)) return &entry;
            return nullptr;
        }
        // The search relies on the entries being sorted by head and then by key text. This
        // comparison must match the order in which the tree sorts them, or keys would go missing
        // in maps of more than 32 entries.
        const Node* it = std::lower_bound(items_.begin(), items_.end(), k, [head](const Node& e, const std::string& x) {
            if (e.keyHead != head) return e.keyHead < head;
            return e.keyText() < std::string_view(x);
        });
        // The search yields the first entry not below the key, which may be a different key or the
        // end, so equality is still checked.
        return it != items_.end() && NetValueTree::sameKey(*it, head, k) ? it : nullptr;
    }
    const Node& entry(const CodingKey& key) const {
        if (const Node* v = find(key)) return *v;
        // The error carries the map's own path and the key apart from it.
        throw DecodingError::keyNotFound(key, path_, "no value for '" + key.stringValue + "'");
    }
    PathAt at(const CodingKey& key) const { return {path_, &key}; }
};

// Reads an array front to back through one moving index. Errors carry the array's path without the
// element's index.
class UnkeyedContainer final : public UnkeyedDecodingContainerProtocol {
public:
    UnkeyedContainer(Items items, CodingPath path, const Context& context)
        : items_(items), path_(std::move(path)), context_(context) {}
    const CodingPath& codingPath() const override { return path_; }
    std::optional<int64_t> count() const override { return int64_t(items_.count); }
    bool isAtEnd() const override { return index_ >= items_.count; }
    int64_t currentIndex() const override { return int64_t(index_); }
    bool decodeNil() override {
        // Moves on only past a null. Any other element, or the end, answers false and stays put,
        // so the caller can go on to read the value.
        if (isAtEnd() || items_[index_].kind != NetValue::Kind::null) return false;
        ++index_;
        return true;
    }
    // The element is consumed before its kind is checked, so after a mismatch the index already
    // stands at the one behind it. The text given to next is used only in the error at the array's
    // end.
    bool decodeBool() override { return readBool(next("a bool"), here()); }
    std::string decodeString() override { return readString(next("a string"), here()); }
    int64_t decodeSigned(IntegerWidth width) override { return readSigned(next("an integer"), width, here()); }
    uint64_t decodeUnsigned(IntegerWidth width) override { return readUnsigned(next("an integer"), width, here()); }
    float decodeFloat() override { return readFloat<float>(next("a float"), here()); }
    double decodeDouble() override { return readFloat<double>(next("a float"), here()); }
    void decodeValue(const CodableType& type, void* out) override {
        // The nested decoder has its own path copy but refers to the node in the tree, so
        // advancing the index does not disturb it.
        ValueDecoder decoder(next(type.name()), path_, context_);
        type.decode(decoder, out);
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer() override {
        return std::make_unique<KeyedContainer>(mapOf(next("a map"), context_, path_), path_, context_);
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer() override {
        return std::make_unique<UnkeyedContainer>(arrayOf(next("an array"), context_, path_), path_, context_);
    }
    std::unique_ptr<Decoder> superDecoder() override {
        return std::make_unique<ValueDecoder>(next("a value"), path_, context_);
    }

private:
    Items items_;
    CodingPath path_;
    const Context& context_;
    std::size_t index_ = 0;

    const Node& next(const std::string& type) {
        if (isAtEnd()) throw DecodingError::valueNotFound(type, path_, "unkeyed container is at its end");
        // Hands out the current element and then advances: in an array of two, the calls return
        // elements 0 and 1 and the third throws.
        return items_[index_++];
    }
    PathAt here() const { return {path_}; }
};

// Defined outside the class because it needs UnkeyedContainer complete, and that class in turn
// creates keyed containers.
std::unique_ptr<UnkeyedDecodingContainerProtocol> KeyedContainer::nestedUnkeyedContainer(const CodingKey& key) {
    CodingPath path = extended(path_, key);
    Items a = arrayOf(entry(key), context_, path);
    return std::make_unique<UnkeyedContainer>(a, std::move(path), context_);
}

// Reads the decoder's own node. Nothing is consumed, so a type may test for null or try one kind
// and then another.
class SingleContainer final : public SingleValueDecodingContainerProtocol {
public:
    SingleContainer(const Node& value, const CodingPath& path, const Context& context)
        : value_(value), path_(path), context_(context) {}
    const CodingPath& codingPath() const override { return path_; }
    bool decodeNil() override { return value_.kind == NetValue::Kind::null; }
    bool decodeBool() override { return readBool(value_, here()); }
    std::string decodeString() override { return readString(value_, here()); }
    int64_t decodeSigned(IntegerWidth width) override { return readSigned(value_, width, here()); }
    uint64_t decodeUnsigned(IntegerWidth width) override { return readUnsigned(value_, width, here()); }
    float decodeFloat() override { return readFloat<float>(value_, here()); }
    double decodeDouble() override { return readFloat<double>(value_, here()); }
    void decodeValue(const CodableType& type, void* out) override {
        // The nested decoder stands at the same node with the same path, so a wrapper type adds no
        // level to the errors.
        ValueDecoder decoder(value_, path_, context_);
        type.decode(decoder, out);
    }

private:
    const Node& value_;
    // A reference to the path of the decoder that made this container, which must therefore
    // outlive it; the keyed and unkeyed containers hold copies.
    const CodingPath& path_;
    const Context& context_;
    PathAt here() const { return {path_}; }
};

std::unique_ptr<KeyedDecodingContainerProtocol> ValueDecoder::makeKeyedContainer() {
    return std::make_unique<KeyedContainer>(mapOf(value_, context_, path_), path_, context_);
}

std::unique_ptr<UnkeyedDecodingContainerProtocol> ValueDecoder::makeUnkeyedContainer() {
    return std::make_unique<UnkeyedContainer>(arrayOf(value_, context_, path_), path_, context_);
}

std::unique_ptr<SingleValueDecodingContainerProtocol> ValueDecoder::makeSingleValueContainer() {
    return std::make_unique<SingleContainer>(value_, path_, context_);
}

void decodeRoot(const NetValueTree& tree, const CodingUserInfo& userInfo, void (*body)(void*, Decoder&),
                void* context) {
    // Stays alive until body returns, which covers every decoder and container made below it. The
    // root starts with an empty path.
    const Context shared{tree, userInfo};
    ValueDecoder decoder(tree.root(), {}, shared);
    body(context, decoder);
}

} // namespace

NetValue NetBinaryDecoder::readTree(std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    NetValue value = NetValue::read(reader, 0);
    // A valid value followed by leftover bytes is refused as a whole.
    if (!reader.atEnd()) throw NetError::malformed("trailing bytes");
    return value;
}

// Takes a value that has already been parsed; from the tree on, the path is the same as for raw
// bytes.
void NetBinaryDecoder::decodeTree(const NetValue& value, void (*body)(void*, Decoder&), void* context) const {
    NetValueTree tree;
    tree.view(value);
    decodeRoot(tree, userInfo, body, context);
}

void NetBinaryDecoder::decodeWith(std::span<const uint8_t> bytes, void (*body)(void*, Decoder&),
                                  void* context) const {
    // The flat tree views the bytes: no value tree, and no key copied.
    NetValueTree tree;
    // The bytes must stay in place until body returns, because the nodes' keys still point into
    // them.
    ByteReader reader(bytes);
    tree.read(reader, 0);
    // Checked before decoding starts, so body does not run on a message with bytes left over.
    if (!reader.atEnd()) throw NetError::malformed("trailing bytes");
    decodeRoot(tree, userInfo, body, context);
}

void NetBinaryDecoder::decode(std::span<const uint8_t> bytes, const CodableType& type, void* out) const {
    // The callback is a plain function pointer and cannot capture, so the type and the destination
    // travel through the context pointer. The struct may live on the stack because decodeWith
    // calls back before it returns.
    struct Call {
        const CodableType* type;
        void* out;
    } call{&type, out};
    decodeWith(
        bytes, [](void* context, Decoder& decoder) {
            auto* c = static_cast<Call*>(context);
            // The destination must point to an object of the kind this type decodes, as the void
            // pointer carries no check.
            c->type->decode(decoder, c->out);
        },
        &call);
}

} // namespace quarn
