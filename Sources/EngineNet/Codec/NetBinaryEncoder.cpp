/*
 * Encodes a value in two passes: its encode calls build a tree of boxes, then one walk writes that
 * tree into a buffer sized beforehand. `encodeWith` makes the arena and the root box and hands the
 * body a `ValueEncoder`; the containers made from it share that arena and remember the index of
 * the box they fill. While boxes and texts are added, the arena keeps a running upper limit of the
 * output size, which the unchecked writes rely on. Maps are put in order during the write.
 * Encoders and containers must not be used after the body returns, because the arena ends with the
 * call.
 */
#include "EngineNet/Codec/NetBinaryEncoder.h"

#include "EngineCore/CodingPath.h"
#include "EngineNet/Codec/NetValueTree.h"
#include "EngineNet/Wire/ByteWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace quarn {

namespace {
namespace encoding {

// Ends a child list and marks an empty one. Index 0 cannot serve for this, since it names the root
// box.
constexpr uint32_t none = std::numeric_limits<uint32_t>::max();

// `unset` marks a box that was made but not stored into; it is written as null, so a super encoder
// that encodes nothing still yields a valid value.
enum class BoxKind : uint8_t { bool_, int_, uint_, f32, f64, string, array, map, unset, null };

// One node of the tree an encode builds. Boxes live in the encode's arena
// and are named by index, so a container keeps writing into its box while
// others grow the arena; children form a list through `next`. Keys and
// texts are kept in the arena's one run of characters.
struct Box {
    // The key's first eight bytes, big-endian and zero-padded: most keys
    // order by these alone.
    uint64_t keyHead = 0;
    // Offsets rather than pointers, because the run of characters may move when it grows.
    std::size_t keyOffset = 0;
    uint32_t keyLength = 0;
    BoxKind kind = BoxKind::unset;
    // `kind` tells which member is live; array and map boxes use the list fields below instead.
    union {
        bool b;
        int64_t i = 0;
        uint64_t u;
        float f;
        double d;
        struct {
            std::size_t offset, size;
        } text;
    };
    // `first`, `last` and `count` describe this box's own children, while `next` belongs to the
    // list of its parent. `last` makes appending take constant time.
    uint32_t first = none, last = none, next = none, count = 0;
};

// Writes seven bits at a time, lowest first, with the high bit set on all but the last byte. 300
// becomes AC 02: its low seven bits are 2C, plus 80, and 300 >> 7 leaves 2. Zero takes one byte, a
// full 64-bit value ten.
uint8_t* putVarint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = uint8_t(v | 0x80);
        v >>= 7;
    }
    *p++ = uint8_t(v);
    return p;
}

// Takes unsigned bit patterns, so floats come in through `bit_cast`. 1.0f is 3F800000 and is
// written as 00 00 80 3F on either kind of machine.
template <class U>
uint8_t* putLittle(uint8_t* p, U v) {
    if constexpr (std::endian::native == std::endian::little) {
        // `p` can have any alignment, so the value is copied as bytes rather than stored through a
        // cast pointer.
        std::memcpy(p, &v, sizeof v);
    } else {
        for (std::size_t k = 0; k < sizeof v; ++k) p[k] = uint8_t(v >> (8 * k));
    }
    return p + sizeof v;
}

// The size test keeps an empty text with a null pointer away from `memcpy`, which does not allow
// null even for zero bytes.
uint8_t* putBytes(uint8_t* p, const char* data, std::size_t size) {
    if (size) std::memcpy(p, data, size);
    return p + size;
}

// Owns the boxes and characters of one encode. Boxes are not removed or reused: one that is
// replaced or never linked stays until the arena ends and simply is not reached by the write.
struct Arena {
    std::vector<Box> boxes;
    std::string chars;
    // The most bytes the tree can take when written.
    std::size_t bound = 0;
    // A reference, so the encoder's `userInfo` has to outlive the arena; `encodeWith` keeps the
    // arena as a local for that reason.
    const CodingUserInfo& userInfo;
    explicit Arena(const CodingUserInfo& userInfo) : userInfo(userInfo) {
        boxes.reserve(32);
        chars.reserve(256);
    }

