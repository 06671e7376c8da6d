#include "EngineGraphics/Upscaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace quarn;
using U = Upscaler;

namespace {

template <class T>
std::vector<uint8_t> rawBytes(const T& value) {
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// Little-endian words of 32-bit fields, written the way a shader reads them.
struct Words {
    std::vector<uint8_t> bytes;
    Words& f(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return i(int32_t(u));
    }
    Words& i(int32_t v) {
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        return *this;
    }
};

} // namespace

TEST(Upscaler, ParsesNamesAndSharpness) {
    struct Case {
        const char* text;
        std::optional<U> expected;
    };
    const Case cases[] = {
        {"  FSR ", U::fsr1(0.2f)},
        {"fsr1", U::fsr1(0.2f)},
        {"fsr1:0", U::fsr1(0.0f)},
        {"taau", U::taau(0.5f)},
        {"taau:0.25", U::taau(0.25f)},
        {"fsr3", U::fsr3(0.4f)},
        {"fsr3:7", U::fsr3(7.0f)},
        {"bilinear", U::bilinear()},
        {"metalfx", U::metalFXSpatial()},
        {"metalfx-spatial", U::metalFXSpatial()},
        {"MetalFX-Temporal", U::metalFXTemporal()},
        {"fsr:-1", std::nullopt},
        {"taau:abc", std::nullopt},
        {"fsr2", std::nullopt},
        {"taau:0.3:1", std::nullopt},
        {"bilinear:1", std::nullopt},
        {"taau:inf", std::nullopt},
        {"taau:nan", std::nullopt},
        {"fsr1:1e99", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(U::parse(c.text), c.expected) << c.text;
}

TEST(Upscaler, DisplayTextAndProperties) {
    EXPECT_EQ(U::fsr1().description(), "FSR 1 (sharpness 0.2)");
    EXPECT_EQ(U::taau(1.0f).description(), "TAAU (sharpness 1.0)");
    EXPECT_EQ(U::fsr3().description(), "FSR 3 (sharpness 0.4)");
    EXPECT_EQ(U::bilinear().description(), "bilinear");
    EXPECT_EQ(U::metalFXSpatial().description(), "MetalFX spatial");
    EXPECT_EQ(U::metalFXTemporal().description(), "MetalFX temporal");

    EXPECT_NEAR(U::fsr1(0.2f).rcasSharpness(), 0.8706, 1e-4);
    EXPECT_FLOAT_EQ(U::taau(1.0f).rcasSharpness(), 0.5f);
    EXPECT_EQ(U::fsr3().rcasSharpness(), 0);
    EXPECT_EQ(U::bilinear().rcasSharpness(), 0);

    struct Row {
        U upscaler;
        bool temporal;
        UpscalerStage stage;
    };
    for (Row r : {Row{U::fsr1(), false, UpscalerStage::easu}, Row{U::taau(), true, UpscalerStage::taau},
                  Row{U::fsr3(), true, UpscalerStage::fsr3}, Row{U::bilinear(), false, UpscalerStage::none},
                  Row{U::metalFXSpatial(), false, UpscalerStage::metalFXSpatial},
                  Row{U::metalFXTemporal(), true, UpscalerStage::metalFXTemporal}}) {
        EXPECT_EQ(r.upscaler.isTemporal(), r.temporal) << r.upscaler.description();
        EXPECT_EQ(r.upscaler.firstStage(), r.stage) << r.upscaler.description();
    }
    EXPECT_NE(U::taau(0.5f), U::taau(0.25f));
    EXPECT_NE(U::taau(0.5f), U::fsr3(0.5f));
}

TEST(TemporalJitter, HaltonSequenceAndPhases) {
    EXPECT_EQ(TemporalJitter::halton(0, 2), 0);
    EXPECT_EQ(TemporalJitter::halton(-3, 2), 0);
    EXPECT_FLOAT_EQ(TemporalJitter::halton(3, 2), 0.75f);
    EXPECT_FLOAT_EQ(TemporalJitter::halton(5, 3), 7.0f / 9.0f);

    EXPECT_EQ(TemporalJitter::phaseCount(1280, 2560), 32);
    EXPECT_EQ(TemporalJitter::phaseCount(1280, 1920), 18);
    EXPECT_EQ(TemporalJitter::phaseCount(1280, 1280), 8);
    EXPECT_EQ(TemporalJitter::phaseCount(0, 4), 128);  // a render width of 0 counts as 1

    const vec2 first[] = {{0, -1.0f / 6}, {-0.25f, 1.0f / 6}, {0.25f, -7.0f / 18}, {-0.375f, -1.0f / 18}};
    for (int i = 0; i < 4; ++i) {
        vec2 o = TemporalJitter::offset(i, 32);
        EXPECT_FLOAT_EQ(o.x, first[i].x) << i;
        EXPECT_FLOAT_EQ(o.y, first[i].y) << i;
    }
    EXPECT_EQ(TemporalJitter::offset(32, 32), TemporalJitter::offset(0, 32));
    EXPECT_EQ(TemporalJitter::offset(-1, 32), vec2(-0.5f, -0.5f));
    EXPECT_EQ(TemporalJitter::offset(5, 0), TemporalJitter::offset(0, 1));

    vec2 clip = TemporalJitter::clipOffset({0.25f, 0.25f}, {1280, 720});
    EXPECT_FLOAT_EQ(clip.x, 0.000390625f);
    EXPECT_NEAR(clip.y, -0.000694444f, 1e-9);
}

TEST(TemporalJitter, JitteredProjectionShiftsClipXY) {
    Mat4 p = Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 100.0f);
    vec2 o{0.01f, -0.02f};
    Mat4 j = jittered(p, o);
    EXPECT_EQ(j, Mat4::translation({o.x, o.y, 0}) * p);
    vec4 point{1, 2, -5, 1};
    vec4 a = p * point, b = j * point;
    EXPECT_FLOAT_EQ(b.x / b.w, a.x / a.w + o.x);
    EXPECT_FLOAT_EQ(b.y / b.w, a.y / a.w + o.y);
    EXPECT_EQ(b.z, a.z);
}

TEST(ConstantBlocks, ByteForByte) {
    EXPECT_EQ(rawBytes(EasuConstants({960, 540}, {1920, 1080})), Words().f(0.5f).f(0.5f).i(959).i(539).bytes);
    EXPECT_EQ(rawBytes(RcasConstants({10, 20, 300, 200}, 0.75f)),
              Words().i(10).i(20).i(299).i(199).f(0.75f).f(0).bytes);

    TemporalInputs inputs{{0.25f, -0.125f}, false, true, std::nullopt};
    EXPECT_EQ(rawBytes(TaauConstants({1280, 720}, {2560, 1440}, inputs, true)), Words()
                                                                                    .f(0.5f).f(0.5f)
                                                                                    .f(2.0f).f(2.0f)
                                                                                    .f(0.25f).f(-0.125f)
                                                                                    .f(2560).f(1440)
                                                                                    .i(1279).i(719)
                                                                                    .i(2559).i(1439)
                                                                                    .f(1).f(1)
                                                                                    .bytes);
    EXPECT_EQ(rawBytes(TaauConstants({4, 4}, {4, 4}, TemporalInputs{}, false)).size(), 56u);

    // A 16:9 image in a square window: letterboxed top and bottom.
    EXPECT_EQ(rawBytes(BlitConstants({1920, 1080}, {1000, 1000})),
              Words().f(1).f(1.0f / (1920.0f / 1080.0f)).i(0).i(218).i(1000).i(563).i(1920).i(1080).bytes);
    // A tall image in a wide window: pillarboxed.
    BlitConstants tall({1080, 1920}, {1920, 1080});
    EXPECT_FLOAT_EQ(tall.scale.x, (1080.0f / 1920.0f) / (1920.0f / 1080.0f));
    EXPECT_EQ(tall.scale.y, 1);
    EXPECT_EQ(tall.origin[0], 656);
}
