#pragma once
#include <filesystem>
#include <string_view>

namespace quarn {

/// A per-user folder for files other users must not plant or read (crash
/// reports, profiles): "<temporary folder>/<name>-<uid>". Not created here.
std::filesystem::path perUserTemporaryFolder(std::string_view name);

/// Creates `folder` and any missing parents with mode 0700, and checks that
/// it is a real directory (not a symlink) owned by this user that no one else
/// can write to, unless it has the sticky bit. An existing folder's mode is
/// never changed. Throws FileError naming the folder and the problem.
void ensurePrivateFolder(const std::filesystem::path& folder);

} // namespace quarn
