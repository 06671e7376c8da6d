/*
 * Checks the byte-level wire helpers against literal bytes, error texts and computed rates.
 * ByteWriter output is fed straight into ByteReader, so the two are held to one format, and the
 * compression tests build on both: a deflated payload starts with a varint size that a bounded
 * read checks. Failures are compared as text through malformedText, so the wording of an error is
 * part of what is fixed here. The rate meter stands apart and works on samples of time and running
 * totals.
 */
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNet/Wire/NetCompression.h"
#include "EngineNet/Wire/NetRateMeter.h"
#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace quarn;
using namespace quarn::test;

TEST(ByteWriter, VarintsAndLittleEndianByteForByte) {
    struct Case {
        uint64_t value;
        const char* bytes;
    };
    // The values sit on both sides of each length change: seven bits go in a byte, low group
    // first, with the high bit set while more follow. 300 is 2 * 128 + 44, so 44 with the high bit
    // gives ac, then 02. The largest value fills nine groups of seven bits and leaves one bit for
    // a tenth byte, 01.
    for (const Case& c : {Case{0, "00"}, Case{127, "7f"}, Case{128, "80 01"}, Case{300, "ac 02"},
                          Case{16383, "ff 7f"}, Case{16384, "80 80 01"}, Case{2097151, "ff ff 7f"},
                          Case{2097152, "80 80 80 01"},
                          Case{std::numeric_limits<uint64_t>::max(), "ff ff ff ff ff ff ff ff ff 01"}}) {
        ByteWriter w;
        w.varint64(c.value);
        EXPECT_EQ(hex(w.bytes), c.bytes) << c.value;
        ByteReader r(w.bytes);
        EXPECT_EQ(r.varint64(), c.value);
        EXPECT_TRUE(r.atEnd());
        // Followed by more bytes, the read stops at its own last byte.
        w.byte(0x85);
        // The extra byte 0x85 has its continuation bit set, so a read that ran on would change
        // both the value and the offset.
        ByteReader more(w.bytes);
        EXPECT_EQ(more.varint64(), c.value);
        EXPECT_EQ(more.offset, w.bytes.size() - 1) << c.value;
    }
    ByteWriter w;
    w.little(uint16_t(0x0102));
    w.little(uint32_t(0x03040506));
    w.little(uint64_t(0x0708090a0b0c0d0e));
    EXPECT_EQ(hex(w.bytes), "02 01 06 05 04 03 0e 0d 0c 0b 0a 09 08 07");
}

TEST(ByteWriter, KeepsBytesInlineUpToItsCapacityThenInAVector) {
    // Each way of writing ends one byte under, at and over the inline room.
    using Write = void (*)(ByteWriter&, const Bytes&, std::size_t);
    // `write` must add exactly `width` bytes of the expected data starting at `at`, since the loop
    // computes the start as end - width.
    struct Case {
        const char* name;
        std::size_t width;
        Write write;
    };
    const Case cases[] = {
        {"byte", 1, [](ByteWriter& w, const Bytes& e, std::size_t at) { w.byte(e[at]); }},
        {"little", 4,
         [](ByteWriter& w, const Bytes& e, std::size_t at) {
             // The top byte is widened before its shift, because a byte of 128 or more shifted by
             // 24 as a signed int would reach the sign bit.
             w.little(uint32_t(e[at] | e[at + 1] << 8 | e[at + 2] << 16 | uint32_t(e[at + 3]) << 24));
         }},
        {"append", 40,
         [](ByteWriter& w, const Bytes& e, std::size_t at) { w.append(std::span(e).subspan(at, 40)); }},
        {"extend", 3,
         [](ByteWriter& w, const Bytes& e, std::size_t at) { std::memcpy(w.bytes.extend(3), e.data() + at, 3); }},
        {"resize", 2,
         [](ByteWriter& w, const Bytes& e, std::size_t at) {
             // The fill value lands in both new bytes, so the second is then overwritten. The
             // first stays as resize left it, which checks the fill.
             w.bytes.resize(at + 2, e[at]);
             w.bytes[at + 1] = e[at + 1];
         }},
    };
    constexpr std::size_t room = ByteWriterBytes::inlineCapacity;
    Bytes expected(room + 64);
    // Stepping by 7 modulo 256 gives neighbouring bytes different values, so a byte lost or
    // shifted in the switch to a vector shows up in the comparison.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(i * 7 + 3);
    for (const Case& c : cases) {
        for (std::size_t end : {room - 1, room, room + 1}) {
            ByteWriter w;
            // The prefix is at most `room` bytes long (end = room + 1 with width 1), so it is
            // still inline and the write under test is the one that may cross over.
            for (std::size_t i = 0; i < end - c.width; ++i) w.byte(expected[i]);
            ASSERT_TRUE(w.bytes.isInline());
            c.write(w, expected, end - c.width);
            EXPECT_EQ(w.bytes.isInline(), end <= room) << c.name << " to " << end;
            EXPECT_EQ(Bytes(w.bytes), Bytes(expected.begin(), expected.begin() + std::ptrdiff_t(end))) << c.name;
            // Writing goes on past the switch.
            w.byte(expected[end]);
            EXPECT_EQ(w.bytes.size(), end + 1);
            EXPECT_EQ(w.bytes.back(), expected[end]) << c.name;
            EXPECT_EQ(std::memcmp(w.bytes.data(), expected.data(), end + 1), 0) << c.name << " to " << end;
        }
    }
    // Reserving past the room moves the bytes into a vector there and then.
    for (std::size_t reserved : {room, room + 1}) {
        ByteWriter w;
        w.byte(9);
        w.bytes.reserve(reserved);
        EXPECT_EQ(w.bytes.isInline(), reserved <= room);
        EXPECT_EQ(Bytes(w.bytes), Bytes{9});
    }
}

