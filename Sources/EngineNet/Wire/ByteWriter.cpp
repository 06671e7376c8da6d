#include "EngineNet/Wire/ByteWriter.h"

#include <algorithm>
#include <new>

namespace quarn {

namespace {

using Room = std::vector<uint8_t>;

// One gone writer's room per thread, kept in plain data: reaching it costs
// no initialisation check, and it stays readable while the thread's objects
// go. The guard, made when room is first kept, frees it at the thread's end
// and closes it; from then on writers free their own room.
struct SpareRoom {
    alignas(Room) unsigned char storage[sizeof(Room)];
    bool made;
    bool closed;
    Room& room() { return *std::launder(reinterpret_cast<Room*>(storage)); }
};
// Initial-exec: the library is loaded with the program, so the room is found
// without a call.
[[gnu::tls_model("initial-exec")]] thread_local constinit SpareRoom spare{};

struct SpareGuard {
    SpareGuard() {}
    ~SpareGuard() {
        if (spare.made) spare.room().~Room();
        spare.made = false;
        spare.closed = true;
    }
};
thread_local SpareGuard guard;

} // namespace

void ByteWriter::spareRoom() {
    if (spare.closed) return;
    if (!spare.made) {
        static_cast<void>(&guard);
        new (spare.storage) Room();
        spare.made = true;
    }
    Room& room = spare.room();
    if (room.capacity() >= bytes.capacity()) return;
    bytes.clear();
    room.swap(bytes);
}

void ByteWriter::grow(std::size_t count) {
    if (bytes.capacity() == 0 && spare.made && !spare.closed) {
        bytes.swap(spare.room());
        if (bytes.capacity() >= count) return;
    }
    bytes.reserve(std::max(bytes.size() + count, 2 * bytes.size()));
}

} // namespace quarn
