#version 450
#extension GL_EXT_control_flow_attributes : require
// The reference for depth of field: the full-resolution gather the engine
// drew before it gathered at half resolution. Each pixel's circle of
// confusion from the thin lens, then a golden-angle spiral of at most 96
// taps out to that radius; a tap counts only as far as its own blur
// reaches this pixel.
#include "../../../Sources/EngineAssets/Shaders/post_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D depth;
layout(push_constant) uniform DepthOfField {
    vec4 linearize; // inverse projection: column 2 z, column 3 z, column 2 w, column 3 w
    vec4 lens;      // focus, half range, scale in pixels, largest radius in pixels
    ivec2 maxTexel;
    float stepSize;
    float pad;
} dof;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

// The blur radius in pixels at a texel (its magnitude), from the inverse of
// the distance clamped to 0.0001...1000000: |d - focus| / d is
// |1 - focus / d|, so one division serves both.
float blurAt(ivec2 p) {
    float d = texelFetch(depth, clamp(p, ivec2(0), dof.maxTexel), 0).r;
    float z = dof.linearize.x * d + dof.linearize.y;
    float w = dof.linearize.z * d + dof.linearize.w;
    float inverse = clamp(max(abs(w), 1e-12) / abs(z), 0.000001, 10000.0);
    float e = max(abs(1.0 - dof.lens.x * inverse) - dof.lens.y * inverse, 0.0);
    return min(dof.lens.z * e, dof.lens.w);
}

