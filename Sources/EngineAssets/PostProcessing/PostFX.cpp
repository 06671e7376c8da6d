/*
 * Works out the post-process settings a camera is drawn with, and gives the settings record its
 * editor hints, warnings, blending, file coding and presets. A resolve starts from the camera's
 * own profile or, failing that, the settings component in the world, blends in the volumes around
 * the camera by rising priority, applies the screen fade and finally sets the focus distance. The
 * answer is empty when none of these contributes. Both resolve overloads run the same code; the
 * one with a ProfileCache must call begin first, since that rewinds the look-up slots and drops
 * pointers into a database that has changed. Profile pointers are borrowed from imported assets
 * and last only as long as the asset is held.
 */
#include "EngineAssets/PostProcessing/PostFX.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/PostProcessing/PostFXImporter.h"
#include "EngineAssets/PostProcessing/PostFXVolume.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;
using componentCoding::tooltip;
using Tonemapper = PostProcessSettings::Tonemapper;

// focusTarget comes before lut in the parameters. Both are SharedText, so a call that swaps them
// still compiles.
PostProcessSettings::PostProcessSettings(Tonemapper tonemapper, float exposure, bool autoExposure,
                                         float autoExposureMin, float autoExposureMax, float adaptationSpeed,
                                         bool bloom, float bloomIntensity, vec3 lift, vec3 gamma, vec3 gain,
                                         float saturation, float contrast, float vignette, float vignetteSoftness,
                                         float chromaticAberration, float filmGrain, bool depthOfField,
                                         float focusDistance, float focusRange, float aperture, float focalLength,
                                         float maxBlur, SharedText focusTarget, SharedText lut, float lutIntensity)
    : tonemapper(tonemapper), exposure(exposure), autoExposure(autoExposure), autoExposureMin(autoExposureMin),
      autoExposureMax(autoExposureMax), adaptationSpeed(adaptationSpeed), bloom(bloom),
      bloomIntensity(bloomIntensity), lift(lift), gamma(gamma), gain(gain), saturation(saturation),
      contrast(contrast), vignette(vignette), vignetteSoftness(vignetteSoftness),
      chromaticAberration(chromaticAberration), filmGrain(filmGrain), depthOfField(depthOfField),
      focusDistance(focusDistance), focusRange(focusRange), aperture(aperture), focalLength(focalLength),
      maxBlur(maxBlur), lut(std::move(lut)), lutIntensity(lutIntensity), focusTarget(std::move(focusTarget)) {}

// Editor ranges, keyed by the same texts as encode. They are narrower in places than what
// validationWarnings accepts: aperture offers 0.7 to 32 while f/0.5 to f/64 raises no warning. The
// tone mapper and the three on/off switches have no entry.
FieldHintTable PostProcessSettings::fieldHints() {
    // Takes the hints by value, so a display name can be added to what ranged or tooltip returns
    // within the table.
    auto named = [](FieldHints hints, const char* displayName) {
        hints.displayName = displayName;
        return hints;
    };
    return {
        {"exposure", ranged(-10, 10, 0.1, "Exposure compensation in EV (stops)")},
        {"autoExposureMin", named(ranged(-16, 16, 0.1), "Auto exposure min (EV)")},
        {"autoExposureMax", named(ranged(-16, 16, 0.1), "Auto exposure max (EV)")},
        {"adaptationSpeed", ranged(0.01, 20, 0.1, "Per second")},
        {"bloomIntensity", ranged(0, 1, 0.005)},
        {"lift", FieldHints{.color = true}},
        {"gamma", FieldHints{.color = true}},
        {"gain", FieldHints{.color = true}},
        {"saturation", ranged(0, 2, 0.01)},
        {"contrast", ranged(0.5, 1.5, 0.01)},
        {"vignette", ranged(0, 1, 0.01)},
        {"vignetteSoftness", ranged(0.01, 1, 0.01)},
        {"chromaticAberration", ranged(0, 1, 0.01)},
        {"filmGrain", ranged(0, 1, 0.01)},
        {"focusDistance", ranged(0.1, 1000, 0.1, "Sharpest distance from the camera (m)")},
        {"focusRange", ranged(0, 100, 0.1, "Depth that stays fully sharp (m)")},
        {"aperture", ranged(0.7, 32, 0.1, "f-number: lower blurs more")},
        {"focalLength", named(ranged(10, 300, 1, "Longer blurs more"), "Focal length (mm)")},
        {"maxBlur", named(ranged(0, 5, 0.05), "Max blur (% of height)")},
        {"lut", named(tooltip("A .cube file or LUT strip image (path under Assets/)"), "LUT")},
        {"lutIntensity", named(ranged(0, 1, 0.01), "LUT intensity")},
        {"focusTarget", tooltip("Auto-focus on the entity with this name")},
    };
}

