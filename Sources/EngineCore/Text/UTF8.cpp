/*
 * Answers Unicode questions about UTF-8 text, with ICU supplying character properties, case
 * mapping, normalisation and cluster breaks. The base is decode, which turns bytes into scalars,
 * gives U+FFFD for malformed input and moves forward by at least one byte, so the loops built on
 * it end. Its counterpart append writes scalars back as bytes. Pure ASCII text takes shortcuts
 * past ICU in the normalising and case functions, and these must give the same answer as the long
 * way. Where an ICU call reports failure, the caller gets a plainer result and no error. The one
 * piece of state kept between calls is a break iterator per thread.
 */
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <memory>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

namespace quarn::utf8 {

namespace {
constexpr char32_t replacement = 0xFFFD;

// Length of the well-formed sequence a lead byte starts, with the allowed
// range of its second byte (tighter for E0, ED, F0, F4), or 0 for a bad lead.
struct Lead {
    int length;
    unsigned char low, high;
};
Lead leadInfo(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// ubrk_open loads rule data; one iterator per thread is reused.
UBreakIterator* characterBreaks() {
    // A failed open is kept as null for the life of the thread and not tried again, so callers
    // must check the result. The iterator stays owned here: callers borrow it and must not close
    // it.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) it = nullptr;
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(it);
    }();
    return iterator.get();
}
} // namespace

char32_t decode(std::string_view text, std::size_t& index) {
    auto b0 = static_cast<unsigned char>(text[index]);
    Lead lead = leadInfo(b0);
    if (lead.length == 1) {
        ++index;
        return b0;
    }
    if (lead.length == 0) {
        ++index;
        return replacement;
    }
    // The shift leaves just the payload bits of the lead byte. For E2 82 AC the length is 3, the
    // mask 0x0F and the value starts as 2; the two continuation bytes then make it 0x82 and
    // 0x20AC, the euro sign.
    char32_t value = b0 & (0xFF >> (lead.length + 1));
    std::size_t i = index + 1;
    for (int n = 1; n < lead.length; ++n, ++i) {
        if (i >= text.size()) {
            index = i;
            return replacement;
        }
        auto b = static_cast<unsigned char>(text[i]);
        unsigned char low = n == 1 ? lead.low : 0x80, high = n == 1 ? lead.high : 0xBF;
        // The offending byte is not consumed, since it may start a character of its own: E2 41
        // reads as one U+FFFD and then "A".
        if (b < low || b > high) {
            index = i;
            return replacement;
        }
        value = (value << 6) | (b & 0x3F);
    }
    index = i;
    return value;
}

void append(std::string& out, char32_t c) {
    // Replacing these first keeps the output well-formed whatever scalar is passed in.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool isValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, most of any text, are passed eight bytes at a time.
        if (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // The mask picks the top bit of each byte, so byte order does not matter. One set bit
            // sends the text on to the slower steps below.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t c = decode(text, i);
        // A genuine U+FFFD in the text decodes to the same value as an error. Length alone can't
        // tell them apart, because a cut-off F0 9F 98 also spans three bytes, so the bytes
        // themselves are compared.
        if (c == replacement && !(i - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0)) return false;
    }
    return true;
}

std::string repaired(std::string_view text) {
    if (isValid(text)) return std::string(text);
    std::string out;
    // A starting size only: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) append(out, decode(text, i));
    return out;
}

std::size_t codePointCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) decode(text, i);
    return n;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t n = 0;
    // The inner call is the one-scalar overload, so U+1F600 adds 2 and a malformed sequence adds
    // 1.
    for (std::size_t i = 0; i < text.size();) n += utf16Length(decode(text, i));
    return n;
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    return graphemeClusters(text, std::numeric_limits<std::size_t>::max());
}

