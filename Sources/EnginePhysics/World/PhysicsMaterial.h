#pragma once
#include "EngineCore/Coding.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Named surface materials: grip, bounce, density, climbability and the
// effects played when something steps on, strikes or scrapes a surface.
// Every property is optional; whoever applies a material keeps its own value
// for what the material leaves out.

namespace quarn {

enum class PhysicsEffectKind : uint8_t { footstep, impact, scrape };

template <> struct EnumText<PhysicsEffectKind> {
    static constexpr std::array<PhysicsEffectKind, 3> allCases{PhysicsEffectKind::footstep, PhysicsEffectKind::impact,
                                                               PhysicsEffectKind::scrape};
    static std::string_view name(PhysicsEffectKind kind);
    /// Exact text only: "Impact" is no kind.
    static std::optional<PhysicsEffectKind> fromName(std::string_view text);
};

/// What to play for one kind of event.
struct PhysicsMaterialEffect {
    /// An asset path under Assets/ or "asset:" and 32 hexadecimal digits.
    std::optional<std::string> sound;
    std::optional<std::string> vfx;
    /// Absent: the player takes 1.
    std::optional<float> volume;
    std::optional<float> pitch;

    /// Neither a sound nor a vfx (absent or empty); volume and pitch do not count.
    bool isEmpty() const;

    friend bool operator==(const PhysicsMaterialEffect&, const PhysicsMaterialEffect&) = default;
    void encode(Encoder& encoder) const;
    static PhysicsMaterialEffect decode(Decoder& decoder);
};

/// One optional effect per kind.
struct PhysicsMaterialEffects {
    std::optional<PhysicsMaterialEffect> footstep, impact, scrape;

    const std::optional<PhysicsMaterialEffect>& operator[](PhysicsEffectKind kind) const;

    friend bool operator==(const PhysicsMaterialEffects&, const PhysicsMaterialEffects&) = default;
    void encode(Encoder& encoder) const;
    static PhysicsMaterialEffects decode(Decoder& decoder);
};

struct PhysicsMaterial {
    static constexpr float defaultMinImpactSpeed = 1.5f;
    static constexpr float defaultMinScrapeSpeed = 0.5f;

    std::optional<float> friction;
    /// Restitution.
    std::optional<float> bounce;
    /// kg/m³.
    std::optional<float> density;
    /// Absent counts as not climbable.
    std::optional<bool> climbable;
    std::optional<PhysicsMaterialEffect> footstep, impact, scrape;
    /// Effects that replace the own ones when this material meets the named one.
    std::map<std::string, PhysicsMaterialEffects> pairs;
    /// m/s; below it no impact plays.
    std::optional<float> minImpactSpeed;
    /// m/s; below it no scrape plays.
    std::optional<float> minScrapeSpeed;

    /// The material's own effect of that kind, never a pair's.
    const std::optional<PhysicsMaterialEffect>& operator[](PhysicsEffectKind kind) const;

    /// The seventeen built-ins by name, made once.
    static const std::map<std::string, PhysicsMaterial, std::less<>>& builtIn();
    /// Ascending.
    static const std::vector<std::string>& builtInNames();
    /// Exact name first, then the first built-in equal to it when both are
    /// lowercased (full Unicode lowering); nothing else is normalised. Null
    /// when none matches; the built-ins live until the process ends.
    static const PhysicsMaterial* builtIn(std::string_view name);

    /// The collider with this material's friction, bounce and density in
    /// place of its own where the material sets them. A non-finite friction
    /// or bounce counts as absent.
    Collider applied(Collider collider) const;
    /// Validation messages, empty when valid. Out-of-range values are kept.
    std::vector<std::string> problems() const;

    struct EffectReference {
        std::string label;
        std::optional<std::string> sound, vfx;
        friend bool operator==(const EffectReference&, const EffectReference&) = default;
    };
    /// Every present effect, own ones first, then pairs by key.
    std::vector<EffectReference> effectReferences() const;

    friend bool operator==(const PhysicsMaterial&, const PhysicsMaterial&) = default;
    /// Only present keys are written; missing or null keys read as absent.
    void encode(Encoder& encoder) const;
    static PhysicsMaterial decode(Decoder& decoder);
};

/// Turns material names into materials for one physics world: registered
/// materials, then the built-ins, then the owner's loader, whose answers
/// (misses too) are cached until the loader or the registrations change or
/// `reload()` is called. Main thread only.
class PhysicsMaterialLibrary {
public:
    using Loader = std::function<std::optional<PhysicsMaterial>(const std::string&)>;

    const Loader& loader() const { return loader_; }
    /// Empties the cache.
    void setLoader(Loader loader);
    /// Replaces a material of the same name; empties the cache.
    void registerMaterial(const std::string& name, PhysicsMaterial material);
    /// Every loaded name is asked of the loader again.
    void reload() { cache_.clear(); }

    // Answers point into the library (or the built-in table) and stay valid
    // until the next `setLoader`, `registerMaterial` or `reload`.

    /// Null for an empty name and for names nothing knows.
    const PhysicsMaterial* material(const std::string& name);
    /// The material, or the built-in "default".
    const PhysicsMaterial& resolved(const std::string& name);
    /// The effect for an event of `kind` between the material of `first`
    /// (the moving side) and that of `second` (the surface): a pair override
    /// of either side, then the surface's own effect, then the mover's.
    /// Null when no level names a sound or a vfx.
    const PhysicsMaterialEffect* effect(PhysicsEffectKind kind, const std::string& first, const std::string& second);

    /// Entries the loader filled, for inspection.
    size_t cachedCount() const { return cache_.size(); }

private:
    Loader loader_;
    std::map<std::string, PhysicsMaterial> registered_;
    std::map<std::string, std::optional<PhysicsMaterial>> cache_;
};

} // namespace quarn