// Differs from a default record in the tone mapper alone, so its other values follow the member
// defaults. Built on the first call and valid for the rest of the program.
const PostProcessSettings& PostProcessSettings::passthrough() {
    static const PostProcessSettings value = [] {
        PostProcessSettings s;
        s.tonemapper = Tonemapper::none;
        return s;
    }();
    return value;
}

// With several components in the world, the one on the lowest entity index wins, whatever order
// the query visits them in: indices 7, 3, 5 give the settings of 3.
std::optional<PostProcessSettings> PostProcessSettings::find(World& world) {
    // Ends early when no such component has a store, without running a query.
    if (!world.existingStore<PostProcessSettings>()) return std::nullopt;
    std::optional<PostProcessSettings> found;
    uint32_t lowest = 0;
    world.query<PostProcessSettings>([&](Entity entity, const PostProcessSettings& settings) {
        if (found && entity.index >= lowest) return;
        found = settings;
        lowest = entity.index;
    });
    return found;
}

// Reports and changes nothing; values out of range stay in the record. Several rules can fail at
// once, and an empty list means that none did.
std::vector<std::string> PostProcessSettings::validationWarnings() const {
    std::vector<std::string> out;
    // Every test is an ordered comparison, so a NaN field never warns.
    auto outside = [&](float value, float lower, float upper, const char* before, const char* after) {
        // The bounds themselves pass: a saturation of 2 is accepted, while 2.5 gives "saturation
        // 2.5 is outside 0...2".
        if (value < lower || value > upper) out.push_back(before + shortestFloatText(value) + after);
    };
    if (exposure > 10 || exposure < -10)
        out.push_back("exposure " + shortestFloatText(exposure) + " is outside -10...10 EV");
    // Equal limits are accepted; they pin the exposure to one value.
    if (autoExposureMin > autoExposureMax) out.emplace_back("autoExposureMin is above autoExposureMax");
    if (adaptationSpeed <= 0) out.emplace_back("adaptationSpeed should be above 0");
    outside(bloomIntensity, 0, 1, "bloomIntensity ", " is outside 0...1");
    outside(saturation, 0, 2, "saturation ", " is outside 0...2");
    outside(contrast, 0.5f, 1.5f, "contrast ", " is outside 0.5...1.5");
    // One warning covers the three channels, however many of them fail.
    if (gamma.x <= 0 || gamma.y <= 0 || gamma.z <= 0) out.emplace_back("gamma must be above 0");
    outside(vignette, 0, 1, "vignette ", " is outside 0...1");
    // A softness of exactly 0 warns too: the vignette divides by it.
    if (vignetteSoftness <= 0 || vignetteSoftness > 1)
        out.push_back("vignetteSoftness " + shortestFloatText(vignetteSoftness) + " is outside 0...1");
    outside(chromaticAberration, 0, 1, "chromaticAberration ", " is outside 0...1");
    outside(filmGrain, 0, 1, "filmGrain ", " is outside 0...1");
    if (focusDistance <= 0) out.emplace_back("focusDistance should be above 0");
    if (focusRange < 0) out.emplace_back("focusRange should be 0 or more");
    outside(aperture, 0.5f, 64, "aperture f/", " is outside f/0.5...f/64");
    outside(focalLength, 1, 2000, "focalLength ", " mm is outside 1...2000");
    outside(lutIntensity, 0, 1, "lutIntensity ", " is outside 0...1");
    outside(maxBlur, 0, 10, "maxBlur ", " is outside 0...10 (% of the height)");
    return out;
}

namespace {

// From 2 to 4 at 0.25 gives 2.5. Rounding may miss the end value at weight 1, which is one reason
// blend copies the target there instead.
float lerpSetting(float from, float to, float w) { return from + (to - from) * w; }
vec3 lerpSetting(vec3 from, vec3 to, float w) { return {lerpSetting(from.x, to.x, w), lerpSetting(from.y, to.y, w), lerpSetting(from.z, to.z, w)}; }

} // namespace

// Leaves this record as it is and blends into a copy.
PostProcessSettings PostProcessSettings::blended(const PostProcessSettings& to, float weight) const {
    PostProcessSettings r = *this;
    r.blend(to, weight);
    return r;
}

