#version 450
// The workgroup size is specialisable, with defaults 16x1x1.
layout(local_size_x = 16, local_size_x_id = 0, local_size_y_id = 1, local_size_z_id = 2) in;
layout(set = 0, binding = 0) buffer Values { uint values[]; };
void main() { values[gl_GlobalInvocationID.x] = gl_LocalInvocationIndex; }
