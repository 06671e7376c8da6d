#pragma once
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/Paths/PathSample.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

struct Terrain;

/// What a path is; the presets give each kind its look.
enum class PathKind : uint8_t { road, rail, river, fence, cable, wall, custom };

/// Exactly one of the seven names; case matters.
template <>
struct EnumText<PathKind> : EnumTextFromCases<PathKind> {
    static constexpr std::array<PathKind, 7> allCases{PathKind::road,  PathKind::rail, PathKind::river,
                                                      PathKind::fence, PathKind::cable, PathKind::wall,
                                                      PathKind::custom};
    static std::string_view name(PathKind kind);
};

/// The outline kind of a profile.
enum class PathProfileShape : uint8_t { flat, box, tube, custom };

template <>
struct EnumText<PathProfileShape> : EnumTextFromCases<PathProfileShape> {
    static constexpr std::array<PathProfileShape, 4> allCases{PathProfileShape::flat, PathProfileShape::box,
                                                              PathProfileShape::tube, PathProfileShape::custom};
    static std::string_view name(PathProfileShape shape);
};

/// One control point of a path, in the path's space.
struct PathPoint {
    /// Meters; y is ignored when the path follows a terrain.
    vec3 position{0, 0, 0};
    /// Degrees of roll; positive lowers the right side.
    float bank = 0;
    /// Multiplies the profiles' widths here.
    float width = 1;

    PathPoint() = default;
    explicit PathPoint(vec3 position, float bank = 0, float width = 1)
        : position(position), bank(bank), width(width) {}

    bool operator==(const PathPoint&) const = default;

    static FieldHintTable fieldHints();

    /// Always the object form with all three keys.
    void encode(Encoder& encoder) const;
    /// A bare array of three numbers (the position), else the object form.
    static PathPoint decode(Decoder& decoder);
};

/// One cross-section swept along a path.
struct PathProfile {
    std::string name = "Surface";
    PathProfileShape shape = PathProfileShape::flat;
    /// Meters across (a tube's diameter).
    float width = 4;
    /// Meters tall (box only).
    float height = 0.2f;
    /// [right, up] meters of the outline's origin from the centre line.
    vec2 offset{0, 0};
    int64_t sides = 8;
    /// Custom outline, [right, up], counter-clockwise seen along the path.
    std::vector<vec2> points;
    bool closedShape = true;
    /// Meters each span between control points hangs.
    float sag = 0;
    /// sRGB.
    vec3 color{0.5f, 0.5f, 0.5f};
    float opacity = 1;
    float metallic = 0;
    float roughness = 0.8f;
    vec3 glow{0, 0, 0};
    std::string texture;
    vec2 textureScale{1, 0.25f};
    std::string material;
    bool collider = false;

    PathProfile() = default;
    PathProfile(std::string name, PathProfileShape shape, float width, float height, vec2 offset, int64_t sides,
                std::vector<vec2> points, bool closedShape, float sag, vec3 color, float opacity, float metallic,
                float roughness, vec3 glow, std::string texture, vec2 textureScale, std::string material,
                bool collider);

    bool operator==(const PathProfile&) const = default;

    static FieldHintTable fieldHints();

    void encode(Encoder& encoder) const;
    static PathProfile decode(Decoder& decoder);

    /// A cross-section in metres, (right, up), counter-clockwise seen along
    /// the path.
    struct Outline {
        std::vector<vec2> points;
        /// The last point joins the first.
        bool closed = false;
        /// Shared rounded normals (tubes) in place of one per edge.
        bool smooth = false;
    };
    /// The outline at a width factor (at least 0.001; NaN counts as that):
    /// flat, box and tube scale across, a tube up too, a custom outline only
    /// its x.
    Outline outline(float widthScale) const;
};

