#include "EngineCore/Text/FloatText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace quarn {

namespace {

// The shortest text that reads back exactly, with ".0" on integral values.
template <class Float> std::string shortestText(Float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

} // namespace

std::string shortestFloatText(float value) { return shortestText(value); }

std::string shortestDoubleText(double value) { return shortestText(value); }

std::optional<double> parsePOSIXDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned char first = static_cast<unsigned char>(text.front());
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    // Plain decimal text, nearly every number a file holds, through
    // from_chars: correctly rounded, as strtod is, and several times faster.
    // What it does not read whole to a finite value (a leading plus,
    // hexadecimal, infinity, NaN and its payload, a value out of range) goes
    // to strtod as before.
    double quick = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), quick,
                                               std::chars_format::general);
    if (error == std::errc() && stop == text.data() + text.size() && std::isfinite(quick)) return quick;
    static const locale_t posix = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    // strtod needs a terminated string; a NUL inside ends it early, which
    // the check of the end below refuses. Short texts stay on the stack.
    char small[64];
    std::string large;
    const char* start = small;
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        start = large.c_str();
    }
    char* end = nullptr;
    double value = strtod_l(start, &end, posix);
    if (end != start + text.size()) return std::nullopt;
    return value;
}

std::string posixFormatted(const char* format, ...) {
    static const locale_t posix = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    const locale_t previous = uselocale(posix);
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    char small[128];
    const int written = std::vsnprintf(small, sizeof small, format, arguments);
    std::string text;
    if (written >= 0 && std::size_t(written) < sizeof small) {
        text.assign(small, std::size_t(written));
    } else if (written >= 0) {
        // Huge values print every integral digit.
        text.resize(std::size_t(written) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(std::size_t(written));
    }
    va_end(again);
    va_end(arguments);
    uselocale(previous);
    return text;
}

} // namespace quarn
