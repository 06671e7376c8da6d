// A shared library that is not a game module: no entry point.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t notAnEntry(void*) { return 1; }
