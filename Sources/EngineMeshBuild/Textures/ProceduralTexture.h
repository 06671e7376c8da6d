#pragma once
// A generated texture described by a handful of numbers: one of twelve
// generators with its size, seed, three colours and shape and noise
// parameters, stored as a ".proctex" file. It renders a colour image, a
// height field and a tangent-space normal map; the grid and noise
// generators tile over the unit square.
#include "EngineCore/Coding.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class AssetDatabase;
struct AssetID;

struct ProceduralTexture {
    /// Which generator draws the texture; written as its case name. The last
    /// six are the noise generators.
    enum class Generator : uint8_t {
        windowGrid,
        checker,
        gradient,
        noise,
        bricks,
        stripes,
        fbm,
        ridged,
        voronoi,
        cells,
        woodRings,
        streaks,
    };
    /// Every generator in declaration order.
    static const std::array<Generator, 12>& allGenerators();
    static std::string_view name(Generator generator);
    static std::optional<Generator> generatorNamed(std::string_view name);
    static bool isNoise(Generator generator) { return generator >= Generator::fbm; }

    /// The largest width and height rendered.
    static constexpr int64_t maxSize = 4096;

    Generator generator = Generator::windowGrid;
    int64_t width = 256;
    int64_t height = 256;
    /// Only the low 32 bits enter the hashes.
    int64_t seed = 1;
    /// Plain 0 … 1 channels written to bytes as they are.
    vec3 colorA{0.03f, 0.03f, 0.04f};
    vec3 colorB{1.0f, 0.82f, 0.45f};
    vec3 colorC{0.02f, 0.03f, 0.05f};
    int64_t columns = 8;
    int64_t rows = 8;
    float margin = 0.2f;
    float fraction = 0.5f;
    float variation = 0.25f;
    int64_t scale = 4;
    int64_t octaves = 4;
    /// Degrees.
    float angle = 0;
    /// 0: no normal map.
    float normalStrength = 0;

    ProceduralTexture() = default;
    ProceduralTexture(Generator generator, int64_t width, int64_t height, int64_t seed, vec3 colorA, vec3 colorB,
                      vec3 colorC, int64_t columns, int64_t rows, float margin, float fraction, float variation,
                      int64_t scale, int64_t octaves, float angle, float normalStrength);

    bool operator==(const ProceduralTexture&) const = default;

    /// All sixteen keys.
    void encode(Encoder& encoder) const;
    /// Every key optional; a wrong type or an unknown generator fails, but a
    /// `normalStrength` that is no number reads 0.
    static ProceduralTexture decode(Decoder& decoder);
    /// The ".proctex" file bytes; throws when encoding fails.
    std::vector<uint8_t> fileData() const;
    /// Editor hints by field name; `generator` and `seed` have none.
    static FieldHintTable fieldHints();

    /// Good starting values for one generator; the noise generators also get
    /// normal strength 1.
    static ProceduralTexture preset(Generator generator);
    /// The noise presets' normal strength, applied in place.
    void applyNoisePreset();

    /// The clamped size: width and height within 1 … `maxSize`.
    int64_t clampedWidth() const;
    int64_t clampedHeight() const;

    /// The colour image, RGBA8, alpha 255.
    Image render() const;
    /// The height field in [0, 1], row-major, clampedWidth × clampedHeight:
    /// the noise value, the brick bevel, else the colour's luminance.
    std::vector<float> renderHeight() const;
    /// The normal map of the height field, strength × 0.05.
    Image renderNormalMap() const;

    /// A function of (u, v) in [0, 1)² giving a value in [0, 1]: the six
    /// noise generators only.
    std::optional<std::function<float(float, float)>> noiseValueSampler() const;
    /// The colour of a noise generator at (u, v); colorA everywhere for the
    /// others.
    std::function<vec3(float, float)> noiseColorSampler() const;

    // Convenience renderers: a description of the given fields, every other
    // field as seed 1, colorC (0.02, 0.03, 0.05), columns 8, rows 8, margin
    // 0.2, fraction 0.5, variation 0.25, scale 4, octaves 4, angle 0, normal
    // strength 0; rendered.
    static Image windowGrid(int64_t width, int64_t height, int64_t columns, int64_t rows, float margin,
                            float litFraction, int64_t seed, float variation, vec3 frame, vec3 lit, vec3 unlit);
    static Image checker(int64_t width, int64_t height, int64_t columns, int64_t rows, vec3 a, vec3 b);
    static Image gradient(int64_t width, int64_t height, vec3 from, vec3 to, float angle);
    static Image noise(int64_t width, int64_t height, int64_t scale, int64_t octaves, int64_t seed, vec3 a, vec3 b);
    static Image bricks(int64_t width, int64_t height, int64_t columns, int64_t rows, float mortar, int64_t seed,
                        float variation, vec3 brick, vec3 mortarColor);
    static Image stripes(int64_t width, int64_t height, int64_t count, float angle, float fraction, vec3 a, vec3 b);
};

namespace meshbuild {

/// AssetDatabase: writes the texture as a new ".proctex" asset at the path
/// (validated, missing folders made, written atomically), refreshes and
/// answers its id. AssetFileError::invalidPath or exists (nothing is ever
/// overwritten), file and encoding errors, AssetError::noSuchAsset with the
/// path when the refresh did not register the file.
AssetID createProceduralTexture(AssetDatabase& database, const ProceduralTexture& texture, std::string_view path);

/// AssetDatabase: the description of a procedural-texture asset (importer
/// "proctex"); none for any other asset and on every failure.
std::optional<ProceduralTexture> proceduralTexture(const AssetDatabase& database, const AssetID& id);

/// AssetDatabase: writes the texture over a procedural-texture asset's file
/// atomically, then refreshes. AssetError::noSuchAsset with the id's digits
/// for an id that is not a procedural texture (nothing written); encoding and
/// file errors pass on, with no refresh.
void writeProceduralTexture(AssetDatabase& database, const ProceduralTexture& texture, const AssetID& id);

} // namespace meshbuild

} // namespace quarn
