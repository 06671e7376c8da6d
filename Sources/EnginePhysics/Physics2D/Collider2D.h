#pragma once
#include "EngineCore/Coding.h"
#include "EnginePhysics/Physics2D/ColliderShape2D.h"
#include "EngineScene/JSON/JSONValue.h"

#include <optional>
#include <string_view>

namespace quarn {

/// A 2D collider. Until 2D physics lands, the component is its JSON object,
/// kept and written back whole.
struct Collider2D {
    static constexpr std::string_view componentName = "Collider2D";

    /// Every member as written.
    JSONObject fields;

    Collider2D() = default;
    explicit Collider2D(JSONObject fields) : fields(std::move(fields)) {}

    bool operator==(const Collider2D&) const = default;

    /// The typed "shape" member; none when it is absent. A member that is no
    /// shape throws the shape's DecodingError.
    std::optional<ColliderShape2D> shape() const;
    /// Writes `shape` as the "shape" member, leaving every other member.
    void setShape(const ColliderShape2D& shape);

    void encode(Encoder& encoder) const;
    /// Any object; anything else fails.
    static Collider2D decode(Decoder& decoder);
};

} // namespace quarn
