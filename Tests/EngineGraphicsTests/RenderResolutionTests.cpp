#include "EngineGraphics/RenderQuality.h"
#include "EngineGraphics/RenderResolution.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using quarn::testing::failure;
using R = RenderResolution;

TEST(RenderQuality, SettingsTable) {
    struct Row {
        const char* name;
        int64_t samples, shadowSize, radius, cascades;
        bool bloom;
    };
    const Row rows[] = {{"low", 1, 1024, 0, 2, false},
                        {"medium", 2, 2048, 1, 3, true},
                        {"high", 4, 2048, 1, 4, true},
                        {"ultra", 8, 4096, 2, 4, true}};
    for (size_t i = 0; i < 4; ++i) {
        RenderQuality q = RenderQuality::allCases()[i];
        EXPECT_EQ(q.name(), rows[i].name);
        EXPECT_EQ(RenderQuality::fromName(rows[i].name), q);
        EXPECT_EQ(q.sampleCount(), rows[i].samples);
        EXPECT_EQ(q.shadowMapSize(), rows[i].shadowSize);
        EXPECT_EQ(q.shadowFilterRadius(), rows[i].radius);
        EXPECT_EQ(q.shadowCascades(), rows[i].cascades);
        EXPECT_EQ(q.bloom(), rows[i].bloom);
    }
    EXPECT_EQ(RenderQuality::fromName("High"), std::nullopt);
}

