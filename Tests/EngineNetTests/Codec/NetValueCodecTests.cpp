/*
 * Checks the binary net codec against bytes written out by hand, in both directions. Small types
 * with encode and decode methods go through NetBinaryEncoder and NetBinaryDecoder, while NetValue
 * and NetValueTree read the same bytes without a target type. The tests fix the exact encoding,
 * the limits that stop a read early, the conversions typed decoding allows and the text and path
 * of its errors. The last ones require the typed route and the value tree to agree on sorting,
 * repeated keys and large containers.
 */
#include "EngineNet/Codec/NetBinaryDecoder.h"
#include "EngineNet/Codec/NetBinaryEncoder.h"
#include "EngineNet/Codec/NetValue.h"
#include "EngineNet/Codec/NetValueTree.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quarn;
using namespace quarn::test;

namespace {

// Fields written b first, with an optional and an explicit nil.
struct Pair {
    int64_t b = 0;
    uint32_t a = 0;
    std::optional<std::string> note;
    // Goes out as the key "gone" and is not read back, so a decoded Pair has it false.
    bool writeNil = false;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        // Written before "a" so that the sorted output can't come from the order of the calls.
        c.encode(b, "b");
        c.encode(a, "a");
        c.encodeIfPresent(note, "note");
        if (writeNil) c.encodeNil("gone");
    }
    static Pair decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        // The braces evaluate from left to right. A missing "note" gives an empty optional,
        // whereas a missing "b" or "a" throws.
        return {c.decode<int64_t>("b"), c.decode<uint32_t>("a"), c.decodeIfPresent<std::string>("note")};
    }
};

template <class T>
struct Field {
    // Encodes as a map with the single key "v", so in the tests below its bytes are 09 01 01 76
    // followed by the value.
    T v{};
    void encode(Encoder& encoder) const { encoder.container().encode(v, "v"); }
    static Field decode(Decoder& decoder) { return {decoder.container().decode<T>("v")}; }
};

// A nested list filled after its parent moved on, and a key placed twice.
struct LateWrites {
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        UnkeyedEncodingContainer list = c.nestedUnkeyedContainer("list");
        // The list container must stay usable after its parent has written another key; its items
        // still belong under "list".
        c.encode(1, "z");
        list.encode(7);
        list.encode(8);
        EXPECT_EQ(list.count(), 2);
        // Replaces the 1 stored under "z" above instead of adding a second entry.
        c.encode(2, "z");
    }
};

Bytes encodeBytes(const auto& value) { return NetBinaryEncoder().encode(value); }

template <class T>
T decodeBytes(const Bytes& bytes) {
    return NetBinaryDecoder().decode<T>(bytes);
}

// The description text of the decoding error `body` throws.
std::string decodingText(const std::function<void()>& body) {
    try {
        body();
    } catch (const DecodingError& error) {
        return error.debugDescription;
    }
    // Returned when nothing was thrown, so a case that wrongly succeeds fails on the comparison of
    // texts. Exceptions of other types pass through.
    return "no error";
}

Bytes nestedArrays(int depth, bool scalarInside) {
    ByteWriter w;
    // Each array holds one item, the next array; the innermost holds a scalar or nothing. Depth 2
    // gives 08 01 08 01 02 with the scalar and 08 01 08 00 without.
    for (int i = 0; i < depth; ++i) w.byte(8), w.varint64(i + 1 < depth || scalarInside ? 1 : 0);
    if (scalarInside) w.byte(2);
    return w.bytes;
}

} // namespace

