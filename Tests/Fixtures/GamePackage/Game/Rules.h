#pragma once

// Found by a quoted include from the game's own folder.
inline constexpr const char* fixtureGameName = "FixtureGame";