    // Adding a box may move the whole vector, so a `Box&` taken before this call must not be used
    // after it. Indices stay good.
    uint32_t make() {
        boxes.emplace_back();
        // A tag, a payload of ten bytes at most, and its key's length.
        bound += 21;
        return uint32_t(boxes.size() - 1);
    }
    // The box turns into a scalar or an empty container of `kind`.
    void become(uint32_t box, BoxKind kind) {
        // The key and `next` are left alone, so the box keeps its name and its place in the
        // parent. Former children are dropped from the tree, though their share of `bound`
        // remains, which only makes the limit looser.
        Box& b = boxes[box];
        b.kind = kind;
        b.first = b.last = none;
        b.count = 0;
    }
    // Appends in encoding order. The child must be fresh, with `next` still `none`, or the
    // parent's list would run on into another one.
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
    // Returns an offset that stays valid as `chars` grows. The text's size joins `bound` here, so
    // each copy that may be written has been paid for.
    std::size_t keep(std::string_view text) {
        const std::size_t offset = chars.size();
        chars.append(text);
        bound += text.size();
        return offset;
    }
    // A new box under `key`, placed only while the parent still is a map
    // (another container over the same box may have turned it into something
    // else; then what is stored into the child is lost).
    uint32_t keyed(uint32_t parent, const CodingKey& key) {
        // The box is made before any reference is taken, as `make` may move the boxes. No search
        // for an equal key happens here: a repeated key gets a second box, and `settle` later
        // picks the last.
        uint32_t child = make();
        const std::string& k = key.stringValue;
        Box& b = boxes[child];
        b.keyHead = NetValueTree::headOf(k);
        b.keyLength = uint32_t(k.size());
        b.keyOffset = keep(k);
        if (boxes[parent].kind == BoxKind::map) link(parent, child);
        return child;
    }
    // The array counterpart of `keyed`: the child is linked only while the parent is still an
    // array, and otherwise takes its value without being written.
    uint32_t appended(uint32_t parent) {
        uint32_t child = make();
        if (boxes[parent].kind == BoxKind::array) link(parent, child);
        return child;
    }

    // The setters call `become` first, so storing twice into one box replaces the earlier value,
    // children included.
    void setBool(uint32_t box, bool v) { become(box, BoxKind::bool_), boxes[box].b = v; }
    void setSigned(uint32_t box, int64_t v) { become(box, BoxKind::int_), boxes[box].i = v; }
    void setUnsigned(uint32_t box, uint64_t v) { become(box, BoxKind::uint_), boxes[box].u = v; }
    void setFloat(uint32_t box, float v) { become(box, BoxKind::f32), boxes[box].f = v; }
    void setDouble(uint32_t box, double v) { become(box, BoxKind::f64), boxes[box].d = v; }
    void setString(uint32_t box, std::string_view v) {
        // The characters are copied into the arena, so the caller's view need not outlive the
        // call.
        const std::size_t offset = keep(v);
        become(box, BoxKind::string);
        boxes[box].text = {offset, v.size()};
    }
    void setNull(uint32_t box) { become(box, BoxKind::null); }

    // The view points into `chars` and is good only until the next `keep`. Sorting and writing add
    // no text, so they can use it freely.
    std::string_view keyOf(const Box& b) const { return {chars.data() + b.keyOffset, b.keyLength}; }
    bool before(uint32_t x, uint32_t y) const {
        const Box& a = boxes[x];
        const Box& b = boxes[y];
        // Big-endian heads compare as numbers the way their bytes compare as text. Equal heads do
        // not settle it: "a" and "a" followed by a zero byte pad to the same head, so the full
        // keys decide.
        if (a.keyHead != b.keyHead) return a.keyHead < b.keyHead;
        return keyOf(a) < keyOf(b);
    }
    // With equal heads and lengths the first eight bytes are known to match, so only longer keys
    // need their remaining bytes compared. The length test tells a short key from one that ends in
    // real zero bytes.
    bool sameKey(uint32_t x, uint32_t y) const {
        const Box& a = boxes[x];
        const Box& b = boxes[y];
        return a.keyHead == b.keyHead && a.keyLength == b.keyLength &&
               (a.keyLength <= 8 || keyOf(a).substr(8) == keyOf(b).substr(8));
    }

