#version 450
// Six capture faces, side by side in one image, into one lat-long image in
// the probe's frame. Faces hold c / (1 + c); the image holds linear radiance.
// A dispatch, so that the passes that read the image follow it in the same
// compute pass.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;

// The faces side by side, +X, -X, +Y, -Y, +Z, -Z, each starting a sixth of the row.
layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(1)) uniform texture2D faces;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(push_constant) uniform Equirect {
    ivec2 size;
    int faceSize;
} equirect;

layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform writeonly image2D image;

void main() {
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (at.x >= equirect.size.x || at.y >= equirect.size.y) return;
    // The texel's centre, where a full-screen pass would shade it.
    vec2 uv = (vec2(at) + 0.5) / vec2(max(equirect.size, ivec2(1)));
    float theta = skyPi * uv.y;
    float phi = (uv.x - 0.5) * skyTwoPi;
    vec3 d = vec3(sin(theta) * sin(phi), cos(theta), -sin(theta) * cos(phi));

    // The face the direction leaves through, ties to X, then Y, then Z.
    vec3 a = abs(d);
    vec3 forward;
    vec3 up;
    int face;
    if (a.y <= a.x && a.z <= a.x) {
        face = d.x >= 0.0 ? 0 : 1;
        forward = vec3(sign(d.x) + (d.x == 0.0 ? 1.0 : 0.0), 0.0, 0.0);
        up = vec3(0.0, 1.0, 0.0);
    } else if (a.z > a.y) {
        face = d.z >= 0.0 ? 4 : 5;
        forward = vec3(0.0, 0.0, d.z >= 0.0 ? 1.0 : -1.0);
        up = vec3(0.0, 1.0, 0.0);
    } else {
        face = d.y >= 0.0 ? 2 : 3;
        forward = vec3(0.0, d.y >= 0.0 ? 1.0 : -1.0, 0.0);
        up = vec3(0.0, 0.0, d.y >= 0.0 ? 1.0 : -1.0);
    }
    float along = max(dot(d, forward), 1e-6);
    vec3 right = cross(forward, up);
    vec2 faceUV = vec2(0.5 + 0.5 * dot(d, right) / along, 0.5 - 0.5 * dot(d, up) / along);
    int n = max(equirect.faceSize, 1);
    ivec2 texel = clamp(ivec2(floor(faceUV * float(n))), ivec2(0), ivec2(n - 1));

    int stride = textureSize(sampler2D(faces, pointSampler), 0).x / 6;
    vec3 c = texelFetch(sampler2D(faces, pointSampler), texel + ivec2(face * stride, 0), 0).rgb;
    // The inverse of c / (1 + c); a saturated texel stays finite.
    c = clamp(c, vec3(0.0), vec3(0.9999));
    imageStore(image, at, vec4(c / (vec3(1.0) - c), 1.0));
}