TEST(ByteWriter, MovesAVectorsBufferInAndOutWithoutACopy) {
    Bytes out{1, 2, 3};
    // The spare capacity matters: the two bytes added later must not force a reallocation, or the
    // pointer comparison would fail for a reason other than a copy.
    out.reserve(4096);
    const uint8_t* buffer = out.data();
    ByteWriter w;
    w.bytes = std::move(out);
    w.little(uint16_t(0x0504));
    EXPECT_EQ(w.bytes.data(), buffer);
    Bytes back = std::move(w.bytes);
    EXPECT_EQ(back.data(), buffer);
    EXPECT_EQ(back, (Bytes{1, 2, 3, 4, 5}));

    // A vector without room grows as appends need, and a cleared writer
    // keeps the room it grew.
    ByteWriter grown;
    grown.bytes = Bytes{};
    Bytes expected;
    for (int i = 0; i < 1000; ++i) grown.byte(uint8_t(i)), expected.push_back(uint8_t(i));
    EXPECT_EQ(Bytes(grown.bytes), expected);
    const uint8_t* room = grown.bytes.data();
    grown.bytes.clear();
    // 600 bytes fit in what the 1000 earlier ones needed, so the data pointer has to stay the
    // same.
    grown.append(std::span(expected).first(600));
    EXPECT_EQ(grown.bytes.data(), room);
    EXPECT_EQ(Bytes(std::move(grown.bytes)), Bytes(expected.begin(), expected.begin() + 600));
    EXPECT_TRUE(grown.bytes.empty());

    // Inline bytes move and copy as values.
    ByteWriter small;
    small.append(Bytes{7, 8});
    // Declarators are evaluated left to right, so the copy is taken before the move takes the
    // bytes of `small`.
    ByteWriter copied = small, moved = std::move(small);
    copied.byte(9);
    EXPECT_EQ(Bytes(copied.bytes), (Bytes{7, 8, 9}));
    EXPECT_EQ(Bytes(moved.bytes), (Bytes{7, 8}));
}

TEST(ByteReader, VarintLimitsAtTheTenthByte) {
    struct Case {
        const char* bytes;
        const char* error;
    };
    // Nine groups cover bits 0 to 62, so the tenth byte may only carry bit 63. 02 would need bit
    // 64, and 81 asks for an eleventh byte. Both are reported as "varint", although the input also
    // ends there, while running out earlier is "truncated".
    for (const Case& c : {Case{"ff ff ff ff ff ff ff ff ff 02", "varint"}, Case{"ff ff ff ff ff ff ff ff ff 81", "varint"},
                          Case{"80", "truncated"}, Case{"80 80", "truncated"}, Case{"ff ff ff", "truncated"},
                          Case{"", "truncated"}}) {
        Bytes bytes = fromHex(c.bytes);
        EXPECT_EQ(malformedText([&] {
                      ByteReader r(bytes);
                      r.varint64();
                  }),
                  c.error)
            << c.bytes;
    }
    // The end of the reader's bytes, not of the buffer behind them, ends a varint.
    for (const char* text : {"80 01", "80 80 01", "80 80 80 01"}) {
        Bytes longer = fromHex(text);
        // The cut-off 01 still lies in memory right behind the span, so a read past the span would
        // succeed quietly instead of failing.
        ByteReader r(std::span<const uint8_t>(longer).first(longer.size() - 1));
        EXPECT_EQ(malformedText([&] { r.varint64(); }), "truncated") << text;
    }
    // A non-minimal form is accepted.
    Bytes zero = fromHex("80 00");
    ByteReader r(zero);
    EXPECT_EQ(r.varint64(), 0u);
}

// A count over its bound is consumed before it is refused: each call here sees the next number in
// line. That differs from truncated reads, which leave the offset alone.
TEST(ByteReader, BoundedCountsCompareUnsigned) {
    ByteWriter w;
    w.varint64(64);
    w.varint64(65);
    w.varint64(uint64_t(1) << 63);
    w.varint64(1);
    ByteReader r(w.bytes);
    EXPECT_EQ(r.varint(64), 64);
    EXPECT_EQ(malformedText([&] { r.varint(64); }), "count 65 over 64");
    // 2^63 would be negative as a signed value and slip under the bound.
    EXPECT_EQ(malformedText([&] { r.varint(64); }), "count 9223372036854775808 over 64");
    // A negative bound acts as 0, as the message shows, so it lets no positive count through.
    EXPECT_EQ(malformedText([&] { r.varint(-5); }), "count 1 over 0");
}

