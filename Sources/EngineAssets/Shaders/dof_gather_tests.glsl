// Depth of field's gather tiles: whether a 32x32 tile of the reduced image
// takes the spiral's every tap at weight one, or no tap at all, from the bits
// of the alphas and colours' magnitudes its taps can read, as the gather
// works its radii out. Shared by the tiles' own dispatch and by the first
// step's, which finds them beside the blend's tiles.
// Every tap: every texel a tap can land on (the tile and as far round it as
// the last tap inside the largest radius reaches) has a blur of at least
// twice that tap's reach. At half resolution the reduction is two, so the
// weight's difference is exact and never below zero, and each texel's own
// radius, widened from half its blur, reaches that tap too. And every
// colour there is finite, so those taps are summed without a test.
// No tap: each texel's radius falls short of the first tap, with a margin
// for the rounding of its square root. A NaN or negative alpha, ordered
// above every finite one by its bits, fails both.
#ifndef QUARN_DOF_GATHER_TESTS_GLSL
#define QUARN_DOF_GATHER_TESTS_GLSL

const uint gatherFinite = 0x7F800000u;

// A texel's radius in the reduced image's pixels before the largest radius
// caps it, as the gather works it out.
float gatherSpread(float a, float reduction) {
    float widen = reduction > 2.0 ? -16.0 : 5.0;
    return sqrt(max(a * a + widen, 0.0)) / reduction;
}

// The spiral's first tap, and its last inside the largest radius (0 when
// none is).
vec2 gatherReach(float largest, float stepSize) {
    float unit = sqrt(stepSize);
    float rLast = 0.0;
    for (int k = 1; k < 96; ++k) {
        float r = sqrt(float(2 * k)) * unit;
        if (r > largest) break;
        rLast = r;
    }
    return vec2(sqrt(2.0) * unit, rLast);
}

bool gatherTakesEvery(vec2 reach, float reduction, uint lowAround, uint highAround, uint highColour) {
    return reach.y > 0.0 && highAround <= gatherFinite && uintBitsToFloat(lowAround) >= reduction * reach.y &&
           highColour < gatherFinite;
}

bool gatherTakesNone(vec2 reach, float largest, float reduction, uint highInside) {
    return highInside <= gatherFinite &&
           (largest < reach.x || gatherSpread(uintBitsToFloat(highInside), reduction) < reach.x * 0.999);
}

#endif