// A value is a tag byte and its payload: 00 nil, 01 false, 02 true, 03 signed integer, 04 unsigned
// integer, 05 and 06 little-endian floats of 4 and 8 bytes, 07 string, 08 array, 09 map. The last
// three start with a count. The width of an integer is not recorded, so every signed type uses tag
// 03.
TEST(NetBinaryEncoder, ScalarsByteForByte) {
    EXPECT_EQ(hex(encodeBytes(int64_t(0))), "03 00");
    EXPECT_EQ(hex(encodeBytes(int32_t(-1))), "03 01");
    EXPECT_EQ(hex(encodeBytes(int8_t(1))), "03 02");
    // Signed integers are zigzag coded before the varint: 0, -1, 1 become 0, 1, 2. So -64 becomes
    // 127 and fits one byte, while 64 becomes 128 and needs two.
    EXPECT_EQ(hex(encodeBytes(int16_t(-64))), "03 7f");
    EXPECT_EQ(hex(encodeBytes(int64_t(64))), "03 80 01");
    // A varint holds 7 bits per byte, lowest first: 300 is 2 * 128 + 44, giving 44 with the high
    // bit set (ac) and then 02.
    EXPECT_EQ(hex(encodeBytes(uint16_t(300))), "04 ac 02");
    EXPECT_EQ(hex(encodeBytes(true)), "02");
    EXPECT_EQ(hex(encodeBytes(false)), "01");
    EXPECT_EQ(hex(encodeBytes(1.0f)), "05 00 00 80 3f");
    EXPECT_EQ(hex(encodeBytes(2.0)), "06 00 00 00 00 00 00 00 40");
    EXPECT_EQ(hex(encodeBytes(std::string())), "07 00");
    EXPECT_EQ(hex(encodeBytes(std::vector<int>{})), "08 00");
    EXPECT_EQ(hex(encodeBytes(std::map<std::string, int>{})), "09 00");
    EXPECT_EQ(hex(encodeBytes(std::optional<int>())), "00");
}

TEST(NetBinaryEncoder, MapsAreSortedAndOptionalsLeftOut) {
    // {a: 4 05, b: 3 zigzag(-2)=03}, no "note" key.
    EXPECT_EQ(hex(encodeBytes(Pair{-2, 5, std::nullopt})), "09 02 01 61 04 05 01 62 03 03");
    Bytes withNil = encodeBytes(Pair{-2, 5, "x", true});
    // The explicit nil keeps its key, 67 6f 6e 65 followed by 00, while an empty optional leaves
    // no key at all.
    EXPECT_EQ(hex(withNil), "09 04 01 61 04 05 01 62 03 03 04 67 6f 6e 65 00 04 6e 6f 74 65 07 01 78");

    // Keys in any order read the same.
    Bytes reversed = fromHex("09 02 01 62 03 03 01 61 04 05");
    Pair read = decodeBytes<Pair>(reversed);
    EXPECT_EQ(read.b, -2);
    EXPECT_EQ(read.a, 5u);
    EXPECT_FALSE(read.note);
    // The extra key "gone" is in these bytes too; a key that decode doesn't ask for is no error.
    EXPECT_EQ(decodeBytes<Pair>(withNil).note, "x");
}

TEST(NetBinaryEncoder, ContainerWritesShowInTheParentTree) {
    // "list" holds 7 and 8 as zigzag 0e and 10, and "z" appears once with its last value, 2, as
    // 04.
    EXPECT_EQ(hex(encodeBytes(LateWrites{})), "09 02 04 6c 69 73 74 08 02 03 0e 03 10 01 7a 03 04");
}

