#pragma once
// Compiles stb_truetype's implementation into the including translation
// unit, with every function static, so copies in one program never clash.
// The engine includes it once (Font.cpp); the text benchmark includes it for
// its bare-library peer loop.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
// The library asserts on formats it does not know; every such case answers
// 0 or nothing when the assertion is gone, and a font must never stop the program.
#define STBTT_assert(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop
