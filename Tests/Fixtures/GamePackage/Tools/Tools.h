#pragma once

namespace tools {
/// What the game's system adds each update.
int bonus();
} // namespace tools
