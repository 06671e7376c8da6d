#include "EngineNet/Codec/NetBinaryEncoder.h"

#include "EngineCore/CodingPath.h"
#include "EngineNet/Wire/ByteWriter.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace quarn {

namespace {
namespace encoding {

constexpr uint32_t none = std::numeric_limits<uint32_t>::max();

enum class BoxKind : uint8_t { bool_, int_, uint_, f32, f64, string, array, map, unset, null };

// One node of the tree an encode builds. Boxes live in the encode's arena
// and are named by index, so a container keeps writing into its box while
// others grow the arena; children form a list through `next`.
struct Box {
    BoxKind kind = BoxKind::unset;
    union {
        bool b;
        int64_t i = 0;
        uint64_t u;
        float f;
        double d;
    };
    uint32_t first = none, last = none, next = none, count = 0;
    std::string text;
    std::string key;
};

struct Arena {
    std::vector<Box> boxes;
    const CodingUserInfo& userInfo;
    explicit Arena(const CodingUserInfo& userInfo) : userInfo(userInfo) { boxes.reserve(32); }

    uint32_t make() {
        boxes.emplace_back();
        return uint32_t(boxes.size() - 1);
    }
    // The box turns into a scalar or an empty container of `kind`.
    void become(uint32_t box, BoxKind kind) {
        Box& b = boxes[box];
        b.kind = kind;
        b.first = b.last = none;
        b.count = 0;
    }
    void link(uint32_t parent, uint32_t child) {
        Box& p = boxes[parent];
        if (p.last == none) {
            p.first = child;
        } else {
            boxes[p.last].next = child;
        }
        p.last = child;
        ++p.count;
    }
    // A new box under `key`, placed only while the parent still is a map
    // (another container over the same box may have turned it into something
    // else; then what is stored into the child is lost).
    uint32_t keyed(uint32_t parent, const CodingKey& key) {
        uint32_t child = make();
        boxes[child].key = key.stringValue;
        if (boxes[parent].kind == BoxKind::map) link(parent, child);
        return child;
    }
    uint32_t appended(uint32_t parent) {
        uint32_t child = make();
        if (boxes[parent].kind == BoxKind::array) link(parent, child);
        return child;
    }

    void setBool(uint32_t box, bool v) { become(box, BoxKind::bool_), boxes[box].b = v; }
    void setSigned(uint32_t box, int64_t v) { become(box, BoxKind::int_), boxes[box].i = v; }
    void setUnsigned(uint32_t box, uint64_t v) { become(box, BoxKind::uint_), boxes[box].u = v; }
    void setFloat(uint32_t box, float v) { become(box, BoxKind::f32), boxes[box].f = v; }
    void setDouble(uint32_t box, double v) { become(box, BoxKind::f64), boxes[box].d = v; }
    void setString(uint32_t box, std::string_view v) { become(box, BoxKind::string), boxes[box].text.assign(v); }
    void setNull(uint32_t box) { become(box, BoxKind::null); }

