#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/CheckedMath.h"
#include "EngineGraphics/GraphicsError.h"

#include <algorithm>
#include <string>

namespace quarn {

using detail::checkedAdd;
using detail::checkedMul;
using detail::checkedSub;

// ComputeSize

int64_t ComputeSize::count() const { return checkedMul(checkedMul(x, y), z); }

ComputeSize ComputeSize::groups(const ComputeSize& size) const {
    auto axis = [](int64_t threads, int64_t per) { return per == 0 ? 0 : checkedAdd(threads, per - 1) / per; };
    return {axis(x, size.x), axis(y, size.y), axis(z, size.z)};
}

std::string ComputeSize::description() const {
    return std::to_string(x) + "x" + std::to_string(y) + "x" + std::to_string(z);
}

// Enumerations

const std::array<GraphicsBackend, 3>& GraphicsBackend::allCases() {
    static const std::array<GraphicsBackend, 3> cases{metal, vulkan, webgpu};
    return cases;
}

std::string_view GraphicsBackend::name() const {
    switch (value) {
    case metal: return "metal";
    case vulkan: return "vulkan";
    case webgpu: return "webgpu";
    }
    return "";
}

std::optional<GraphicsBackend> GraphicsBackend::fromName(std::string_view text) {
    for (GraphicsBackend b : allCases())
        if (b.name() == text) return b;
    return std::nullopt;
}

GraphicsBackend GraphicsBackend::platformDefault() { return vulkan; }

const std::vector<GraphicsBackend>& GraphicsBackend::available() {
    static const std::vector<GraphicsBackend> list{vulkan};
    return list;
}

const std::array<BlendMode, 5>& BlendMode::allCases() {
    static const std::array<BlendMode, 5> cases{opaque, alpha, premultipliedAlpha, additive, multiply};
    return cases;
}

std::string_view BlendMode::name() const {
    switch (value) {
    case opaque: return "opaque";
    case alpha: return "alpha";
    case premultipliedAlpha: return "premultipliedAlpha";
    case additive: return "additive";
    case multiply: return "multiply";
    }
    return "";
}

std::optional<BlendMode> BlendMode::fromName(std::string_view text) {
    for (BlendMode m : allCases())
        if (m.name() == text) return m;
    return std::nullopt;
}

std::optional<BlendFactors> BlendMode::factors() const {
    using B = BlendFactor;
    switch (value) {
    case opaque: return std::nullopt;
    case alpha: return BlendFactors{B::sourceAlpha, B::oneMinusSourceAlpha, B::one, B::oneMinusSourceAlpha};
    case premultipliedAlpha: return BlendFactors{B::one, B::oneMinusSourceAlpha, B::one, B::oneMinusSourceAlpha};
    case additive: return BlendFactors{B::sourceAlpha, B::one, B::zero, B::one};
    case multiply: return BlendFactors{B::destinationColor, B::zero, B::zero, B::one};
    }
    return std::nullopt;
}

// Descriptors

void TextureDescriptor::validateStorage(int64_t maxSize) const {
    const auto& formats = TextureFormat::storageFormats();
    if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
        std::string list;
        for (TextureFormat f : formats) list += (list.empty() ? "" : ", ") + std::string(f.name());
        throw GraphicsError("Storage textures must be one of [" + list + "], not " + std::string(format.name()));
    }
    if (width < 1 || height < 1 || width > maxSize || height > maxSize)
        throw GraphicsError("Storage texture of " + std::to_string(width) + "x" + std::to_string(height) +
                            " is outside 1..." + std::to_string(maxSize));
}

ComputeSize ComputePipelineDescriptor::resolvedWorkgroupSize() const {
    if (workgroupSize) return *workgroupSize;
    if (shader.spirvCompute)
        if (auto declared = ShaderSource::workgroupSize(*shader.spirvCompute)) return *declared;
    throw GraphicsError("Compute shader has no SPIR-V with a local size; set ComputePipelineDescriptor.workgroupSize");
}

ScissorRect ScissorRect::clamped(int64_t w, int64_t h) const {
    int64_t nx = std::min(std::max<int64_t>(checkedSub(w, 1), 0), std::max<int64_t>(x, 0));
    int64_t ny = std::min(std::max<int64_t>(checkedSub(h, 1), 0), std::max<int64_t>(y, 0));
    int64_t right = std::min(w, std::max(checkedAdd(x, width), checkedAdd(nx, 1)));
    int64_t bottom = std::min(h, std::max(checkedAdd(y, height), checkedAdd(ny, 1)));
    return {nx, ny, std::max<int64_t>(checkedSub(right, nx), 1), std::max<int64_t>(checkedSub(bottom, ny), 1)};
}

} // namespace quarn
