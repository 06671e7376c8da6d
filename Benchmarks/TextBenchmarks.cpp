// Text layout and kerning in the bundled UI font, each beside a bare
// stb_truetype loop doing the same work over the same text: glyph lookup,
// horizontal metrics and the library's kerning query per glyph pair. Also
// the cost of one glyph's distance field and of one icon mask.
#include "CountingAllocator.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineText/Font.h"
#include "EngineText/TextLayout.h"
#include "EngineText/VectorIcon.h"

#include <benchmark/benchmark.h>

#include "EngineText/StbTrueTypeStatic.h"

#include <string>
#include <vector>

using namespace quarn;

namespace {

const std::shared_ptr<const Font>& inter() {
    static std::shared_ptr<const Font> font = Font::bundledUI();
    return font;
}

// A paragraph of 10,000 scalars of ordinary text.
const std::string& paragraph() {
    static std::string text = [] {
        const char* words[] = {"Twelve", "valiant", "Avatars", "wander", "toward", "the", "quay,", "yawning;",
                               "Fog", "lay", "over", "AVAST", "Tavern", "while", "Wyatt", "kept", "watch."};
        std::string t;
        for (std::size_t i = 0; t.size() < 10000; ++i) {
            t += words[i % std::size(words)];
            t += ' ';
        }
        t.resize(10000);
        return t;
    }();
    return text;
}

stbtt_fontinfo& library() {
    static stbtt_fontinfo info = [] {
        stbtt_fontinfo i;
        stbtt_InitFont(&i, inter()->data().data(), 0);
        return i;
    }();
    return info;
}

// Seconds per glyph (shown in ns by the reporter).
benchmark::Counter perGlyph(std::size_t glyphs) {
    return benchmark::Counter(double(glyphs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void TextLayoutWrapped(benchmark::State& state) {
    const std::string& text = paragraph();
    (void)TextLayout(text, inter(), 16, 600.0f);  // warm
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        TextLayout layout(text, inter(), 16, 600.0f);
        benchmark::DoNotOptimize(layout.height());
    }
    state.counters["allocations_per_layout"] =
        double(bench::allocations.load() - before) / double(state.iterations());
    state.counters["per_glyph"] = perGlyph(text.size());
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(TextLayoutWrapped);

// The same paragraph laid out again into one layout's buffers, as a steady
// caller does: no allocation per layout.
void TextLayoutReused(benchmark::State& state) {
    const std::string& text = paragraph();
    TextLayout layout(text, inter(), 16, 600.0f);
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        layout.layout(text, inter(), 16, 600.0f);
        benchmark::DoNotOptimize(layout.height());
    }
    state.counters["allocations_per_layout"] =
        double(bench::allocations.load() - before) / double(state.iterations());
    state.counters["per_glyph"] = perGlyph(text.size());
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(TextLayoutReused);

// The peer: the library's own calls for the same text, pen sums only.
void TextLayoutStbLoop(benchmark::State& state) {
    const std::string& text = paragraph();
    stbtt_fontinfo& info = library();
    float scale = stbtt_ScaleForMappingEmToPixels(&info, 16);
    for (auto _ : state) {
        float pen = 0;
        int previous = -1;
        for (std::size_t i = 0; i < text.size();) {
            int glyph = stbtt_FindGlyphIndex(&info, int(utf8::decode(text, i)));
            int advance = 0, bearing = 0;
            stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
            if (previous >= 0) pen += scale * float(stbtt_GetGlyphKernAdvance(&info, previous, glyph));
            pen += scale * float(advance);
            previous = glyph;
        }
        benchmark::DoNotOptimize(pen);
    }
    state.counters["per_glyph"] = perGlyph(text.size());
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(TextLayoutStbLoop);

std::vector<std::pair<int32_t, int32_t>> pairs() {
    std::vector<int32_t> glyphs;
    for (std::size_t i = 0; i < 2000;) glyphs.push_back(inter()->glyph(utf8::decode(paragraph(), i)));
    std::vector<std::pair<int32_t, int32_t>> p;
    for (std::size_t i = 1; i < glyphs.size(); ++i) p.emplace_back(glyphs[i - 1], glyphs[i]);
    return p;
}

void KerningQuery(benchmark::State& state) {
    auto p = pairs();
    const Font& font = *inter();
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        float sum = 0;
        for (auto [l, r] : p) sum += font.kerning(l, r);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(bench::allocations.load() - before);
    state.SetItemsProcessed(state.iterations() * int64_t(p.size()));
}
BENCHMARK(KerningQuery);

void KerningQueryStb(benchmark::State& state) {
    auto p = pairs();
    stbtt_fontinfo& info = library();
    for (auto _ : state) {
        int sum = 0;
        for (auto [l, r] : p) sum += stbtt_GetGlyphKernAdvance(&info, l, r);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(p.size()));
}
BENCHMARK(KerningQueryStb);

// For the report: one glyph's distance field at the atlas's size.
void GlyphDistanceField(benchmark::State& state) {
    int32_t glyph = inter()->glyph(U'g');
    for (auto _ : state) benchmark::DoNotOptimize(inter()->sdf(glyph, 48, 6, 128));
}
BENCHMARK(GlyphDistanceField);

// For the report: a built-in icon rasterized at 48 pixels, as the atlas does.
void IconRasterized48(benchmark::State& state) {
    auto icon = *VectorIcon::named("folder-open");
    for (auto _ : state) benchmark::DoNotOptimize(icon.rasterize(48, 1));
}
BENCHMARK(IconRasterized48);

} // namespace
