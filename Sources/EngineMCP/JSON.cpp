/*
 * Turns JSON text into values and back, and gives those values equality, hashing and in-place
 * edits. Reading is a recursive descent over the caller's bytes, one call per nested array or
 * object, and the first problem throws. Writing walks the value in the same recursive way and
 * appends to one string, compact or indented. Copies share array and object storage, so the
 * editing method detaches shared storage before it writes. Equality and hashing form a matched
 * pair that treats an integer and a double of the same value as one, and a change to either must
 * keep them in step.
 */
#include "EngineMCP/JSON.h"
#include "EngineCore/Text/JSONText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

namespace quarn {

JSON JSON::object(std::initializer_list<std::pair<std::string, JSON>> members) {
    Object o;
    // insert_or_assign lets a later duplicate win: the pairs (a, 1) and (a, 2) end as 2, where
    // emplace would keep 1.
    for (const auto& [key, value] : members) o.insert_or_assign(key, value);
    return JSON(std::move(o));
}

const JSON* JSON::find(std::string_view key) const {
    const auto* o = std::get_if<ObjectPtr>(&value_);
    if (!o) return nullptr;
    auto it = (*o)->find(key);
    return it == (*o)->end() ? nullptr : &it->second;
}

void JSON::set(const std::string& key, std::optional<JSON> value) {
    auto* o = std::get_if<ObjectPtr>(&value_);
    if (!o) return;
    // Copy on write: other values may share this storage.
    if (o->use_count() > 1) *o = std::make_shared<Object>(**o);
    // An optional holding a null JSON stores a null member, while an empty optional erases the
    // key. Erasing an absent key does nothing.
    if (value) (**o).insert_or_assign(key, std::move(*value));
    else (**o).erase(key);
}

std::optional<std::string> JSON::stringValue() const {
    if (const auto* s = std::get_if<std::string>(&value_)) return *s;
    return std::nullopt;
}

std::optional<bool> JSON::boolValue() const {
    if (const auto* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

std::optional<int64_t> JSON::intValue() const {
    if (const auto* i = std::get_if<int64_t>(&value_)) return *i;
    if (const auto* d = std::get_if<double>(&value_)) {
        double v = *d;
        if (!std::isfinite(v) || v != std::trunc(v)) return std::nullopt;
        // The lower bound, -2^63, is an exact double and fits. The largest int64_t, 2^63 - 1, has
        // no exact double, so the upper test uses 2^63 itself and excludes it. Casting a value
        // outside this range would be undefined behaviour.
        if (v < -9223372036854775808.0 || v >= 9223372036854775808.0) return std::nullopt;
        return int64_t(v);
    }
    return std::nullopt;
}

std::optional<double> JSON::doubleValue() const {
    if (const auto* d = std::get_if<double>(&value_)) return *d;
    if (const auto* i = std::get_if<int64_t>(&value_)) return double(*i);
    return std::nullopt;
}

const JSON::Array* JSON::arrayValue() const {
    const auto* a = std::get_if<ArrayPtr>(&value_);
    return a ? a->get() : nullptr;
}

const JSON::Object* JSON::objectValue() const {
    const auto* o = std::get_if<ObjectPtr>(&value_);
    return o ? o->get() : nullptr;
}

// Builds new arrays and objects on the way down instead of editing in place, so values sharing the
// old storage keep their NaNs and infinities.
JSON JSON::finite() const {
    switch (kind()) {
    case Kind::real: return std::isfinite(std::get<double>(value_)) ? *this : JSON();
    case Kind::array: {
        Array out;
        out.reserve(arrayValue()->size());
        for (const auto& e : *arrayValue()) out.push_back(e.finite());
        return JSON(std::move(out));
    }
    case Kind::object: {
        Object out;
        for (const auto& [k, v] : *objectValue()) out.emplace(k, v.finite());
        return JSON(std::move(out));
    }
    default: return *this;
    }
}

bool operator==(const JSON& a, const JSON& b) {
    using K = JSON::Kind;
    K ka = a.kind(), kb = b.kind();
    bool na = ka == K::integer || ka == K::real, nb = kb == K::integer || kb == K::real;
    if (na && nb) {
        // Two integers are compared exactly. Through double, 9007199254740993 would round to
        // 9007199254740992 and the two would wrongly look equal.
        if (ka == K::integer && kb == K::integer) return std::get<int64_t>(a.value_) == std::get<int64_t>(b.value_);
        return *a.doubleValue() == *b.doubleValue();
    }
    if (ka != kb) return false;
    switch (ka) {
    case K::boolean: return std::get<bool>(a.value_) == std::get<bool>(b.value_);
    case K::string: return std::get<std::string>(a.value_) == std::get<std::string>(b.value_);
    case K::array: {
        const auto &x = *a.arrayValue(), &y = *b.arrayValue();
        // Copies that still share storage are equal without a walk through the elements.
        if (&x == &y) return true;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i])) return false;
        return true;
    }
    case K::object: {
        const auto &x = *a.objectValue(), &y = *b.objectValue();
        if (&x == &y) return true;
        if (x.size() != y.size()) return false;
        // Both maps are sorted by key, so equal objects line up pair by pair. The size check above
        // keeps j from running past its end.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !(i->second == j->second)) return false;
        return true;
    }
    case K::null: return true;
    default: return false;
    }
}

