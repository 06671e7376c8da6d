@group(0) @binding(1) var<uniform> u: U;
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(2) var s: sampler;
struct Out {
  @location(1) b: vec4<f32>,
  @location(0) a: vec4<f32>,
}
@fragment fn fs() -> Out { var o: Out; o.a = textureSample(t, s, u.uv); return o; }
