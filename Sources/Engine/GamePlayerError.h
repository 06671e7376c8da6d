#pragma once
#include "EngineCore/Error.h"

#include <string>
#include <vector>

namespace quarn {

/// The player's own start-up failures; `what()` is the line it prints.
class GamePlayerError : public Error {
public:
    enum class Kind : uint8_t { badArguments, noPack, nothingToRun };

    /// A command line it cannot read; the message as given.
    static GamePlayerError badArguments(std::string message);
    /// "No asset pack found (looked in <folders joined by ", ">); pass --pack <file> or set ENGINE_PACK".
    static GamePlayerError noPack(std::vector<std::string> folders);
    /// Nothing to play; the message as given.
    static GamePlayerError nothingToRun(std::string message);

    Kind kind() const { return kind_; }
    /// The message of `badArguments` and `nothingToRun`.
    const std::string& message() const { return message_; }
    /// The folders `noPack` searched, in search order.
    const std::vector<std::string>& folders() const { return folders_; }

    bool operator==(const GamePlayerError& o) const {
        return kind_ == o.kind_ && message_ == o.message_ && folders_ == o.folders_;
    }

private:
    GamePlayerError(Kind kind, std::string message, std::vector<std::string> folders, const std::string& text)
        : Error(text), kind_(kind), message_(std::move(message)), folders_(std::move(folders)) {}

    Kind kind_;
    std::string message_;
    std::vector<std::string> folders_;
};

} // namespace quarn
