#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONEscape.h"
#include "EngineScene/JSON/JSONNumber.h"
#include "EngineScene/JSON/JSONValue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace quarn {

namespace {

const std::size_t shortStringCapacity = std::string().capacity();

constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An array or object whose closing bracket has not been read yet.
struct Open {
    std::size_t start;   // its first element or member on the scratch stacks
    std::size_t opening; // the byte of its bracket
    std::size_t at;      // objects: the member being read
    bool object;
    bool sorted;         // objects: keys so far in ascending order
};

class Parser {
public:
    // The stacks are kept per thread so that small documents do not pay for
    // growing them again on every parse.
    struct Stacks {
        JSONStorage<JSONValue> elements;
        JSONStorage<JSONMember> members;
        std::vector<uint32_t> order;
        std::vector<Open> open;
    };

    Parser(std::string_view bytes, const JSONValueParser::Options& options, Stacks& stacks)
        : data_(bytes.data()), size_(bytes.size()), options_(options), elements_(stacks.elements),
          members_(stacks.members), order_(stacks.order), open_(stacks.open) {}

    JSONValue parseDocument() {
        JSONValue value;
        parseValue(value);
        skipWhitespace();
        if (pos_ < size_) fail("unexpected text after the value", pos_);
        if (arena_) value.own(std::exchange(arena_, nullptr));
        return value;
    }

    // Set while a parse runs and after one fails; the root takes it over.
    JSONArena* arena_ = nullptr;

private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    const JSONValueParser::Options& options_;
    // Elements and members of the open arrays and objects; each finished
    // container relocates its range into the document's arena.
    JSONStorage<JSONValue>& elements_;
    JSONStorage<JSONMember>& members_;
    std::vector<uint32_t>& order_;
    // The containers being read, outermost first: nesting costs this stack,
    // never the call stack.
    std::vector<Open>& open_;

    [[noreturn]] void fail(std::string_view message, std::size_t offset) {
        std::string text = "JSON at byte ";
        text += std::to_string(offset);
        text += ": ";
        text += message;
        throw JSONValueParser::ParseError(text, offset);
    }

    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }

    void* allocate(std::size_t bytes) {
        // Trees take a few times the bytes of their text.
        if (!arena_) arena_ = JSONArena::create(size_ * 3 + 2048);
        return arena_->allocate(bytes);
    }

    // Strings that hold heap memory are noted once they sit in the arena.
    void keepIfLong(std::string& text) {
        if (text.capacity() > shortStringCapacity) arena_->keepString(&text);
    }

    void skipWhitespace() {
        const char* p = data_ + pos_;
        const char* end = data_ + size_;
        while (p < end) {
            auto c = static_cast<unsigned char>(*p);
            if (c > ' ') break;
            // Pretty text indents with runs of spaces; take up to eight at a time.
            if (std::endian::native == std::endian::little && c == ' ' && end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                uint64_t other = word ^ 0x2020202020202020ULL;
                p += other == 0 ? 8 : std::countr_zero(other) / 8;
                continue;
            }
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
            ++p;
        }
        pos_ = std::size_t(p - data_);
    }

    void expect(char c) {
        skipWhitespace();
        if (pos_ < size_ && data_[pos_] == c) {
            ++pos_;
            return;
        }
        fail(std::string("expected '") + c + "'", pos_);
    }

    // Where the next value goes: the open container's new element or
    // member, or the root. A null holds nothing to destroy, so values are
    // built over it.
    JSONValue* place(JSONValue& root) {
        if (open_.empty()) return &root;
        const Open& top = open_.back();
        return top.object ? &members_[top.at].value : &elements_.emplace_back();
    }