// Moves this record towards the target in place. Weights of 0 or less change nothing and weights
// of 1 or more copy the target whole, so the steps below can count on a weight strictly between 0
// and 1.
void PostProcessSettings::blend(const PostProcessSettings& to, float weight) {
    // Written so that a NaN weight keeps the base.
    if (!(weight > 0)) return;
    if (weight >= 1) {
        if (&to != this) *this = to;
        return;
    }
    const float w = weight;
    const bool target = w >= 0.5f;
    // The switches as they were, for the effective values below (`to` may
    // be this record).
    const bool bloomWas = bloom, toBloom = to.bloom;
    const bool depthWas = depthOfField, toDepth = to.depthOfField;
    // These have no value in between, so they flip at half weight: at 0.49 the base's are kept, at
    // 0.5 the target's are taken.
    if (target) {
        tonemapper = to.tonemapper;
        autoExposure = to.autoExposure;
        if (&to != this) focusTarget = to.focusTarget;
    }
    // Plain numbers are mixed whatever the switches say, so the exposure limits blend even while
    // auto exposure is off on one side.
    exposure = lerpSetting(exposure, to.exposure, w);
    autoExposureMin = lerpSetting(autoExposureMin, to.autoExposureMin, w);
    autoExposureMax = lerpSetting(autoExposureMax, to.autoExposureMax, w);
    adaptationSpeed = lerpSetting(adaptationSpeed, to.adaptationSpeed, w);
    lift = lerpSetting(lift, to.lift, w);
    gamma = lerpSetting(gamma, to.gamma, w);
    gain = lerpSetting(gain, to.gain, w);
    saturation = lerpSetting(saturation, to.saturation, w);
    contrast = lerpSetting(contrast, to.contrast, w);
    vignette = lerpSetting(vignette, to.vignette, w);
    vignetteSoftness = lerpSetting(vignetteSoftness, to.vignetteSoftness, w);
    chromaticAberration = lerpSetting(chromaticAberration, to.chromaticAberration, w);
    filmGrain = lerpSetting(filmGrain, to.filmGrain, w);

    // A side with an effect off counts as strength 0, so switching one on
    // fades it in instead of jumping to its stored strength.
    bloom = bloomWas || toBloom;
    // From bloom off to bloom on at 0.06, a weight of 0.25 gives 0.015 with the switch already on.
    // The base's stored strength is ignored while its bloom was off. This must read bloomWas,
    // since bloom has just been overwritten.
    bloomIntensity = lerpSetting(bloomWas ? bloomIntensity : 0, toBloom ? to.bloomIntensity : 0, w);
    depthOfField = depthWas || toDepth;
    maxBlur = lerpSetting(depthWas ? maxBlur : 0, toDepth ? to.maxBlur : 0, w);
    // Lens values are mixed only when both sides use them. If just the target does, its lens is
    // taken whole while maxBlur grows from 0; if just the base does, its lens stays while maxBlur
    // shrinks to 0. That way the focus does not drift through values of an effect that is off.
    if (depthWas && toDepth) {
        focusDistance = lerpSetting(focusDistance, to.focusDistance, w);
        focusRange = lerpSetting(focusRange, to.focusRange, w);
        aperture = lerpSetting(aperture, to.aperture, w);
        focalLength = lerpSetting(focalLength, to.focalLength, w);
    } else if (!depthWas) {
        focusDistance = to.focusDistance;
        focusRange = to.focusRange;
        aperture = to.aperture;
        focalLength = to.focalLength;
    }

    // The record holds one table, so two different ones can't be mixed directly; the strength
    // carries the transition instead. The same table on both sides, or none on either, needs just
    // a mix of strengths.
    if (lut == to.lut) {
        lutIntensity = lerpSetting(lutIntensity, to.lutIntensity, w);
    } else if (lut.empty()) {
        // The target's table fades in from nothing: weight 0.25 with a target strength of 0.8
        // gives 0.2.
        lut = to.lut;
        lutIntensity = w * to.lutIntensity;
    } else if (to.lut.empty()) {
        // The base's table is kept and fades out, since the target has none to replace it with.
        lutIntensity = (1 - w) * lutIntensity;
    } else if (!target) {
        // Two tables cross-fade through zero strength at the midpoint.
        lutIntensity = (1 - 2 * w) * lutIntensity;
    } else {
        // The second half of the cross-fade: at weight 0.75 the target's table has 2 × 0.75 - 1 =
        // 0.5 of its strength, just as the base's had at 0.25. The swap happens at weight 0.5,
        // where the strength is 0, so it does not show.
        lut = to.lut;
        lutIntensity = (2 * w - 1) * to.lutIntensity;
    }
}