TEST(NetValue, ReadBoundsFailBeforeAllocating) {
    struct Case {
        Bytes bytes;
        std::string error;
    };
    ByteWriter bigText;
    // A string tag and a count one past 2^20, with no text behind it. The error names the count,
    // so the limit is checked before the bytes are looked for.
    bigText.byte(7);
    bigText.varint64(1048577);
    ByteWriter bigMap;
    bigMap.byte(9);
    bigMap.varint64(4);
    bigMap.append(fromHex("00 00 00 00 00"));
    // The limit on a container is the bytes left when its count is read, the count included: one
    // per array item, two per map entry. 08 05 00 has 2 left, so 5 is over 2; the map has 6 left,
    // so 4 is over 3. Strings have a fixed limit instead, and a short one fails as truncated.
    const Case cases[] = {
        {fromHex("08 05 00"), "count 5 over 2"},
        {bigText.bytes, "count 1048577 over 1048576"},
        {bigMap.bytes, "count 4 over 3"},
        {fromHex("0a"), "value tag"},
        {fromHex("07 03 61"), "truncated"},
        {fromHex("05 00 00"), "truncated"},
        {nestedArrays(64, true), "nesting"},
        {fromHex("02 00"), "trailing bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(malformedText([&] { NetBinaryDecoder::readTree(c.bytes); }), c.error) << hex(c.bytes);

    // Depth counts values, not just containers: a scalar inside 63 arrays is the 64th level and
    // passes, inside 64 it fails above, and 64 arrays with nothing in the innermost pass.
    EXPECT_NO_THROW(NetBinaryDecoder::readTree(nestedArrays(63, true)));
    EXPECT_NO_THROW(NetBinaryDecoder::readTree(nestedArrays(64, false)));
}

TEST(NetValue, KeysUpTo1024BytesAndRepairedText) {
    auto keyed = [](std::size_t length) {
        ByteWriter w;
        // A map with one entry, whose key is that many letters k and whose value is nil.
        w.byte(9), w.varint64(1), w.varint64(length), w.append(std::string(length, 'k')), w.byte(0);
        return w.bytes;
    };
    EXPECT_NO_THROW(NetBinaryDecoder::readTree(keyed(1024)));
    EXPECT_EQ(malformedText([&] { NetBinaryDecoder::readTree(keyed(1025)); }), "count 1025 over 1024");

    // ff can't start a UTF-8 sequence and e2 82 is one cut short. Each becomes a single U+FFFD, so
    // three bad bytes give two replacement characters.
    NetValue text = NetBinaryDecoder::readTree(fromHex("07 04 61 ff e2 82"));
    EXPECT_EQ(*text.get<std::string>(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    NetValue map = NetBinaryDecoder::readTree(fromHex("09 02 01 78 03 02 01 78 03 04"));
    EXPECT_EQ(*map.member("x"), NetValue::integer(2)); // a repeated key keeps its last value

    // A round trip over nested values, with a nil inside an array and the map keys given out of
    // order.
    NetValue tree = NetValue::map({{"b", NetValue::array({NetValue::f32(1), NetValue()})}, {"a", NetValue::boolean(true)}});
    Bytes written;
    tree.write(written);
    EXPECT_EQ(NetBinaryDecoder::readTree(written), tree);
}

TEST(NetBinaryDecoder, TypeRulesAndTheirTexts) {
    // An integer of either tag may be read as a float, and a signed tag as an unsigned type or the
    // reverse, as long as the value fits: fe 01 is 254, zigzag for 127.
    EXPECT_EQ(decodeBytes<Field<double>>(fromHex("09 01 01 76 03 06")).v, 3.0);
    EXPECT_EQ(decodeBytes<Field<float>>(fromHex("09 01 01 76 04 06")).v, 6.0f);
    EXPECT_EQ(decodeBytes<Field<int8_t>>(fromHex("09 01 01 76 04 7f")).v, 127);
    EXPECT_EQ(decodeBytes<Field<uint8_t>>(fromHex("09 01 01 76 03 fe 01")).v, 127);
    EXPECT_EQ(decodeBytes<std::optional<std::string>>(fromHex("00")), std::nullopt);

    struct Case {
        std::function<void()> body;
        std::string text;
    };
    // The range cases sit just outside each type: 80 02 is 256, zigzag for 128, past Int8; 01 is
    // -1; 80 80 04 is 65536, past UInt16. Kinds don't convert the other way: a float is refused as
    // an integer even when it is 0, and an integer is refused as a bool.
    const Case cases[] = {
        {[] { decodeBytes<Field<int8_t>>(fromHex("09 01 01 76 03 80 02")); }, "integer out of range for Int8"},
        {[] { decodeBytes<Field<uint8_t>>(fromHex("09 01 01 76 03 01")); }, "integer out of range for UInt8"},
        {[] { decodeBytes<Field<int64_t>>(fromHex("09 01 01 76 04 ff ff ff ff ff ff ff ff ff 01")); },
         "integer out of range for Int64"},
        {[] { decodeBytes<Field<uint16_t>>(fromHex("09 01 01 76 04 80 80 04")); }, "integer out of range for UInt16"},
        {[] { decodeBytes<Field<bool>>(fromHex("09 01 01 76 03 02")); }, "expected a bool, found an integer"},
        {[] { decodeBytes<Field<int>>(fromHex("09 01 01 76 05 00 00 00 00")); }, "expected an integer, found a float"},
        {[] { decodeBytes<Field<float>>(fromHex("09 01 01 76 07 00")); }, "expected a float, found a string"},
        {[] { decodeBytes<std::string>(fromHex("00")); }, "expected a string, found nil"},
        {[] { decodeBytes<Field<int>>(fromHex("08 00")); }, "expected a map, found an array"},
        {[] { decodeBytes<std::vector<int>>(fromHex("09 00")); }, "expected an array, found a map"},
        {[] { decodeBytes<Field<int>>(fromHex("09 00")); }, "no value for 'v'"},
        {[] {
             // An array with one item; the first decode takes it and the second finds the end.
             NetBinaryDecoder().decodeWith(fromHex("08 01 03 00"), [](void*, Decoder& d) {
                 UnkeyedDecodingContainer c = d.unkeyedContainer();
                 c.decode<int>();
                 c.decode<int>();
             }, nullptr);
         },
         "unkeyed container is at its end"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodingText(c.body), c.text);
}

TEST(NetBinaryDecoder, ErrorsNameTheirPath) {
    try {
        // A map "v" holding a map "v" holding nil, where a bool is expected. The path must name
        // both keys.
        decodeBytes<Field<Field<bool>>>(fromHex("09 01 01 76 09 01 01 76 00"));
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch);
        EXPECT_EQ(codingPathText(error.codingPath), "v.v");
    }
}

TEST(NetValue, CountsPastTheBytesFailWithTheirTextAndHoldNoMoreNodesThanBytes) {
    // Arrays that each promise 200 elements: together far more values than
    // the bytes can hold, so the read fails, however it is stored.
    auto promised = [](int levels, std::string_view tail) {
        ByteWriter w;
        // 200 takes two varint bytes, so a level costs 3 bytes. The 200 zero bytes at the end let
        // every single count pass its own limit, and the failure has to come from reading the
        // items.
        for (int i = 0; i < levels; ++i) w.byte(8), w.varint64(200);
        w.append(fromHex(tail));
        w.append(Bytes(200, 0));
        return w.bytes;
    };
    struct Case {
        Bytes bytes;
        std::string error;
    };
    // With 10 levels the innermost array uses up all 200 nils, and the array around it still wants
    // 199 more. In the third case 201 bytes are left at the map's count, which allows 100 entries.
    const Case cases[] = {
        {promised(10, ""), "truncated"},
        {promised(3, "0a"), "value tag"},
        {promised(3, "09 65"), "count 101 over 100"},
        {promised(70, ""), "nesting"},
    };
    for (const Case& c : cases) {
        NetValueTree tree;
        ByteReader reader(c.bytes);
        EXPECT_EQ(malformedText([&] { tree.read(reader); }), c.error) << hex(c.bytes);
        // Ten levels promise 2000 items in 230 bytes. Nodes may be made for values actually read,
        // not for the counts, and this must hold after a failed read as well.
        EXPECT_LE(tree.size(), c.bytes.size());
        EXPECT_EQ(malformedText([&] { NetBinaryDecoder::readTree(c.bytes); }), c.error);
    }
}

TEST(NetBinaryDecoder, KeysSharingTheirFirstEightBytesStayApart) {
    // Equal heads ("ab" and "ab\0", the long ones) order and match by the
    // whole key; "\xff" reads repaired and sorts by its repaired bytes.
    const std::vector<std::string> keys = {std::string("ab\0", 3), "ab", "abcdefghij", "abcdefghi", "abcdefghik",
                                           "\xff", "b", ""};
    std::map<std::string, int> values;
    for (std::size_t i = 0; i < keys.size(); ++i) values[keys[i]] = int(i);
    // Written in reverse with a repeat, so both sides sort and drop.
    ByteWriter w;
    // One more than the number of keys, for the extra "ab".
    w.byte(9), w.varint64(keys.size() + 1);
    auto entry = [&](const std::string& key, int v) {
        w.varint64(key.size()), w.append(key), w.byte(3), w.varint64(zigzagEncoded(v));
    };
    // Comes before the other "ab", so 99 must lose to the later value 1.
    entry("ab", 99);
    for (std::size_t i = keys.size(); i-- > 0;) entry(keys[i], int(i));

    std::map<std::string, int> expected = values;
    // The key ff is repaired while reading and so comes back as the three bytes of U+FFFD, still
    // with its value 5.
    expected.erase("\xff");
    expected["\xEF\xBF\xBD"] = 5;
    using Values = std::map<std::string, int>;
    EXPECT_EQ(decodeBytes<Values>(w.bytes), expected);
    // Keys come in byte order.
    std::vector<std::string> order;
    NetBinaryDecoder().decodeWith(w.bytes, [](void* out, Decoder& d) {
        for (const CodingKey& key : d.container().allKeys())
            static_cast<std::vector<std::string>*>(out)->push_back(key.stringValue);
    }, &order);
    // std::map compares strings by unsigned bytes, so its order is the byte order the decoder has
    // to give.
    std::vector<std::string> sorted;
    for (const auto& entry : expected) sorted.push_back(entry.first);
    EXPECT_EQ(order, sorted);
    // The typed decode and the value tree agree on every key.
    NetValue tree = NetBinaryDecoder::readTree(w.bytes);
    for (const auto& [key, v] : expected) EXPECT_EQ(*tree.member(key), NetValue::integer(v)) << key;
    // Nine entries were written and eight remain, which shows the repeat was dropped.
    EXPECT_EQ(tree.asMap()->size(), expected.size());
}

TEST(NetBinaryCodec, LargeUnorderedValuesWriteAndReadAsTheValueTreeDoes) {
    // Past the sizes kept inline and scanned: 40 keys given in reverse, each
    // twice, and 100 elements; bytes as the value tree writes them.
    struct Wide {
        void encode(Encoder& encoder) const {
            KeyedEncodingContainer c = encoder.container();
            for (int i = 39; i >= 0; --i) c.encode(i, CodingKey("key" + std::to_string(i)));
            // Writes each key a second time, so the values i from the first loop must be gone from
            // the output.
            for (int i = 0; i < 40; ++i) c.encode(i * 2, CodingKey("key" + std::to_string(i)));
            UnkeyedEncodingContainer list = c.nestedUnkeyedContainer("list");
            for (int i = 0; i < 100; ++i) list.encode(i);
        }
        static Wide decode(Decoder& decoder) {
            KeyedDecodingContainer c = decoder.container();
            for (int i = 0; i < 40; ++i) EXPECT_EQ(c.decode<int>(CodingKey("key" + std::to_string(i))), i * 2);
            EXPECT_FALSE(c.contains("key40"));
            std::vector<int> list = c.decode<std::vector<int>>("list");
            EXPECT_EQ(list.size(), 100u);
            EXPECT_EQ(list.back(), 99);
            return {};
        }
    };
    NetValue::Map entries;
    // Given in number order, which isn't byte order: "key10" sorts before "key2". The tree has to
    // sort on writing to match the encoder.
    for (int i = 0; i < 40; ++i) entries.emplace_back("key" + std::to_string(i), NetValue::integer(i * 2));
    NetValue::Array list;
    for (int i = 0; i < 100; ++i) list.push_back(NetValue::integer(i));
    entries.emplace_back("list", NetValue::array(std::move(list)));
    Bytes expected;
    NetValue::map(std::move(entries)).write(expected);

    Bytes bytes = encodeBytes(Wide{});
    EXPECT_EQ(hex(bytes), hex(expected));
    // The returned value is empty; the checks are the expectations inside decode.
    decodeBytes<Wide>(bytes);
    // Runs the same checks on a tree that is already built, so decoding from bytes and from a
    // NetValue must behave alike.
    NetBinaryDecoder().decodeTree(NetBinaryDecoder::readTree(bytes), [](void*, Decoder& d) { Wide::decode(d); },
                                  nullptr);
}