    // The list of `count` boxes from `head`, sorted by key, stable; merges
    // in place, so sorting allocates nothing.
    uint32_t sorted(uint32_t head, uint32_t count) {
        // A single box is returned as it is; its `next` is already `none`, because each split
        // below cuts the list.
        if (count <= 1) return head;
        uint32_t middle = head;
        // Stops at the last box of the left half. With five boxes it takes one step, giving halves
        // of two and three.
        for (uint32_t k = 1; k < count / 2; ++k) middle = boxes[middle].next;
        uint32_t right = boxes[middle].next;
        // Without this cut the left half would still run into the right one, and the merge would
        // not find its end.
        boxes[middle].next = none;
        uint32_t left = sorted(head, count / 2);
        right = sorted(right, count - count / 2);
        uint32_t first = none, last = none;
        auto append = [&](uint32_t c) {
            if (last == none) {
                first = c;
            } else {
                boxes[last].next = c;
            }
            last = c;
        };
        while (left != none && right != none) {
            // The right box goes first only when strictly smaller. On a tie the left one wins,
            // which keeps equal keys in encoding order, as `settle` needs.
            if (before(right, left)) {
                uint32_t c = right;
                right = boxes[c].next;
                append(c);
            } else {
                uint32_t c = left;
                left = boxes[c].next;
                append(c);
            }
        }
        // Both halves had a box, so `last` is set. The half left over is already sorted and ends
        // in `none`, so it is attached whole.
        boxes[last].next = left != none ? left : right;
        return first;
    }

    // Keys in byte order; a key placed again keeps its last box.
    void settle(Box& map) {
        // The test is strict, so equal neighbours count as out of order and take the path that
        // drops repeats. Empty and single-entry maps pass at once.
        bool ascending = true;
        for (uint32_t c = map.first; c != none && boxes[c].next != none && ascending; c = boxes[c].next)
            ascending = before(c, boxes[c].next);
        if (ascending) return;
        uint32_t head = sorted(map.first, map.count);
        uint32_t first = none, last = none, count = 0;
        for (uint32_t c = head; c != none;) {
            const uint32_t next = boxes[c].next;
            // In a run of equal keys only the final box is kept. Keys b, a, b with values 1, 2, 3
            // sort to a2, b1, b3; b1 is skipped, leaving a2, b3 and a count of 2.
            if (next == none || !sameKey(c, next)) {
                if (last == none) {
                    first = c;
                } else {
                    boxes[last].next = c;
                }
                last = c;
                ++count;
            }
            c = next;
        }
        // The kept tail may still point at an old neighbour, so the list is closed here. At least
        // one box was kept, since an unordered list has two or more.
        boxes[last].next = none;
        map.first = first, map.last = last, map.count = count;
    }

    // Writes the box and everything below it, returning the position after the last byte. There is
    // no check against the buffer's end: the caller must supply `bound` bytes. No box is added
    // during the walk, so the reference `b` stays valid through the recursion.
    uint8_t* write(uint32_t index, uint8_t* p) {
        Box& b = boxes[index];
        switch (b.kind) {
        case BoxKind::unset:
        case BoxKind::null: *p++ = 0; break;
        case BoxKind::bool_: *p++ = b.b ? 2 : 1; break;
        // Zigzag keeps small negative numbers short: -1 is written as 03 01, and 1 as 03 02.
        case BoxKind::int_: *p++ = 3, p = putVarint(p, zigzagEncoded(b.i)); break;
        case BoxKind::uint_: *p++ = 4, p = putVarint(p, b.u); break;
        case BoxKind::f32: *p++ = 5, p = putLittle(p, std::bit_cast<uint32_t>(b.f)); break;
        case BoxKind::f64: *p++ = 6, p = putLittle(p, std::bit_cast<uint64_t>(b.d)); break;
        case BoxKind::string:
            *p++ = 7, p = putVarint(p, b.text.size);
            p = putBytes(p, chars.data() + b.text.offset, b.text.size);
            break;
        case BoxKind::array:
            *p++ = 8, p = putVarint(p, b.count);
            for (uint32_t c = b.first; c != none; c = boxes[c].next) p = write(c, p);
            break;
        case BoxKind::map: {
            // Has to come before the count is written, because dropping repeated keys lowers it.
            settle(b);
            *p++ = 9, p = putVarint(p, b.count);
            for (uint32_t c = boxes[index].first; c != none; c = boxes[c].next) {
                const Box& child = boxes[c];
                // The map writes the key and the child writes its value. Signed entries b = 1, a =
                // 2 give 09 02, then 01 'a' 03 04, then 01 'b' 03 02.
                p = putVarint(p, child.keyLength);
                p = putBytes(p, chars.data() + child.keyOffset, child.keyLength);
                p = write(c, p);
            }
            break;
        }
        }
        return p;
    }
};

