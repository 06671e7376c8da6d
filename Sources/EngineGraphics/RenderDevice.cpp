#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/CheckedMath.h"
#include "EngineGraphics/GraphicsError.h"

namespace quarn {

using detail::precondition;

void validateBufferUpdate(int64_t bufferLength, int64_t offset, int64_t byteCount) {
    if (offset >= 0 && byteCount >= 0 && bufferLength >= offset && bufferLength - offset >= byteCount) return;
    throw GraphicsError("Buffer update of " + std::to_string(byteCount) + " bytes at offset " +
                        std::to_string(offset) + " is outside the buffer's " + std::to_string(bufferLength) +
                        " bytes");
}

void validateStorageBinding(const GPUBuffer& buffer, int64_t offset, int64_t index) {
    precondition(RenderLimits::storageBufferIndices.contains(index), "Storage buffer slot out of range");
    precondition(offset >= 0 && offset % RenderLimits::storageBufferOffsetAlignment == 0 && offset < buffer.length(),
                 "Storage buffer offset is not a multiple of 256 inside the buffer");
}

void validateDispatchIndirect(const GPUBuffer& buffer, int64_t offset) {
    precondition(offset >= 0 && offset % 4 == 0 && offset <= buffer.length() - 12,
                 "Indirect dispatch record does not fit the buffer");
}

void validateBufferReadback(const GPUBuffer& buffer, int64_t offset, int64_t length) {
    precondition(length >= 1, "Buffer readback of no bytes");
    try {
        validateBufferUpdate(buffer.length(), offset, length);
    } catch (const GraphicsError& e) {
        precondition(false, e.what());
    }
}

} // namespace quarn
