// The reference a mesh builder is held against: writing as many vertices and
// indices as its mesh holds in one plain pass.
#pragma once
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace quarn::bench {

inline void plainMeshWrite(std::size_t vertices, std::size_t indices) {
    MeshGeometry out;
    out.vertices.reserve(vertices);
    out.indices.reserve(indices);
    for (std::size_t i = 0; i < vertices; ++i)
        out.vertices.emplace_back(vec3(float(i), 0, 1), vec3(0, 1, 0), vec2(float(i), 0), vec4(0));
    for (std::size_t i = 0; i < indices; ++i) out.indices.push_back(uint32_t(i % vertices));
    benchmark::DoNotOptimize(out.vertices.data());
    benchmark::DoNotOptimize(out.indices.data());
}

} // namespace quarn::bench