/// An object repeated along a path.
struct PathPiece {
    std::string name = "Piece";
    /// A mesh-build file or a mesh sub-asset reference; blank: `shape`.
    std::string asset;
    std::string material;
    MeshBuildShape shape = MeshBuildShape::box;
    vec3 size{0.2f, 1, 0.2f};
    vec3 color{0.45f, 0.33f, 0.2f};
    float metallic = 0;
    float roughness = 0.8f;
    /// Meters between pieces, and before the first one.
    float spacing = 2;
    float start = 0;
    /// [right, up, forward] meters from the centre line.
    vec3 offset{0, 0, 0};
    /// Extra rotation, Euler degrees.
    vec3 rotation{0, 0, 0};
    float scale = 1;
    bool upright = true;
    bool mirror = false;
    bool collider = false;

    PathPiece() = default;
    PathPiece(std::string name, std::string asset, std::string material, MeshBuildShape shape, vec3 size, vec3 color,
              float metallic, float roughness, float spacing, float start, vec3 offset, vec3 rotation, float scale,
              bool upright, bool mirror, bool collider);

    bool operator==(const PathPiece&) const = default;

    static FieldHintTable fieldHints();

    void encode(Encoder& encoder) const;
    static PathPiece decode(Decoder& decoder);
};

/// The terrain a path follows.
struct PathTerrain {
    /// A terrain file; blank: off.
    std::string asset;
    /// The terrain's origin in the path's space.
    vec3 offset{0, 0, 0};
    /// Meters above the ground.
    float height = 0.05f;

    PathTerrain() = default;
    PathTerrain(std::string asset, vec3 offset, float height)
        : asset(std::move(asset)), offset(offset), height(height) {}

    bool operator==(const PathTerrain&) const = default;

    static FieldHintTable fieldHints();

    /// Whether `asset` holds more than spaces and tabs (line breaks count).
    bool isOn() const;

    void encode(Encoder& encoder) const;
    static PathTerrain decode(Decoder& decoder);
};

/// Another path that this one meets or crosses.
struct PathJunction {
    std::string path;
    /// Meters: how round the corners are where the roads meet.
    float radius = 3;
    /// The other path's origin in this path's space.
    vec3 offset{0, 0, 0};

    PathJunction() = default;
    PathJunction(std::string path, float radius, vec3 offset) : path(std::move(path)), radius(radius), offset(offset) {}

    bool operator==(const PathJunction&) const = default;

    static FieldHintTable fieldHints();

    void encode(Encoder& encoder) const;
    static PathJunction decode(Decoder& decoder);
};

/// Where one copy of a piece goes.
struct PathPieceInstance {
    vec3 position{0, 0, 0};
    /// Local +x to the path's right, +y to up, −z to forward, after the
    /// piece's own rotation.
    Quat rotation = Quat::identity;
    /// At least 0.001.
    float scale = 1;

    bool operator==(const PathPieceInstance&) const = default;
};

/// A closed range of distances along a path, in meters.
struct PathDistanceRange {
    float lower = 0;
    float upper = 0;
    bool operator==(const PathDistanceRange&) const = default;
};

struct PathBuild;

/// Another path as a junction sees it, moved into this path's space.
struct PathJunctionTarget {
    using Samples = std::shared_ptr<const std::vector<PathSample>>;

    PathJunction junction;
    /// The other path's samples moved by the junction's offset. Targets made
    /// from one street and offset share them, so a path of many junctions
    /// to one street holds one copy (and lays one out once).
    Samples movedSamples;
    /// Centre line to the outer edge of its paving, before its width factor.
    float halfWidth = 0;
    /// Height of its paved top above its centre line.
    float surface = 0;

    PathJunctionTarget() = default;
    PathJunctionTarget(const PathJunction& junction, const PathBuild& other, std::span<const PathSample> samples);
    /// With the samples already moved by the junction's offset.
    PathJunctionTarget(const PathJunction& junction, const PathBuild& other, Samples moved);

    std::span<const PathSample> samples() const;
    /// Replaces the samples, given in this path's space.
    void setSamples(std::vector<PathSample> samples);
    /// `samples` with each position moved by `offset`, every other field kept.
    static Samples moving(std::span<const PathSample> samples, vec3 offset);
};