    // Reads the whole value at the cursor into `root`; a failure leaves it
    // null. Scalars are built where they go; containers are placed only once
    // closed, since the ones inside them may move the scratch stacks.
    void parseValue(JSONValue& root) {
        for (;;) {
            // A value is expected.
            skipWhitespace();
            if (pos_ >= size_) fail("expected a value", size_);
            bool closed = false;
            switch (data_[pos_]) {
            case '"': parseStringValue(place(root)); break;
            case '[':
            case '{': {
                if (open_.size() + 1 > options_.maxDepth) fail("nesting too deep", pos_);
                bool object = data_[pos_] == '{';
                open_.push_back({object ? members_.size() : elements_.size(), pos_, 0, object, true});
                ++pos_;
                if (!openNext()) continue;
                closed = true;
                break;
            }
            case 't': parseLiteral("true"); new (place(root)) JSONValue(true); break;
            case 'f': parseLiteral("false"); new (place(root)) JSONValue(false); break;
            case 'n': parseLiteral("null"); new (place(root)) JSONValue(); break;
            default: {
                JSONValue number = parseNumber();
                JSONValue::relocate(place(root), &number);
                break;
            }
            }
            // A value is done: close every container that ends after it.
            for (;;) {
                if (closed) {
                    Open done = open_.back();
                    open_.pop_back();
                    JSONValue value = done.object ? finishObject(done) : finishArray(done.start);
                    JSONValue::relocate(place(root), &value);
                }
                if (open_.empty()) return;
                skipWhitespace();
                if (pos_ < size_ && data_[pos_] == ',') {
                    ++pos_;
                    if (!openNext()) break;
                    closed = true;
                    continue;
                }
                expect(open_.back().object ? '}' : ']');
                closed = true;
            }
        }
    }

    // At the start of the open container or past one of its commas: true
    // when its closing bracket comes next (and is taken), else false with a
    // member's key read when it is an object.
    bool openNext() {
        skipWhitespace();
        Open& top = open_.back();
        if (pos_ < size_ && data_[pos_] == (top.object ? '}' : ']')) {
            ++pos_;
            return true;
        }
        if (!top.object) return false;
        if (pos_ >= size_ || data_[pos_] != '"') fail("expected a key", pos_);
        std::size_t at = members_.size();
        members_.emplace_back();
        parseKey(members_[at].key);
        if (at > top.start && !keyLess(members_[at - 1].key, members_[at].key)) top.sorted = false;
        top.at = at;
        expect(':');
        return false;
    }

    // "inf", "-inf" and "nan" stand for the doubles that JSON cannot write.
    static std::optional<double> nonFiniteNumber(std::string_view text) {
        if (text.size() == 3 || text.size() == 4) {
            const char* t = text.data();
            if (text.size() == 3 && t[0] == 'i' && t[1] == 'n' && t[2] == 'f') return std::numeric_limits<double>::infinity();
            if (text.size() == 4 && t[0] == '-' && t[1] == 'i' && t[2] == 'n' && t[3] == 'f')
                return -std::numeric_limits<double>::infinity();
            if (text.size() == 3 && t[0] == 'n' && t[1] == 'a' && t[2] == 'n')
                return std::bit_cast<double>(uint64_t(0x7FF8000000000000ULL));
        }
        return std::nullopt;
    }

    // A string value: plain text is copied once, straight from the input
    // into its place.
    void parseStringValue(JSONValue* place) {
        std::string text;
        std::string_view plain;
        if (!parseString(text, plain)) {
            if (std::optional<double> d = options_.nonFiniteStrings ? nonFiniteNumber(text) : std::nullopt) {
                new (place) JSONValue(*d);
            } else {
                new (place) JSONValue(std::move(text));
            }
            return;
        }
        if (std::optional<double> d = options_.nonFiniteStrings ? nonFiniteNumber(plain) : std::nullopt) {
            new (place) JSONValue(*d);
        } else {
            new (place) JSONValue(plain);
        }
    }

    void parseLiteral(std::string_view literal) {
        bool matches = size_ - pos_ >= literal.size();
        for (std::size_t i = 0; matches && i < literal.size(); ++i) matches = data_[pos_ + i] == literal[i];
        if (!matches) fail(std::string("expected ") + std::string(literal), pos_);
        pos_ += literal.size();
    }