std::vector<std::string_view> graphemeClusters(std::string_view text, std::size_t maxCount) {
    std::vector<std::string_view> clusters;
    if (text.empty() || maxCount == 0) return clusters;
    UBreakIterator* it = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    // Opened as UTF-8, the text gives boundaries as byte offsets, which can cut the view directly
    // with no conversion from UTF-16.
    UText* ut = it ? utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status) : nullptr;
    if (ut && U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
    if (!ut || U_FAILURE(status)) {
        // Without break data every scalar stands alone.
        for (std::size_t i = 0; i < text.size() && clusters.size() < maxCount;) {
            std::size_t start = i;
            decode(text, i);
            clusters.push_back(text.substr(start, i - start));
        }
        if (ut) utext_close(ut);
        return clusters;
    }
    // Each cluster lies between two neighbouring boundaries. For "e", U+0301, "x" they are 0, 3
    // and 4, giving one cluster of three bytes and one of one byte.
    int32_t start = ubrk_first(it);
    for (int32_t end = ubrk_next(it); end != UBRK_DONE && clusters.size() < maxCount; start = end, end = ubrk_next(it))
        clusters.push_back(text.substr(std::size_t(start), std::size_t(end - start)));
    // Detach the iterator from the text before the text goes away.
    UText empty = UTEXT_INITIALIZER;
    utext_openUTF8(&empty, "", 0, &status);
    ubrk_setUText(it, &empty, &status);
    utext_close(&empty);
    utext_close(ut);
    return clusters;
}

// Builds the whole list just to take its size, so the cost in memory grows with the text.
std::size_t graphemeCount(std::string_view text) { return graphemeClusters(text).size(); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both must be ASCII for this answer. With only one, the texts can still be equivalent: the
    // Kelvin sign U+212A composes to a plain "K".
    if (isASCII(a) && isASCII(b)) return false;
    return nfc(a) == nfc(b);
}

std::string canonicalKey(std::string_view text) { return isASCII(text) ? std::string(text) : nfc(text); }

// Malformed sequences turn into U+FFFD on the way to UTF-16, so texts that differ only in their
// bad bytes can come out equal. If ICU fails, the text is returned with its bytes unchanged.
std::string nfc(std::string_view text) {
    // ASCII is its own composition; most engine texts need no trip through ICU.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::string(text);
    std::u16string utf16;
    utf16.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = decode(text, i);
        if (c >= 0x10000) {
            // Splits the scalar into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
            // give D83D and lower ten bits DE00.
            c -= 0x10000;
            utf16.push_back(char16_t(0xD800 + (c >> 10)));
            utf16.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            utf16.push_back(char16_t(c));
        }
    }
    // NFC makes UTF-16 text at most three times as long, so one call is enough, with no first pass
    // to measure the result.
    std::u16string out(utf16.size() * 3 + 1, u'\0');
    int32_t length = unorm2_normalize(normalizer, reinterpret_cast<const UChar*>(utf16.data()), int32_t(utf16.size()),
                                      reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    result.reserve(std::size_t(length));
    for (int32_t i = 0; i < length; ++i) {
        char32_t c = out[std::size_t(i)];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            char32_t low = out[std::size_t(i) + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Joins a pair again, D83D DE00 giving 0x10000 + 0xF400 + 0x200 = 0x1F600. Without
                // this each half would reach append as a surrogate and be written as U+FFFD.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        append(result, c);
    }
    return result;
}

std::string lowercased(std::string_view text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    std::string out;
    if (ascii || text.size() > std::size_t(INT32_MAX)) {
        // ASCII maps to ASCII; texts too long for ICU keep their non-ASCII scalars.
        out = text;
        // Going byte by byte can't damage other characters, as the bytes of a multi-byte sequence
        // are all 0x80 or above.
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    std::string valid = repaired(text);
    // The size is a hint for reserving and not a limit; the mapped text may be longer.
    icu::StringByteSink<std::string> sink(&out, int32_t(valid.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no Turkish or Lithuanian special cases.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), int32_t(valid.size())), sink, nullptr, status);
    // If the mapping fails, the caller gets the repaired text with its case unchanged.
    return U_SUCCESS(status) ? out : valid;
}

bool isControl(char32_t scalar) { return u_charType(UChar32(scalar)) == U_CONTROL_CHAR; }

bool isWhiteSpace(char32_t scalar) { return u_isUWhiteSpace(UChar32(scalar)); }

namespace {

// Works forwards only, because decode can't step back: the end is moved past every scalar that is
// not white, and what follows the last of them is dropped. In "  a b  " start is 2 and end goes to
// 3, then 5, leaving "a b". Text that is all white gives an empty view, and malformed bytes count
// as U+FFFD, which is not white and so stays.
std::string_view trimming(std::string_view text, bool (*white)(char32_t)) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!white(decode(text, next))) break;
        start = next;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < text.size();) {
        bool isWhite = white(decode(text, i));
        if (!isWhite) end = i;
    }
    return text.substr(start, end - start);
}

} // namespace

