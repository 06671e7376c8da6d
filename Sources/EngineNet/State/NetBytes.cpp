#include "EngineNet/State/NetBytes.h"

#include <new>

namespace quarn {

void NetBytes::makeBlock(std::span<const uint8_t> bytes) {
    // One allocation: the count and size, then the bytes.
    void* memory = ::operator new(sizeof(Block) + bytes.size());
    Block* b = new (memory) Block{{1}, bytes.size()};
    std::memcpy(static_cast<uint8_t*>(memory) + sizeof(Block), bytes.data(), bytes.size());
    std::memcpy(store_, &b, sizeof b);
    size_ = onHeap;
}

bool NetBytes::equals(std::span<const uint8_t> other) const {
    return size() == other.size() && (other.empty() || std::memcmp(data(), other.data(), other.size()) == 0);
}

void NetBytes::release() noexcept {
    // The last owner must see every write made through the others.
    if (size_ == onHeap) {
        Block* b = block();
        if (b->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            b->~Block();
            ::operator delete(b);
        }
    }
    size_ = 0;
}

} // namespace quarn