/// What the junctions of a path make: the distances its own surface leaves
/// out, one paving mesh for all of them, and messages.
struct PathJunctionLayout {
    /// Sorted, neither overlapping nor touching.
    std::vector<PathDistanceRange> cuts;
    std::optional<MeshGeometry> patch;
    /// "T with …" / "X with …", per target in order.
    std::vector<std::string> made;
    std::vector<std::string> warnings;
};

/// How shaping moves the ground along a path.
enum class PathTerrainShapeMode : uint8_t { flatten, carve, raise };

template <>
struct EnumText<PathTerrainShapeMode> : EnumTextFromCases<PathTerrainShapeMode> {
    static constexpr std::array<PathTerrainShapeMode, 3> allCases{
        PathTerrainShapeMode::flatten, PathTerrainShapeMode::carve, PathTerrainShapeMode::raise};
    static std::string_view name(PathTerrainShapeMode mode);
};

/// Settings for shaping a terrain along a path.
struct PathTerrainShaping {
    PathTerrainShapeMode mode = PathTerrainShapeMode::flatten;
    /// Full width of the fully shaped strip; none: the path's profile width.
    std::optional<float> width;
    /// Blend beyond the strip on each side.
    float shoulder = 3;
    /// How far below the path's smoothed height the strip lies.
    float depth = 0;
    /// Length of the averaging window along the path.
    float smoothing = 8;

    PathTerrainShaping() = default;
    PathTerrainShaping(PathTerrainShapeMode mode, std::optional<float> width, float shoulder, float depth,
                       float smoothing)
        : mode(mode), width(width), shoulder(shoulder), depth(depth), smoothing(smoothing) {}

    bool operator==(const PathTerrainShaping&) const = default;

    /// Every key, "width" only when present.
    void encode(Encoder& encoder) const;
    /// Every key optional; an unknown mode fails.
    static PathTerrainShaping decode(Decoder& decoder);
};

struct PathTerrainShapeReport {
    /// Grid heights whose stored value changed.
    int64_t changedSamples = 0;
    /// Metres.
    float largestChange = 0;
    /// Grid heights whose shaped value fell outside the height range.
    int64_t clampedSamples = 0;
    bool operator==(const PathTerrainShapeReport&) const = default;
};

/// An authored description of something that runs along a curve (a ".path"
/// file). Stored values are kept as given; the operations limit them where
/// they use them.
struct PathBuild {
    static constexpr int64_t maxSamples = 20000;
    static constexpr int64_t maxPieces = 10000;
    /// cos 10°: corners that turn less get no miter.
    static constexpr float miterThreshold = 0.9848077f;
    static constexpr float miterLimit = 4;

    PathKind kind = PathKind::custom;
    std::vector<PathPoint> points{PathPoint(vec3(-10, 0, 0)), PathPoint(vec3(10, 0, 0))};
    bool closed = false;
    bool smooth = true;
    float spacing = 0.5f;
    /// Degrees added to every point's bank.
    float bank = 0;
    /// Extra bank in tight turns, up to this many degrees.
    float autoBank = 0;
    std::vector<PathProfile> profiles{PathProfile()};
    std::vector<PathPiece> pieces;
    PathTerrain terrain;
    std::vector<PathJunction> junctions;

    PathBuild() = default;
    PathBuild(PathKind kind, std::vector<PathPoint> points, bool closed, bool smooth, float spacing, float bank,
              float autoBank, std::vector<PathProfile> profiles, std::vector<PathPiece> pieces, PathTerrain terrain,
              std::vector<PathJunction> junctions);

    bool operator==(const PathBuild&) const = default;

    static FieldHintTable fieldHints();

