/*
 * Holds the built-in surface materials, the coding and validation of material data, and the
 * library that finds a material by name. A lookup passes through registered materials, cached
 * loader answers, the built-in table and finally the loader, whose answer is cached even when it
 * is a miss. Choosing an effect builds on two such lookups and falls back level by level. Values
 * out of range are reported by validation but kept in the material; limits are applied only when a
 * material is put on a collider.
 */
#include "EnginePhysics/World/PhysicsMaterial.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Indexed by the enum's value, so the order must match the enumerators and a new kind needs its
// name here.
constexpr std::array<std::string_view, 3> effectKindNames{"footstep", "impact", "scrape"};

std::string_view kindText(PhysicsEffectKind kind) { return effectKindNames[size_t(kind)]; }

// Both ends are included. NaN fails both comparisons and so counts as outside.
bool within(float value, float lower, float upper) { return value >= lower && value <= upper; }

std::string number(float value) { return shortestFloatText(value); }

// An absent effect is valid. The label prefixes each message, so the same checks serve "impact"
// and "pairs.wood.impact".
void checkEffect(const std::optional<PhysicsMaterialEffect>& effect, const std::string& label,
                 std::vector<std::string>& out) {
    if (!effect) return;
    if (effect->isEmpty()) out.push_back(label + " has neither a sound nor a vfx");
    if (effect->volume && !within(*effect->volume, 0, 4))
        out.push_back(label + ".volume " + number(*effect->volume) + " is outside 0...4");
    if (effect->pitch && !within(*effect->pitch, 0.05f, 8))
        out.push_back(label + ".pitch " + number(*effect->pitch) + " is outside 0.05...8");
}

// Effects, pairs and minimum speeds stay absent, so the built-ins carry physical values only.
PhysicsMaterial physical(float friction, float bounce, float density, std::optional<bool> climbable = std::nullopt) {
    PhysicsMaterial m;
    m.friction = friction;
    m.bounce = bounce;
    m.density = density;
    m.climbable = climbable;
    return m;
}

struct BuiltInTable {
    std::map<std::string, PhysicsMaterial, std::less<>> materials;
    std::vector<std::string> names;
    /// Lowercased names beside their entries, in name order.
    std::vector<std::pair<std::string, const PhysicsMaterial*>> folded;
};

const BuiltInTable& builtInTable() {
    // A function-local static: made once, also when first used from several threads.
    static const BuiltInTable table = [] {
        BuiltInTable t;
        t.materials = {
            {"default", physical(0.5f, 0, 1000)},   {"wood", physical(0.5f, 0.15f, 700)},
            {"metal", physical(0.35f, 0.1f, 7800)}, {"stone", physical(0.7f, 0.05f, 2500)},
            {"concrete", physical(0.8f, 0.05f, 2400)}, {"brick", physical(0.75f, 0.05f, 1900)},
            {"dirt", physical(0.75f, 0, 1500)},     {"grass", physical(0.6f, 0, 1200)},
            {"sand", physical(0.9f, 0, 1600)},      {"mud", physical(1, 0, 1800)},
            {"ice", physical(0.03f, 0.05f, 917)},   {"rubber", physical(1, 0.8f, 1100)},
            {"glass", physical(0.4f, 0.1f, 2500)},  {"plastic", physical(0.4f, 0.3f, 950)},
            {"fabric", physical(0.8f, 0, 300)},     {"ceramic", physical(0.45f, 0.1f, 2300)},
            {"climbingWall", physical(0.8f, 0, 2000, true)},
        };
        // The folded entries point into t.materials. That survives the return because a moved
        // std::map keeps its nodes; copying the table would leave the pointers aimed at the old
        // map.
        for (const auto& [name, material] : t.materials) {
            t.names.push_back(name);
            t.folded.emplace_back(utf8::lowercased(name), &material);
        }
        return t;
    }();
    return table;
}

