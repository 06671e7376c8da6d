/*
 * Pins down the byte form of a transform and of the deltas between two such forms. A Transform is
 * encoded to bytes, QuantizedTransform parses those bytes into flags and fields, and
 * transformDelta compares two encodings rather than two Transforms. Applying a delta to the
 * encoding it was made from must give the target encoding byte for byte. Several expectations are
 * literal bytes, so a change to the wire layout fails here even when encoder and decoder still
 * agree with each other.
 */
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/QuantizedTransform.h"
#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr auto quantized = NetTransformEncoding::quantized;

Bytes bytesOf(const Transform& t) { return NetComponentCoder::encodeTransform(t, quantized); }

} // namespace

TEST(QuantizedTransform, OutOfRangeOrNonFiniteValuesTravelExactly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Transform cases[] = {
        Transform(vec3(1048576, 0, 0)),
        Transform(vec3(0, -1048576, 0)),
        Transform(vec3(0, 0, nan)),
        Transform(vec3(inf, 0, 0)),
        Transform(vec3(0), Quat(0, nan, 0, 1)),
    };
    for (const Transform& t : cases) {
        Bytes bytes = bytesOf(t);
        // One flag byte plus ten raw floats: three for position, four for rotation, three for
        // scale, so 1 + 10 * 4 = 41.
        ASSERT_EQ(bytes.size(), 41u);
        EXPECT_EQ(bytes[0], 1);
        QuantizedTransform back(bytes);
        // Bytes are compared instead of transforms because NaN never equals itself.
        EXPECT_EQ(back.bytes(), bytes);
        // An exact encoding has no delta in either direction, whether it is the base or the
        // target.
        EXPECT_FALSE(NetComponentCoder::transformDelta(bytes, bytesOf(Transform(vec3(1, 0, 0)))));
        EXPECT_FALSE(NetComponentCoder::transformDelta(bytesOf(Transform(vec3(1, 0, 0))), bytes));
    }
    // Just under the limit stays quantized; the exact encoding is always exact.
    EXPECT_EQ(bytesOf(Transform(vec3(1048575.9f, 0, 0)))[0], 6);
    // None of these is a multiple of the 1/1024 step, so only raw floats can bring them back
    // equal: 0.1 * 1024 = 102.4 would round to 102 and decode as about 0.0996.
    Transform precise(vec3(0.1f, 0.2f, 0.3f));
    Bytes exact = NetComponentCoder::encodeTransform(precise, NetTransformEncoding::exact);
    EXPECT_EQ(exact.size(), 41u);
    EXPECT_EQ(NetComponentCoder::decodeTransform(exact), precise);
}

TEST(QuantizedTransform, PacksTheSmallestThree) {
    // The top two bits hold the index of the dropped largest lane, here 3 for w, and three ten-bit
    // lanes follow. Each is 512, the code for zero: 3 << 30 | 512 << 20 | 512 << 10 | 512. The
    // sign of w is not stored, since q and -q are the same rotation.
    EXPECT_EQ(QuantizedTransform::packRotation(Quat(0, 0, 0, -1)), 0xE0080200u);
    Transform flipped(vec3(0), Quat(0, 0, 0, -1));
    QuantizedTransform q(flipped, quantized);
    // The flag stands for the identity quaternion itself, so its negation is sent as a packed
    // rotation although it turns nothing.
    EXPECT_EQ(q.flags & QuantizedTransform::identityRotation, 0);

    const Quat rotations[] = {Quat(0.5f, 0.5f, 0.5f, 0.5f), Quat(0.7f, 0, 0, 0.7f), Quat(-0.2f, 0.9f, 0.1f, 0.3f),
                              Quat(1, 2, 3, 4)};
    for (const Quat& r : rotations) {
        // packRotation accepts input that is not unit length, such as (1, 2, 3, 4), so the
        // reference is normalized before comparing.
        Quat n = Quat(r.vector / std::sqrt(r.lengthSquared()));
        Quat back = QuantizedTransform::unpackRotation(QuantizedTransform::packRotation(r));
        // The same rotation up to sign, within a few thousandths per lane.
        float dot = n.x() * back.x() + n.y() * back.y() + n.z() * back.z() + n.w() * back.w();
        // The dot product drops with the square of the error: two unit quaternions 0.004 apart
        // still give about 1 - 0.000008, which is inside the tolerance.
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
    }
    // Ties pick the lower index.
    EXPECT_EQ(QuantizedTransform::packRotation(Quat(0.5f, 0.5f, 0.5f, 0.5f)) >> 30, 0u);
    // A zero quaternion has no largest lane and no length to divide by, yet it must still pack to
    // a defined index.
    EXPECT_EQ(QuantizedTransform::packRotation(Quat(0, 0, 0, 0)) >> 30, 0u);
}

