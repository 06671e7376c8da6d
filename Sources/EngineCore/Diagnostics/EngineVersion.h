#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The running engine's version.
namespace EngineVersion {
inline constexpr std::string_view current = "0.30.2";
inline constexpr std::string_view displayName = "Quarn 0.30.2";
} // namespace EngineVersion

/// A version stamped in a file that belongs to another release than the
/// running engine.
struct EngineVersionMismatch {
    std::string saved;
    std::string current;

    /// Nothing when no version was saved or both belong to one release.
    static std::optional<EngineVersionMismatch> check(const std::optional<std::string>& saved,
                                                      std::string_view current = EngineVersion::current);
    /// Whether the first two numeric parts agree (a missing part is 0).
    static bool sameRelease(std::string_view a, std::string_view b);
    /// The numbers of a version text split at "." and "-"; pieces that are
    /// not a decimal 64-bit integer count as 0.
    static std::vector<int64_t> parts(std::string_view version);

    bool isNewer() const;
    /// "made with engine 0.31.0 (newer than this engine, 0.30.2)"
    std::string description() const;

    bool operator==(const EngineVersionMismatch&) const = default;
};

/// The "format" tags of engine JSON files: "Quarn." and the format's name.
/// Files written under the former prefix "Velkor." are still accepted.
namespace FileFormat {
std::string tag(std::string_view name);
/// Whether a found tag is acceptable where `expected` is wanted; exact and
/// case-sensitive.
bool matches(const std::optional<std::string>& found, std::string_view expected);
} // namespace FileFormat

} // namespace quarn
