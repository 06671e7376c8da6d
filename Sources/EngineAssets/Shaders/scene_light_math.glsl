// The light and shadow arithmetic the renderer also does on the CPU: the
// cluster of a pixel, the cascade of a view depth and the face of a point
// shadow. Free of bindings, so test kernels can include it.
#ifndef QUARN_SCENE_LIGHT_MATH_GLSL
#define QUARN_SCENE_LIGHT_MATH_GLSL

// scale = (16 / width, 9 / height, slice scale, -log2(near) * slice scale),
// pixels counted from the top-left.
uint sceneClusterIndexOfColumn(uint x, float pixelY, float depth, vec4 scale) {
    uint y = uint(clamp(floor(pixelY * scale.y), 0.0, 8.0));
    float s = depth > 0.0 ? floor(log2(depth) * scale.z + scale.w) : 0.0;
    uint slice = uint(clamp(s, 0.0, 15.0));
    return x + 16u * (y + 9u * slice);
}

uint sceneClusterIndex(vec2 pixel, float depth, vec4 scale) {
    return sceneClusterIndexOfColumn(uint(clamp(floor(pixel.x * scale.x), 0.0, 15.0)), pixel.y, depth, scale);
}

// A fragment's own pixel, inside its view. Views of one size may sit side by
// side in a row of the target (a capture's faces): a column past the grid's
// last wraps into the view's own, where a pixel of a lone view gives the same
// column as above.
uint sceneFragmentClusterIndex(vec2 pixel, float depth, vec4 scale) {
    return sceneClusterIndexOfColumn(uint(max(floor(pixel.x * scale.x), 0.0)) & 15u, pixel.y, depth, scale);
}

// The first cascade whose far depth lies beyond the view depth; count when none.
int sceneCascade(float depth, vec4 splits, int count) {
    for (int j = 0; j < count; ++j)
        if (depth < splits[j]) return j;
    return count;
}

// 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z: the face whose axis is the largest
// component of the direction from the light (x before y before z on ties).
int scenePointFace(vec3 d) {
    vec3 a = abs(d);
    if (a.x >= a.y && a.x >= a.z) return d.x >= 0.0 ? 0 : 1;
    if (a.y >= a.z) return d.y >= 0.0 ? 2 : 3;
    return d.z >= 0.0 ? 4 : 5;
}

void scenePointFaceAxes(int face, out vec3 forward, out vec3 up) {
    // Worked out rather than read from constant arrays, which software
    // rasterisers copy into per-pixel memory.
    int axis = face >> 1;
    float sign = (face & 1) == 0 ? 1.0 : -1.0;
    forward = vec3(axis == 0 ? sign : 0.0, axis == 1 ? sign : 0.0, axis == 2 ? sign : 0.0);
    up = axis == 1 ? vec3(0.0, 0.0, -sign) : vec3(0.0, 1.0, 0.0);
}

// The face-local texture coordinates (y down) and depth of a direction from
// the light, for the face's border scale and depth terms (a, b).
vec3 scenePointFaceCoordinates(vec3 d, int face, float borderScale, vec2 depthTerms) {
    vec3 forward, up;
    scenePointFaceAxes(face, forward, up);
    vec3 right = cross(forward, up);
    float distance = max(dot(forward, d), 1e-6);
    vec2 ndc = vec2(dot(right, d), dot(up, d)) / (borderScale * distance);
    return vec3(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, depthTerms.x + depthTerms.y / distance);
}

#endif