// The text form of the record, produced through encode below.
std::string PostProcessSettings::fileData() const { return AssetJSON::encode(*this); }

// Writes every field, also those at their defaults. The keys are matched with decode by text
// alone, so a field that is added or renamed must be changed in both lists.
void PostProcessSettings::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(tonemapper, "tonemapper");
    c.encode(exposure, "exposure");
    c.encode(autoExposure, "autoExposure");
    c.encode(autoExposureMin, "autoExposureMin");
    c.encode(autoExposureMax, "autoExposureMax");
    c.encode(adaptationSpeed, "adaptationSpeed");
    c.encode(bloom, "bloom");
    c.encode(bloomIntensity, "bloomIntensity");
    c.encode(lift, "lift");
    c.encode(gamma, "gamma");
    c.encode(gain, "gain");
    c.encode(saturation, "saturation");
    c.encode(contrast, "contrast");
    c.encode(vignette, "vignette");
    c.encode(vignetteSoftness, "vignetteSoftness");
    c.encode(chromaticAberration, "chromaticAberration");
    c.encode(filmGrain, "filmGrain");
    c.encode(depthOfField, "depthOfField");
    c.encode(focusDistance, "focusDistance");
    c.encode(focusRange, "focusRange");
    c.encode(aperture, "aperture");
    c.encode(focalLength, "focalLength");
    c.encode(maxBlur, "maxBlur");
    c.encode(lut, "lut");
    c.encode(lutIntensity, "lutIntensity");
    c.encode(focusTarget, "focusTarget");
}

PostProcessSettings PostProcessSettings::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Starts from a default record, so each field holds its member default until its key is read.
    PostProcessSettings s;
    readDefaulted(c, "tonemapper", s.tonemapper);
    readDefaulted(c, "exposure", s.exposure);
    readDefaulted(c, "autoExposure", s.autoExposure);
    readDefaulted(c, "autoExposureMin", s.autoExposureMin);
    readDefaulted(c, "autoExposureMax", s.autoExposureMax);
    readDefaulted(c, "adaptationSpeed", s.adaptationSpeed);
    readDefaulted(c, "bloom", s.bloom);
    readDefaulted(c, "bloomIntensity", s.bloomIntensity);
    readDefaulted(c, "lift", s.lift);
    readDefaulted(c, "gamma", s.gamma);
    readDefaulted(c, "gain", s.gain);
    readDefaulted(c, "saturation", s.saturation);
    readDefaulted(c, "contrast", s.contrast);
    readDefaulted(c, "vignette", s.vignette);
    readDefaulted(c, "vignetteSoftness", s.vignetteSoftness);
    readDefaulted(c, "chromaticAberration", s.chromaticAberration);
    readDefaulted(c, "filmGrain", s.filmGrain);
    readDefaulted(c, "depthOfField", s.depthOfField);
    readDefaulted(c, "focusDistance", s.focusDistance);
    readDefaulted(c, "focusRange", s.focusRange);
    readDefaulted(c, "aperture", s.aperture);
    readDefaulted(c, "focalLength", s.focalLength);
    readDefaulted(c, "maxBlur", s.maxBlur);
    readDefaulted(c, "lut", s.lut);
    readDefaulted(c, "lutIntensity", s.lutIntensity);
    readDefaulted(c, "focusTarget", s.focusTarget);
    return s;
}

// The switch has no default case, so a compiler can point out an enumerator that was forgotten
// here. A value outside the enum reads as "none".
std::string_view EnumText<Tonemapper>::name(Tonemapper tonemapper) {
    switch (tonemapper) {
    case Tonemapper::none: return "none";
    case Tonemapper::reinhard: return "reinhard";
    case Tonemapper::neutral: return "neutral";
    case Tonemapper::aces: return "aces";
    }
    return "none";
}

// A value outside the enum falls back to "neutral" after the switch.
std::string_view EnumText<PostFXPreset>::name(PostFXPreset preset) {
    switch (preset) {
    case PostFXPreset::neutral: return "neutral";
    case PostFXPreset::cinematic: return "cinematic";
    case PostFXPreset::warm: return "warm";
    case PostFXPreset::cold: return "cold";
    case PostFXPreset::noir: return "noir";
    case PostFXPreset::retro: return "retro";
    }
    return "neutral";
}

