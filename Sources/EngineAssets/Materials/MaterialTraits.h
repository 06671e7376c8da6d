#pragma once
#include "EngineAssets/Meshes/MaterialFur.h"

#include <optional>

namespace quarn {

/// What render preparation needs of a registered material without the
/// material itself.
struct MaterialTraits {
    bool blends = false;
    /// Cuts its depth by alpha or sways (`masksDepth || sways`, so the depth
    /// paths run its material), unlike `Material::alphaTested`, which is the
    /// main pass's mask mode.
    bool alphaTested = false;
    std::optional<FurTraits> fur;

    MaterialTraits() = default;
    MaterialTraits(bool blends, bool alphaTested, std::optional<FurTraits> fur = std::nullopt)
        : blends(blends), alphaTested(alphaTested), fur(std::move(fur)) {}

    bool operator==(const MaterialTraits&) const = default;
};

} // namespace quarn
