#pragma once
// A texture with a size and a format but no device, for drawing that is
// checked on the CPU.
#include "EngineGraphics/GPUResources.h"

#include <cstdint>

namespace quarn::test {

/// A texture of no device: only its size and format.
class FakeTexture final : public GPUTexture {
public:
    explicit FakeTexture(int64_t width = 64, int64_t height = 64) : width_(width), height_(height) {}
    int64_t width() const override { return width_; }
    int64_t height() const override { return height_; }
    TextureFormat format() const override { return TextureFormat::rgba8Srgb; }
    int64_t mipLevelCount() const override { return 1; }

private:
    int64_t width_, height_;
};

} // namespace quarn::test
