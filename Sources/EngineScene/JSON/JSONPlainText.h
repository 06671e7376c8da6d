#pragma once
// The pieces of a one-pass reader of JSON text in the form this engine's
// writers give it (any JSON whitespace, members in ascending key order,
// strings without \u escapes). Each answers whether the text went on in that
// form; a reader that meets anything else leaves the whole text to the tree
// reading, so both readings give one answer for every text.
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONEscape.h"
#include "EngineScene/JSON/JSONNumber.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarn::json {

class PlainText {
public:
    explicit PlainText(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    void skipWhitespace() {
        while (p_ < end_) {
            // Indents are runs of spaces: eight at a time.
            if (*p_ == ' ' && end_ - p_ >= 8) {
                uint64_t word;
                std::memcpy(&word, p_, 8);
                const uint64_t other = word ^ 0x2020202020202020ULL;
                p_ += other == 0 ? 8 : std::countr_zero(other) / 8;
                continue;
            }
            if (*p_ != ' ' && *p_ != '\n' && *p_ != '\r' && *p_ != '\t') return;
            ++p_;
        }
    }
    bool take(char c) {
        skipWhitespace();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool open(char c) { return take(c); }
    bool colon() { return take(':'); }
    bool comma() { return take(','); }
    // Only whitespace is left.
    bool atEnd() {
        skipWhitespace();
        return p_ == end_;
    }
    // True at the container's end (taken); else past the comma before the
    // next member or element, none needed before the first.
    bool close(char c, bool first) {
        skipWhitespace();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        if (!first && !comma()) throw std::invalid_argument("not the plain form");
        return false;
    }
    // Text without control bytes or escaped code units; high bytes only as
    // UTF-8.
    bool string(std::string& out) {
        skipWhitespace();
        if (p_ == end_ || *p_ != '"') return false;
        const char* start = ++p_;
        bool high = false;
        run(high);
        out.assign(start, std::size_t(p_ - start));
        while (p_ < end_ && *p_ == '\\') {
            if (++p_ == end_) return false;
            const std::optional<char> letter = shortEscape(*p_++);
            if (!letter) return false;
            out.push_back(*letter);
            start = p_;
            run(high);
            out.append(start, std::size_t(p_ - start));
        }
        // A control byte or the end of the text.
        if (p_ == end_ || *p_ != '"') return false;
        ++p_;
        return !high || utf8::isValid(out);
    }
    // A member's key and its colon. Keys are plain ASCII, read where they
    // lie; another form is decoded into `scratch_`.
    bool readKey(std::string_view& out) {
        skipWhitespace();
        if (p_ == end_ || *p_ != '"') return false;
        const char* start = p_ + 1;
        const char* at = p_;
        p_ = start;
        bool high = false;
        run(high);
        if (p_ < end_ && *p_ == '"' && !high) {
            out = std::string_view(start, std::size_t(p_ - start));
            ++p_;
            return colon();
        }
        p_ = at;
        if (!string(scratch_)) return false;
        out = scratch_;
        return colon();
    }
    bool key(std::string_view expected) {
        std::string_view k;
        return readKey(k) && k == expected;
    }
    // A number of the JSON grammar, valued as the parser values it.
    bool number(JSONValue& out) {
        skipWhitespace();
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        auto digits = [&] {
            const char* from = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            return p_ - from;
        };
        if (p_ < end_ && *p_ == '0')
            ++p_;
        else if (digits() == 0)
            return false;
        bool fractionOrExponent = false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (digits() == 0) return false;
            fractionOrExponent = true;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (digits() == 0) return false;
            fractionOrExponent = true;
        }
        std::optional<JSONValue> value = numberValue(std::string_view(start, std::size_t(p_ - start)), fractionOrExponent);
        if (!value) return false;
        out = std::move(*value);
        return true;
    }
    // A number that is an `int` value.
    bool integer(int64_t& out) {
        double ignored;
        Quick quick = quickNumber(out, ignored);
        if (quick == Quick::integer) return true;
        if (quick == Quick::fraction) return false;
        JSONValue n;
        if (!number(n) || !n.asInt()) return false;
        out = *n.asInt();
        return true;
    }
    // A number a float holds: every reading of one gives float(value) then.
    bool finiteFloat(float& out) {
        int64_t i = 0;
        double d = 0;
        Quick quick = quickNumber(i, d);
        if (quick != Quick::none) {
            out = quick == Quick::integer ? float(i) : float(d);
            return true;
        }
        JSONValue n;
        if (!number(n)) return false;
        if (const int64_t* integral = n.asInt()) {
            out = float(*integral);
            return true;
        }
        const JSONValue::Double* value = n.asDouble();
        if (!value || !(value->value >= -double(std::numeric_limits<float>::max()) &&
                        value->value <= double(std::numeric_limits<float>::max())))
            return false;
        out = float(value->value);
        return true;
    }
    // An array of exactly `lanes` such floats.
    template <class V>
    bool floats(V& out, int lanes) {
        if (!open('[')) return false;
        for (int i = 0; i < lanes; ++i)
            if ((i > 0 && !comma()) || !finiteFloat(out[i])) return false;
        return take(']');
    }
    bool boolean(bool& out) {
        skipWhitespace();
        if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
            p_ += 4;
            out = true;
            return true;
        }
        if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
            p_ += 5;
            out = false;
            return true;
        }
        return false;
    }
    // The members of one object in ascending order, each handed to `field`
    // by its index in `keys` (sorted); a key outside them is not plain.
    template <std::size_t N, class Field>
    bool members(const std::array<std::string_view, N>& keys, Field&& field) {
        if (!open('{')) return false;
        std::size_t next = 0;
        bool first = true;
        while (!close('}', first)) {
            std::string_view k;
            if (!readKey(k)) return false;
            while (next < N && keys[next] < k) ++next;
            if (next == N || keys[next] != k || !field(next)) return false;
            ++next;
            first = false;
        }
        return true;
    }
    // The elements of one array, each read by `element`.
    template <class Element>
    bool elements(Element&& element) {
        if (!open('[')) return false;
        bool first = true;
        while (!close(']', first)) {
            if (!element()) return false;
            first = false;
        }
        return true;
    }