// A full record for a preset. What Look does not list, such as auto exposure, depth of field and
// the lookup table, keeps the defaults of PostProcessSettings.
PostProcessSettings presetSettings(PostFXPreset preset) {
    // The rows below are filled by position, so reordering these members changes the meaning of
    // their numbers.
    struct Look {
        Tonemapper tonemapper;
        float exposure;
        bool bloom;
        float bloomIntensity;
        vec3 lift, gamma, gain;
        float saturation, contrast, vignette, vignetteSoftness, chromaticAberration, filmGrain;
    };
    // Rows are found by the preset's numeric value, so their order must follow the enumerators of
    // PostFXPreset, and a new preset needs its row at the matching place.
    static const Look looks[] = {
        {Tonemapper::neutral, 0, false, 0.03f, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 1, 1, 0, 0.5f, 0, 0},
        {Tonemapper::aces, -0.2f, true, 0.06f, {0, 0.01f, 0.025f}, {1, 1, 1}, {1.06f, 1, 0.92f}, 0.92f, 1.12f, 0.35f,
         0.5f, 0.08f, 0.06f},
        {Tonemapper::aces, 0, true, 0.05f, {0.02f, 0.005f, 0}, {1.04f, 1, 0.94f}, {1.1f, 1.02f, 0.88f}, 1.1f, 1, 0.15f,
         0.5f, 0, 0},
        {Tonemapper::neutral, 0, true, 0.04f, {0, 0.005f, 0.03f}, {0.96f, 1, 1.06f}, {0.9f, 0.98f, 1.1f}, 0.85f, 1.05f,
         0.2f, 0.5f, 0, 0},
        {Tonemapper::aces, 0, true, 0.04f, {0, 0, 0}, {1, 1, 1}, {1.1f, 1.1f, 1.1f}, 0, 1.3f, 0.55f, 0.6f, 0, 0.15f},
        {Tonemapper::reinhard, 0.3f, true, 0.07f, {0.04f, 0.02f, 0.05f}, {1.05f, 0.95f, 1}, {1.1f, 1, 0.9f}, 1.35f,
         1.15f, 0.45f, 0.5f, 0.25f, 0.2f},
    };
    // A value past the table takes row 0. A negative one becomes a huge size_t in the cast and is
    // caught by the same test.
    const Look& look = looks[static_cast<size_t>(preset) < std::size(looks) ? static_cast<size_t>(preset) : 0];
    PostProcessSettings s;
    s.tonemapper = look.tonemapper;
    s.exposure = look.exposure;
    s.bloom = look.bloom;
    s.bloomIntensity = look.bloomIntensity;
    s.lift = look.lift;
    s.gamma = look.gamma;
    s.gain = look.gain;
    s.saturation = look.saturation;
    s.contrast = look.contrast;
    s.vignette = look.vignette;
    s.vignetteSoftness = look.vignetteSoftness;
    s.chromaticAberration = look.chromaticAberration;
    s.filmGrain = look.filmGrain;
    return s;
}