// A template because PhysicsMaterial and PhysicsMaterialEffects both have these three members. In
// a material the keys therefore lie at the same level as friction and bounce.
template <class Effects>
void encodeEffects(KeyedEncodingContainer& c, const Effects& e) {
    c.encodeIfPresent(e.footstep, "footstep");
    c.encodeIfPresent(e.impact, "impact");
    c.encodeIfPresent(e.scrape, "scrape");
}

template <class Effects>
void decodeEffects(KeyedDecodingContainer& c, Effects& e) {
    e.footstep = c.decodeIfPresent<PhysicsMaterialEffect>("footstep");
    e.impact = c.decodeIfPresent<PhysicsMaterialEffect>("impact");
    e.scrape = c.decodeIfPresent<PhysicsMaterialEffect>("scrape");
}

// Returns a reference into e, so it must not outlive e. Scrape leaves the switch to share the
// final return, which gives every path a result.
template <class Effects>
const std::optional<PhysicsMaterialEffect>& effectOf(const Effects& e, PhysicsEffectKind kind) {
    switch (kind) {
    case PhysicsEffectKind::footstep: return e.footstep;
    case PhysicsEffectKind::impact: return e.impact;
    case PhysicsEffectKind::scrape: break;
    }
    return e.scrape;
}

} // namespace

std::string_view EnumText<PhysicsEffectKind>::name(PhysicsEffectKind kind) { return kindText(kind); }

std::optional<PhysicsEffectKind> EnumText<PhysicsEffectKind>::fromName(std::string_view text) {
    for (PhysicsEffectKind kind : allCases)
        if (kindText(kind) == text) return kind;
    return std::nullopt;
}

bool PhysicsMaterialEffect::isEmpty() const {
    // An empty string counts the same as an absent one.
    return (!sound || sound->empty()) && (!vfx || vfx->empty());
}

void PhysicsMaterialEffect::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(sound, "sound");
    c.encodeIfPresent(vfx, "vfx");
    c.encodeIfPresent(volume, "volume");
    c.encodeIfPresent(pitch, "pitch");
}

PhysicsMaterialEffect PhysicsMaterialEffect::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PhysicsMaterialEffect e;
    e.sound = c.decodeIfPresent<std::string>("sound");
    e.vfx = c.decodeIfPresent<std::string>("vfx");
    e.volume = c.decodeIfPresent<float>("volume");
    e.pitch = c.decodeIfPresent<float>("pitch");
    return e;
}

const std::optional<PhysicsMaterialEffect>& PhysicsMaterialEffects::operator[](PhysicsEffectKind kind) const {
    return effectOf(*this, kind);
}

void PhysicsMaterialEffects::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    encodeEffects(c, *this);
}

PhysicsMaterialEffects PhysicsMaterialEffects::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PhysicsMaterialEffects e;
    decodeEffects(c, e);
    return e;
}

const std::optional<PhysicsMaterialEffect>& PhysicsMaterial::operator[](PhysicsEffectKind kind) const {
    return effectOf(*this, kind);
}

const std::map<std::string, PhysicsMaterial, std::less<>>& PhysicsMaterial::builtIn() {
    return builtInTable().materials;
}

const std::vector<std::string>& PhysicsMaterial::builtInNames() { return builtInTable().names; }

const PhysicsMaterial* PhysicsMaterial::builtIn(std::string_view name) {
    const BuiltInTable& table = builtInTable();
    // std::less<> lets the map search with the string_view, without building a string.
    if (auto it = table.materials.find(name); it != table.materials.end()) return &it->second;
    // Scans in name order, so the first match is the answer. The candidates are lowercased too:
    // "CLIMBINGWALL" becomes "climbingwall" and finds "climbingWall".
    auto folded = [&](std::string_view lowered) -> const PhysicsMaterial* {
        for (const auto& [candidate, material] : table.folded)
            if (candidate == lowered) return material;
        return nullptr;
    };
    // Short ASCII names, the common case, are lowered in place.
    char buffer[32];
    // An ASCII name of up to 32 bytes fits the buffer, which needs no terminator because the view
    // carries the length. Longer or non-ASCII names take the Unicode path below.
    if (name.size() <= sizeof buffer && utf8::isASCII(name)) {
        for (size_t i = 0; i < name.size(); ++i)
            buffer[i] = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
        return folded(std::string_view(buffer, name.size()));
    }
    return folded(utf8::lowercased(name));
}

