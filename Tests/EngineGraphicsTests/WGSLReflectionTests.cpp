#include "EngineGraphics/WGSLReflection.h"

#include <gtest/gtest.h>

using namespace quarn;
using K = WGSLBinding::Kind;
using T = WGSLTextureSampleType;

namespace {
std::vector<WGSLBinding> one(int64_t group, int64_t binding, K kind) { return {{group, binding, kind}}; }
} // namespace

TEST(WGSLReflection, BindingKindsFromDeclarations) {
    struct Case {
        const char* source;
        std::vector<WGSLBinding> expected;
    };
    const Case cases[] = {
        {"@group(0) @binding(1) var<uniform> u: Uniforms; fn f() { let x = u.a; }", one(0, 1, K::uniformBuffer())},
        {"@group(0) @binding(1) var<uniform> u: Uniforms;", {}},  // never used
        {"@group(0) @binding(2) var<storage, read_write> b: Data; fn f() { b.x = 1; }",
         one(0, 2, K::storageBuffer(false))},
        {"@group(0) @binding(2) var<storage> b: Data; fn f() { b.x; }", one(0, 2, K::storageBuffer(true))},
        {"@group(0) @binding(2) var<storage, read> b: Data; fn f() { b.x; }", one(0, 2, K::storageBuffer(true))},
        {"@group(0) @binding(3) var<private> p: f32; fn f() { p; }", {}},
        {"@group(0) @binding(3) var<workgroup> p: f32; fn f() { p; }", {}},
        {"@group(1) @binding(0) var s: sampler; fn f() { s; }", one(1, 0, K::sampler(false))},
        {"@group(1) @binding(0) var s: sampler_comparison; fn f() { s; }", one(1, 0, K::sampler(true))},
        {"@group(0) @binding(0) var t: texture_2d<f32>; fn f() { textureLoad(t, vec2(0), 0); }",
         one(0, 0, K::texture(T::unfilterableFloat))},
        {"@group(0) @binding(0) var t: texture_2d<f32>; fn f() { textureSampleLevel(t, s, uv, 0.0); }",
         one(0, 0, K::texture(T::float_))},
        {"@group(0) @binding(0) var t: texture_2d<f32>; fn f() { textureGather(0, t, s, uv); }",
         one(0, 0, K::texture(T::float_))},
        {"@group(0) @binding(0) var t: texture_2d<f32>; fn f() { textureSample(other, s, f(t2)); t; }",
         one(0, 0, K::texture(T::unfilterableFloat))},
        {"@group(0) @binding(0) var t: texture_2d<u32>; fn f() { textureSample(t, s, uv); }",
         one(0, 0, K::texture(T::uint))},
        {"@group(0) @binding(0) var t: texture_2d<i32>; fn f() { t; }", one(0, 0, K::texture(T::sint))},
        {"@group(0) @binding(0) var t: texture_depth_2d; fn f() { t; }", one(0, 0, K::texture(T::depth))},
        {"@group(0) @binding(4) var o: texture_storage_2d<rgba8unorm, write>; fn f() { o; }",
         one(0, 4, K::storageTexture("rgba8unorm", "write-only"))},
        {"@group(0) @binding(4) var o: texture_storage_2d<r32float, read>; fn f() { o; }",
         one(0, 4, K::storageTexture("r32float", "read-only"))},
        {"@group(0) @binding(4) var o: texture_storage_2d<rgba16float,read_write>; fn f() { o; }",
         one(0, 4, K::storageTexture("rgba16float", "read-write"))},
        {"@group(0) @binding(4) var o: texture_storage_2d<rgba8unorm>; fn f() { o; }", {}},
        {"@group(0) @binding(5) var x: array<f32>; fn f() { x; }", {}},
        // A name inside a longer word is no use of it.
        {"@group(0) @binding(1) var<uniform> u: U; fn f() { let uu = 1; }", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(WGSLReflection::bindings(c.source), c.expected) << c.source;
}

TEST(WGSLReflection, ScanStopsAtABrokenAttributeAndSorts) {
    const char* broken =
        "@group(0) @binding(0) var s: sampler;\n"
        "@group( 0) @binding(1) var<uniform> u: U;\n"
        "@group(0) @binding(2) var<uniform> v: U;\n"
        "fn f() { s; u; v; }";
    EXPECT_EQ(WGSLReflection::bindings(broken), one(0, 0, K::sampler(false)));

    const char* unordered =
        "@group(1) @binding(0) var a: sampler;\n"
        "@group(0) @binding(2) var b: sampler;\n"
        "@group(0) @binding(1) var c: sampler;\n"
        "fn f() { a; b; c; }";
    auto found = WGSLReflection::bindings(unordered);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ((std::pair{found[0].group, found[0].binding}), (std::pair<int64_t, int64_t>{0, 1}));
    EXPECT_EQ((std::pair{found[1].group, found[1].binding}), (std::pair<int64_t, int64_t>{0, 2}));
    EXPECT_EQ((std::pair{found[2].group, found[2].binding}), (std::pair<int64_t, int64_t>{1, 0}));
}

TEST(WGSLReflection, FragmentOutputLocations) {
    EXPECT_EQ(WGSLReflection::fragmentOutputs("@fragment fn fs() -> @location(0) vec4<f32> { return c; }"),
              (std::vector<int64_t>{0}));
    const char* structured =
        "struct Out {\n  @location(2) a: vec4<f32>,\n  @location(0) b: vec4<f32>,\n  @location(1) c: vec2<f32>,\n}\n"
        "@fragment fn fs() -> Out { var o: Out; return o; }";
    EXPECT_EQ(WGSLReflection::fragmentOutputs(structured), (std::vector<int64_t>{0, 1, 2}));
    const char* tight = "struct Out{\n  @location(0) a: vec4<f32>,\n}\n@fragment fn fs() -> Out { }";
    EXPECT_EQ(WGSLReflection::fragmentOutputs(tight), std::vector<int64_t>{});
    EXPECT_EQ(WGSLReflection::fragmentOutputs("@vertex fn vs() -> @builtin(position) vec4<f32> { }"),
              std::vector<int64_t>{});
    EXPECT_EQ(WGSLReflection::fragmentOutputs("@fragment fn fs() -> @location(x) vec4<f32> { }"),
              std::vector<int64_t>{});
}