namespace {

/// Trimmed of tabs and Unicode spaces; a text that begins and ends with a
/// visible ASCII character, the usual case, is not decoded each frame.
std::string_view trimmedPostFXName(std::string_view text) {
    // The cast to uint8_t matters where char is signed: bytes of a multi-byte character would be
    // negative there. Such bytes are 0x80 or above and count as not visible, so a text that begins
    // or ends with a Unicode space takes the slow path.
    auto visible = [](char c) { return uint8_t(c) > 0x20 && uint8_t(c) < 0x80; };
    if (!text.empty() && visible(text.front()) && visible(text.back())) return text;
    return utf8::trimmingHorizontalWhiteSpace(text);
}

/// A profile's settings inside its imported asset, which `holder` keeps
/// alive; null when the text names no loadable "postfx" asset.
const PostProcessSettings* loadedPostFXProfile(std::string_view text, AssetDatabase* database,
                                               std::shared_ptr<const ImportedAsset>& holder) {
    // Each step that fails answers null, so callers see no difference between a blank text, an
    // unknown asset and an asset of another kind.
    if (!database) return nullptr;
    text = trimmedPostFXName(text);
    if (text.empty()) return nullptr;
    std::optional<AssetID> id;
    // An asset reference is tried first; anything that does not parse as one is taken as a path,
    // with or without the assets folder in front.
    if (std::optional<AssetReference> reference = AssetReference::parse(text)) {
        id = reference->asset;
    } else {
        text = withoutAssetsFolder(text);
        id = database->idForPath(text);
    }
    if (!id) return nullptr;
    const AssetRecord* record = database->record(*id);
    // The importer is checked on the record, before the asset itself is asked for, so a path to
    // some other kind of asset is turned down early.
    if (!record || record->importer != PostFXImporter::importerName) return nullptr;
    // Overwrites what the holder kept before, so a pointer from an earlier call with the same
    // holder may no longer be valid.
    holder = database->asset(*id);
    if (!holder) return nullptr;
    const ImportedObject* object = holder->object(std::nullopt, AssetKind::prefab);
    const PrefabAsset* prefab = object ? object->value.prefab() : nullptr;
    // The settings travel on the first root of the asset's prefab; other roots are not looked at.
    if (!prefab || prefab->roots.empty() || !prefab->roots.front().postFX) return nullptr;
    return &*prefab->roots.front().postFX;
}

// Prefers the stored GlobalTransform and has the world work the matrix out only for an entity
// without one.
Mat4 entityWorldMatrix(const World& world, Entity entity) {
    const GlobalTransform* global = world.find<GlobalTransform>(entity);
    return global ? global->matrix : world.worldMatrix(entity);
}

// The focus distance set from the focus target, as `autoFocused` answers it.
void focusInPlace(PostProcessSettings& settings, World& world, const Mat4& cameraWorld) {
    if (!settings.depthOfField) return;
    // A blank name means no auto-focus, and the stored focus distance stays.
    const std::string_view name = trimmedPostFXName(settings.focusTarget.value());
    if (name.empty()) return;
    std::optional<Entity> target;
    world.query<Name>([&](Entity entity, const Name& entityName) {
        // The whole name must match exactly, case included. If several entities share it, the
        // lowest index wins, so the focus does not depend on the query's order.
        if (entityName.value == name && (!target || entity.index < target->index)) target = entity;
    });
    // Without such an entity the stored distance also stays.
    if (!target) return;
    const Mat4 targetWorld = entityWorldMatrix(world, *target);
    const vec3 t(targetWorld.c3.x, targetWorld.c3.y, targetWorld.c3.z);
    const vec3 c(cameraWorld.c3.x, cameraWorld.c3.y, cameraWorld.c3.z);
    // Normalized so that a scaled camera does not stretch the depth.
    const vec3 axis = normalize(vec3(cameraWorld.c2.x, cameraWorld.c2.y, cameraWorld.c2.z));
    // Depth along the view axis, not the straight distance: for an unrotated camera at the origin
    // and a target at (3, 0, -4), s is -4 and the focus distance becomes 4, not 5. Targets behind
    // the camera give a positive s and end at 0.1.
    const float s = dot(t - c, axis);
    // The camera looks down -Z; a NaN or infinite depth takes the nearest
    // focus, so the lens stays finite.
    settings.focusDistance = (s < -0.1f && std::isfinite(s)) ? -s : 0.1f;
}

} // namespace

PostFXResolver::ProfileCache::ProfileCache() = default;
PostFXResolver::ProfileCache::~ProfileCache() = default;

void PostFXResolver::ProfileCache::begin(const std::shared_ptr<AssetDatabase>& assets) {
    // Each pass counts its look-ups from 0 again, which lets find compare them with those of the
    // pass before.
    next_ = 0;
    // Owner comparison: a new database at a freed one's address is still
    // another database.
    const bool sameDatabase = !database_.owner_before(assets) && !assets.owner_before(database_);
    // Without a database both revisions count as 0.
    const int64_t revision = assets ? assets->revision() : 0;
    const int64_t recordsRevision = assets ? assets->recordsRevision() : 0;
    if (sameDatabase && revision == revision_ && recordsRevision == recordsRevision_) return;
    // These must go together: order_ points at elements of entries_, and the volumes' targets
    // point at settings that those entries keep alive. The volume list and its placements stay, as
    // they come from the world and not from the database.
    entries_.clear();
    order_.clear();
    for (Volume& volume : volumes_) volume.target = nullptr;
    database_ = assets;
    revision_ = revision;
    recordsRevision_ = recordsRevision;
}