Collider PhysicsMaterial::applied(Collider collider) const {
    // A non-finite friction or bounce would reach the solver; validation
    // reports it, and the collider keeps its own value.
    if (friction && std::isfinite(*friction)) collider.friction = *friction <= 0 ? 0 : *friction;
    // A bounce of 1.4 is applied as 1 and -0.2 as 0.
    if (bounce && std::isfinite(*bounce)) collider.restitution = std::clamp(*bounce, 0.0f, 1.0f);
    // Zero, negative and NaN densities fail this test and leave the collider's own density.
    if (density && *density > 0) collider.density = *density;
    return collider;
}

// Only reports; the material is not changed. Messages come in a fixed order: own values, own
// effects, then pairs by key.
std::vector<std::string> PhysicsMaterial::problems() const {
    std::vector<std::string> out;
    if (friction && !within(*friction, 0, 4))
        out.push_back("friction " + number(*friction) + " is outside 0...4 (ice is about 0.03, rubber 1)");
    if (bounce && !within(*bounce, 0, 1)) out.push_back("bounce " + number(*bounce) + " is outside 0...1 (it is clamped)");
    // Written as a negation so that NaN is reported too. The else keeps it to one density message
    // at most.
    if (density && !(*density > 0))
        out.push_back("density " + number(*density) + " must be above 0 kg/m³ (it is ignored)");
    else if (density && *density > 25000)
        out.push_back("density " + number(*density) + " kg/m³ is heavier than any real material (lead: 11340)");
    if (minImpactSpeed && *minImpactSpeed < 0) out.push_back("minImpactSpeed " + number(*minImpactSpeed) + " is negative");
    if (minScrapeSpeed && *minScrapeSpeed < 0) out.push_back("minScrapeSpeed " + number(*minScrapeSpeed) + " is negative");
    for (PhysicsEffectKind kind : EnumText<PhysicsEffectKind>::allCases)
        checkEffect((*this)[kind], std::string(kindText(kind)), out);
    for (const auto& [key, effects] : pairs) {
        if (utf8::trimmingSpacesAndTabs(key).empty()) out.push_back("pairs: a pair has an empty material name");
        for (PhysicsEffectKind kind : EnumText<PhysicsEffectKind>::allCases)
            checkEffect(effects[kind], "pairs." + key + "." + std::string(kindText(kind)), out);
    }
    return out;
}

// Labels take the form problems() uses, such as "pairs.metal.impact". An effect that is present
// but names neither sound nor vfx is listed as well.
std::vector<PhysicsMaterial::EffectReference> PhysicsMaterial::effectReferences() const {
    std::vector<EffectReference> out;
    for (PhysicsEffectKind kind : EnumText<PhysicsEffectKind>::allCases)
        if (const auto& e = (*this)[kind]) out.push_back({std::string(kindText(kind)), e->sound, e->vfx});
    for (const auto& [key, effects] : pairs)
        for (PhysicsEffectKind kind : EnumText<PhysicsEffectKind>::allCases)
            if (const auto& e = effects[kind])
                out.push_back({"pairs." + key + "." + std::string(kindText(kind)), e->sound, e->vfx});
    return out;
}

void PhysicsMaterial::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(friction, "friction");
    c.encodeIfPresent(bounce, "bounce");
    c.encodeIfPresent(density, "density");
    c.encodeIfPresent(climbable, "climbable");
    encodeEffects(c, *this);
    // An empty map is left out, and decode turns the missing key back into an empty map, so both
    // forms compare equal.
    if (!pairs.empty()) c.encode(pairs, "pairs");
    c.encodeIfPresent(minImpactSpeed, "minImpactSpeed");
    c.encodeIfPresent(minScrapeSpeed, "minScrapeSpeed");
}

