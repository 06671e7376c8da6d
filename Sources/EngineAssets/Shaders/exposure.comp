#version 450
// The frame's exposure alone, in one workgroup of a thread a cell, where no
// other dispatch of the chain takes its group (exposure_meter). One group:
// on a software device a pass, or a dispatch of many groups, wakes its
// threads for work this small.
#define POST_SET QUARN_COMPUTE_SET
#define EXPOSURE_SCENE 1
#define EXPOSURE_PREVIOUS 2
#define EXPOSURE_ADAPTED 0
#include "exposure_meter.glsl"
layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform Exposure {
    ExposureRecord record;
} exposure;

void main() { meterExposure(gl_LocalInvocationIndex, 256u, exposure.record); }
