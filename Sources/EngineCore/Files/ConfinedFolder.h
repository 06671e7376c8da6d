#pragma once
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace quarn {

/// A folder held open, and everything below it reached only through it.
///
/// Paths given to it are relative, "/"-separated names (empty pieces are
/// dropped, so a leading "/" means nothing; "" is the folder itself). Each
/// is resolved beneath the folder without following a symbolic link: by
/// the kernel's `openat2` with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or,
/// on kernels without that call, one O_NOFOLLOW open per piece. Every
/// create, write, remove and rename acts on the last name through an open
/// descriptor of its parent, so neither a link planted in the tree nor a
/// folder swapped for one between a check and a change leads outside.
///
/// Failures throw FileError naming the whole path: a link met on the way
/// is ELOOP ("a symbolic link is in the way"), a "." or ".." piece EINVAL
/// before anything is touched. The object never changes; any thread.
class ConfinedFolder {
public:
    /// Opens `folder` itself, following any links in its own path: the
    /// caller chose it. Throws FileError.
    static ConfinedFolder open(const std::filesystem::path& folder);

    ConfinedFolder(ConfinedFolder&&) = default;
    ConfinedFolder& operator=(ConfinedFolder&&) = default;

    /// The path it was opened as (or reached by), for messages.
    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return fd_.get(); }
    /// `path()` with the relative path's pieces appended.
    std::filesystem::path pathOf(std::string_view relative) const;

    /// The folder at `relative`, reached without links. ENOTDIR when
    /// something else is there.
    ConfinedFolder folder(std::string_view relative) const;
    /// What to do with something in the way of a folder to be made.
    enum class InTheWay {
        /// Fail (ELOOP for a link, ENOTDIR for anything else).
        refuse,
        /// Remove it, a link as the link itself, and make the folder: for
        /// caches, which are made again from their sources.
        replace,
    };
    /// The folder at `relative`, made with its missing parents (mode 0755
    /// before the umask).
    ConfinedFolder makeFolders(std::string_view relative, InTheWay inTheWay = InTheWay::refuse) const;

    /// The item's own status (a link's, not its target's); none when nothing
    /// is there or it cannot be reached without a link.
    std::optional<struct stat> status(std::string_view relative) const;
    /// A regular file opened for reading, never waiting on a pipe; anything
    /// else fails (EISDIR for a folder, EINVAL "not a regular file").
    FileDescriptor openForReading(std::string_view relative) const;
    /// The same, with the file's status from the check, for callers that
    /// need its size.
    FileDescriptor openForReading(std::string_view relative, struct stat& status) const;
    /// What `read` takes at most unless told otherwise: the files of a
    /// project are outside input, and none the engine reads whole is larger.
    static constexpr std::size_t defaultReadLimit = std::size_t(2) << 30;
    /// The whole contents of that file; one of more than `limit` bytes (or
    /// one that grows past it while read) fails with EFBIG ("larger than
    /// ...") before anything that size is allocated.
    std::vector<uint8_t> read(std::string_view relative, std::size_t limit = defaultReadLimit) const;

    /// A new file opened for writing: EEXIST when anything, even a dangling
    /// link, holds the name.
    FileDescriptor createNew(std::string_view relative, unsigned mode = 0644) const;
    /// The bytes as a new file in place of whatever holds the name (which
    /// is removed first, never written through): not atomic.
    void writeReplacing(std::string_view relative, std::span<const uint8_t> bytes) const;
    /// Readers see the old file or the whole new one (a temporary sibling
    /// renamed over it). `durable` flushes the file and its folder to disk;
    /// without it a crash may leave the file old, empty or missing.
    void writeAtomically(std::string_view relative, std::span<const uint8_t> bytes, bool durable = true,
                         unsigned mode = 0644) const;
    void writeAtomically(std::string_view relative, std::string_view text, bool durable = true,
                         unsigned mode = 0644) const;

    /// Removes the item: a file or a link itself, a folder with everything
    /// in it (links inside removed, never followed). ENOENT when nothing is
    /// there.
    void remove(std::string_view relative) const;
    /// Removes a file or a link, never a folder (EISDIR).
    void removeFile(std::string_view relative) const;
    /// Renames an item (a folder with what it holds). With `replace` false,
    /// EEXIST when anything holds the new name, checked by the rename itself.
    void rename(std::string_view from, std::string_view to, bool replace = true) const;
    /// The names in the folder at `relative`, "." and ".." left out.
    std::vector<std::string> names(std::string_view relative = "") const;

    /// For tests: false makes every lookup take the piece-by-piece walk of
    /// kernels without `openat2`; answers the previous setting.
    static bool setKernelLookup(bool enabled);

private:
    ConfinedFolder(FileDescriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    FileDescriptor fd_;
    std::filesystem::path path_;
};

} // namespace quarn
