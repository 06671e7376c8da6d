#pragma once
// How the front end holds the numbers callers give it: clamped where they
// are set, never refused, and never a NaN or an infinity past this point.
#include <cmath>

namespace quarn::frontend {

/// A volume or level: 0 and above; NaN is 0, +infinity the largest float.
inline float gain(float x) { return !(x > 0) ? 0 : std::isfinite(x) ? x : 3.4028235e38f; }
/// A pitch factor: 1/64 ... 64, NaN at the bottom.
inline float pitch(float x) { return !(x > 1.0f / 64) ? 1.0f / 64 : x < 64 ? x : 64; }
/// A pan: -1 ... 1, NaN at the left.
inline float pan(float x) { return !(x > -1) ? -1 : x < 1 ? x : 1; }
/// A pan as a start keeps it: as given, except that a value that is not
/// finite is held to -1 ... 1 like the mixer hears it.
inline float startPan(float x) { return std::isfinite(x) ? x : pan(x); }
/// Fade times in seconds: 0 and above; NaN and infinities are no fade.
inline double fade(double x) { return std::isfinite(x) && x > 0 ? x : 0; }

} // namespace quarn::frontend