TEST(QuantizedTransform, ScalesAndPositionsTakeTheirShortForms) {
    struct Case {
        vec3 scale;
        std::size_t floats;
        uint8_t flags;
    };
    // Flag 2 marks an identity rotation, 4 a scale of one and 8 a uniform scale. So 6 sends no
    // scale, 10 sends one float, and 2 alone sends all three.
    for (const Case& c : {Case{vec3(1), 0, 6}, Case{vec3(2), 1, 10}, Case{vec3(1, 2, 1), 3, 2}}) {
        Bytes bytes = bytesOf(Transform(vec3(0), Quat::identity, c.scale));
        // The constant 4 is the flag byte plus three zero positions of one byte each.
        EXPECT_EQ(bytes.size(), 4 + 4 * c.floats);
        EXPECT_EQ(bytes[0], c.flags);
        EXPECT_EQ(NetComponentCoder::decodeTransform(bytes).scale, c.scale);
    }
    struct Position {
        float metres;
        int64_t units;
    };
    // Units are 1/1024 metre, rounded to nearest with halves away from zero: 0.00048828125 * 1024
    // is exactly 0.5 and gives 1, its negative gives -1.
    for (const Position& p : {Position{0.001f, 1}, Position{-0.0005f, -1}, Position{0.00048828125f, 1},
                              Position{-0.00048828125f, -1}, Position{2.5f, 2560}}) {
        QuantizedTransform q(Transform(vec3(p.metres, 0, 0)), quantized);
        EXPECT_EQ(q.position[0], p.units) << p.metres;
    }
    // These coordinates are whole multiples of the step (3.25 is 3328 units), so position returns
    // exactly while rotation is only close.
    Transform moved(vec3(3.25f, -7, 1000.5f), Quat(0, 0.6f, 0, 0.8f), vec3(2));
    Transform back = NetComponentCoder::decodeTransform(bytesOf(moved));
    EXPECT_EQ(back.position, moved.position);
    EXPECT_NEAR(back.rotation.y(), 0.6f, 2e-3f);
}

TEST(QuantizedTransform, DeltasCarryOnlyWhatMoved) {
    Transform base(vec3(1, 2, 3), Quat(0, 0.6f, 0, 0.8f));
    Transform moved = base;
    moved.position.x += 3 * NetComponentCoder::positionStep;
    std::optional<Bytes> delta = NetComponentCoder::transformDelta(bytesOf(base), bytesOf(moved));
    ASSERT_TRUE(delta);
    // Mask bit 0 says x moved; the difference of 3 units is zigzag coded as 6.
    EXPECT_EQ(hex(*delta), "01 06");
    EXPECT_EQ(NetComponentCoder::applyTransformDelta(*delta, bytesOf(base)), bytesOf(moved));
    EXPECT_EQ(hex(*NetComponentCoder::transformDelta(bytesOf(base), bytesOf(base))), "00");

    Transform turned = base;
    turned.rotation = Quat(0, 0.8f, 0, 0.6f);
    delta = NetComponentCoder::transformDelta(bytesOf(base), bytesOf(turned));
    ASSERT_TRUE(delta);
    // Mask bit 3 announces a new packed rotation.
    EXPECT_EQ((*delta)[0], 8);
    EXPECT_EQ(NetComponentCoder::applyTransformDelta(*delta, bytesOf(base)), bytesOf(turned));

    Transform identity(vec3(1, 2, 3));
    Transform scaled(vec3(1, 2, 3), Quat(0, 0.6f, 0, 0.8f), vec3(2));
    // Both sides must have the same rotation and scale form. Here the base has no rotation field
    // to replace, and in the next check the scale forms differ.
    EXPECT_FALSE(NetComponentCoder::transformDelta(bytesOf(identity), bytesOf(base)));
    EXPECT_FALSE(NetComponentCoder::transformDelta(bytesOf(base), bytesOf(scaled)));
    // Unreadable input gives no delta here, whereas the QuantizedTransform constructor throws on
    // it.
    EXPECT_FALSE(NetComponentCoder::transformDelta(fromHex("10"), bytesOf(base)));
}