    void write(uint32_t index, ByteWriter& w, std::vector<uint32_t>& scratch) const {
        const Box& b = boxes[index];
        switch (b.kind) {
        case BoxKind::unset:
        case BoxKind::null: w.byte(0); break;
        case BoxKind::bool_: w.byte(b.b ? 2 : 1); break;
        case BoxKind::int_: w.byte(3), w.varint64(zigzagEncoded(b.i)); break;
        case BoxKind::uint_: w.byte(4), w.varint64(b.u); break;
        case BoxKind::f32: w.byte(5), w.little(std::bit_cast<uint32_t>(b.f)); break;
        case BoxKind::f64: w.byte(6), w.little(std::bit_cast<uint64_t>(b.d)); break;
        case BoxKind::string: w.byte(7), w.varint64(b.text.size()), w.append(b.text); break;
        case BoxKind::array:
            w.byte(8), w.varint64(b.count);
            for (uint32_t c = b.first; c != none; c = boxes[c].next) write(c, w, scratch);
            break;
        case BoxKind::map: {
            // Keys in byte order; a key placed again keeps its last box.
            std::size_t start = scratch.size();
            for (uint32_t c = b.first; c != none; c = boxes[c].next) scratch.push_back(c);
            auto begin = scratch.begin() + std::ptrdiff_t(start);
            auto before = [&](uint32_t x, uint32_t y) { return boxes[x].key < boxes[y].key; };
            if (!std::is_sorted(begin, scratch.end(), before)) std::stable_sort(begin, scratch.end(), before);
            std::size_t out = start;
            for (std::size_t k = start; k < scratch.size(); ++k) {
                if (k + 1 < scratch.size() && boxes[scratch[k + 1]].key == boxes[scratch[k]].key) continue;
                scratch[out++] = scratch[k];
            }
            scratch.resize(out);
            // The children stay in `scratch` while nested maps stack theirs
            // above them; indices, as those may move the storage.
            w.byte(9), w.varint64(out - start);
            for (std::size_t k = start; k < out; ++k) {
                const uint32_t c = scratch[k];
                const std::string& key = boxes[c].key;
                w.varint64(key.size()), w.append(key);
                write(c, w, scratch);
            }
            scratch.resize(start);
            break;
        }
        }
    }
};

class ValueEncoder final : public Encoder {
public:
    ValueEncoder(Arena& arena, uint32_t box, CodingPath path) : arena_(arena), box_(box), path_(std::move(path)) {}
    const CodingPath& codingPath() const override { return path_; }
    const CodingUserInfo& userInfo() const override { return arena_.userInfo; }
    std::unique_ptr<KeyedEncodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedEncodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueEncodingContainerProtocol> makeSingleValueContainer() override;

private:
    Arena& arena_;
    uint32_t box_;
    CodingPath path_;
};

class KeyedContainer final : public KeyedEncodingContainerProtocol {
public:
    KeyedContainer(Arena& arena, uint32_t box, CodingPath path) : a_(arena), box_(box), path_(std::move(path)) {}
    const CodingPath& codingPath() const override { return path_; }
    void encodeNil(const CodingKey& key) override { a_.setNull(a_.keyed(box_, key)); }
    void encodeBool(bool v, const CodingKey& key) override { a_.setBool(a_.keyed(box_, key), v); }
    void encodeString(std::string_view v, const CodingKey& key) override { a_.setString(a_.keyed(box_, key), v); }
    void encodeSigned(int64_t v, IntegerWidth, const CodingKey& key) override { a_.setSigned(a_.keyed(box_, key), v); }
    void encodeUnsigned(uint64_t v, IntegerWidth, const CodingKey& key) override {
        a_.setUnsigned(a_.keyed(box_, key), v);
    }
    void encodeFloat(float v, const CodingKey& key) override { a_.setFloat(a_.keyed(box_, key), v); }
    void encodeDouble(double v, const CodingKey& key) override { a_.setDouble(a_.keyed(box_, key), v); }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        uint32_t child = a_.keyed(box_, key);
        a_.become(child, BoxKind::map);
        return std::make_unique<KeyedContainer>(a_, child, extended(path_, key));
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override;
    std::unique_ptr<Encoder> superEncoder() override {
        return std::make_unique<ValueEncoder>(a_, a_.keyed(box_, CodingKey("super")), path_);
    }
    std::unique_ptr<Encoder> superEncoder(const CodingKey& key) override {
        return std::make_unique<ValueEncoder>(a_, a_.keyed(box_, key), extended(path_, key));
    }

private:
    Arena& a_;
    uint32_t box_;
    CodingPath path_;
};

class UnkeyedContainer final : public UnkeyedEncodingContainerProtocol {
public:
    UnkeyedContainer(Arena& arena, uint32_t box, CodingPath path) : a_(arena), box_(box), path_(std::move(path)) {}
    const CodingPath& codingPath() const override { return path_; }
    int64_t count() const override {
        const Box& b = a_.boxes[box_];
        return b.kind == BoxKind::array ? int64_t(b.count) : 0;
    }
    void encodeNil() override { a_.setNull(a_.appended(box_)); }
    void encodeBool(bool v) override { a_.setBool(a_.appended(box_), v); }
    void encodeString(std::string_view v) override { a_.setString(a_.appended(box_), v); }
    void encodeSigned(int64_t v, IntegerWidth) override { a_.setSigned(a_.appended(box_), v); }
    void encodeUnsigned(uint64_t v, IntegerWidth) override { a_.setUnsigned(a_.appended(box_), v); }
    void encodeFloat(float v) override { a_.setFloat(a_.appended(box_), v); }
    void encodeDouble(double v) override { a_.setDouble(a_.appended(box_), v); }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer() override {
        uint32_t child = a_.appended(box_);
        a_.become(child, BoxKind::map);
        return std::make_unique<KeyedContainer>(a_, child, path_);
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer() override {
        uint32_t child = a_.appended(box_);
        a_.become(child, BoxKind::array);
        return std::make_unique<UnkeyedContainer>(a_, child, path_);
    }
    std::unique_ptr<Encoder> superEncoder() override {
        return std::make_unique<ValueEncoder>(a_, a_.appended(box_), path_);
    }

private:
    Arena& a_;
    uint32_t box_;
    CodingPath path_;
};

std::unique_ptr<UnkeyedEncodingContainerProtocol> KeyedContainer::nestedUnkeyedContainer(const CodingKey& key) {
    uint32_t child = a_.keyed(box_, key);
    a_.become(child, BoxKind::array);
    return std::make_unique<UnkeyedContainer>(a_, child, extended(path_, key));
}

class SingleContainer final : public SingleValueEncodingContainerProtocol {
public:
    SingleContainer(Arena& arena, uint32_t box, const CodingPath& path) : a_(arena), box_(box), path_(path) {}
    const CodingPath& codingPath() const override { return path_; }
    void encodeNil() override { a_.setNull(box_); }
    void encodeBool(bool v) override { a_.setBool(box_, v); }
    void encodeString(std::string_view v) override { a_.setString(box_, v); }
    void encodeSigned(int64_t v, IntegerWidth) override { a_.setSigned(box_, v); }
    void encodeUnsigned(uint64_t v, IntegerWidth) override { a_.setUnsigned(box_, v); }
    void encodeFloat(float v) override { a_.setFloat(box_, v); }
    void encodeDouble(double v) override { a_.setDouble(box_, v); }
    void encodeValue(const void* value, const CodableType& type) override {
        ValueEncoder encoder(a_, box_, path_);
        type.encode(value, encoder);
    }

private:
    Arena& a_;
    uint32_t box_;
    const CodingPath& path_;
};

std::unique_ptr<KeyedEncodingContainerProtocol> ValueEncoder::makeKeyedContainer() {
    if (arena_.boxes[box_].kind != BoxKind::map) arena_.become(box_, BoxKind::map);
    return std::make_unique<KeyedContainer>(arena_, box_, path_);
}

std::unique_ptr<UnkeyedEncodingContainerProtocol> ValueEncoder::makeUnkeyedContainer() {
    if (arena_.boxes[box_].kind != BoxKind::array) arena_.become(box_, BoxKind::array);
    return std::make_unique<UnkeyedContainer>(arena_, box_, path_);
}

std::unique_ptr<SingleValueEncodingContainerProtocol> ValueEncoder::makeSingleValueContainer() {
    return std::make_unique<SingleContainer>(arena_, box_, path_);
}

} // namespace encoding
} // namespace

using namespace encoding;

std::vector<uint8_t> NetBinaryEncoder::encodeWith(void (*body)(const void*, Encoder&), const void* context) const {
    Arena arena(userInfo);
    uint32_t root = arena.make();
    {
        ValueEncoder encoder(arena, root, {});
        body(context, encoder);
    }
    // An upper bound of the bytes: a tag, a length and a key's varint, and
    // at most eight bytes of payload a box, with its key and text.
    std::size_t size = 0;
    for (const Box& b : arena.boxes) size += 20 + b.key.size() + b.text.size();
    ByteWriter w;
    w.bytes.reserve(size);
    std::vector<uint32_t> scratch;
    scratch.reserve(arena.boxes.size());
    arena.write(root, w, scratch);
    return std::move(w.bytes);
}

std::vector<uint8_t> NetBinaryEncoder::encode(const void* value, const CodableType& type) const {
    struct Call {
        const void* value;
        const CodableType* type;
    } call{value, &type};
    return encodeWith(
        [](const void* context, Encoder& encoder) {
            const auto* c = static_cast<const Call*>(context);
            c->type->encode(c->value, encoder);
        },
        &call);
}

} // namespace quarn
