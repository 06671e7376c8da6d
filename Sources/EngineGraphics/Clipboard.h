#pragma once
#include <functional>
#include <optional>
#include <string>

namespace quarn {

/// The system clipboard's plain text. Until a window backend installs the
/// platform's clipboard it is an in-process one, so tools and tests without a
/// window still copy and paste. Main thread only.
struct Clipboard {
    Clipboard() = delete;

    /// The two operations a platform clipboard offers.
    struct Functions {
        /// The clipboard's text, or none when it holds none.
        std::function<std::optional<std::string>()> get;
        /// Clears the clipboard, then stores the text when there is one.
        std::function<void(const std::optional<std::string>&)> set;
    };

    static std::optional<std::string> string();
    /// Setting none only clears the clipboard.
    static void setString(const std::optional<std::string>& text);

    /// Routes the clipboard through the platform's operations.
    static void install(Functions functions);
    /// Back to the in-process clipboard (empty).
    static void installInProcess();
};

} // namespace quarn
