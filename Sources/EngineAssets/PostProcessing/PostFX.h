#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineCore/SharedBuffer+Coding.h"
#include "EngineAssets/PostProcessing/PostFXVolume.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class AssetDatabase;
struct Camera;
struct ImportedAsset;
class World;

/// The look of one rendered frame: tone mapping, exposure, bloom, colour
/// grading, lens effects, depth of field and a colour lookup table. It is the
/// world's "PostProcess" component, the content of a ".postfx" profile and
/// the post-processor's input each frame.
struct PostProcessSettings {
    /// The tone curve, written as its exact, case-sensitive name.
    enum class Tonemapper : uint8_t { none, reinhard, neutral, aces };

    static constexpr std::string_view componentName = "PostProcess";
    static constexpr bool isSerialized = true;
    static FieldHintTable fieldHints();

    Tonemapper tonemapper = Tonemapper::neutral;
    /// Exposure compensation in EV (stops).
    float exposure = 0;
    bool autoExposure = false;
    float autoExposureMin = -6;
    float autoExposureMax = 6;
    /// Per second.
    float adaptationSpeed = 1.5f;
    bool bloom = false;
    float bloomIntensity = 0.04f;
    vec3 lift{0, 0, 0};
    vec3 gamma{1, 1, 1};
    vec3 gain{1, 1, 1};
    float saturation = 1;
    float contrast = 1;
    float vignette = 0;
    float vignetteSoftness = 0.5f;
    float chromaticAberration = 0;
    float filmGrain = 0;
    bool depthOfField = false;
    /// Sharpest distance from the camera, metres.
    float focusDistance = 10;
    /// Depth that stays fully sharp, metres.
    float focusRange = 2;
    /// f-number: lower blurs more.
    float aperture = 2.8f;
    /// Millimetres: longer blurs more.
    float focalLength = 50;
    /// Largest blur in percent of the frame height.
    float maxBlur = 1.5f;
    // The two texts are shared, so copying the record (each blend returns
    // one) allocates nothing.
    /// A path under the Assets folder or an asset reference text; empty for none.
    SharedText lut;
    float lutIntensity = 1;
    /// The name of an entity to focus on; empty for none.
    SharedText focusTarget;

    PostProcessSettings() = default;
    /// Every field; the last three come in the order focus target, LUT, LUT
    /// intensity.
    PostProcessSettings(Tonemapper tonemapper, float exposure, bool autoExposure, float autoExposureMin,
                        float autoExposureMax, float adaptationSpeed, bool bloom, float bloomIntensity, vec3 lift,
                        vec3 gamma, vec3 gain, float saturation, float contrast, float vignette,
                        float vignetteSoftness, float chromaticAberration, float filmGrain, bool depthOfField,
                        float focusDistance, float focusRange, float aperture, float focalLength, float maxBlur,
                        SharedText focusTarget, SharedText lut, float lutIntensity);

    /// The defaults with no tone curve: leaves the picture unchanged.
    static const PostProcessSettings& passthrough();
    /// The settings of the entity in the lowest slot that carries them; none
    /// when no entity does. Walks the store as a query.
    static std::optional<PostProcessSettings> find(World& world);

    /// One text per out-of-range field, in a fixed order; NaN fields never warn.
    std::vector<std::string> validationWarnings() const;
    /// This record mixed toward `to` by `weight` (clamped to 0...1; 0 and 1
    /// give exact copies). Switches take the target from 0.5 on, bloom and
    /// depth of field mix their effective values, and two different lookup
    /// tables cross-fade through zero strength instead of mixing.
    PostProcessSettings blended(const PostProcessSettings& to, float weight) const;
    /// The same mix made on this record in place (no copy of the record).
    void blend(const PostProcessSettings& to, float weight);
    /// The bytes of a ".postfx" file holding this record.
    std::string fileData() const;

    bool operator==(const PostProcessSettings&) const = default;

    /// All 26 keys.
    void encode(Encoder& encoder) const;
    /// Every key is optional (missing or null: the default); a wrong type or
    /// an unknown tone-mapper name fails.
    static PostProcessSettings decode(Decoder& decoder);
};

template <>
struct EnumText<PostProcessSettings::Tonemapper> : EnumTextFromCases<PostProcessSettings::Tonemapper> {
    using Tonemapper = PostProcessSettings::Tonemapper;
    static constexpr std::array<Tonemapper, 4> allCases{Tonemapper::none, Tonemapper::reinhard, Tonemapper::neutral,
                                                        Tonemapper::aces};
    static std::string_view name(Tonemapper tonemapper);
};

/// The named looks a profile can start from.
enum class PostFXPreset : uint8_t { neutral, cinematic, warm, cold, noir, retro };

template <>
struct EnumText<PostFXPreset> : EnumTextFromCases<PostFXPreset> {
    static constexpr std::array<PostFXPreset, 6> allCases{PostFXPreset::neutral, PostFXPreset::cinematic,
                                                          PostFXPreset::warm,    PostFXPreset::cold,
                                                          PostFXPreset::noir,    PostFXPreset::retro};
    static std::string_view name(PostFXPreset preset);
};

