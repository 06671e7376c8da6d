#pragma once

namespace quarn {

/// True on the thread that initialised the engine's static state (the
/// process's main thread in every program the engine starts).
bool isMainThread();

/// Stops the program when called off the main thread; code that belongs to
/// the main thread calls it where it must not be reached from workers.
void assertMainThread(const char* what);

} // namespace quarn