namespace {
// The result depends on the order of the arguments, so chaining it over the elements makes [1,2]
// and [2,1] hash differently in general.
size_t mix(size_t seed, size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }
} // namespace

size_t JSON::hash() const {
    switch (kind()) {
    case Kind::boolean: return mix(0x51, std::get<bool>(value_) ? 1 : 0);
    case Kind::integer:
    case Kind::real: {
        // Integers hash through their double value because 1 and 1.0 compare equal and so must
        // hash alike. Large neighbours such as 9007199254740992 and 9007199254740993 share a
        // double and merely collide; equality still tells them apart.
        double d = *doubleValue();
        if (d == 0) d = 0.0; // -0.0 hashes as 0.0
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return mix(1, std::hash<uint64_t>()(bits));
    }
    case Kind::string: return mix(3, std::hash<std::string>()(std::get<std::string>(value_)));
    case Kind::array: {
        size_t h = mix(4, arrayValue()->size());
        for (const auto& e : *arrayValue()) h = mix(h, e.hash());
        return h;
    }
    case Kind::object: {
        // Summed so the member order never matters.
        size_t sum = 0;
        for (const auto& [k, v] : *objectValue()) sum += mix(std::hash<std::string>()(k), v.hash());
        return mix(5, sum);
    }
    case Kind::null: return 0;
    }
    return 0;
}

// ---- Writing ----

class JSONTextWriter {
public:
    explicit JSONTextWriter(bool pretty) : pretty_(pretty) {}
    std::string out;

    // The level is the number of containers already open around v. It affects indentation and
    // nothing else.
    void write(const JSON& v, int level) {
        switch (v.kind()) {
        case JSON::Kind::null: out += "null"; break;
        case JSON::Kind::boolean: out += std::get<bool>(v.value_) ? "true" : "false"; break;
        case JSON::Kind::integer: {
            // The longest int64_t text, -9223372036854775808, takes 20 characters. to_chars adds
            // no terminator, hence the append up to r.ptr.
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, std::get<int64_t>(v.value_));
            out.append(buf, r.ptr);
            break;
        }
        case JSON::Kind::real: {
            double d = std::get<double>(v.value_);
            if (!std::isfinite(d)) {
                out += "null";
                break;
            }
            char buf[40];
            // This overload writes the shortest text that reads back as the same double. A whole
            // value loses its fraction: 5.0 is written as 5 and parses back as an integer, which
            // still compares equal.
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
            break;
        }
        case JSON::Kind::string: writeString(std::get<std::string>(v.value_)); break;
        case JSON::Kind::array: {
            const auto& a = *v.arrayValue();
            out += '[';
            for (size_t i = 0; i < a.size(); ++i) {
                if (i) out += ',';
                newline(level + 1);
                write(a[i], level + 1);
            }
            // Skipped for an empty array so that it stays [] in pretty text too. A pretty [1] at
            // level 0 puts 1 on its own line after two spaces, then the closing bracket at the
            // margin.
            if (!a.empty()) newline(level);
            out += ']';
            break;
        }
        case JSON::Kind::object: {
            const auto& o = *v.objectValue();
            out += '{';
            bool first = true;
            for (const auto& [k, m] : o) {
                if (!first) out += ',';
                first = false;
                newline(level + 1);
                writeString(k);
                out += pretty_ ? " : " : ":";
                write(m, level + 1);
            }
            if (!o.empty()) newline(level);
            out += '}';
            break;
        }
        }
    }

    void writeString(const std::string& s) { appendJSONQuoted(out, s); }