/// The defaults with the preset's look applied.
PostProcessSettings presetSettings(PostFXPreset preset);

/// The settings a camera sees each frame: its own profile or the world's,
/// the volumes around it, the strongest screen fade and automatic focus.
/// Recomputed from the world every frame; main thread only.
namespace PostFXResolver {

/// Profiles found on earlier frames, so a steady frame looks each profile up
/// once instead of through path, record and loaded asset. Everything goes
/// when the database, its load revision or its records revision changes; a
/// profile that did not load is not kept, so it is looked up again each
/// frame. For one caller at a time (keep one per renderer or thread).
class ProfileCache {
public:
    ProfileCache();
    ~ProfileCache();
    ProfileCache(const ProfileCache&) = delete;
    ProfileCache& operator=(const ProfileCache&) = delete;
    ProfileCache(ProfileCache&&) noexcept = default;
    ProfileCache& operator=(ProfileCache&&) noexcept = default;

    /// As `profile`, from the cache when it can; null when nothing loads.
    /// The settings stay valid until the next `begin`.
    const PostProcessSettings* find(std::string_view text, const std::shared_ptr<AssetDatabase>& assets);
    /// Starts a frame: drops every entry when the database changed since the
    /// last frame.
    void begin(const std::shared_ptr<AssetDatabase>& assets);
    size_t count() const { return entries_.size(); }

private:
    friend std::optional<PostProcessSettings> resolve(World&, const Camera&, const Mat4&,
                                                      const std::shared_ptr<AssetDatabase>&);
    friend std::optional<PostProcessSettings> resolve(World&, const Camera&, const Mat4&,
                                                      const std::shared_ptr<AssetDatabase>&, ProfileCache&);
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    struct Entry {
        const PostProcessSettings* settings;
        std::shared_ptr<const ImportedAsset> holder;
    };
    using Map = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;
    /// One volume of the frame's list, in the order the blends take them.
    struct Volume {
        int64_t priority = 0;
        uint32_t index = 0;
        uint32_t generation = 0;
        const PostFXVolume* volume = nullptr;
        /// The profile found for it on an earlier frame (the cache's entry).
        const PostProcessSettings* target = nullptr;
        float influence = 0;
        /// Whether `placement` was solved from `matrix`, and whether that
        /// matrix was the entity's GlobalTransform.
        bool placed = false;
        bool fromGlobal = false;
        Mat4 matrix;
        PostFXVolume::Placement placement;
    };
    static std::optional<PostProcessSettings> resolved(World& world, const Camera& camera, const Mat4& cameraWorld,
                                                       const std::shared_ptr<AssetDatabase>& assets,
                                                       ProfileCache* cache, std::vector<Volume>& volumes);

    std::weak_ptr<AssetDatabase> database_;
    int64_t revision_ = -1;
    int64_t recordsRevision_ = -1;
    Map entries_;
    /// The entry each look-up of the last frame found, in order: a steady
    /// frame asks for the same texts in the same order, which costs one
    /// comparison instead of a hash.
    std::vector<const Map::value_type*> order_;
    size_t next_ = 0;
    /// The sorted volume list, kept while the volume store sees no write;
    /// each entry's placement is kept while its matrix stays the same.
    std::vector<Volume> volumes_;
    /// Store identities (0 for none: they start at 1) and write counts.
    uint64_t volumeStore_ = 0;
    uint64_t volumeWrites_ = 0;
    uint64_t globalStore_ = 0;
    uint64_t globalWrites_ = 0;
};

/// The camera's profile, else the world's global settings; then every volume
/// with a positive influence at the camera, by ascending priority and slot,
/// blended toward its profile; then the strongest fade; then automatic
/// focus. None when nothing contributes. Volumes without influence cost no
/// profile look-up.
std::optional<PostProcessSettings> resolve(World& world, const Camera& camera, const Mat4& cameraWorld,
                                           const std::shared_ptr<AssetDatabase>& assets);
/// The same, with profiles kept in `cache` from frame to frame.
std::optional<PostProcessSettings> resolve(World& world, const Camera& camera, const Mat4& cameraWorld,
                                           const std::shared_ptr<AssetDatabase>& assets, ProfileCache& cache);
/// The settings of a "postfx" profile named by a reference text or a path
/// under Assets (trimmed of spaces and tabs); none without a database, for
/// another importer's asset or one that does not load.
std::optional<PostProcessSettings> profile(std::string_view text, const std::shared_ptr<AssetDatabase>& assets);
/// The settings with the focus distance set to the depth in front of the
/// camera of the entity named by `focusTarget` (the lowest slot of that exact
/// name), at least 0.1 m. Unchanged with depth of field off, without a
/// target or when no entity has the name.
std::optional<PostProcessSettings> autoFocused(std::optional<PostProcessSettings> settings, World& world,
                                               const Mat4& cameraWorld);

} // namespace PostFXResolver

} // namespace quarn