// Remembers which entry each look-up of a pass used. Passes tend to ask for the same texts in the
// same order, so most look-ups end in one comparison without searching the map.
const PostProcessSettings* PostFXResolver::ProfileCache::find(std::string_view text,
                                                              const std::shared_ptr<AssetDatabase>& assets) {
    // Takes no slot, so an empty text does not shift the look-ups after it.
    if (text.empty()) return nullptr;
    const size_t slot = next_++;
    // The slot is just a guess. When the text there differs, because a volume entered or left the
    // pass for instance, the map decides and the slot is rewritten.
    if (slot < order_.size() && order_[slot]) {
        const std::string& key = order_[slot]->first;
        if (key.size() == text.size() && std::memcmp(key.data(), text.data(), text.size()) == 0)
            return order_[slot]->second.settings;
    }
    // Points at the map's own element, so Map has to be a container whose elements stay in place
    // when others are added.
    const Map::value_type* found = nullptr;
    if (auto it = entries_.find(text); it != entries_.end()) {
        found = &*it;
    } else {
        std::shared_ptr<const ImportedAsset> holder;
        // Only profiles that loaded are stored, together with the asset that owns the settings. A
        // text that failed is tried again at its next look-up.
        if (const PostProcessSettings* settings = loadedPostFXProfile(text, assets.get(), holder))
            found = &*entries_.try_emplace(std::string(text), Entry{settings, std::move(holder)}).first;
    }
    // Slots skipped on the way are null, which sends their next look-up to the map.
    if (slot >= order_.size()) order_.resize(slot + 1, nullptr);
    order_[slot] = found;
    return found ? found->second.settings : nullptr;
}

// The common body of both resolve overloads. With a cache, volumes must be that cache's own list,
// since the bookkeeping about when to rebuild it lives in the cache; without one it is a scratch
// list, filled anew each time.
std::optional<PostProcessSettings> PostFXResolver::ProfileCache::resolved(World& world, const Camera& camera,
                                                                          const Mat4& cameraWorld,
                                                                          const std::shared_ptr<AssetDatabase>& assets,
                                                                          ProfileCache* cache,
                                                                          std::vector<Volume>& volumes) {
    AssetDatabase* database = assets.get();
    std::shared_ptr<const ImportedAsset> holder;
    auto lookUp = [&](std::string_view text) {
        // Without a cache all look-ups share one holder, so an answer is good only until the next
        // look-up and has to be copied or blended before that.
        return cache ? cache->find(text, assets) : loadedPostFXProfile(text, database, holder);
    };
    std::optional<PostProcessSettings> current;
    // A camera profile that loads replaces the world's component altogether; the two are not
    // mixed. An empty or unloadable one falls back to the component.
    if (const PostProcessSettings* own = lookUp(camera.postFX))
        current = *own;
    else
        current = PostProcessSettings::find(world);

    if (const ComponentStore<PostFXVolume>* store = world.existingStore<PostFXVolume>(); store && store->count() > 0) {
        // The entries point into the store, which nothing below changes. A
        // cache keeps them, sorted, while the store sees no write.
        if (!cache || cache->volumeStore_ != store->identity() || cache->volumeWrites_ != store->writeCount()) {
            // Reached without a cache, or when the store is another one or has been written to
            // since. The old entries could then point at volumes that have moved or gone.
            volumes.clear();
            volumes.reserve(size_t(store->count()));
            world.query<PostFXVolume>([&](Entity entity, const PostFXVolume& volume) {
                Volume& entry = volumes.emplace_back();
                entry.priority = volume.priority;
                entry.index = entity.index;
                entry.generation = entity.generation;
                entry.volume = &volume;
            });
            // Lower priorities blend first, so higher ones have the last word. Equal priorities go
            // by entity index, which keeps the order the same from frame to frame.
            std::sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) {
                return a.priority != b.priority ? a.priority < b.priority : a.index < b.index;
            });
            if (cache) {
                cache->volumeStore_ = store->identity();
                cache->volumeWrites_ = store->writeCount();
            }
        }
        // Without a write to any GlobalTransform, a placement solved from one
        // still holds; else each matrix is read and compared.
        const ComponentStore<GlobalTransform>* globals = world.existingStore<GlobalTransform>();
        // Has to be worked out before the next lines overwrite the remembered identity and write
        // count.
        const bool sameGlobals = cache && globals && cache->globalStore_ == globals->identity() &&
                                 cache->globalWrites_ == globals->writeCount();
        if (cache) {
            cache->globalStore_ = globals ? globals->identity() : 0;
            cache->globalWrites_ = globals ? globals->writeCount() : 0;
        }
        const vec3 position(cameraWorld.c3.x, cameraWorld.c3.y, cameraWorld.c3.z);
        // Every influence first: they depend on nothing blended, so they
        // overlap instead of each waiting behind a blend.
        for (Volume& entry : volumes) {
            // Only a placement that came from a GlobalTransform may be reused unseen. One from
            // worldMatrix can change without any write to that store, so its matrix is fetched
            // again each time.
            if (!(sameGlobals && entry.placed && entry.fromGlobal)) {
                const Entity entity(entry.index, entry.generation);
                const GlobalTransform* global = world.find<GlobalTransform>(entity);
                const Mat4 matrix = global ? global->matrix : world.worldMatrix(entity);
                // The placement is rebuilt only for a changed matrix; a volume that stands still
                // keeps it.
                if (!entry.placed || !(matrix == entry.matrix)) {
                    entry.matrix = matrix;
                    entry.placement = PostFXVolume::Placement(matrix);
                    entry.placed = true;
                }
                entry.fromGlobal = global != nullptr;
            }
            // Computed in every pass even for a volume at rest, because the camera's position may
            // have changed.
            entry.influence = entry.volume->influence(position, entry.placement);
        }
        for (Volume& entry : volumes) {
            // Written this way round, the test also skips a NaN influence. Volumes skipped here
            // have no profile looked up, so one that is out of reach loads nothing.
            if (!(entry.influence > 0)) continue;
            const PostProcessSettings* target = entry.target;
            if (!target) {
                target = lookUp(entry.volume->profile);
                // A volume whose profile can't be loaded is left out, and the others still blend.
                if (!target) continue;
                // Only a cache's entries outlive the next look-up.
                if (cache) entry.target = target;
            }
            // With neither a camera profile nor a component, the first volume blends from a
            // default record: at influence 0.3 the result is 30% of the way from the defaults to
            // its profile.
            if (!current) current.emplace();
            // Blends build on each other. From exposure 0, a volume with exposure 2 at influence
            // 0.5 gives 1, and a later one with exposure 4 at 0.25 gives 1 + 3 × 0.25 = 1.75.
            current->blend(*target, entry.influence);
        }
    }

    // Applied after the volumes, so that none of them can blend over the fade. If applied answers
    // nothing, the blended settings stay.
    if (std::optional<ScreenFade> fade = ScreenFade::strongest(world))
        if (std::optional<PostProcessSettings> faded = fade->applied(current)) current = std::move(faded);
    // Focused in place: the record is large, and a frame would move it twice.
    if (current) focusInPlace(*current, world, cameraWorld);
    return current;
}