std::string_view trimmingWhiteSpace(std::string_view text) { return trimming(text, isWhiteSpace); }

bool isHorizontalWhiteSpace(char32_t scalar) {
    // In ASCII only the space and the tab are blank; ICU is asked about the rest.
    if (scalar < 0x80) return scalar == ' ' || scalar == '\t';
    return u_isblank(UChar32(scalar));
}

std::string_view trimmingHorizontalWhiteSpace(std::string_view text) {
    // Most texts begin and end with a visible ASCII character: nothing to trim.
    auto visibleASCII = [](char c) { return (unsigned char)c < 0x80 && c != ' ' && c != '\t'; };
    // An ASCII byte at either end is a whole character, so no decoding is needed. A line feed
    // passes as visible too, which agrees with the slow path: it is not horizontal white space.
    if (text.empty() || (visibleASCII(text.front()) && visibleASCII(text.back()))) return text;
    return trimming(text, isHorizontalWhiteSpace);
}

std::string_view trimmingSpacesAndTabs(std::string_view text) {
    // A byte search is enough, since no byte inside a multi-byte sequence can equal a space or a
    // tab.
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Compared with ICU's "no value" marker and not with zero, so the digit 0 counts as numeric.
bool hasNumericValue(char32_t scalar) { return u_getNumericValue(UChar32(scalar)) != U_NO_NUMERIC_VALUE; }

bool isAlphabetic(char32_t scalar) { return u_isUAlphabetic(UChar32(scalar)) != 0; }

bool isNonspacingMark(char32_t scalar) { return u_charType(UChar32(scalar)) == U_NON_SPACING_MARK; }

// Narrower than isAlphabetic: the Roman numeral U+2160 is alphabetic but its category is Nl, so it
// is no letter.
bool isLetter(char32_t scalar) { return u_isalpha(UChar32(scalar)) != 0; }

bool isNumber(char32_t scalar) { return (U_GET_GC_MASK(UChar32(scalar)) & U_GC_N_MASK) != 0; }

// Narrower than isNumber: the fraction U+00BD is a number but not a decimal digit.
bool isDecimalDigit(char32_t scalar) { return u_charType(UChar32(scalar)) == U_DECIMAL_DIGIT_NUMBER; }

bool isMark(char32_t scalar) { return (U_GET_GC_MASK(UChar32(scalar)) & U_GC_M_MASK) != 0; }

bool isUppercase(char32_t scalar) { return u_isUUppercase(UChar32(scalar)) != 0; }

// Takes the same steps as lowercased, with the same fallbacks; a change to one usually belongs in
// both.
std::string uppercased(std::string_view text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    std::string out;
    if (ascii || text.size() > std::size_t(INT32_MAX)) {
        out = text;
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return out;
    }
    std::string valid = repaired(text);
    icu::StringByteSink<std::string> sink(&out, int32_t(valid.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(valid.data(), int32_t(valid.size())), sink, nullptr, status);
    return U_SUCCESS(status) ? out : valid;
}

} // namespace quarn::utf8
