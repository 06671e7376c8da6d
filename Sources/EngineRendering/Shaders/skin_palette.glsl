// Skinning by palette rows: three vectors per joint, the rows of the matrix
// taking a bind-pose point to its posed place in mesh space. The program
// defines SKIN_ROW(i) to read vector i of its palette storage; the
// renderer's programs and the test kernel share this, so the C++ twin can
// be checked against what the GPU computes.
#ifndef QUARN_SKIN_PALETTE_GLSL
#define QUARN_SKIN_PALETTE_GLSL

// The palette holds 128 entries; indices past it read the last one.
int skinJoint(float joint) { return clamp(int(joint), 0, 127); }

// The weighted blend of the palette starting at vector `first` applied to
// p (w 1 for a point, 0 for a direction).
vec3 skinApply(int first, vec4 joints, vec4 weights, vec4 p) {
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        int row = first + 3 * skinJoint(joints[k]);
        sum += weights[k] * vec3(dot(SKIN_ROW(row), p), dot(SKIN_ROW(row + 1), p), dot(SKIN_ROW(row + 2), p));
    }
    return sum;
}

#endif
