#pragma once
// Components and hand-built snapshots for replication tests and fuzz targets.
#include "EngineNet/Replication/NetPacket.h"
#include "EngineNet/State/NetSnapshot.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineScene/World/Entity.h"

#include "EngineCore/Coding.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::test {

/// A replicated component that points at another entity.
struct NetTarget {
    static constexpr std::string_view componentName = "NetTarget";
    Entity target = Entity::invalid;
    float range = 0;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(target, "target");
        c.encode(range, "range");
    }
    static NetTarget decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        return {c.decode<Entity>("target"), c.decode<float>("range")};
    }
    bool operator==(const NetTarget&) const = default;
};

/// A replicated component of any size.
struct NetLabel {
    static constexpr std::string_view componentName = "NetLabel";
    std::string text;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(text, "text");
    }
    static NetLabel decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        return {c.decode<std::string>("text")};
    }
    bool operator==(const NetLabel&) const = default;
};

/// A component whose encoding always fails, with a line break in its error.
struct NetRefuses {
    static constexpr std::string_view componentName = "NetRefuses";
    int32_t value = 0;

    void encode(Encoder&) const { throw std::runtime_error("refused\nline"); }
    static NetRefuses decode(Decoder&) { throw std::runtime_error("refused"); }
    bool operator==(const NetRefuses&) const = default;
};

/// A snapshot payload: flags, input acknowledgement, body.
inline std::vector<uint8_t> snapshotPayload(const std::vector<uint8_t>& body, uint32_t inputAck = 0, uint8_t flags = 0) {
    ByteWriter w;
    w.byte(flags);
    w.little(inputAck);
    w.append(body);
    return std::move(w.bytes);
}

/// The body of one fragment: tick, index, count, piece.
inline std::vector<uint8_t> fragmentBody(uint32_t tick, uint8_t index, uint8_t count, std::span<const uint8_t> piece) {
    ByteWriter w;
    w.little(tick);
    w.byte(index);
    w.byte(count);
    w.append(piece);
    return std::move(w.bytes);
}

} // namespace quarn::test