TEST(ByteReader, FailedReadsKeepTheirOffset) {
    Bytes bytes = fromHex("01 02 03");
    ByteReader r(bytes);
    EXPECT_EQ(r.byte(), 1);
    // Two bytes are left after the first read, too few for four or for three, and the offset still
    // stands at 1 for the read of two that follows.
    EXPECT_EQ(malformedText([&] { r.little32(); }), "truncated");
    EXPECT_EQ(malformedText([&] { r.bytes(3); }), "truncated");
    EXPECT_EQ(r.offset, 1u);
    EXPECT_EQ(r.bytes(2), fromHex("02 03"));
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(r.rest().empty());
    EXPECT_EQ(malformedText([&] { r.byte(); }), "truncated");

    Bytes one = fromHex("07");
    ByteReader last(one);
    EXPECT_EQ(malformedText([&] { last.little16(); }), "truncated");
    EXPECT_EQ(last.offset, 0u);
    EXPECT_EQ(last.rest(), one);
}

TEST(NetCompression, RoundTripsAnyInput) {
    Bytes large;
    for (int i = 0; i < 100000; ++i) large.push_back(uint8_t((i * 7) ^ (i >> 5)));
    for (const Bytes& input : {Bytes{}, Bytes{42}, large}) {
        Bytes payload = NetCompression::deflate(input, 6);
        EXPECT_EQ(NetCompression::inflate(payload), input) << input.size();
    }
}

TEST(NetCompression, RefusesWrongSizesAndBombsBeforeInflating) {
    Bytes input(1000, 'a');
    Bytes payload = NetCompression::deflate(input, 6);
    // The payload is a varint of the inflated size followed by the compressed stream. Reading the
    // varint finds where the stream starts, so `withSize` can put another size before the same
    // stream.
    ByteReader r(payload);
    r.varint64();
    Bytes stream(payload.begin() + std::ptrdiff_t(r.offset), payload.end());
    auto withSize = [&](uint64_t size) {
        ByteWriter w;
        w.varint64(size);
        w.append(stream);
        return w.bytes;
    };
    EXPECT_EQ(malformedText([&] { NetCompression::inflate(withSize(999)); }), "compressed payload");
    EXPECT_EQ(malformedText([&] { NetCompression::inflate(withSize(1001)); }), "compressed payload");
    EXPECT_EQ(malformedText([&] { NetCompression::inflate(fromHex("05 01 02 03")); }), "compressed payload");
    // One byte over 4 * 1024 * 1024 fails with the text of a bounded count, so it is the size
    // prefix that is refused and not the inflated result.
    EXPECT_EQ(malformedText([&] { NetCompression::inflate(withSize(4194305)); }), "count 4194305 over 4194304");

    // Four mebibytes of zeros inflate, just inside the cap.
    Bytes zeros(4194304, 0);
    EXPECT_EQ(NetCompression::inflate(NetCompression::deflate(zeros, 9)).size(), zeros.size());
}

TEST(NetRateMeter, KeepsTheLastSampleBeforeTheWindow) {
    NetRateMeter meter;
    EXPECT_EQ(meter.rates(), std::make_pair(0.0, 0.0));
    meter.record(0, 0, 0);
    meter.record(0.5, 100, 50);
    meter.record(1.0, 300, 150);
    // Rates run from the oldest kept sample to the newest: (300 - 0) / (1.0 - 0) and (150 - 0) /
    // (1.0 - 0).
    EXPECT_EQ(meter.rates(), std::make_pair(300.0, 150.0));
    meter.record(2.5, 600, 300);
    // The samples at 0 and 0.5 are gone, but the one at 1.0 stays as the base: (600 - 300) / 1.5 =
    // 200 and (300 - 150) / 1.5 = 100.
    ASSERT_EQ(meter.samples.size(), 2u);
    EXPECT_EQ(meter.samples[0].time, 1.0);
    EXPECT_EQ(meter.rates(), std::make_pair(200.0, 100.0));
    // The same time replaces the newest totals.
    meter.record(2.5, 900, 600);
    ASSERT_EQ(meter.samples.size(), 2u);
    EXPECT_EQ(meter.samples[1], (NetRateMeter::Sample{2.5, 900, 600}));
    // NaN compares false with any time, so it has no place in the order of samples, and the record
    // is dropped.
    meter.record(std::numeric_limits<double>::quiet_NaN(), 1, 1);
    EXPECT_EQ(meter.samples.size(), 2u);

    NetRateMeter single;
    single.record(3, 10, 10);
    single.record(3, 20, 20);
    // Two records at one time span no time, so the rates are zero and not a division by zero.
    EXPECT_EQ(single.rates(), std::make_pair(0.0, 0.0));
}
