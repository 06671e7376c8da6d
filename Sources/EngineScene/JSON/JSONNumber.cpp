#include "EngineScene/JSON/JSONNumber.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <system_error>

namespace quarn::json {

namespace {
constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double twoTo53 = 9007199254740992.0;

// A float that is a multiple of 2^-k (k as small as can be) has an exact
// decimal text with k fraction digits, the last of them a 5. When the float's
// spacing is below 10^-k, no text with fewer digits reads back as it, so that
// exact text is its shortest one and it reads as a double of the same value.
bool shortestTextIsExact(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = int(bits >> 23 & 0xFF);
    if (biased == 0 || biased == 0xFF) return false; // zero, subnormal or not finite
    const uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;
    const int spacing = biased - 127 - 23; // the float's spacing is 2^spacing
    const int lowest = spacing + std::countr_zero(mantissa);
    const int k = lowest < 0 ? -lowest : 0;
    return k <= 22 && std::ldexp(exactPowersOfTen[k], spacing) < 1.0;
}
} // namespace

double doubleFromFloat(float value) {
    if (value == 0 || shortestTextIsExact(value)) return double(value);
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

namespace {
constexpr uint64_t integerPowersOfTen[] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};

// Numbers with at most 15 significant digits and a small decimal exponent
// are exact as a double product or quotient of two exact doubles, so they
// need no general conversion. None when the number is outside that range.
std::optional<JSONValue> quickNumberValue(std::string_view text) {
    std::size_t i = 0;
    bool negative = text[0] == '-';
    if (negative) ++i;
    uint64_t mantissa = 0;
    int significant = 0, exponent = 0;
    bool fraction = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (mantissa == 0 && c == '0') {
            if (fraction) --exponent;
            continue;
        }
        if (++significant > 15) return std::nullopt;
        mantissa = mantissa * 10 + uint64_t(c - '0');
        if (fraction) --exponent;
    }
    if (i < text.size()) { // exponent
        ++i;
        bool minus = text[i] == '-';
        if (text[i] == '+' || text[i] == '-') ++i;
        int e = 0;
        for (; i < text.size(); ++i) {
            e = e * 10 + (text[i] - '0');
            if (e > 1000) return std::nullopt;
        }
        exponent += minus ? -e : e;
    }
    return quarn::json::quickNumberValue(mantissa, exponent, negative);
}
} // namespace

std::optional<JSONValue> quickNumberValue(uint64_t mantissa, int exponent, bool negative) {
    if (mantissa == 0) return JSONValue(int64_t(0));
    if (exponent < -22 || exponent > 22) return std::nullopt;
    if (exponent >= 0) {
        // Integral: an integer when it stays below 2^63.
        if (exponent <= 19) {
            unsigned __int128 product = (unsigned __int128)mantissa * integerPowersOfTen[exponent];
            if (product < (unsigned __int128)1 << 63) {
                int64_t value = int64_t(product);
                return JSONValue(negative ? -value : value);
            }
        }
        double d = double(mantissa) * exactPowersOfTen[exponent];
        return JSONValue(negative ? -d : d);
    }
    if (-exponent <= 19 && mantissa % integerPowersOfTen[-exponent] == 0) {
        int64_t value = int64_t(mantissa / integerPowersOfTen[-exponent]);
        return JSONValue(negative ? -value : value);
    }
    double d = double(mantissa) / exactPowersOfTen[-exponent];
    return JSONValue(negative ? -d : d);
}

std::optional<JSONValue> numberValue(std::string_view text, bool hasFractionOrExponent) {
    if (hasFractionOrExponent) {
        if (std::optional<JSONValue> quick = quickNumberValue(text)) return quick;
    }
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
    // Below 2^53 every integer is a double, so the shortest text of one
    // reads back as that same integer.
    if (std::fabs(value) < twoTo53) return JSONValue(int64_t(value));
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
