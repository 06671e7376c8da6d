#pragma once
#include <filesystem>
#include <string_view>

namespace quarn {

/// A per-user folder for files other users must not plant or read (crash
/// reports, profiles): "<temporary folder>/<name>-<uid>". Not created here.
std::filesystem::path perUserTemporaryFolder(std::string_view name);

/// Creates `folder` (mode 0700, parents as needed) and checks that it is a
/// real directory owned by this user, not a symlink and not open to others.
/// Throws FileError naming the folder and the problem.
void ensurePrivateFolder(const std::filesystem::path& folder);

} // namespace quarn
