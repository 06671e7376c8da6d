#pragma once
// The recorder's player: it reads the running game each frame and answers
// the keys, buttons and pointer a player would hold to finish one leg of the
// playthrough. It walks the map's path grid, fights, works the door rules,
// takes the pedestals, uses the menus and leaves on the title.
#include "Duskmere/GameData/Tile.h"
#include "Duskmere/World/InteractTarget.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Vector.h"
#include "Playthrough/PlaythroughRun.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace duskmere {
class DuskmereGame;
class Enemy;
class Level;
} // namespace duskmere

namespace duskmere::playthrough {

/// What the player holds during one frame.
struct Pad {
    std::set<quarn::Key> keys;
    bool left = false;
    bool right = false;
    quarn::vec2 mouse{960, 540};
    bool operator==(const Pad&) const = default;
};

class Autopilot {
public:
    explicit Autopilot(Leg leg);

    /// The input for the next frame.
    Pad decide(DuskmereGame& game);
    /// The leg's goal is reached and the game is back on the title.
    bool done() const { return done_; }
    /// What it is doing, for the recorder's progress lines.
    const std::string& doing() const { return doing_; }
    /// Whether the ending was on screen during the leg.
    bool sawEnding() const { return sawEnding_; }

private:
    void menus(DuskmereGame& game, Pad& pad);
    void play(DuskmereGame& game, Pad& pad);
    void zone(DuskmereGame& game, Pad& pad);
    void bossFight(DuskmereGame& game, Pad& pad);
    bool fightNearby(DuskmereGame& game, Pad& pad);
    void fight(DuskmereGame& game, Pad& pad, const Enemy& enemy);
    /// Walks toward the tile by the path grid; false when there is no path.
    bool walkTo(DuskmereGame& game, Pad& pad, Tile tile);
    /// Walks to a walkable tile next to the one; false when none is reachable.
    bool walkNextTo(DuskmereGame& game, Pad& pad, Tile tile);
    /// Steers along the ground direction (x, z) with the nearest of the eight
    /// key directions.
    void steer(DuskmereGame& game, Pad& pad, quarn::vec2 direction);
    void aimAt(DuskmereGame& game, Pad& pad, quarn::vec3 point);
    /// A key or button for this frame only, at most every few frames.
    void tap(Pad& pad, quarn::Key key);
    void click(Pad& pad);
    bool reachable(const DuskmereGame& game, Tile tile) const;
    std::optional<Tile> reachableNeighbour(const DuskmereGame& game, Tile tile) const;
    /// Stands still next to the target and strikes it.
    void strike(DuskmereGame& game, Pad& pad, Tile target);
    void menuChoose(DuskmereGame& game, Pad& pad, const std::string& label);
    /// Walks to the prop and interacts once it is the knight's target.
    void interactWith(DuskmereGame& game, Pad& pad, Tile tile, InteractTarget::Kind kind);
    /// Goes to Lumen while a line is due; false when none is.
    bool talkToLumen(DuskmereGame& game, Pad& pad);
    /// Goes to the shop while the leg's upgrade is not bought; false after.
    bool shopForUpgrade(DuskmereGame& game, Pad& pad);
    /// Lights the map's first shrine and quits; false once continued.
    bool restAtShrine(DuskmereGame& game, Pad& pad);
    /// The leg's one death is still to come: the knight stops fighting.
    bool givingUp(const DuskmereGame& game) const;
    void shopMenu(DuskmereGame& game, Pad& pad);

    Leg leg_;
    bool done_ = false;
    bool goalReached_ = false;
    bool sawEnding_ = false;
    bool quitting_ = false;
    /// Quit to the title after lighting the shrine; the continue follows.
    bool shrineQuit_ = false;
    /// Continued from the shrine.
    bool shrineDone_ = false;
    int64_t frame_ = 0;
    int64_t tapReadyAt_ = 0;
    int64_t clickReadyAt_ = 0;
    int64_t titleSince_ = -1;
    quarn::vec2 lastMouse_{960, 540};
    std::string doing_;
    /// Unsticking: the position a while ago and a side step in progress.
    quarn::vec2 lastSpot_{0, 0};
    int64_t lastSpotFrame_ = 0;
    int64_t sideStepUntil_ = 0;
    quarn::vec2 sideStep_{0, 0};
    /// The switch of a timed pair to strike next.
};

} // namespace duskmere::playthrough