private:
    bool pretty_;
    void newline(int level) {
        if (!pretty_) return;
        out += '\n';
        out.append(size_t(level) * 2, ' ');
    }
};

std::string JSON::text() const {
    JSONTextWriter w(false);
    w.write(*this, 0);
    // w.out is a member, not a local variable, so a plain return would copy the string.
    return std::move(w.out);
}

std::vector<uint8_t> JSON::data() const {
    std::string t = text();
    return std::vector<uint8_t>(t.begin(), t.end());
}

std::string JSON::prettyText() const {
    JSONTextWriter w(true);
    w.write(*this, 0);
    return std::move(w.out);
}

// ---- Reading ----

class JSONReader {
public:
    // Keeps bare pointers into the text, which must outlive the reader. Every read is checked
    // against end_, so no terminating zero is needed.
    JSONReader(const char* p, size_t n) : begin_(p), p_(p), end_(p + n) {}

    JSON document() {
        // A UTF-8 byte order mark is tolerated before the value.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        skipSpace();
        JSON v = value(0);
        skipSpace();
        if (p_ != end_) fail("unexpected text after the value");
        return v;
    }

private:
    const char* begin_;
    const char* p_;
    const char* end_;

    // The offset counts from the start of the input, so a skipped byte order mark adds three to
    // it.
    [[noreturn]] void fail(const char* what) {
        throw JSONParseError(std::string("invalid JSON at byte ") + std::to_string(p_ - begin_) + ": " + what);
    }

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // Moves on only after a full match. The length test comes first so that a cut-off word such as
    // "tru" is not compared past the end.
    bool literal(const char* word) {
        size_t n = std::strlen(word);
        if (size_t(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
            p_ += n;
            return true;
        }
        return false;
    }

    // Expects p_ at the first character of a value, with white space already skipped. The depth is
    // the number of containers open around it.
    JSON value(int depth) {
        if (p_ >= end_) fail("unexpected end of text");
        switch (*p_) {
        case '{': return object(depth + 1);
        case '[': return array(depth + 1);
        case '"': return JSON(string());
        case 't':
            if (literal("true")) return JSON(true);
            break;
        case 'f':
            if (literal("false")) return JSON(false);
            break;
        case 'n':
            if (literal("null")) return JSON();
            break;
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number();
        }
        fail("unexpected character");
    }

    JSON array(int depth) {
        // The outermost container arrives with depth 1, so 512 nested levels pass and the 513th
        // fails before its contents are read.
        if (depth > JSON::maxNesting) fail("nested too deeply");
        ++p_;
        JSON::Array items;
        skipSpace();
        // Emptiness is settled here, before the loop. After a comma the loop demands a value, so
        // [1,] fails at the bracket.
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return JSON(std::move(items));
        }
        for (;;) {
            skipSpace();
            items.push_back(value(depth));
            skipSpace();
            if (p_ >= end_) fail("unterminated array");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return JSON(std::move(items));
            }
            fail("expected ',' or ']'");
        }
    }

    JSON object(int depth) {
        if (depth > JSON::maxNesting) fail("nested too deeply");
        ++p_;
        JSON::Object members;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return JSON(std::move(members));
        }
        for (;;) {
            skipSpace();
            if (p_ >= end_ || *p_ != '"') fail("expected a key");
            std::string key = string();
            skipSpace();
            if (p_ >= end_ || *p_ != ':') fail("expected ':'");
            ++p_;
            skipSpace();
            // A repeated key keeps its last value: {"a":1,"a":2} gives a = 2.
            members.insert_or_assign(std::move(key), value(depth));
            skipSpace();
            if (p_ >= end_) fail("unterminated object");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return JSON(std::move(members));
            }
            fail("expected ',' or '}'");
        }
    }

    // Expects a code point up to 0x10FFFF that is not a surrogate, which string() ensures. For
    // 0xE9 the two-byte branch gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    static void appendUTF8(std::string& s, uint32_t cp) {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }

    uint32_t hex4() {
        if (end_ - p_ < 4) fail("truncated \\u escape");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
            else fail("bad \\u escape");
        }
        return v;
    }

    // Length of one valid UTF-8 sequence at p, or 0.
    size_t utf8Length(const unsigned char* p, size_t avail) {
        // Needs at least one available byte. Lead bytes 0xC0 and 0xC1 could only begin overlong
        // forms, and those above 0xF4 lie past the Unicode range, so both groups return 0.
        unsigned char c = p[0];
        size_t n;
        uint32_t cp;
        if (c < 0x80) return 1;
        if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
        else return 0;
        if (avail < n) return 0;
        for (size_t i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Rejects overlong forms and code points that are too large. E2 82 AC passes: the bits
        // gather as 2, then 0x82, then 0x20AC, which is at least 0x800 and no surrogate.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
        if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
        return n;
    }

    std::string string() {
        ++p_; // opening quote
        std::string s;
        for (;;) {
            if (p_ >= end_) fail("unterminated string");
            // char may be signed; without the cast, a byte such as 0xC3 would be negative and be
            // taken for a control character below.
            unsigned char c = (unsigned char)*p_;
            if (c == '"') {
                ++p_;
                return s;
            }
            if (c < 0x20) fail("control character in string");
            if (c == '\\') {
                ++p_;
                if (p_ >= end_) fail("unterminated escape");
                char e = *p_++;
                switch (e) {
                case '"': s += '"'; break;
                case '\\': s += '\\'; break;
                case '/': s += '/'; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'u': {
                    uint32_t cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        // A high surrogate must be followed at once by a second escape, which
                        // takes six characters: the backslash, the u and four digits.
                        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') fail("unpaired surrogate");
                        p_ += 2;
                        uint32_t lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail("unpaired surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        fail("unpaired surrogate");
                    }
                    appendUTF8(s, cp);
                    break;
                }
                default: fail("bad escape");
                }
                continue;
            }
            size_t n = utf8Length((const unsigned char*)p_, size_t(end_ - p_));
            if (n == 0) fail("invalid UTF-8");
            s.append(p_, n);
            p_ += n;
        }
    }

    // Checks the JSON grammar by hand before converting, because from_chars is more lenient and
    // would take 1. or 007.
    JSON number() {
        const char* start = p_;
        bool integral = true;
        if (*p_ == '-') ++p_;
        if (p_ >= end_) fail("bad number");
        // A leading zero ends the integer part. In 01 the 1 is left over, and the caller rejects
        // it.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            fail("bad number");
        }
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("bad number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("bad number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        // A whole number beyond int64_t falls through to the double conversion, so
        // 9223372036854775808 is read as the double 2^63.
        if (integral) {
            int64_t i;
            auto r = std::from_chars(start, p_, i);
            if (r.ec == std::errc() && r.ptr == p_) return JSON(i);
        }
        double d;
        auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small reads as zero; too large has no double and is refused.
            bool tiny = false;
            // Reading q[1] stays inside the number, because the grammar check above required a
            // digit after the exponent mark and its optional sign.
            for (const char* q = start; q < p_; ++q)
                if (*q == 'e' || *q == 'E') tiny = q[1] == '-';
            if (!tiny) fail("number out of range");
            // from_chars leaves d unset when the result is out of range, so the zero is made here.
            // 1e-400 gives 0.0 and -1e-400 gives -0.0, while 1e400 was refused above.
            return JSON(*start == '-' ? -0.0 : 0.0);
        }
        if (r.ec != std::errc() || r.ptr != p_) fail("bad number");
        return JSON(d);
    }
};

JSON JSON::parse(std::string_view text) {
    return JSONReader(text.data(), text.size()).document();
}

JSON JSON::parse(std::span<const uint8_t> bytes) {
    return JSONReader(reinterpret_cast<const char*>(bytes.data()), bytes.size()).document();
}

} // namespace quarn