// The spiral's taps 1 to 95: (cos, sin) of k golden angles and sqrt(2k), so
// a tap's radius is its third lane times sqrt(step) and no pixel evaluates
// trigonometry per tap.
const vec3 spiral[95] = vec3[95](
    vec3(-0.73736888, 0.67549029, 1.41421356),
    vec3(0.08742573, -0.99617104, 2.00000000),
    vec3(0.60843886, 0.79360075, 2.44948974),
    vec3(-0.98471349, -0.17418195, 2.82842712),
    vec3(0.84375530, -0.53672805, 3.16227766),
    vec3(-0.25960431, 0.96571507, 3.46410162),
    vec3(-0.46090702, -0.88744843, 3.74165739),
    vec3(0.93932130, 0.34303863, 4.00000000),
    vec3(-0.92434556, 0.38155641, 4.24264069),
    vec3(0.42384600, -0.90573427, 4.47213595),
    vec3(0.29928386, 0.95416412, 4.69041576),
    vec3(-0.86521121, -0.50140758, 4.89897949),
    vec3(0.97667577, -0.21471943, 5.09901951),
    vec3(-0.57512943, 0.81806243, 5.29150262),
    vec3(-0.12851069, -0.99170812, 5.47722558),
    vec3(0.76464899, 0.64444699, 5.65685425),
    vec3(-0.99914605, 0.04131782, 5.83095189),
    vec3(0.70882942, -0.70537994, 6.00000000),
    vec3(-0.04619145, 0.99893261, 6.16441400),
    vec3(-0.64070914, -0.76778369, 6.32455532),
    vec3(0.99106941, 0.13334699, 6.48074070),
    vec3(-0.82085834, 0.57113185, 6.63324958),
    vec3(0.21948138, -0.97561669, 6.78232998),
    vec3(0.49718087, 0.86764692, 6.92820323),
    vec3(-0.95269278, -0.30393499, 7.07106781),
    vec3(0.90779114, -0.41942252, 7.21110255),
    vec3(-0.38606109, 0.92247322, 7.34846923),
    vec3(-0.33845227, -0.94098356, 7.48331477),
    vec3(0.88518943, 0.46523077, 7.61577311),
    vec3(-0.96697001, 0.25489018, 7.74596669),
    vec3(0.54083775, -0.84112694, 7.87400787),
    vec3(0.16937616, 0.98555148, 8.00000000),
    vec3(-0.79062317, -0.61230303, 8.12403840),
    vec3(0.99658568, -0.08256508, 8.24621125),
    vec3(-0.67907935, 0.73406487, 8.36660027),
    vec3(0.00487829, -0.99998810, 8.48528137),
    vec3(0.67188516, 0.74065534, 8.60232527),
    vec3(-0.99573270, -0.09228429, 8.71779789),
    vec3(0.79655945, -0.60456021, 8.83176087),
    vec3(-0.17898359, 0.98385206, 8.94427191),
    vec3(-0.53260558, -0.84636357, 9.05538514),
    vec3(0.96443716, 0.26431225, 9.16515139),
    vec3(-0.88968631, 0.45657231, 9.27361850),
    vec3(0.34761683, -0.93763668, 9.38083152),
    vec3(0.37704264, 0.92619590, 9.48683298),
    vec3(-0.90365585, -0.42825939, 9.59166305),
    vec3(0.95561276, -0.29462561, 9.69535971),
    vec3(-0.50562237, 0.86275490, 9.79795897),
    vec3(-0.20995237, -0.97771162, 9.89949494),
    vec3(0.81524705, 0.57911333, 10.00000000),
    vec3(-0.99232324, 0.12367132, 10.09950494),
    vec3(0.64816950, -0.76149610, 10.19803903),
    vec3(0.03644321, 0.99933573, 10.29563014),
    vec3(-0.70191367, -0.71226203, 10.39230485),
    vec3(0.99869538, 0.05106398, 10.48808848),
    vec3(-0.77090012, 0.63695605, 10.58300524),
    vec3(0.13818013, -0.99040711, 10.67707825),
    vec3(0.56712067, 0.82363472, 10.77032961),
    vec3(-0.97453439, -0.22423810, 10.86278049),
    vec3(0.87006199, -0.49294232, 10.95445115),
    vec3(-0.30857888, 0.95119876, 11.04536102),
    vec3(-0.41498907, -0.90982640, 11.13552873),
    vec3(0.92057892, 0.39055658, 11.22497216),
    vec3(-0.94262343, 0.33385786, 11.31370850),
    vec3(0.46954344, -0.88290937, 11.40175425),
    vec3(0.25016999, 0.96820193, 11.48912529),
    vec3(-0.83847857, -0.54493457, 11.57583690),
    vec3(0.98636602, -0.16456635, 11.66190379),
    vec3(-0.61615263, 0.78762677, 11.74734012),
    vec3(-0.07770246, -0.99697659, 11.83215957),
    vec3(0.73074339, 0.68265225, 11.91637529),
    vec3(-0.99995240, -0.00975646, 12.00000000),
    vec3(0.74392418, -0.66826404, 12.08304597),
    vec3(-0.09714066, 0.99527066, 12.16552506),
    vec3(-0.60066717, -0.79949919, 12.24744871),
    vec3(0.98296722, 0.18378098, 12.32882801),
    vec3(-0.84895170, 0.52847044, 12.40967365),
    vec3(0.26901391, -0.96313629, 12.48999600),
    vec3(0.45222673, 0.89190301, 12.56980509),
    vec3(-0.93592975, -0.35218675, 12.64911064),
    vec3(0.92802420, -0.37251991, 12.72792206),
    vec3(-0.43266258, 0.90155593, 12.80624847),
    vec3(-0.28996036, -0.95703866, 12.88409873),
    vec3(0.86027807, 0.50982512, 12.96148140),
    vec3(-0.97872419, 0.20518031, 13.03840481),
    vec3(0.58308345, -0.81241227, 13.11487705),
    vec3(0.11882901, 0.99291473, 13.19090596),
    vec3(-0.75832508, -0.65187658, 13.26649916),
    vec3(0.99950162, -0.03156773, 13.34166406),
    vec3(-0.71567769, 0.69843070, 13.41640786),
    vec3(0.05593530, -0.99843440, 13.49073756),
    vec3(0.63318780, 0.77399820, 13.56465997),
    vec3(-0.98972125, -0.14300997, 13.63818170),
    vec3(0.82639150, -0.56309599, 13.71130920),
    vec3(-0.22898949, 0.97342889, 13.78404875)
);

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float radius = blurAt(p);
    vec3 sum = postFetch(scene, p, dof.maxTexel);
    float total = 1.0;
    float unit = sqrt(dof.stepSize);
    // Unrolled, each tap's table entry is an immediate.
    [[unroll]] for (int k = 0; k < 95; ++k) {
        vec3 tap = spiral[k];
        float r = tap.z * unit;
        if (r > radius) break;
        ivec2 q = clamp(p + ivec2(round(tap.xy * r)), ivec2(0), dof.maxTexel);
        float w = clamp(blurAt(q) - r + 1.0, 0.0, 1.0);
        sum += postFinite(texelFetch(scene, q, 0).rgb) * w;
        total += w;
    }
    color = vec4(sum / total, 1.0);
}