TEST(RenderResolution, ParsesEveryRule) {
    struct Case {
        const char* text;
        std::optional<R> expected;
    };
    const Case cases[] = {
        {"native", R::native()},
        {"  Performance  ", R::scaled(2.0f)},
        {"ULTRA-PERFORMANCE", R::scaled(3.0f)},
        {"ultraperformance", R::scaled(3.0f)},
        {"bal-anced", R::scaled(1.7f)},
        {"4K", R::fixed(3840, 2160)},
        {"720p", R::fixed(1280, 720)},
        {"2x", R::scaled(2.0f)},
        {"1.25x", R::scaled(1.25f)},
        {"1x", R::scaled(1.0f)},
        {"0.5x", std::nullopt},
        {"1920x1080", R::fixed(1920, 1080)},
        {"1920xx1080", R::fixed(1920, 1080)},
        {"1280x0", std::nullopt},
        {"x720", std::nullopt},
        {"-5x3", std::nullopt},
        {"900p", R::fixed(1600, 900)},
        {"721p", R::fixed(1282, 721)},
        {"0p", std::nullopt},
        {"3k", R::fixed(2880, 1620)},
        {"0k", std::nullopt},
        {"", std::nullopt},
        {"fast", std::nullopt},
        // Factors are finite: infinity and overflowing exponents are refused.
        {"infx", std::nullopt},
        {"infinityx", std::nullopt},
        {"nanx", std::nullopt},
        {"1e99x", std::nullopt},
        // Sizes whose arithmetic would overflow are no sizes.
        {"922337203685477580p", std::nullopt},
        {"9223372036854775807k", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(R::parse(c.text), c.expected) << "'" << c.text << "'";
}

TEST(RenderResolution, DisplayText) {
    EXPECT_EQ(R::native().description(), "native");
    EXPECT_EQ(R::fixed(1280, 720).description(), "720p (1280x720)");
    EXPECT_EQ(R::fixed(1600, 900).description(), "1600x900");
    EXPECT_EQ(R::scaled(2.0f).description(), "performance (1/2.0)");
    EXPECT_EQ(R::scaled(1.7f).description(), "balanced (1/1.7)");
    EXPECT_EQ(R::scaled(2.5f).description(), "1/2.5");
    EXPECT_EQ(R::parse(R::fixed(1600, 900).description()), R::fixed(1600, 900));
}

TEST(RenderResolution, RenderSizeForAWindow) {
    EXPECT_EQ(R::scaled(3.0f).size(PixelSize{2, 2}), (PixelSize{1, 1}));
    EXPECT_EQ(R::scaled(3.0f).size(PixelSize{1, 1}), (PixelSize{1, 1}));
    EXPECT_EQ(R::scaled(2.0f).size(PixelSize{1921, 1080}), (PixelSize{961, 540}));  // 960.5 rounds away from zero
    EXPECT_EQ(R::fixed(640, 360).size(PixelSize{1, 1}), (PixelSize{640, 360}));
    EXPECT_EQ(R::native().size(PixelSize{800, 600}), std::nullopt);
    EXPECT_EQ(R::fixed(640, 360).size(), (PixelSize{640, 360}));
    EXPECT_EQ(R::scaled(2.0f).size(), std::nullopt);
}

TEST(RenderResolution, AffordableSampleCount) {
    EXPECT_EQ(R::fixed(7680, 4320).affordableSampleCount(8), 8);
    EXPECT_EQ(R::fixed(15360, 8640).affordableSampleCount(8), 4);
    EXPECT_EQ(R::fixed(15360, 8640).affordableSampleCount(6), 4);
    EXPECT_EQ(R::fixed(100, 100).affordableSampleCount(3), 2);
    EXPECT_EQ(R::fixed(100, 100).affordableSampleCount(0), 1);
    EXPECT_EQ(R::fixed(65536, 65536).affordableSampleCount(8), 1);
    EXPECT_EQ(R::fixed(INT64_MAX, INT64_MAX).affordableSampleCount(8), 1);
    EXPECT_EQ(R::scaled(2.0f).affordableSampleCount(6), 6);
    EXPECT_EQ(R::native().affordableSampleCount(16), 16);
}

TEST(RenderResolution, LetterboxRectangles) {
    EXPECT_EQ(letterboxRect({1920, 1080}, {1000, 1000}), (PixelRect{0, 218, 1000, 563}));
    EXPECT_EQ(letterboxRect({1080, 1920}, {1920, 1080}), (PixelRect{656, 0, 608, 1080}));
    EXPECT_EQ(letterboxRect({1280, 720}, {1920, 1080}), (PixelRect{0, 0, 1920, 1080}));
    EXPECT_EQ(letterboxRect({10000, 1}, {100, 100}), (PixelRect{0, 49, 100, 1}));
}

TEST(RenderTargetSizing, ClampsIntoTheLimit) {
    RenderTargetSizing s(0, 99999, 0);
    EXPECT_EQ(s, (RenderTargetSizing{1, 1, 1}));
    RenderTargetSizing t(100, 50, 4096);
    EXPECT_FALSE(t.update(100, 50));
    EXPECT_TRUE(t.update(5000, 0));
    EXPECT_EQ(t.width, 4096);
    EXPECT_EQ(t.height, 1);
    EXPECT_FALSE(t.update(9999, -3));
    EXPECT_EQ(RenderTargetSizing::pixels({100.25f, 50.5f}, 2.0f), (PixelSize{201, 101}));
    EXPECT_EQ(RenderTargetSizing::pixels({0.25f, 0.75f}, 2.0f), (PixelSize{1, 2}));
}

TEST(RenderTargetDescriptor, ValidationOrderAndMessages) {
    using F = TextureFormat;
    struct Case {
        RenderTargetDescriptor d;
        const char* message;
    };
    const Case cases[] = {
        {{0, 720, false, F::rgba8Srgb, false}, "Render target size 0x720 is outside 1...16384"},
        {{16385, 720, false, F::rgba8Srgb, false}, "Render target size 16385x720 is outside 1...16384"},
        {{64, 64, true, F::rgba16Float, false}, "Color-only render targets are single-sample"},
        {{64, 64, true, F::r8Unorm, false}, "Render targets are .rgba8Srgb or .rgba16Float, not r8Unorm"},
        {{64, 64, false, F::rgba16Float, true}, "Only .rgba8Srgb render targets can have depth"},
        {{64, 64, true, F::rgba8Srgb, true}, ""},
        {{64, 64, false, F::rgba8Srgb, true}, ""},
        {RenderTargetDescriptor::color(64, 64, F::rgba16Float), ""},
        {RenderTargetDescriptor::color(64, 64, F::rgba8Srgb), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(failure([&] { c.d.validate(16384); }), c.message);
}
