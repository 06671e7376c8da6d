#include "EngineScene/JSONNumber.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quarn::json {

double doubleFromFloat(float value) {
    if (!std::isfinite(value)) return double(value);
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = double(value);
    if (ec == std::errc()) std::from_chars(buffer, end, result);
    return result;
}

std::optional<int64_t> exactInteger(std::string_view text) {
    std::string_view mantissa = text;
    int64_t exponent = 0;
    if (std::size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = text.substr(0, e);
        std::string_view exp = text.substr(e + 1);
        if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
        auto [ptr, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
        if (ec != std::errc() || ptr != exp.data() + exp.size()) return std::nullopt;
    }
    bool negative = !mantissa.empty() && mantissa[0] == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    digits.reserve(mantissa.size());
    bool afterPoint = false;
    for (char c : mantissa) {
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        digits.push_back(c);
        if (afterPoint) --exponent;
    }
    std::size_t first = digits.find_first_not_of('0');
    digits.erase(0, first == std::string::npos ? digits.size() : first);
    while (exponent < 0 && !digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty()) return 0;
    if (exponent < 0) return std::nullopt;
    if (int64_t(digits.size()) + exponent > 19) return std::nullopt;
    digits.append(std::size_t(exponent), '0');
    if (negative) digits.insert(digits.begin(), '-');
    int64_t result = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return result;
}

namespace {
constexpr double twoTo63 = 9223372036854775808.0;

// from_chars reports both overflow and underflow as out of range; underflow
// reads as zero. The first significant digit's decimal place tells them apart.
bool overflows(std::string_view text) {
    int64_t exponent = 0;
    std::string_view mantissa = text;
    if (std::size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = text.substr(0, e);
        std::string_view exp = text.substr(e + 1);
        bool negative = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
        // Saturate: any exponent this long is far outside the double range.
        for (char c : exp) exponent = exponent > 100000 ? exponent : exponent * 10 + (c - '0');
        if (negative) exponent = -exponent;
    }
    int64_t place = 0; // decimal place of the first significant digit, 1 for units
    bool seenPoint = false, seenDigit = false;
    int64_t integerDigits = 0, leadingFractionZeros = 0;
    for (char c : mantissa) {
        if (c == '-') continue;
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenDigit && c == '0') {
            if (seenPoint) ++leadingFractionZeros;
            continue;
        }
        if (!seenDigit) {
            seenDigit = true;
            if (seenPoint) place = -leadingFractionZeros;
        }
        if (!seenPoint) ++integerDigits;
    }
    if (integerDigits > 0) place = integerDigits;
    return place + exponent > 0;
}
} // namespace

std::optional<JSONValue> numberValue(std::string_view text, bool hasFractionOrExponent) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!hasFractionOrExponent) {
        int64_t i = 0;
        auto [ptr, ec] = std::from_chars(first, last, i);
        if (ec == std::errc() && ptr == last) return JSONValue(i);
        if (text[0] != '-') {
            uint64_t u = 0;
            auto [uptr, uec] = std::from_chars(first, last, u);
            if (uec == std::errc() && uptr == last) return JSONValue::fromUnsigned(u);
        }
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
        if (overflows(text)) return std::nullopt;
        d = text[0] == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    if (!std::isfinite(d)) return std::nullopt;
    if (hasFractionOrExponent && d == std::trunc(d) && d > -twoTo63 && d < twoTo63) {
        if (std::optional<int64_t> exact = exactInteger(text)) return JSONValue(*exact);
        return JSONValue(int64_t(d));
    }
    return JSONValue(d);
}

JSONValue valueOfDouble(double value) {
    if (!std::isfinite(value) || value != std::trunc(value) || value <= -twoTo63 || value >= twoTo63)
        return JSONValue(value);
    // The writer's shortest text decides which integer the reader sees.
    std::string text;
    appendDouble(text, value);
    if (std::optional<int64_t> exact = exactInteger(text)) return JSONValue(*exact);
    return JSONValue(int64_t(value));
}

void appendDouble(std::string& out, double value) {
    char buffer[32];
    // Large integral doubles in plain digits would read back as integers
    // (with an exact unsigned value), so they keep an exponent.
    auto [end, ec] = std::fabs(value) >= twoTo63
                         ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific)
                         : std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

} // namespace quarn::json