// Keeps nothing between calls: each profile is looked up in the database again and the volumes are
// gathered and sorted anew.
std::optional<PostProcessSettings> PostFXResolver::resolve(World& world, const Camera& camera, const Mat4& cameraWorld,
                                                           const std::shared_ptr<AssetDatabase>& assets) {
    std::vector<ProfileCache::Volume> volumes;
    return ProfileCache::resolved(world, camera, cameraWorld, assets, nullptr, volumes);
}

std::optional<PostProcessSettings> PostFXResolver::resolve(World& world, const Camera& camera, const Mat4& cameraWorld,
                                                           const std::shared_ptr<AssetDatabase>& assets,
                                                           ProfileCache& cache) {
    // Must come before any look-up, or pointers from a changed database could be used and the
    // slots would go on from the last call.
    cache.begin(assets);
    // Hands over the cache's own list, which is how sorted volumes, placements and profile targets
    // survive until the next call.
    return ProfileCache::resolved(world, camera, cameraWorld, assets, &cache, cache.volumes_);
}

// One profile by reference or path, without any world or blending.
std::optional<PostProcessSettings> PostFXResolver::profile(std::string_view text,
                                                           const std::shared_ptr<AssetDatabase>& assets) {
    std::shared_ptr<const ImportedAsset> holder;
    const PostProcessSettings* settings = loadedPostFXProfile(text, assets.get(), holder);
    if (!settings) return std::nullopt;
    // Returned as a copy, since the holder lets go of the asset at the end of this function.
    return *settings;
}

// The focusing step alone, for settings that did not come out of resolve. Empty settings pass
// through empty, and so do settings with depth of field off, unchanged.
std::optional<PostProcessSettings> PostFXResolver::autoFocused(std::optional<PostProcessSettings> settings,
                                                               World& world, const Mat4& cameraWorld) {
    if (settings) focusInPlace(*settings, world, cameraWorld);
    return settings;
}

} // namespace quarn
