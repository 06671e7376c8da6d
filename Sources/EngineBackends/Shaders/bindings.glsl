// The binding contract between the engine's shaders and the Vulkan device.
// Render passes: vertex-stage resources live in set 0, fragment-stage ones in
// set 1; compute passes use set 0. Binding numbers follow the engine's slots.
#ifndef QUARN_BINDINGS_GLSL
#define QUARN_BINDINGS_GLSL

#define QUARN_VERTEX_SET 0
#define QUARN_FRAGMENT_SET 1
#define QUARN_COMPUTE_SET 0

// Uniform slots 2...7 (setUniformBuffer, setUniformData with an index).
#define QUARN_UNIFORM(slot) (slot)
// The index-less per-pass uniform block (setUniformData without an index).
#define QUARN_PASS_UNIFORMS 15
// Storage buffer slots 0...7.
#define QUARN_STORAGE(slot) (20 + (slot))
// The same slots as a usamplerBuffer of four words a texel (bound when the
// slot's offset suits the device's texel-buffer alignment).
#define QUARN_STORAGE_TEXELS(slot) (56 + (slot))
// Sampled textures 0...7; slot 0 is the index-less setTexture.
#define QUARN_TEXTURE(slot) (32 + (slot))
// Compute storage textures 0...7.
#define QUARN_STORAGE_TEXTURE(slot) (40 + (slot))
// Samplers 0...7; sampler 0 is the depth-comparison sampler of texture 0.
#define QUARN_SAMPLER(slot) (48 + (slot))

// Push constants (setPushConstants) are the one push_constant block, at most
// 128 bytes, shared by both render stages.

#endif