TEST(QuantizedTransform, DeltasOfEveryFormMatchTheirFields) {
    const Quat turn(0, 0.6f, 0, 0.8f);
    // Positions of one to four varint bytes, each rotation and scale form.
    const Transform bases[] = {
        Transform(vec3(0.01f, 0, 0), turn),
        Transform(vec3(3, -7, 60), turn, vec3(2)),
        Transform(vec3(-900, 1, 4000), turn, vec3(1, 2, 3)),
        Transform(vec3(0.5f, 2, -0.25f)),
        Transform(vec3(70000, -120000, 5), Quat::identity, vec3(0.5f)),
    };
    const vec3 moves[] = {vec3(0), vec3(3 * NetComponentCoder::positionStep, 0, 0), vec3(0, -40, 2),
                          vec3(9000, 0, -16000)};
    for (const Transform& base : bases) {
        for (const vec3& move : moves) {
            Transform moved = base;
            moved.position = moved.position + move;
            const Bytes from = bytesOf(base), to = bytesOf(moved);
            const QuantizedTransform a(from), b(to);
            std::optional<Bytes> delta = NetComponentCoder::transformDelta(from, to);
            ASSERT_TRUE(delta);
            // The expected mask comes from the quantized units, not from the move, because float
            // addition can swallow a small step. At x = 70000 floats are 1/128 apart, so adding
            // 3/1024 changes nothing and the mask stays 0.
            uint8_t mask = 0;
            for (int i = 0; i < 3; ++i)
                if (a.position[std::size_t(i)] != b.position[std::size_t(i)]) mask |= uint8_t(1 << i);
            EXPECT_EQ((*delta)[0], mask);
            EXPECT_EQ(NetComponentCoder::applyTransformDelta(*delta, from), to);
        }
    }
    // Forms the common reading does not take read through the checked one:
    // an overlong zero position still has a delta, a short one has none.
    const Bytes overlong = fromHex("06 80 80 80 00 00 00");
    const Bytes zero = bytesOf(Transform());
    ASSERT_EQ(hex(zero), "06 00 00 00");
    // One metre is 1024 units, zigzag 2048, which takes the two varint bytes 80 10.
    EXPECT_EQ(hex(*NetComponentCoder::transformDelta(overlong, bytesOf(Transform(vec3(1, 0, 0))))), "01 80 10");
    // Even an empty delta rewrites the base in its shortest form, so the result can differ from
    // the bytes passed in.
    EXPECT_EQ(hex(NetComponentCoder::applyTransformDelta(fromHex("00"), overlong)), "06 00 00 00");
    EXPECT_FALSE(NetComponentCoder::transformDelta(fromHex("06 80 80"), zero));
    EXPECT_FALSE(NetComponentCoder::transformDelta(zero, fromHex("06 00 00 00 00")));
}

TEST(QuantizedTransform, ReadingErrors) {
    Bytes base = bytesOf(Transform(vec3(1, 0, 0)));
    Bytes plain = bytesOf(Transform(vec3(1, 0, 0), Quat(0, 0.6f, 0, 0.8f)));
    Bytes exact = NetComponentCoder::encodeTransform(Transform(), NetTransformEncoding::exact);
    Bytes trailing = base;
    trailing.push_back(0);
    struct Case {
        std::function<void()> body;
        const char* text;
    };
    // Each body breaks one rule. In the varint case nine bytes already carry 63 bits, so a tenth
    // byte of 7f overflows 64. The rotation delta has its full four bytes but meets a base with
    // identity rotation, while the short one uses a rotated base so that the missing bytes are
    // what fails.
    const Case cases[] = {
        {[] { QuantizedTransform(Bytes{}); }, "truncated"},
        {[] { QuantizedTransform(fromHex("10 00 00 00")); }, "transform flags"},
        {[&] { QuantizedTransform{std::span<const uint8_t>(trailing)}; }, "trailing bytes"},
        {[] { QuantizedTransform(fromHex("06 00 00")); }, "truncated"},
        {[] { QuantizedTransform(fromHex("06 ff ff ff ff ff ff ff ff ff 7f 00 00")); }, "varint"},
        {[] { QuantizedTransform(fromHex("01 00 00")); }, "truncated"},
        {[&] { NetComponentCoder::applyTransformDelta(fromHex("01 02"), exact); }, "delta of an exact transform"},
        {[&] { NetComponentCoder::applyTransformDelta(Bytes{}, base); }, "truncated"},
        {[&] { NetComponentCoder::applyTransformDelta(fromHex("10"), base); }, "transform delta mask"},
        {[&] { NetComponentCoder::applyTransformDelta(fromHex("08 00 00 00 00"), base); }, "rotation delta"},
        {[&] { NetComponentCoder::applyTransformDelta(fromHex("08 00 00"), plain); }, "truncated"},
        {[&] { NetComponentCoder::applyTransformDelta(fromHex("01 02 00"), base); }, "trailing bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(malformedText(c.body), c.text);
}
