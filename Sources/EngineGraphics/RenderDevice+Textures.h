#pragma once
#include "EngineCore/Images/Image.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineGraphics/RenderDevice.h"

#include <memory>
#include <span>
#include <vector>

namespace quarn {

// Texture creation from CPU data, written once over `RenderDevice` so that
// every backend has it. Main thread only; every failure throws GraphicsError
// (the upload checks, the codec, or the device's own texture creation).

/// Pixels in `format` (validated first), with the full mip chain when
/// `generateMipmaps` (only rgba8Unorm and rgba8Srgb can make one here).
std::shared_ptr<GPUTexture> makeTexture(RenderDevice& device, std::span<const uint8_t> pixels, int64_t width,
                                        int64_t height, TextureFormat format, bool generateMipmaps);
/// An 8-bit image as rgba8Srgb when `srgb`, else rgba8Unorm.
std::shared_ptr<GPUTexture> makeTexture(RenderDevice& device, const Image& image, bool srgb, bool generateMipmaps);
/// A float image as rgba16Float.
std::shared_ptr<GPUTexture> makeTexture(RenderDevice& device, const FloatImage& image, bool generateMipmaps);
/// A decoded image of either kind; `srgb` applies to 8-bit images only.
std::shared_ptr<GPUTexture> makeTexture(RenderDevice& device, const DecodedImage& decoded, bool srgb,
                                        bool generateMipmaps);
/// Block-compressed levels. A device that cannot sample the format gets the
/// levels decoded on the CPU into its `decompressedFormat` (two-channel
/// normals rebuilt to XYZ); that fallback is logged once per backend and
/// format for the life of the process.
std::shared_ptr<GPUTexture> makeTextureFromCompressedLevels(RenderDevice& device,
                                                            const std::vector<TextureMipLevel>& levels,
                                                            TextureFormat format);

} // namespace quarn
