/*
 * Turns components into bytes and back, and makes and applies deltas between two encoded
 * transforms. Encoding takes the quantized form for a transform, then a custom encoding found by
 * name, then the type's own coding through the binary encoder. The delta functions work on encoded
 * bytes: they try `readShortForm` first and fall back to `QuantizedTransform` for what it refuses.
 * A delta holds a mask, the changed positions as differences and a changed rotation whole, so it
 * must be applied to the same baseline it was made from.
 */
#include "EngineNet/State/NetComponentCoder.h"

#include "EngineNet/State/ByteCursor.h"
#include "EngineNet/State/NetCustomEncoding.h"
#include "EngineNet/State/QuantizedTransform.h"
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNet/Wire/NetError.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <array>
#include <bit>

// `writeAppliedTransformDelta` hands its output, sized by this header's bound, to
// `QuantizedTransform::write`, so the two bounds have to agree.
static_assert(quarn::NetComponentCoder::maxTransformBytes == quarn::QuantizedTransform::maxBytes);

namespace quarn::NetComponentCoder {

namespace {

// Without a mapping the key is left out altogether. Only the pointer is stored, so the mapping
// must outlive the coding call.
CodingUserInfo userInfoFor(const NetEntityMapping* entities) {
    CodingUserInfo info;
    if (entities)
        info.emplace(std::string(CodingUserInfoKey::netEntities), static_cast<const EntityIDMapping*>(entities));
    return info;
}

AnyComponent decodeGeneric(std::span<const uint8_t> bytes, const ComponentType& type,
                           const NetEntityMapping* entities) {
    if (!type.decode)
        throw DecodingError::dataCorrupted({}, "The component type " + type.typeName + " has no decoding");
    NetBinaryDecoder decoder;
    decoder.userInfo = userInfoFor(entities);
    // The callback is a lambda without captures that gets a bare context pointer, so the type goes
    // in and the component comes out through this struct. `out` is empty until the callback has
    // run.
    struct Call {
        const ComponentType* type;
        std::optional<AnyComponent> out;
    } call{&type, std::nullopt};
    decoder.decodeWith(
        bytes, [](void* context, Decoder& d) {
            auto* c = static_cast<Call*>(context);
            c->out.emplace(c->type->decode(d));
        },
        &call);
    return std::move(*call.out);
}


// A quantized transform's fields read straight from memory, for the common
// form whose positions take at most three bytes each. Any other form (the
// exact one, longer or broken varints, a wrong length) answers false and is
// read by `QuantizedTransform`, which gives the errors.
struct ShortForm {
    uint8_t flags;
    uint8_t scaleCount;
    uint32_t rotation;
    std::array<int64_t, 3> position;
    std::array<float, 3> scale;
};

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters.
inline uint32_t littleAt(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// On false `t` may be partly filled and must not be used. On true only the first `scaleCount`
// scales are set.
[[gnu::always_inline]] inline bool readShortForm(std::span<const uint8_t> bytes, ShortForm& t) {
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    if (p == end) return false;
    t.flags = *p++;
    // Flags use the low four bits; a higher bit is left for the checked reader to judge.
    if (t.flags >= 16 || (t.flags & QuantizedTransform::exactForm)) return false;
    // The same one- to three-byte forms the checked reader takes inline.
    for (int64_t& v : t.position) {
        // Each byte gives seven bits, lowest first, and a clear top bit ends the number: AC 02 is
        // 44 + (2 << 7) = 300 before zigzag decoding. Three bytes reach 2097151; anything longer
        // is refused. `left` is tested before each byte is read.
        const std::ptrdiff_t left = end - p;
        uint64_t u;
        if (left >= 1 && p[0] < 0x80) {
            u = p[0], p += 1;
        } else if (left >= 2 && p[1] < 0x80) {
            u = uint64_t(p[0] & 0x7F) | uint64_t(p[1]) << 7, p += 2;
        } else if (left >= 3 && p[2] < 0x80) {
            u = uint64_t(p[0] & 0x7F) | uint64_t(p[1] & 0x7F) << 7 | uint64_t(p[2]) << 14, p += 3;
        } else {
            return false;
        }
        v = zigzagDecoded(u);
    }
    // An identity rotation has no bytes. The zero makes two such forms compare equal in
    // `writeDelta`, which then never sets the rotation bit for them.
    t.rotation = 0;
    if (!(t.flags & QuantizedTransform::identityRotation)) {
        if (end - p < 4) return false;
        t.rotation = littleAt(p), p += 4;
    }
    t.scaleCount = (t.flags & QuantizedTransform::unitScale) ? 0 : (t.flags & QuantizedTransform::uniformScale) ? 1 : 3;
    // The scales must fill the rest exactly, so this one test refuses both missing and trailing
    // bytes; three scales need 12 left.
    if (end - p != 4 * t.scaleCount) return false;
    for (uint8_t i = 0; i < t.scaleCount; ++i) t.scale[i] = std::bit_cast<float>(littleAt(p)), p += 4;
    return true;
}

// The delta between two quantized forms of either reading: its length, or 0
// when their flags or scales differ.
template <class Form>
std::size_t writeDelta(const Form& from, const Form& to, std::span<uint8_t, maxTransformDeltaBytes> out) {
    // The delta carries neither flags nor scales, since applying it copies both from the baseline,
    // so they must match here. A NaN scale is unequal even to itself and gives no delta.
    if (from.flags != to.flags || from.scaleCount != to.scaleCount) return 0;
    for (uint8_t i = 0; i < from.scaleCount; ++i)
        if (!(from.scale[i] == to.scale[i])) return 0;
    // Bits 0 to 2 mark changed positions, bit 3 the rotation. Going from 100, 50, 7 to 103, 50, 7
    // gives mask 1 and a difference of 3, zigzagged to 6: the bytes 01 06. Equal transforms still
    // give one byte, a zero mask, which is distinct from the length 0 that means no delta.
    uint8_t mask = 0;
    for (int i = 0; i < 3; ++i)
        if (from.position[std::size_t(i)] != to.position[std::size_t(i)]) mask |= uint8_t(1 << i);
    if (from.rotation != to.rotation) mask |= 8;
    ByteCursor w{out.data()};
    w.byte(mask);
    // Subtracting as unsigned wraps where signed overflow would be undefined, and the applying
    // side adds the same way, so the exact position comes back. The cursor checks nothing: three
    // ten-byte varints, the mask and the rotation make 35 bytes at most.
    for (std::size_t i = 0; i < 3; ++i)
        if (mask & (1 << i)) w.varint64(zigzagEncoded(int64_t(uint64_t(to.position[i]) - uint64_t(from.position[i]))));
    if (mask & 8) w.little(to.rotation);
    return std::size_t(w.at - out.data());
}

} // namespace

std::vector<uint8_t> encodeTransform(const Transform& transform, NetTransformEncoding encoding) {
    return QuantizedTransform(transform, encoding).bytes();
}

// `transform` matters only to a transform and `entities` only to the generic encoder; a custom
// encoding gets neither.
std::vector<uint8_t> encode(const AnyComponent& component, NetTransformEncoding transform,
                            const NetEntityMapping* entities) {
    if (const Transform* t = component.as<Transform>()) return encodeTransform(*t, transform);
    if (const NetCustomEncoding* custom = NetCustomEncoding::find(component.type().name))
        return custom->netEncoded(component);
    NetBinaryEncoder encoder;
    encoder.userInfo = userInfoFor(entities);
    return encoder.encodeWith(
        [](const void* context, Encoder& e) { static_cast<const AnyComponent*>(context)->encode(e); }, &component);
}

// A transform is recognised before the registry is asked. Any other name must be registered, even
// one with a custom encoding. The generic path runs here without an entity mapping.
AnyComponent decode(std::span<const uint8_t> bytes, std::string_view componentName) {
    if (componentName == Transform::componentName) return AnyComponent(decodeTransform(bytes));
    const ComponentType* type = ComponentRegistry::type(componentName);
    if (!type) throw NetError::unknownComponent(std::string(componentName));
    if (const NetCustomEncoding* custom = NetCustomEncoding::find(componentName)) return custom->netDecoded(bytes);
    return decodeGeneric(bytes, *type, nullptr);
}

// Goes straight to the type's own decoding, with no look for a transform or a custom encoding, so
// it fits bytes the generic encoder wrote.
AnyComponent decode(std::span<const uint8_t> bytes, const ComponentType& type, const NetEntityMapping* entities) {
    return decodeGeneric(bytes, type, entities);
}

Transform decodeTransform(std::span<const uint8_t> bytes) { return QuantizedTransform(bytes).transform(); }

std::size_t writeTransformDelta(std::span<const uint8_t> baseline, std::span<const uint8_t> current,
                                std::span<uint8_t, maxTransformDeltaBytes> out) {
    // Most transforms read without the checked reader and its zeroed fields.
    ShortForm shortFrom, shortTo;
    // Both must be short forms, as `writeDelta` compares two of one type. If either is refused,
    // both are read again below.
    if (readShortForm(baseline, shortFrom) && readShortForm(current, shortTo)) return writeDelta(shortFrom, shortTo, out);
    std::optional<QuantizedTransform> from, to;
    try {
        from.emplace(baseline);
        to.emplace(current);
    } catch (const NetError&) {
        // Bytes that can't be read count as having no delta, the same answer as for differing
        // flags or an exact form.
        return 0;
    }
    if (from->isExact() || to->isExact()) return 0;
    return writeDelta(*from, *to, out);
}

std::optional<std::vector<uint8_t>> transformDelta(std::span<const uint8_t> baseline,
                                                   std::span<const uint8_t> current) {
    std::array<uint8_t, maxTransformDeltaBytes> delta;
    const std::size_t size = writeTransformDelta(baseline, current, delta);
    if (size == 0) return std::nullopt;
    return std::vector<uint8_t>(delta.begin(), delta.begin() + std::ptrdiff_t(size));
}

// Both paths below make the same checks in the same order and must be changed together. Malformed
// input throws before anything is written to `out`.
std::size_t writeAppliedTransformDelta(std::span<const uint8_t> delta, std::span<const uint8_t> baseline,
                                       std::span<uint8_t, maxTransformBytes> out) {
    ShortForm form;
    if (readShortForm(baseline, form)) {
        ByteReader r(delta);
        const uint8_t mask = r.byte();
        if (mask >= 16) throw NetError::malformed("transform delta mask");
        for (std::size_t i = 0; i < 3; ++i)
            if (mask & (1 << i)) form.position[i] = int64_t(uint64_t(form.position[i]) + uint64_t(zigzagDecoded(r.varint64())));
        if (mask & 8) {
            // With an identity baseline the output has no rotation field, so a new rotation would
            // have nowhere to go.
            if (form.flags & QuantizedTransform::identityRotation) throw NetError::malformed("rotation delta");
            form.rotation = r.little32();
        }
        if (!r.atEnd()) throw NetError::malformed("trailing bytes");
        // The bytes `QuantizedTransform::write` makes of the same fields.
        ByteCursor w{out.data()};
        // Flags and scales come from the baseline unchanged. A sum may outgrow the three bytes its
        // position was read from: 01 06 on a baseline of 100 gives 103, but a large difference can
        // need ten.
        w.byte(form.flags);
        for (int64_t v : form.position) w.varint64(zigzagEncoded(v));
        if (!(form.flags & QuantizedTransform::identityRotation)) w.little(form.rotation);
        for (uint8_t i = 0; i < form.scaleCount; ++i) w.little(std::bit_cast<uint32_t>(form.scale[i]));
        return std::size_t(w.at - out.data());
    }
    QuantizedTransform t(baseline);
    // `writeTransformDelta` makes no delta for an exact form, so one arriving for such a baseline
    // is an error.
    if (t.isExact()) throw NetError::malformed("delta of an exact transform");
    ByteReader r(delta);
    uint8_t mask = r.byte();
    if (mask >= 16) throw NetError::malformed("transform delta mask");
    for (std::size_t i = 0; i < 3; ++i)
        if (mask & (1 << i)) t.position[i] = int64_t(uint64_t(t.position[i]) + uint64_t(zigzagDecoded(r.varint64())));
    if (mask & 8) {
        if (t.flags & QuantizedTransform::identityRotation) throw NetError::malformed("rotation delta");
        t.rotation = r.little32();
    }
    if (!r.atEnd()) throw NetError::malformed("trailing bytes");
    return t.write(out);
}

// The scratch array starts uninitialised; only the `size` bytes written are copied out.
std::vector<uint8_t> applyTransformDelta(std::span<const uint8_t> delta, std::span<const uint8_t> baseline) {
    std::array<uint8_t, maxTransformBytes> bytes;
    const std::size_t size = writeAppliedTransformDelta(delta, baseline, bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
}

} // namespace quarn::NetComponentCoder
