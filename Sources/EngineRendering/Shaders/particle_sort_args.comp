#version 450
// Sizes every later sort dispatch from the live count: the entries are the
// count rounded up to a power of two, at least one block of 2048.
#include "particle_sort.glsl"
layout(local_size_x = 1) in;

void setGroups(uint word, uint groups) {
    args[word] = groups;
    args[word + 1u] = 1u;
    args[word + 2u] = 1u;
}

void main() {
    uint capacity = push.values.x, levels = push.values.y;
    uint live = min(state.words[1], capacity);
    uint size = 2048u;
    while (size < live) size *= 2u;
    size = min(size, capacity);
    uint on = live > 0u ? 1u : 0u;
    args[0] = size;
    setGroups(4u, on * size / 256u);
    setGroups(7u, on * size / 2048u);
    for (uint i = 0u; i < levels; ++i) {
        bool used = (4096u << i) <= size;
        setGroups(10u + 6u * i, used ? on * size / 512u : 0u);
        setGroups(13u + 6u * i, used ? on * size / 2048u : 0u);
    }
    setGroups(10u + 6u * levels, (live + 255u) / 256u);
}