    // Keys are short: a byte loop beats a call into the C library.
    static bool keyLess(const std::string& a, const std::string& b) {
        std::size_t n = a.size() < b.size() ? a.size() : b.size();
        const char* p = a.data();
        const char* q = b.data();
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != q[i]) return static_cast<unsigned char>(p[i]) < static_cast<unsigned char>(q[i]);
        return a.size() < b.size();
    }

    // The closed array whose elements start at `start`.
    JSONValue finishArray(std::size_t start) {
        std::size_t count = elements_.size() - start;
        if (count == 0) return JSONValue(JSONArray());
        auto* storage = static_cast<JSONValue*>(allocate(count * sizeof(JSONValue)));
        JSONValue* from = elements_.data() + start;
        for (std::size_t i = 0; i < count; ++i) {
            JSONValue::relocate(storage + i, from + i);
            std::destroy_at(from + i);
            if (std::string* text = storage[i].asString()) keepIfLong(*text);
        }
        elements_.forgetFrom(start);
        JSONArray array = JSONArray::borrowing(storage, count, arena_);
        return JSONValue::adopting(array);
    }

    // The closed object read from `done`.
    JSONValue finishObject(const Open& done) {
        const std::size_t start = done.start, opening = done.opening;
        const bool sorted = done.sorted;
        std::size_t count = members_.size() - start;
        if (count == 0) return JSONValue(JSONObject());
        JSONMember* first = &members_[start];
        std::size_t unique = count;
        if (!sorted) {
            // Sorted by key, stably, so that the first of equal keys comes first.
            order_.resize(count);
            for (std::size_t i = 0; i < count; ++i) order_[i] = uint32_t(i);
            auto less = [first](uint32_t a, uint32_t b) { return keyLess(first[a].key, first[b].key); };
            if (count <= 16) {
                for (std::size_t i = 1; i < count; ++i)
                    for (std::size_t j = i; j > 0 && less(order_[j], order_[j - 1]); --j) std::swap(order_[j], order_[j - 1]);
            } else {
                std::stable_sort(order_.begin(), order_.end(), less);
            }
            if (options_.refuseDuplicateKeys) refuseDuplicates(first, count, opening);
            unique = 0;
            for (std::size_t i = 0; i < count; ++i)
                if (i == 0 || keyLess(first[order_[unique - 1]].key, first[order_[i]].key)) order_[unique++] = order_[i];
                else if (options_.keepLastDuplicate) order_[unique - 1] = order_[i];
        }
        // Judged after duplicates are dropped: a repeated "$entity" is still one member.
        if (options_.entityReferences && unique == 1) {
            const JSONMember& only = first[sorted ? 0 : order_[0]];
            if (only.key == "$entity") {
                Entity entity = entityReference(only.value);
                if (unique != count && arena_) arena_->touch();
                members_.resize(start);
                return JSONValue(entity);
            }
        }
        auto* storage = static_cast<JSONMember*>(allocate(unique * sizeof(JSONMember)));
        if (sorted) {
            for (std::size_t i = 0; i < unique; ++i) {
                JSONMember::relocate(storage + i, first + i);
                std::destroy_at(first + i);
                keepIfLong(storage[i].key);
                if (std::string* text = storage[i].value.asString()) keepIfLong(*text);
            }
            members_.forgetFrom(start);
        } else {
            for (std::size_t i = 0; i < unique; ++i) {
                JSONMember::relocate(storage + i, first + order_[i]);
                keepIfLong(storage[i].key);
                if (std::string* text = storage[i].value.asString()) keepIfLong(*text);
            }
            // Dropped duplicates take their noted strings with them: the
            // document is then freed value by value.
            if (unique != count) arena_->touch();
            members_.resize(start);
        }
        JSONObject object = JSONObject::borrowing(storage, unique, arena_);
        return JSONValue::adopting(object);
    }

    // Over the stably sorted order: names the key whose second occurrence
    // comes first in the text.
    void refuseDuplicates(const JSONMember* first, std::size_t count, std::size_t opening) {
        std::size_t repeat = count;
        for (std::size_t i = 1; i < count; ++i)
            if (!keyLess(first[order_[i - 1]].key, first[order_[i]].key) && order_[i] < repeat) repeat = order_[i];
        if (repeat == count) return;
        const std::string& key = first[repeat].key;
        throw JSONValueParser::ParseError("JSON at byte " + std::to_string(opening) + ": duplicate key \"" + key + "\"",
                                          opening, key);
    }

    Entity entityReference(const JSONValue& payload) {
        const JSONArray* pair = payload.asArray();
        if (pair && pair->size() == 2) {
            const int64_t* index = (*pair)[0].asInt();
            const int64_t* generation = (*pair)[1].asInt();
            if (index && generation && *index >= 0 && *index <= 0xFFFFFFFFLL && *generation >= 0 &&
                *generation <= 0xFFFFFFFFLL)
                return Entity(uint32_t(*index), uint32_t(*generation));
        }
        fail("bad entity reference", pos_);
    }

    static bool isHex(unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    static unsigned hexValue(unsigned char c) {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    }

    // Four hex digits starting at `at`.
    unsigned readHex4(std::size_t at) {
        if (size_ - at < 4) fail("short \\u escape", at);
        unsigned unit = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            if (!isHex(byte(i))) fail("bad \\u escape", i);
            unit = unit * 16 + hexValue(byte(i));
        }
        return unit;
    }

    void parseKey(std::string& key) {
        std::string_view plain;
        if (parseString(key, plain)) key.assign(plain.data(), plain.size());
    }

    // At the opening quote; leaves the cursor past the closing quote. Text
    // that needs no change is answered as `plain` (true), other text is
    // decoded into `out` (false).
    [[gnu::always_inline]] bool parseString(std::string& out, std::string_view& plain) {
        std::size_t start = ++pos_;
        std::size_t i = start;
        // Plain strings are taken in one piece; eight bytes are checked at a
        // time for a quote, a backslash, a control byte or a high byte.
        constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        while (size_ - i >= 8) {
            uint64_t w;
            std::memcpy(&w, data_ + i, 8);
            uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
            uint64_t special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (w - ones * 0x20) | w;
            if (special & highs) {
                // The lowest flagged byte is a true one: borrows only run upwards.
                i += std::size_t(std::countr_zero(special & highs) / 8);
                if (byte(i) == '"') {
                    plain = std::string_view(data_ + start, i - start);
                    pos_ = i + 1;
                    return true;
                }
                break;
            }
            i += 8;
        }
        return parseStringRest(out, plain, start, i);
    }

    // The rest of a string from `i` on, after the plain bytes from `start`:
    // the last few bytes of the input, high bytes and escapes.
    bool parseStringRest(std::string& out, std::string_view& plain, std::size_t start, std::size_t i) {
        bool highBytes = false;
        for (; i < size_; ++i) {
            unsigned char c = byte(i);
            if (c == '"' || c == '\\' || c < 0x20) break;
            highBytes |= c >= 0x80;
        }
        if (i < size_ && byte(i) == '"') {
            std::string_view raw(data_ + start, i - start);
            pos_ = i + 1;
            if (highBytes && !utf8::isValid(raw)) {
                out = utf8::repaired(raw);
                return false;
            }
            plain = raw;
            return true;
        }
        if (i >= size_) fail("unterminated string", size_);
        if (byte(i) < 0x20) fail("control character in a string", i);
        out.assign(data_ + start, i - start);
        parseEscapedRest(out, i, highBytes);
        return false;
    }

    void parseEscapedRest(std::string& out, std::size_t i, bool highBytes) {
        for (;;) {
            if (i >= size_) fail("unterminated string", size_);
            unsigned char c = byte(i);
            if (c == '"') break;
            if (c < 0x20) fail("control character in a string", i + 1);
            if (c != '\\') {
                highBytes |= c >= 0x80;
                out.push_back(char(c));
                ++i;
                continue;
            }
            if (i + 1 >= size_) fail("unterminated string", size_);
            unsigned char e = byte(i + 1);
            i += 2;
            if (std::optional<char> letter = json::shortEscape(char(e))) {
                out.push_back(*letter);
                continue;
            }
            switch (e) {
            case 'u': {
                unsigned unit = readHex4(i);
                i += 4;
                char32_t scalar = unit;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (!(i + 1 < size_ && byte(i) == '\\' && byte(i + 1) == 'u')) fail("lone surrogate", i);
                    unsigned low = readHex4(i + 2);
                    i += 6;
                    if (low < 0xDC00 || low > 0xDFFF) fail("bad surrogate pair", i);
                    scalar = 0x10000 + (unit - 0xD800) * 1024 + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    fail("bad \\u escape", i);
                }
                utf8::append(out, scalar);
                break;
            }
            default: fail("bad escape", i);
            }
        }
        pos_ = i + 1;
        // Escapes add only well-formed sequences, so repairing the whole
        // text equals repairing each raw run.
        if (highBytes && !utf8::isValid(out)) out = utf8::repaired(out);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // The zeros that end the digits from `first` to `last` (a '.' among
    // them skipped), for a number with a nonzero digit there.
    int trailingZeros(std::size_t first, std::size_t last) const {
        int zeros = 0;
        for (std::size_t i = last; i > first; --i) {
            char c = data_[i - 1];
            if (c == '.') continue;
            if (c != '0') break;
            ++zeros;
        }
        return zeros;
    }

    JSONValue parseNumber() {
        std::size_t start = pos_;
        bool negative = data_[pos_] == '-';
        if (negative) ++pos_;
        // Significant digits are gathered while scanning, so that short
        // numbers need no second pass. Leading zeros are not significant;
        // beyond 18 significant digits the mantissa goes unused.
        uint64_t mantissa = 0;
        int significant = 0, exponent = 0;
        auto digits = [&] {
            std::size_t from = pos_;
            while (pos_ < size_ && isDigit(data_[pos_])) mantissa = mantissa * 10 + uint64_t(data_[pos_++] - '0');
            return int(pos_ - from);
        };
        std::size_t digitsStart = pos_;
        if (pos_ < size_ && data_[pos_] == '0') {
            ++pos_;
        } else if (pos_ < size_ && isDigit(data_[pos_])) {
            significant = digits();
        } else {
            fail("expected a value", pos_);
        }
        bool fractionOrExponent = false;
        if (pos_ < size_ && data_[pos_] == '.') {
            ++pos_;
            if (pos_ >= size_ || !isDigit(data_[pos_])) fail("expected digits after '.'", pos_);
            std::size_t fractionStart = pos_;
            if (significant == 0)
                while (pos_ < size_ && data_[pos_] == '0') ++pos_;
            significant += digits();
            exponent = -int(pos_ - fractionStart);
            fractionOrExponent = true;
        }
        std::size_t digitsEnd = pos_;
        if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
            ++pos_;
            bool minus = pos_ < size_ && data_[pos_] == '-';
            if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
            if (pos_ >= size_ || !isDigit(data_[pos_])) fail("expected an exponent", pos_);
            int e = 0;
            while (pos_ < size_ && isDigit(data_[pos_])) {
                if (e < 100000) e = e * 10 + (data_[pos_] - '0');
                ++pos_;
            }
            exponent += minus ? -e : e;
            fractionOrExponent = true;
        }
        if (!fractionOrExponent && significant <= 18)
            return JSONValue(negative ? -int64_t(mantissa) : int64_t(mantissa));
        if (fractionOrExponent && significant <= 15 && mantissa != 0 && exponent < 0 && exponent >= -22 &&
            trailingZeros(digitsStart, digitsEnd) < -exponent) {
            // Not integral, and both the digits and the power of ten are
            // exact doubles: one division rounds correctly.
            double d = double(mantissa) / exactPowersOfTen[-exponent];
            return JSONValue(negative ? -d : d);
        }
        if (fractionOrExponent && significant <= 15) {
            if (std::optional<JSONValue> quick = json::quickNumberValue(mantissa, exponent, negative))
                return std::move(*quick);
        }
        std::string_view text(data_ + start, pos_ - start);
        std::optional<JSONValue> value = json::numberValue(text, fractionOrExponent);
        if (!value) fail("number " + std::string(text) + " out of range", pos_);
        return std::move(*value);
    }
};

} // namespace

