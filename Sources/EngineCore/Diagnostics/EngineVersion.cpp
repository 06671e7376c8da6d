/*
 * Splits version texts into numbers and compares them by position, and checks the format tags of
 * saved files. `check` lets a file through when no version was saved or the first two numbers
 * agree, and otherwise answers a mismatch, whose `description` uses `isNewer` for its wording. A
 * part that is not there reads as 0 in these comparisons.
 */
#include "EngineCore/Diagnostics/EngineVersion.h"

#include <charconv>

namespace quarn {

std::vector<int64_t> EngineVersionMismatch::parts(std::string_view version) {
    std::vector<int64_t> numbers;
    size_t start = 0;
    while (start <= version.size()) {
        size_t end = version.find_first_of(".-", start);
        if (end == std::string_view::npos) end = version.size();
        std::string_view piece = version.substr(start, end - start);
        // Empty pieces add no element, so "1..2" gives {1, 2} and an empty text gives an empty
        // list.
        if (!piece.empty()) {
            std::string_view digits = piece;
            // `from_chars` does not accept a leading plus, so it is taken off first.
            if (digits.front() == '+') digits.remove_prefix(1);
            int64_t value = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // The number must fill the piece: "2b" stops early and counts as 0, as does a value
            // too large for 64 bits.
            bool whole = ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty();
            // "+-5" and a lone sign are not numbers.
            if (piece.front() == '+' && !digits.empty() && digits.front() == '-') whole = false;
            numbers.push_back(whole ? value : 0);
        }
        start = end + 1;
    }
    return numbers;
}

namespace {
int64_t partAt(const std::vector<int64_t>& parts, size_t i) { return i < parts.size() ? parts[i] : 0; }
} // namespace

bool EngineVersionMismatch::sameRelease(std::string_view a, std::string_view b) {
    auto pa = parts(a), pb = parts(b);
    return partAt(pa, 0) == partAt(pb, 0) && partAt(pa, 1) == partAt(pb, 1);
}

std::optional<EngineVersionMismatch> EngineVersionMismatch::check(const std::optional<std::string>& saved,
                                                                  std::string_view current) {
    // "0.30.9" against "0.30.2" is no mismatch, because only the first two parts are compared.
    if (!saved || sameRelease(*saved, current)) return std::nullopt;
    return EngineVersionMismatch{*saved, std::string(current)};
}

bool EngineVersionMismatch::isNewer() const {
    auto ps = parts(saved), pc = parts(current);
    // Walking to the longer length makes "1.2" and "1.2.0" equal, while "1.2.1" is newer than
    // "1.2".
    size_t n = std::max(ps.size(), pc.size());
    for (size_t i = 0; i < n; ++i) {
        int64_t a = partAt(ps, i), b = partAt(pc, i);
        if (a != b) return a > b;
    }
    return false;
}

std::string EngineVersionMismatch::description() const {
    // Equal versions would read as "older than" here, but `check` never answers such a pair.
    return "made with engine " + saved + " (" + (isNewer() ? "newer than" : "older than") + " this engine, " +
           current + ")";
}

namespace FileFormat {

std::string tag(std::string_view name) { return "Quarn." + std::string(name); }

bool matches(const std::optional<std::string>& found, std::string_view expected) {
    if (!found) return false;
    if (*found == expected) return true;
    constexpr std::string_view current = "Quarn.", legacy = "Velkor.";
    // The old prefix is accepted in one direction only: "Velkor.Scene" passes where "Quarn.Scene"
    // is expected, not the reverse.
    if (expected.substr(0, current.size()) == current)
        return *found == std::string(legacy) + std::string(expected.substr(current.size()));
    return false;
}

} // namespace FileFormat
} // namespace quarn
