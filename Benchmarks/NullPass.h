#pragma once
// A render pass for benchmarks that measure the caller's own work.
#include "Support/NullRenderPass.h"

#include <benchmark/benchmark.h>

namespace quarn::bench {

/// A pass that takes every command and does nothing with it; the vertex
/// bytes are kept observable so building them is not optimised away.
class NullPass final : public testing::NullRenderPass {
public:
    using NullRenderPass::setVertexData;

    void setVertexData(ByteSpan bytes, int64_t) override { benchmark::DoNotOptimize(bytes.data()); }
};

} // namespace quarn::bench