    /// Every key, always, except "junctions" when there are none.
    void encode(Encoder& encoder) const;
    /// Every key optional (null counts as missing), unknown keys skipped; an
    /// unknown case name or a wrong kind fails the whole decode.
    static PathBuild decode(Decoder& decoder);
    /// The ".path" file text (asset JSON layout); throws the encoder's error.
    std::string fileData() const;
    /// Reads ".path" file text; throws the parser's or the decoder's error.
    static PathBuild fromFileData(std::string_view bytes);

    // MARK: Presets and checks

    /// A new path of the kind through `points`, or through four default
    /// points when none are given.
    static PathBuild preset(PathKind kind, std::optional<std::vector<PathPoint>> points = std::nullopt);
    /// Switches to the kind's look: spacing, smoothness, profiles and pieces
    /// change; points, loop, banks, terrain and junctions stay.
    void applyPreset(PathKind kind);
    /// What is wrong with the description, in a fixed order; empty when nothing.
    std::vector<std::string> problems() const;

    // MARK: Curve and sampling

    /// Closed with more than two points.
    bool wraps() const { return closed && points.size() > 2; }
    std::vector<vec3> controlPositions() const;
    /// The point of the curve at parameter `u` (segment index plus fraction).
    vec3 curvePosition(float u) const;
    struct PointValues {
        float bank = 0;
        float width = 1;
        bool operator==(const PointValues&) const = default;
    };
    /// Bank (with the path's) and width, linear between the control points.
    PointValues pointValues(float u) const;
    /// The curve resampled at nearly even spacing with frames, lying on the
    /// terrain when one is given; empty for fewer than two points, a curve
    /// too short, or a control point that is not finite.
    std::vector<PathSample> samples(const Terrain* on = nullptr) const;
    /// The distance of the last sample without a terrain; 0 without samples.
    float length() const;
    /// The height a sample at (x, z) gets on the terrain.
    float groundHeight(const Terrain& terrain, float x, float z) const;
    /// Inserts a control point on the curve at `u`; the new index, or none
    /// when `u` is outside the curve or too close to an existing point.
    std::optional<std::size_t> insertPoint(float u);
    /// A terrain file's description with its resolution clamped and its data
    /// normalised; none when the bytes are not one or its height range is not
    /// finite.
    static std::optional<Terrain> decodeTerrain(std::string_view bytes);

    /// Where a distance falls in a sample list: between the samples `from`
    /// and `to` at fraction `t`, or on the first sample itself (`first`).
    struct Span {
        std::size_t from = 0, to = 0;
        float t = 0;
        /// The distance after wrapping and clamping.
        float distance = 0;
        bool first = false;
    };
    /// The lookup `sample` interpolates at; none only for an empty list.
    /// `hint`, a `from` of an earlier lookup, is tried with its neighbours
    /// before the halving search; the answer is the same either way.
    static std::optional<Span> span(std::span<const PathSample> samples, float distance, bool closed,
                                    std::optional<std::size_t> hint = std::nullopt);
    /// The sample interpolated at arc length `distance`: wrapped first when
    /// `closed`, then clamped to the path. Position, parameter, bank and
    /// width are interpolated linearly and the directions renormalised;
    /// none only for an empty list. Distances must be ascending.
    static std::optional<PathSample> sample(std::span<const PathSample> samples, float distance, bool closed);

    // MARK: Pieces

    /// Where the copies of `piece` go along `samples` (this path's), at most
    /// `limit`, skipping the distances in `excluding`; on the terrain when
    /// one is given.
    std::vector<PathPieceInstance> instances(const PathPiece& piece, std::span<const PathSample> samples,
                                             const Terrain* on, int64_t limit,
                                             std::span<const PathDistanceRange> excluding = {}) const;

    // MARK: Swept meshes

    /// A profile mesh holds at most this many vertices; a larger one is not
    /// built.
    static constexpr int64_t maxMeshVertices = int64_t(1) << 24;
    /// The profile swept along `samples`: rings joined into strips, flat end
    /// caps for a closed outline on a path that does not wrap. None when no
    /// triangle results or the mesh would pass `maxMeshVertices`.
    std::optional<MeshGeometry> mesh(const PathProfile& profile, std::span<const PathSample> samples) const;

