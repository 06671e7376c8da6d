#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Path texts with "/" separators; nothing here touches the file system.
// Trailing slashes are ignored and "/" stays "/".

/// "Assets/Hero/hero.png" gives "hero.png"; "/tmp/" gives "tmp".
std::string pathLastComponent(std::string_view path);
/// "hero.png" gives "png" (case kept); no dot, or a name that only starts
/// with a dot, gives "".
std::string pathFileExtension(std::string_view path);
/// "Assets/hero.png" gives "Assets/hero".
std::string pathDeletingExtension(std::string_view path);
/// "Assets/Hero/hero.png" gives "Assets/Hero"; "/tmp" gives "/"; "hero.png" gives "".
std::string pathDeletingLastComponent(std::string_view path);
/// A leading "~" or "~user" becomes that user's home folder; anything else,
/// or an unknown user, is returned as it is.
std::string pathExpandingTilde(std::string_view path);
/// The non-empty pieces between "/"s, in order, as views into the text.
std::vector<std::string_view> pathPieces(std::string_view path);
/// Each "%" and two hexadecimal digits replaced by that byte; none when a
/// "%" is not followed by two digits or the result is not valid UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

} // namespace quarn
