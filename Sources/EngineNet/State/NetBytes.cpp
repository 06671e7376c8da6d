#include "EngineNet/State/NetBytes.h"

#include <cstring>
#include <new>

namespace quarn {

NetBytes::NetBytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // One allocation: the count and size, then the bytes.
    void* memory = ::operator new(sizeof(Block) + bytes.size());
    block_ = new (memory) Block{{1}, bytes.size()};
    std::memcpy(static_cast<uint8_t*>(memory) + sizeof(Block), bytes.data(), bytes.size());
}

bool NetBytes::equals(std::span<const uint8_t> other) const {
    return size() == other.size() && (other.empty() || std::memcmp(data(), other.data(), other.size()) == 0);
}

void NetBytes::release() noexcept {
    // The last owner must see every write made through the others.
    if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        ::operator delete(block_);
    }
    block_ = nullptr;
}

} // namespace quarn