    // MARK: Junctions

    /// One arm of this path at a junction.
    struct Approach {
        /// Distance where the arm meets the junction.
        float anchor = 0;
        /// +1: arriving (the arm lies before the anchor); −1: leaving.
        float sign = 1;
        /// Far end of the range cut together with the arm.
        float reach = 0;
        /// The other path's centre line there, and its horizontal direction.
        vec3 center{0, 0, 0};
        vec3 mainForward{0, 0, -1};
        /// "T" or "X".
        std::string kind;
        bool operator==(const Approach&) const = default;
    };
    /// The flat or box profile reaching farthest from the centre line (the
    /// earlier on a tie).
    std::optional<PathProfile> pavingProfile() const;
    /// Overall width in metres over every profile at the widest point.
    float profileWidth() const;
    PathJunctionLayout junctionLayout(std::span<const PathJunctionTarget> targets,
                                      std::span<const PathSample> samples) const;
    static std::vector<Approach> approaches(std::span<const PathSample> samples, float total, bool closed,
                                            const PathJunctionTarget& target, float half, float radius);
    struct NearestPoint {
        vec3 point{0, 0, 0};
        /// Horizontal unit direction of the segment it lies on.
        vec3 direction{0, 0, -1};
    };
    /// The horizontally nearest point of the polyline; none below 2 samples.
    static std::optional<NearestPoint> nearest(const vec3& point, std::span<const PathSample> samples);
    static std::optional<PathSample> nearestSample(const vec3& point, std::span<const PathSample> samples);
    /// The sample at the distance of the nearest polyline point.
    static std::optional<PathSample> project(const vec3& point, std::span<const PathSample> samples);
    /// Sorted by lower bound; overlapping and touching ranges joined.
    static std::vector<PathDistanceRange> merged(std::span<const PathDistanceRange> ranges);
    /// The samples split into the stretches outside `ranges` (never wrapped),
    /// each starting and ending with interpolated samples.
    static std::vector<std::vector<PathSample>> runs(std::span<const PathSample> samples,
                                                     std::span<const PathDistanceRange> ranges);

    // MARK: Paving

    /// Paves one arm into `into`; the range of this path to leave unmeshed,
    /// or none when the arm cannot be joined.
    static std::optional<PathDistanceRange> pave(const Approach& arm, const PathJunctionTarget& target, float half,
                                                 float radius, const PathProfile& paving,
                                                 std::span<const PathSample> samples, bool closed,
                                                 MeshGeometry& into);
    /// One target's arms paved into `mesh`, their cuts, warnings and kinds.
    static void addJunction(const PathJunctionTarget& target, std::span<const PathSample> samples, float total,
                            bool loop, float half, const PathProfile& paving, MeshGeometry& mesh,
                            std::vector<PathDistanceRange>& cuts, PathJunctionLayout& layout);
    /// Rows of equal length as an upward-facing grid with planar uvs.
    static void addGrid(const std::vector<std::vector<vec3>>& rows, MeshGeometry& mesh, vec2 uvScale);
    /// A vertical strip hanging `depth` below the chain, facing away from
    /// `awayFrom`.
    static void addSkirt(std::span<const vec3> chain, float depth, const vec3& awayFrom, MeshGeometry& mesh);

    // MARK: Terrain shaping

    /// A copy of the terrain flattened, carved or raised along this path,
    /// with what changed.
    std::pair<Terrain, PathTerrainShapeReport> shapeTerrain(const Terrain& ground,
                                                            const PathTerrainShaping& shaping) const;
    /// Each value the mean of those within window/2 along the path (the
    /// shorter way round on a closed one).
    static std::vector<float> smoothed(std::span<const float> values, std::span<const float> distances,
                                       float window, bool closed);
};

} // namespace quarn
