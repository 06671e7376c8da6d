// The player's command line: any argument list (the input split at NUL
// bytes) parses or is refused with the player's own error, never more.
#include "Engine/GamePlayer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(char(data[i]));
    }
    try {
        GamePlayer::Options o = GamePlayer::Options::parse(arguments);
        if ((o.width && *o.width <= 0) || (o.height && *o.height <= 0) || o.width.has_value() != o.height.has_value())
            std::abort();
    } catch (const GamePlayerError& e) {
        if (e.kind() != GamePlayerError::Kind::badArguments) std::abort();
    }
    return 0;
}