PhysicsMaterial PhysicsMaterial::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PhysicsMaterial m;
    m.friction = c.decodeIfPresent<float>("friction");
    m.bounce = c.decodeIfPresent<float>("bounce");
    m.density = c.decodeIfPresent<float>("density");
    m.climbable = c.decodeIfPresent<bool>("climbable");
    decodeEffects(c, m);
    m.pairs = c.decodeIfPresent<std::map<std::string, PhysicsMaterialEffects>>("pairs").value_or(
        std::map<std::string, PhysicsMaterialEffects>{});
    m.minImpactSpeed = c.decodeIfPresent<float>("minImpactSpeed");
    m.minScrapeSpeed = c.decodeIfPresent<float>("minScrapeSpeed");
    return m;
}

void PhysicsMaterialLibrary::setLoader(Loader loader) {
    loader_ = std::move(loader);
    // Cached answers, misses included, came from the previous loader.
    cache_.clear();
}

void PhysicsMaterialLibrary::registerMaterial(const std::string& name, PhysicsMaterial material) {
    registered_.insert_or_assign(name, std::move(material));
    cache_.clear();
}

// Registered names are matched exactly and come first, so a registered "wood" hides the built-in
// one.
const PhysicsMaterial* PhysicsMaterialLibrary::material(const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto it = registered_.find(name); it != registered_.end()) return &it->second;
    // The cache only ever holds names the fixed built-in table does not
    // know, so asking it before the table answers the same, sooner.
    if (auto it = cache_.find(name); it != cache_.end()) return it->second ? &*it->second : nullptr;
    if (const PhysicsMaterial* builtIn = PhysicsMaterial::builtIn(name)) return builtIn;
    // With no loader, or when it knows nothing, an empty optional is cached. A second request for
    // the same unknown name then ends at the cache, without asking the loader again.
    std::optional<PhysicsMaterial> loaded;
    if (loader_) loaded = loader_(name);
    auto it = cache_.emplace(name, std::move(loaded)).first;
    // The pointer stays good while further names are cached, because std::map does not move its
    // entries on insertion.
    return it->second ? &*it->second : nullptr;
}

const PhysicsMaterial& PhysicsMaterialLibrary::resolved(const std::string& name) {
    if (const PhysicsMaterial* m = material(name)) return *m;
    // Goes straight to the built-in table, so a registered "default" does not become the fallback
    // for unknown names.
    return *PhysicsMaterial::builtIn("default");
}

const PhysicsMaterialEffect* PhysicsMaterialLibrary::effect(PhysicsEffectKind kind, const std::string& first,
                                                            const std::string& second) {
    // The second lookup may add to the cache, which leaves the first pointer intact. Either may be
    // null, and each step below allows for that.
    const PhysicsMaterial* a = material(first);
    const PhysicsMaterial* b = material(second);
    // An effect that sets only volume or pitch does not stop the search; the next level answers
    // instead. Levels are not merged.
    auto playable = [](const std::optional<PhysicsMaterialEffect>& e) { return e && !e->isEmpty(); };
    auto pairEffect = [&](const PhysicsMaterial* m, const std::string& other) -> const PhysicsMaterialEffect* {
        if (!m) return nullptr;
        // Pair keys are compared with the name exactly as passed in, case included.
        auto it = m->pairs.find(other);
        if (it == m->pairs.end() || !playable(it->second[kind])) return nullptr;
        return &*it->second[kind];
    };
    // For an impact of "boot" on "wood" the order is boot's pair for "wood", wood's pair for
    // "boot", wood's own impact, then boot's own.
    if (const PhysicsMaterialEffect* e = pairEffect(a, second)) return e;
    if (const PhysicsMaterialEffect* e = pairEffect(b, first)) return e;
    if (b && playable((*b)[kind])) return &*(*b)[kind];
    if (a && playable((*a)[kind])) return &*(*a)[kind];
    return nullptr;
}

} // namespace quarn
