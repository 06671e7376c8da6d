#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::utf8 {

/// The engine's one place for Unicode text questions. Text is UTF-8
/// throughout; a malformed sequence reads as U+FFFD, one replacement per
/// maximal bad subsequence.

/// Decodes the scalar at `index` and moves `index` past it. Call only with
/// `index < text.size()`.
char32_t decode(std::string_view text, std::size_t& index);
/// Appends the UTF-8 form of `scalar` (surrogates and values past U+10FFFF
/// are written as U+FFFD).
void append(std::string& out, char32_t scalar);
/// Whether every byte is below 0x80.
inline bool isASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
/// Whether the text is well-formed UTF-8.
bool isValid(std::string_view text);
/// The text with every malformed sequence replaced by U+FFFD.
std::string repaired(std::string_view text);

/// Number of Unicode scalars ("characters" where the engine counts code points).
std::size_t codePointCount(std::string_view text);
/// Number of UTF-16 code units the text takes.
std::size_t utf16Length(std::string_view text);
/// UTF-16 code units of one scalar: 1 or 2.
inline std::size_t utf16Length(char32_t scalar) { return scalar >= 0x10000 ? 2 : 1; }

/// The text split into extended grapheme clusters (user-perceived
/// characters), as views into `text`, in order.
std::vector<std::string_view> graphemeClusters(std::string_view text);
/// The first `maxCount` clusters only, for readers that stop there: the
/// rest of a long text is never split.
std::vector<std::string_view> graphemeClusters(std::string_view text, std::size_t maxCount);
/// Number of grapheme clusters.
std::size_t graphemeCount(std::string_view text);

/// Canonical composition (NFC), for comparing texts by canonical equivalence.
std::string nfc(std::string_view text);
/// Whether two texts are canonically equivalent: equal bytes answer at once,
/// two different ASCII texts never are, and the rest compare by `nfc`.
bool canonicallyEqual(std::string_view a, std::string_view b);
/// A key for hash maps under canonical equivalence: ASCII text as it is,
/// other text in NFC.
std::string canonicalKey(std::string_view text);

/// The text in lowercase by Unicode's full case mapping, the same in every
/// locale: one scalar may become several ("\u0130" becomes "i\u0307").
/// Malformed sequences come out as U+FFFD. (A text past 2 GiB has only its
/// ASCII letters lowered.)
std::string lowercased(std::string_view text);

/// True when the scalar's general category is Control (Cc).
bool isControl(char32_t scalar);

/// True for the Unicode White_Space scalars (spaces, tabs, line breaks,
/// no-break and ideographic spaces).
bool isWhiteSpace(char32_t scalar);
/// The text without white space (isWhiteSpace) at either end.
std::string_view trimmingWhiteSpace(std::string_view text);

/// True for tab and the space separators (Zs); line breaks are not.
bool isHorizontalWhiteSpace(char32_t scalar);
/// The text without horizontal white space at either end.
std::string_view trimmingHorizontalWhiteSpace(std::string_view text);
/// The text without ASCII spaces and tabs at either end.
std::string_view trimmingSpacesAndTabs(std::string_view text);

/// True for scalars that have a numeric value (decimal digits of any
/// script, and other number characters such as fractions and numerals).
bool hasNumericValue(char32_t scalar);
/// The Unicode Alphabetic property.
bool isAlphabetic(char32_t scalar);
/// General category Mn (nonspacing mark).
bool isNonspacingMark(char32_t scalar);

/// True for letters (general category L: Lu, Ll, Lt, Lm, Lo).
bool isLetter(char32_t scalar);
/// True for numbers (general category N: Nd, Nl, No).
bool isNumber(char32_t scalar);
/// True for decimal digits of any script (general category Nd).
bool isDecimalDigit(char32_t scalar);
/// True for combining marks (general category M: Mn, Mc, Me).
bool isMark(char32_t scalar);
/// True for scalars with the Unicode Uppercase property.
bool isUppercase(char32_t scalar);
/// The text in uppercase by Unicode's full case mapping, the same in every
/// locale ("ß" becomes "SS"). Malformed sequences come out as U+FFFD.
std::string uppercased(std::string_view text);

} // namespace quarn::utf8