// Stands for one box whose form is not chosen yet; the container asked for decides what the box
// becomes.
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

// Fills one map box. Each encode call makes a child under the key and stores into it; the integer
// width is ignored, as a varint's length depends on the value alone.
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
        // The child becomes a map at once, so a nested container that gets no entries is written
        // as an empty map and not as null.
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

// Fills one array box in call order. Elements are linked as they are made, so `count` includes a
// nested container or super encoder as soon as it is handed out.
class UnkeyedContainer final : public UnkeyedEncodingContainerProtocol {
public:
    UnkeyedContainer(Arena& arena, uint32_t box, CodingPath path) : a_(arena), box_(box), path_(std::move(path)) {}
    const CodingPath& codingPath() const override { return path_; }
    int64_t count() const override {
        const Box& b = a_.boxes[box_];
        // Another container may have turned the box into something else, and then there are no
        // elements to count.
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

// Defined here because it needs the complete `UnkeyedContainer`, which in turn uses
// `KeyedContainer`.
std::unique_ptr<UnkeyedEncodingContainerProtocol> KeyedContainer::nestedUnkeyedContainer(const CodingKey& key) {
    uint32_t child = a_.keyed(box_, key);
    a_.become(child, BoxKind::array);
    return std::make_unique<UnkeyedContainer>(a_, child, extended(path_, key));
}

// Stores straight into the encoder's own box, without a child, so a second encode replaces the
// first.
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
        // The nested value gets an encoder over the same box, so it may become a scalar, array or
        // map there without an extra level in the output.
        ValueEncoder encoder(a_, box_, path_);
        type.encode(value, encoder);
    }

private:
    Arena& a_;
    uint32_t box_;
    // Refers to the path of the `ValueEncoder` that made it, so this container must not outlive
    // that encoder.
    const CodingPath& path_;
};

std::unique_ptr<KeyedEncodingContainerProtocol> ValueEncoder::makeKeyedContainer() {
    // A box that is already a map keeps its entries, so asking for a second keyed container adds
    // to the first one's fields. Any other kind is emptied.
    if (arena_.boxes[box_].kind != BoxKind::map) arena_.become(box_, BoxKind::map);
    return std::make_unique<KeyedContainer>(arena_, box_, path_);
}

std::unique_ptr<UnkeyedEncodingContainerProtocol> ValueEncoder::makeUnkeyedContainer() {
    // Likewise, a further unkeyed container goes on appending to the same array.
    if (arena_.boxes[box_].kind != BoxKind::array) arena_.become(box_, BoxKind::array);
    return std::make_unique<UnkeyedContainer>(arena_, box_, path_);
}

std::unique_ptr<SingleValueEncodingContainerProtocol> ValueEncoder::makeSingleValueContainer() {
    return std::make_unique<SingleContainer>(arena_, box_, path_);
}

} // namespace encoding
} // namespace

using namespace encoding;

// An exception from the body passes through, and the arena is released with no bytes returned. A
// body that encodes nothing leaves the root unset, and the result is the single byte 0.
std::vector<uint8_t> NetBinaryEncoder::encodeWith(void (*body)(const void*, Encoder&), const void* context) const {
    Arena arena(userInfo);
    uint32_t root = arena.make();
    {
        ValueEncoder encoder(arena, root, {});
        body(context, encoder);
    }
    // The buffer starts at the upper limit and is cut to what was written: a lone bool reserves 21
    // bytes and keeps 1.
    std::vector<uint8_t> bytes(arena.bound);
    uint8_t* end = arena.write(root, bytes.data());
    bytes.resize(std::size_t(end - bytes.data()));
    return bytes;
}

std::vector<uint8_t> NetBinaryEncoder::encode(const void* value, const CodableType& type) const {
    // `encodeWith` takes a plain function pointer, so the lambda cannot capture; the value and its
    // type travel through the context. `call` lives on the stack until `encodeWith` returns.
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
