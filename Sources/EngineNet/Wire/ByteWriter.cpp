#include "EngineNet/Wire/ByteWriter.h"

#include <algorithm>

namespace quarn {

namespace detail {
[[gnu::tls_model("initial-exec")]] thread_local constinit WriterSpare writerSpare{};
} // namespace detail

namespace {

using Room = std::vector<uint8_t>;

// Made when room is first kept: frees it at the thread's end and closes it.
struct SpareGuard {
    SpareGuard() {}
    ~SpareGuard() {
        detail::WriterSpare& spare = detail::writerSpare;
        if (spare.made) spare.room().~Room();
        spare.made = false;
        spare.closed = true;
    }
};
thread_local SpareGuard guard;

} // namespace

void ByteWriter::makeSpare() {
    detail::WriterSpare& spare = detail::writerSpare;
    static_cast<void>(&guard);
    new (spare.storage) Room();
    spare.made = true;
    bytes.clear();
    spare.room().swap(bytes);
}

void ByteWriter::grow(std::size_t count) { bytes.reserve(std::max(bytes.size() + count, 2 * bytes.size())); }

} // namespace quarn