private:
    const char* p_;
    const char* end_;
    std::string scratch_;

    enum class Quick : uint8_t { none, integer, fraction };

    // The common numbers valued where they lie, as the parser values them:
    // up to 18 digits without fraction or exponent are an `int`, and a
    // fraction of up to 15 digits that is not integral is one correctly
    // rounded division. The cursor moves only past a number taken.
    Quick quickNumber(int64_t& integer, double& fraction) {
        skipWhitespace();
        static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* p = p_;
        const bool negative = p < end_ && *p == '-';
        if (negative) ++p;
        const char* digits = p;
        uint64_t mantissa = 0;
        while (p < end_ && *p >= '0' && *p <= '9') mantissa = mantissa * 10 + uint64_t(*p++ - '0');
        const std::ptrdiff_t whole = p - digits;
        // No digits, a leading zero before more digits, or too many.
        if (whole == 0 || (whole > 1 && *digits == '0') || whole > 18) return Quick::none;
        if (p < end_ && (*p == 'e' || *p == 'E')) return Quick::none;
        if (p == end_ || *p != '.') {
            integer = negative ? -int64_t(mantissa) : int64_t(mantissa);
            p_ = p;
            return Quick::integer;
        }
        const char* start = ++p;
        while (p < end_ && *p >= '0' && *p <= '9') mantissa = mantissa * 10 + uint64_t(*p++ - '0');
        const std::ptrdiff_t decimals = p - start;
        if (decimals == 0 || decimals > 22 || (p < end_ && (*p == 'e' || *p == 'E'))) return Quick::none;
        // Significant digits: the whole part's, unless it is a zero, then
        // the decimals past their leading zeros.
        std::ptrdiff_t significant = whole + decimals;
        if (whole == 1 && *digits == '0') {
            const char* first = start;
            while (first < p && *first == '0') ++first;
            significant = p - first;
        }
        uint64_t scale = 1;
        for (std::ptrdiff_t i = 0; i < decimals && i < 20; ++i) scale *= 10;
        if (significant > 15 || decimals > 19 || mantissa == 0 || mantissa % scale == 0) return Quick::none;
        const double d = double(mantissa) / powers[decimals];
        fraction = negative ? -d : d;
        p_ = p;
        return Quick::fraction;
    }

    // Past the bytes of a string up to a quote, a backslash or a control
    // byte, eight at a time while they are plain ASCII.
    void run(bool& high) {
        constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        while (end_ - p_ >= 8) {
            uint64_t w;
            std::memcpy(&w, p_, 8);
            const uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
            const uint64_t special =
                ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (w - ones * 0x20) | w;
            if (special & highs) {
                // The lowest flagged byte is a true one: borrows only run upwards.
                p_ += std::countr_zero(special & highs) / 8;
                break;
            }
            p_ += 8;
        }
        for (; p_ < end_; ++p_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || c < 0x20) return;
            high |= c >= 0x80;
        }
    }
};

} // namespace quarn::json