namespace {

// Set when the thread's stacks are destroyed (at its end, and at exit before
// the exit handlers run); a parse after that brings stacks of its own.
thread_local constinit bool threadStacksGone = false;

struct ThreadStacks {
    Parser::Stacks stacks;
    ~ThreadStacks() { threadStacksGone = true; }
};

} // namespace

JSONValue JSONValueParser::parse(std::string_view bytes, const Options& options) {
    std::optional<Parser::Stacks> own;
    Parser::Stacks* chosen = nullptr;
    if (threadStacksGone) {
        chosen = &own.emplace();
    } else {
        thread_local ThreadStacks perThread;
        chosen = &perThread.stacks;
    }
    Parser::Stacks& stacks = *chosen;
    Parser parser(bytes, options, stacks);
    // A failed parse leaves its partial values behind; they go before the
    // arena that their storage comes from.
    struct Clear {
        Parser::Stacks& stacks;
        Parser& parser;
        ~Clear() {
            stacks.elements.clear();
            stacks.members.clear();
            stacks.open.clear();
            // Keep the scratch small after an unusually wide document.
            if (stacks.elements.capacity() > 65536) stacks.elements = JSONStorage<JSONValue>();
            if (stacks.members.capacity() > 65536) stacks.members = JSONStorage<JSONMember>();
            if (stacks.open.capacity() > 65536) stacks.open = std::vector<Open>();
            if (parser.arena_) JSONArena::destroy(parser.arena_);
        }
    } clear{stacks, parser};
    return parser.parseDocument();
}

} // namespace quarn
