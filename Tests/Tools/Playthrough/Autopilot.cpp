/*
 * Plays one leg of the game by looking at its state each frame and answering with the keys,
 * buttons and mouse position to hold. decide counts the frame, notes whether the leg's goal is
 * reached and hands over to play while the game is running or to menus otherwise. Both work down a
 * list of things to do in order of urgency, and the first that applies takes the frame. What has
 * to outlast a frame, such as the tap timers and the quitting and shrine flags, is kept in
 * members. All waits are counted in calls, so decide must run exactly once per game frame.
 */
#include "Playthrough/Autopilot.h"
#include "Playthrough/MoveKeys.h"

#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Props.h"
#include "Engine/GameUI/GameUILayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace duskmere::playthrough {

using quarn::Key;
using quarn::vec2;
using quarn::vec3;

namespace {

// Frames from one tap to the next, whichever keys they use. A key tapped at frame 10 can come
// again at 16, and the frames between leave it released, so the second one is a new press.
constexpr int64_t tapGap = 6;

// Tile (2, 3) with a tile size of s gives (2.5 s, 3.5 s).
vec2 centreOf(Tile tile) {
    const float s = TileMath::size();
    return {float(tile.x) * s + s / 2, float(tile.y) * s + s / 2};
}

// The ground plane is the world's x and z, so the y of a vec2 in this code is a world z.
vec2 groundOf(const vec3& p) { return {p.x, p.z}; }

float distance(vec2 a, vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// floor and not a plain cast, which would round toward zero and put a point just below 0 into tile
// 0 when it belongs to tile -1.
Tile tileAt(vec2 ground) {
    const float s = TileMath::size();
    return {int32_t(std::floor(ground.x / s)), int32_t(std::floor(ground.y / s))};
}

bool owns(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The path grid for walking to `goal`: the relic's pedestal (which ends the
// visit) and the exits (which leave the map) are walls unless they are the
// goal.
NavGrid routes(const Level& level, Tile goal) {
    // A copy, so the extra walls affect this search alone and the level's own grid stays as it is.
    NavGrid nav = level.nav;
    for (const std::shared_ptr<Pedestal>& pedestal : level.props.pedestals)
        if (pedestal->kind.type == Pedestal::Kind::Type::relic && !pedestal->taken && pedestal->tile != goal)
            nav.setSolid(pedestal->tile.x, pedestal->tile.y, true);
    for (const auto& [tile, exit] : level.exits)
        if (tile != goal) nav.setSolid(tile.x, tile.y, true);
    return nav;
}

// The states in which play gives input. In any other state the pad keeps just its mouse position
// for that frame.
bool standsStill(const Player& player) {
    return player.state == Player::State::normal || player.state == Player::State::attack;
}

} // namespace

Autopilot::Autopilot(Leg leg) : leg_(std::move(leg)) {}

// The pad starts with the last mouse position, so the pointer stays where it was on frames that
// don't aim. Keys and buttons start released each time, and holding one means setting it again
// every frame.
Pad Autopilot::decide(DuskmereGame& game) {
    ++frame_;
    Pad pad;
    pad.mouse = lastMouse_;
    // Remembered because the ending is over by the time the title is reached, where a boss leg
    // needs to know that it was seen.
    if (game.state == AppState::ending) sawEnding_ = true;
    // A boss leg is won by seeing the ending, any other by owning its relic. The flag is set and
    // not cleared here, so it still holds back on the title.
    if (leg_.boss ? sawEnding_ : owns(game.progress.relics, leg_.relic)) goalReached_ = true;
    if (game.state == AppState::playing)
        play(game, pad);
    else
        menus(game, pad);
    lastMouse_ = pad.mouse;
    return pad;
}

// A press that comes too early is dropped, not queued. Callers simply ask again each frame until
// it goes through.
void Autopilot::tap(Pad& pad, Key key) {
    if (frame_ < tapReadyAt_) return;
    pad.keys.insert(key);
    tapReadyAt_ = frame_ + tapGap;
}

// Has its own timer, so clicking doesn't hold up the keys. A gap of 2 presses on every other frame
// at most, with a released frame between.
void Autopilot::click(Pad& pad) {
    if (frame_ < clickReadyAt_) return;
    pad.left = true;
    clickReadyAt_ = frame_ + 2;
}

// Works by one tap at a time, looking at the menu afresh each frame. With row 0 selected and the
// label in row 2 it taps Down, Down and then Enter, six frames apart. A label that isn't in the
// menu presses nothing, and of two equal labels the first is taken.
void Autopilot::menuChoose(DuskmereGame& game, Pad& pad, const std::string& label) {
    const std::optional<Menu>& menu = game.ui->menu;
    if (!menu) return;
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        if (menu->items[i].label != label) continue;
        if (menu->selected == int64_t(i))
            tap(pad, Key::enter);
        else
            tap(pad, menu->selected < int64_t(i) ? Key::down : Key::up);
        return;
    }
}

void Autopilot::menus(DuskmereGame& game, Pad& pad) {
    switch (game.state) {
    case AppState::title:
        if (game.transitionLock || game.fadeAlpha > 0) return;
        if (goalReached_) {
            doing_ = "on the title";
            // Set on the first frame on the title only, so the 30 frames before done_ are counted
            // from the arrival.
            if (titleSince_ < 0) titleSince_ = frame_;
            if (frame_ - titleSince_ >= 30) done_ = true;
            return;
        }
        if (frame_ < 20) return;
        // restAtShrine asked for this return to the title. Clearing quitting_ matters: otherwise
        // the next pause would head for "Quit to Title" again. shrineDone_ makes restAtShrine
        // stand aside once the game is continued.
        if (shrineQuit_) {
            // Back on the title after the shrine: the continue follows.
            shrineQuit_ = false;
            shrineDone_ = true;
            quitting_ = false;
        }
        doing_ = "starting";
        if (game.ui->pressAnyButton) {
            tap(pad, Key::enter);
        } else if (game.ui->menu) {
            const bool saved = std::any_of(game.ui->menu->items.begin(), game.ui->menu->items.end(),
                                           [](const Menu::Item& item) { return item.label == "Continue"; });
            menuChoose(game, pad, saved ? "Continue" : "New Game");
        }
        return;
    case AppState::paused:
        // A pause nobody asked for is closed with Escape. The menu is used only when quitting_ was
        // set beforehand.
        if (!quitting_) {
            tap(pad, Key::escape);
            return;
        }
        // rfind from position 0 tests just the start of the title, so the confirmation is
        // recognised whatever text follows.
        if (game.ui->menu && game.ui->menu->title.rfind("Quit to title", 0) == 0)
            menuChoose(game, pad, "Yes");
        else
            menuChoose(game, pad, "Quit to Title");
        return;
    case AppState::dialogue: doing_ = "reading"; tap(pad, Key::enter); return;
    case AppState::shop: shopMenu(game, pad); return;
    case AppState::mapScreen: tap(pad, Key::escape); return;
    case AppState::ending:
        doing_ = "watching the ending";
        // Uses the tap timer with a gap of its own, 90 frames in place of 6, so Enter comes much
        // more slowly here than in menus.
        if (frame_ >= tapReadyAt_) {
            pad.keys.insert(Key::enter);
            tapReadyAt_ = frame_ + 90;
        }
        return;
    case AppState::error:
    case AppState::playing: return;
    }
}

void Autopilot::play(DuskmereGame& game, Pad& pad) {
    if (!game.level || !game.player || game.transitionLock) return;
    Player& player = *game.player;
    if (!standsStill(player)) return;
    const std::string& map = game.level->name;
    // Errands in the hub come before everything else: first Lumen, then the shop. Each returns
    // true while it has something to do, which keeps the leg's own goal waiting.
    if (map == "hub" && player.state == Player::State::normal &&
        (talkToLumen(game, pad) || shopForUpgrade(game, pad)))
        return;
    if (goalReached_ && !leg_.boss) {
        // With the relic in hand but outside the hub nothing is pressed, so the knight waits until
        // the game has brought it back there.
        if (map != "hub" || player.state != Player::State::normal) return;
        // Quitting keeps only what the last rest saved: what Lumen said
        // since is saved at the hub's shrine first.
        const std::optional<SaveData>& saved = game.lastCheckpointSave;
        // Having no checkpoint save counts as unsaved. After the rest the two lists match, and the
        // next frame goes on to quit. A hub without a shrine skips this step.
        if ((!saved || saved->lumenLinesSeen != game.progress.lumenLinesSeen) && !game.level->props.shrines.empty()) {
            doing_ = "resting before leaving";
            interactWith(game, pad, (*game.level->props.shrines.begin())->tile, InteractTarget::Kind::shrine);
            return;
        }
        doing_ = "quitting to the title";
        // Must be set before the pause menu opens, because menus would otherwise close it again.
        quitting_ = true;
        tap(pad, Key::escape);
        return;
    }
    if (leg_.boss) {
        if (map == "boss") {
            bossFight(game, pad);
            return;
        }
        if (map == "hub" && game.level->props.bossDoor) {
            if (fightNearby(game, pad)) return;
            doing_ = "opening the boss door";
            const Tile door = game.level->props.bossDoor->tile;
            // The level decides what an interaction would reach from here, so E is tapped only
            // when that is the boss door, and until then the knight walks up to it.
            std::optional<InteractTarget> target = game.level->interactTarget(player);
            if (target && target->kind == InteractTarget::Kind::bossDoor) {
                tap(pad, Key::e);
                return;
            }
            walkNextTo(game, pad, door);
            return;
        }
    }
    const std::string& goal = leg_.boss ? std::string("hub") : leg_.map;
    if (map == goal) {
        zone(game, pad);
        return;
    }
    // The way there: from the hub by the exit to the map, elsewhere back to
    // the hub.
    if (fightNearby(game, pad)) return;
    // Travel goes through the hub: from one outer map to another means leaving for the hub first
    // and taking the goal's exit from there.
    const std::string next = map == "hub" ? goal : std::string("hub");
    doing_ = "going to " + next;
    // When several exits lead to the same map, the first one with a path is used.
    for (const auto& [tile, exit] : game.level->exits)
        if (exit.to == next && walkTo(game, pad, tile)) return;
}

// The knight's own tile counts without a search, and a position outside the grid reaches nothing.
// Any other tile costs a copy of the grid and a path search, so callers do their cheap tests
// first.
bool Autopilot::reachable(const DuskmereGame& game, Tile tile) const {
    const Level& level = *game.level;
    const std::optional<Tile> here = TileMath::tile(game.player->position);
    if (!here || !level.nav.contains(here->x, here->y)) return false;
    if (*here == tile) return true;
    const NavGrid nav = routes(level, tile);
    return nav.path(*here, tile, int(nav.width * nav.height * 4)).has_value();
}

// Finds where to stand for something that can't be walked onto, so the tile itself may be solid.
// Gives nothing when none of the eight tiles around it can be reached.
std::optional<Tile> Autopilot::reachableNeighbour(const DuskmereGame& game, Tile tile) const {
    const Level& level = *game.level;
    std::optional<Tile> best;
    float bestDistance = std::numeric_limits<float>::max();
    const vec2 at = groundOf(game.player->position);
    static constexpr std::array<std::array<int32_t, 2>, 8> around{
        {{0, 1}, {1, 0}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}}};
    // A side before a corner: the corners are out of a prop's reach.
    for (const auto& [dx, dy] : around) {
        const Tile next{tile.x + dx, tile.y + dy};
        if (!level.nav.isWalkable(next.x, next.y) || !reachable(game, next)) continue;
        // The 1000 puts every corner behind every side: a side 12 away scores 12, while a corner 2
        // away scores 1002 and wins only if no side can be reached.
        const float d = distance(at, centreOf(next)) + (dx != 0 && dy != 0 ? 1000.0f : 0.0f);
        if (d < bestDistance) {
            bestDistance = d;
            best = next;
        }
    }
    return best;
}

// The direction need not be a unit vector. Written as "not greater", the length test turns away
// NaN as well as zero.
void Autopilot::steer(DuskmereGame& game, Pad& pad, vec2 direction) {
    const float length = std::hypot(direction.x, direction.y);
    if (!(length > 0.0001f)) return;
    const Player& player = *game.player;
    const vec2 at = groundOf(player.position);
    // Stuck against something: a side step for a moment.
    if (frame_ - lastSpotFrame_ >= 90) {
        // Less than 0.3 covered since the last check, at least 90 frames ago, counts as stuck. The
        // second condition keeps a side step that is still running from being replaced.
        if (distance(at, lastSpot_) < 0.3f && sideStepUntil_ < frame_) {
            // A quarter turn of the wanted direction: (1, 0) becomes (0, 1) or (0, -1). The sign
            // changes with each block of 90 frames, so if one side doesn't help the other gets its
            // turn.
            sideStep_ = vec2(-direction.y, direction.x) * (((frame_ / 90) % 2) ? 1.0f : -1.0f);
            sideStepUntil_ = frame_ + 20;
        }
        lastSpot_ = at;
        lastSpotFrame_ = frame_;
    }
    if (frame_ < sideStepUntil_) direction = sideStep_;
    // The keys depend on the camera's yaw, since they move the knight relative to the view. The
    // length is still that of the direction asked for, even during a side step.
    for (Key key : moveKeysToward(game.data->tuning.camera.yawDeg, direction, length)) pad.keys.insert(key);
}

// True means the knight is there or on its way, false that no path exists, so the caller can try
// something else. The path is planned anew on every call, which lets it follow moving targets and
// doors that open.
bool Autopilot::walkTo(DuskmereGame& game, Pad& pad, Tile tile) {
    const Level& level = *game.level;
    const Player& player = *game.player;
    const vec2 at = groundOf(player.position);
    const std::optional<Tile> here = TileMath::tile(player.position);
    if (!here || !level.nav.contains(here->x, here->y)) return false;
    if (*here == tile) {
        const vec2 to = centreOf(tile) - at;
        // Within 0.3 of the centre no key is pressed, which stops the knight from jittering around
        // the point. The answer is still true.
        if (std::hypot(to.x, to.y) > 0.3f) steer(game, pad, to);
        return true;
    }
    const NavGrid nav = routes(level, tile);
    std::optional<std::vector<Tile>> path = nav.path(*here, tile, int(nav.width * nav.height * 4));
    if (!path || path->empty()) return false;
    std::size_t next = 0;
    // Once the first point is less than 0.6 away the knight heads for the second. Without this it
    // would keep being pulled back to a centre it has practically reached.
    if (path->size() > 1 && distance(at, centreOf((*path)[0])) < 0.6f) next = 1;
    steer(game, pad, centreOf((*path)[next]) - at);
    return true;
}

bool Autopilot::walkNextTo(DuskmereGame& game, Pad& pad, Tile tile) {
    const std::optional<Tile> spot = reachableNeighbour(game, tile);
    return spot && walkTo(game, pad, *spot);
}

void Autopilot::aimAt(DuskmereGame& game, Pad& pad, vec3 point) {
    if (!game.camera) return;
    // Used until the UI layer reports a real size, so there is a screen to project onto from the
    // first frame.
    std::array<float, 2> size{1920, 1080};
    if (quarn::GameUILayer* layer = quarn::gameUI(*game.world); layer && layer->size[0] > 1 && layer->size[1] > 1)
        size = layer->size;
    // The height given is replaced by the knight's own, and never below 0, so the aim lies on the
    // level it stands on even when the target flies or is buried.
    point.y = std::max(game.player->position.y, 0.0f);
    // If the point can't be projected, or comes out infinite or NaN, the mouse keeps its earlier
    // position.
    if (std::optional<std::array<float, 2>> screen = game.camera->project(point, size))
        if (std::isfinite((*screen)[0]) && std::isfinite((*screen)[1]))
            pad.mouse = {std::round((*screen)[0]), std::round((*screen)[1])};
}

// Closes in by stages: the path leads to a neighbouring tile, from there the knight pushes
// straight at the target, and within 1.8 it strikes. The aim is set in all three, so it is already
// right at the first click.
void Autopilot::strike(DuskmereGame& game, Pad& pad, Tile target) {
    const vec2 at = groundOf(game.player->position);
    const vec2 c = centreOf(target);
    aimAt(game, pad, vec3(c.x, 0, c.y));
    if (distance(at, c) <= 1.8f) {
        click(pad);
        return;
    }
    // From the next tile, up against the target.
    const Tile here = tileAt(at);
    if (std::abs(here.x - target.x) <= 1 && std::abs(here.y - target.y) <= 1) {
        steer(game, pad, c - at);
        return;
    }
    walkNextTo(game, pad, target);
}

void Autopilot::fight(DuskmereGame& game, Pad& pad, const Enemy& enemy) {
    const Player& player = *game.player;
    const vec2 at = groundOf(player.position), them = enemy.ground();
    const float d = distance(at, them);
    aimAt(game, pad, enemy.pos);
    // A sentinel is left alone except while it recovers, is stunned, lies dormant or rises. Other
    // kinds are never treated as armoured.
    const bool armoured = enemy.kind == Enemy::Kind::sentinel && enemy.state != Enemy::State::recovery &&
                          enemy.state != Enemy::State::stunned && enemy.state != Enemy::State::dormant &&
                          enemy.state != Enemy::State::rise;
    // Measured from centre to centre, so a wide enemy is struck from further off: a radius of 0.5
    // gives a reach of 1.8.
    const float reach = 1.3f + enemy.radius;
    // Between 3.5 and 5.5 the knight stands still. The gap between the two limits keeps it from
    // stepping back and forth around a single distance.
    if (armoured) {
        // Out of the slam's reach until it recovers; the shield stuns it.
        if (d < 3.5f) steer(game, pad, at - them);
        else if (d > 5.5f) walkTo(game, pad, tileAt(them));
        // No player.shield means none is in flight, so a new one can be thrown. The frame test
        // allows that on one frame in 45.
        if (!player.shield && d < 7 && frame_ % 45 == 0) pad.right = true;
        return;
    }
    if (d > reach) {
        // The shield reaches what the sword cannot: archers between their
        // burrows, wisps over water.
        if (!player.shield && !enemy.invulnerable() && d < 6 &&
            game.level->nav.lineOfSight(at, them, true) && frame_ >= clickReadyAt_) {
            // Shares the click timer, so a throw and a sword stroke can't fall on neighbouring
            // frames.
            pad.right = true;
            clickReadyAt_ = frame_ + 2;
        }
        // An enemy over water or in a wall has no tile to walk to, and one on open ground may have
        // no path. In both cases the knight goes for the nearest tile beside it.
        const Tile target = tileAt(them);
        if (!game.level->nav.isWalkable(target.x, target.y) || !walkTo(game, pad, target))
            walkNextTo(game, pad, target);
        return;
    }
    click(pad);
}

// True means that there is a foe and this frame belongs to the fight, even if nothing was pressed,
// so the caller must return at once.
bool Autopilot::fightNearby(DuskmereGame& game, Pad& pad) {
    Level& level = *game.level;
    const vec2 at = groundOf(game.player->position);
    std::vector<const Enemy*> foes;
    // Foes of an active arena count at any distance. The level's other enemies count only when
    // they have noticed the knight and are closer than 7, so it doesn't go hunting across the map.
    auto consider = [&](const std::shared_ptr<Enemy>& enemy, bool always) {
        if (!enemy || enemy->dead || enemy->state == Enemy::State::dying) return;
        if (always || (enemy->aggro && distance(at, enemy->ground()) < 7)) foes.push_back(enemy.get());
    };
    for (const std::shared_ptr<ArenaState>& arena : level.props.arenas)
        if (arena->active)
            for (const std::shared_ptr<Enemy>& enemy : arena->spawned) consider(enemy, true);
    for (const std::shared_ptr<Enemy>& enemy : level.enemies) consider(enemy, false);
    if (foes.empty()) return false;
    const Enemy* nearest = *std::min_element(foes.begin(), foes.end(), [&](const Enemy* a, const Enemy* b) {
        return distance(at, a->ground()) < distance(at, b->ground());
    });
    doing_ = "fighting a " + std::string(Enemy::kindName(nearest->kind));
    fight(game, pad, *nearest);
    return true;
}

void Autopilot::interactWith(DuskmereGame& game, Pad& pad, Tile tile, InteractTarget::Kind kind) {
    const std::optional<InteractTarget> target = game.level->interactTarget(*game.player);
    // Kind and tile both have to match, so E isn't spent on something else that happens to be in
    // reach.
    if (target && target->kind == kind && target->tile == tile) {
        tap(pad, Key::e);
        return;
    }
    // Beside it and still out of reach: up against it.
    const vec2 at = groundOf(game.player->position);
    const Tile here = tileAt(at);
    if (std::abs(here.x - tile.x) <= 1 && std::abs(here.y - tile.y) <= 1) {
        steer(game, pad, centreOf(tile) - at);
        return;
    }
    walkNextTo(game, pad, tile);
}

bool Autopilot::talkToLumen(DuskmereGame& game, Pad& pad) {
    const Props& props = game.level->props;
    if (!props.npc || !game.data) return false;
    // A repeatable line, or one already seen, is nothing new. Without this test the knight would
    // go on talking to Lumen and never leave the hub.
    const DialogueFile::Line* line = game.data->dialogue.chooseLumenLine(game.progress);
    if (!line || line->when == DialogueFile::alwaysRepeatable || owns(game.progress.lumenLinesSeen, line->id))
        return false;
    doing_ = "talking to Lumen (" + line->id + ")";
    interactWith(game, pad, props.npc->tile, InteractTarget::Kind::npc);
    return true;
}

bool Autopilot::shopForUpgrade(DuskmereGame& game, Pad& pad) {
    const Props& props = game.level->props;
    // Owning the upgrade is what ends this errand. The purchase itself happens in shopMenu once
    // the shop is open.
    if (leg_.buy.empty() || owns(game.progress.upgrades, leg_.buy) || !props.shop) return false;
    doing_ = "going to buy " + leg_.buy;
    interactWith(game, pad, *props.shop, InteractTarget::Kind::shop);
    return true;
}

void Autopilot::shopMenu(DuskmereGame& game, Pad& pad) {
    if (leg_.buy.empty() || owns(game.progress.upgrades, leg_.buy) || !game.data) {
        tap(pad, Key::escape);
        return;
    }
    doing_ = "buying " + leg_.buy;
    const std::vector<Tuning::ShopItem>& items = game.data->tuning.shop;
    const auto wanted = std::find_if(items.begin(), items.end(), [&](const Tuning::ShopItem& item) { return item.id == leg_.buy; });
    if (wanted == items.end()) {
        tap(pad, Key::escape);
        return;
    }
    // Relies on the shop showing its items in the tuning's order. The selection moves with Down
    // alone, one tap at a time, until it is on the wanted row.
    tap(pad, game.ui->shopIndex == int64_t(wanted - items.begin()) ? Key::enter : Key::down);
}

// True means the shrine still has a claim on this frame. It runs in two parts: rest until the
// shrine is lit, then quit to the title, and menus takes it from there through shrineQuit_.
bool Autopilot::restAtShrine(DuskmereGame& game, Pad& pad) {
    const Props& props = game.level->props;
    if (!leg_.shrine || shrineDone_ || props.shrines.empty()) return false;
    const Shrine& shrine = **props.shrines.begin();
    if (!shrine.lit) {
        if (fightNearby(game, pad)) return true;
        doing_ = "resting at the shrine";
        interactWith(game, pad, shrine.tile, InteractTarget::Kind::shrine);
        return true;
    }
    // The shrine is lit but the knight is still busy, so this waits for the normal state before
    // the pause key.
    if (game.player->state != Player::State::normal) return true;
    doing_ = "quitting after the shrine";
    quitting_ = true;
    shrineQuit_ = true;
    tap(pad, Key::escape);
    return true;
}

// One death is enough. On a leg that also rests at a shrine, dying waits until the rest and the
// return from the title are behind it.
bool Autopilot::givingUp(const DuskmereGame& game) const {
    return leg_.die && game.progress.deaths == 0 && (!leg_.shrine || shrineDone_);
}

// Tries one thing after another, and the order is the plan: shrine, foes, pedestals, arenas,
// doors, pots and last the grapple. Nothing is remembered between frames, so as soon as a door
// opens or a foe appears the earlier steps apply again.
void Autopilot::zone(DuskmereGame& game, Pad& pad) {
    if (restAtShrine(game, pad)) return;
    Level& level = *game.level;
    Props& props = level.props;
    const bool giveUp = givingUp(game);
    if (giveUp) {
        // Unarmed among the arena's foes until they win.
        for (const std::shared_ptr<ArenaState>& arena : props.arenas) {
            if (!arena->active) continue;
            for (const std::shared_ptr<Enemy>& enemy : arena->spawned)
                if (enemy && !enemy->dead) {
                    doing_ = "standing unarmed among the foes";
                    // Walks at the first living foe and never strikes. With no arena active it
                    // falls through to the steps below, which lead into one.
                    walkTo(game, pad, tileAt(enemy->ground()));
                    return;
                }
        }
    } else if (fightNearby(game, pad)) {
        return;
    }
    // What lies in reach first: the charm and the vessels, then the relic.
    for (bool relics : {false, true})
        for (const std::shared_ptr<Pedestal>& pedestal : props.pedestals) {
            // A knight that means to die leaves the pedestals alone, since the relic would end the
            // visit first.
            if (giveUp || pedestal->taken || pedestal->hidden) continue;
            if ((pedestal->kind.type == Pedestal::Kind::Type::relic) != relics) continue;
            if (!reachable(game, pedestal->tile)) continue;
            doing_ = relics ? "taking the relic" : "taking a pedestal's item";
            walkTo(game, pad, pedestal->tile);
            return;
        }
    // Arenas wait for the knight to walk in.
    for (const std::shared_ptr<ArenaState>& arena : props.arenas) {
        // The boss's arena is left to bossFight, which enters it by rules of its own.
        if (arena->cleared || arena->active || arena->def.boss) continue;
        const LevelsFile::Rect& rect = arena->def.rect;
        if (rect.cols.size() < 2 || rect.rows.size() < 2) continue;
        // Integer division rounds down: columns 4 to 9 give 6. The middle may be a wall or cut
        // off, so the search below takes the reachable tile closest to it.
        const Tile middle{int32_t((rect.cols[0] + rect.cols[1]) / 2), int32_t((rect.rows[0] + rect.rows[1]) / 2)};
        std::optional<Tile> inside;
        float best = std::numeric_limits<float>::max();
        for (int64_t y = rect.rows[0]; y <= rect.rows[1]; ++y)
            for (int64_t x = rect.cols[0]; x <= rect.cols[1]; ++x) {
                const Tile tile{int32_t(x), int32_t(y)};
                if (!level.nav.isWalkable(x, y) || !reachable(game, tile)) continue;
                const float d = distance(centreOf(tile), centreOf(middle));
                if (d < best) {
                    best = d;
                    inside = tile;
                }
            }
        if (inside) {
            doing_ = "entering the arena " + arena->def.id;
            walkTo(game, pad, *inside);
            return;
        }
    }
    // The doors' rules.
    for (const std::shared_ptr<Door>& door : props.doors) {
        if (door->open || !door->rule) continue;
        const LevelsFile::OpensWhen& rule = *door->rule;
        if (rule.type == "switches" || rule.type == "switch_pair_timed") {
            if (!rule.switches) continue;
            // The unlit switches are gathered first and tried in order, so one that can't be
            // reached yet doesn't hold up the others.
            std::vector<Tile> dark;
            for (const LevelsFile::TileList& list : *rule.switches)
                if (std::optional<Tile> tile = DuskmereGame::tileOf(list))
                    if (CrystalSwitch* sw = props.switches.at(*tile); sw && !sw->lit) dark.push_back(*tile);
            for (Tile tile : dark) {
                if (!reachableNeighbour(game, tile)) continue;
                doing_ = "lighting the switch at " + std::to_string(tile.x) + "," + std::to_string(tile.y);
                strike(game, pad, tile);
                return;
            }
        } else if (rule.type == "plate_timed" && rule.plate) {
            if (std::optional<Tile> plate = DuskmereGame::tileOf(*rule.plate); plate && reachable(game, *plate)) {
                doing_ = "standing on the plate";
                walkTo(game, pad, *plate);
                return;
            }
        } else if (rule.type == "room_clear") {
            for (const Props::RoomClear& group : props.roomClear) {
                // A room is tied to its door by the door's tile, so only the enemies that keep
                // this very door shut are sought out, noticed or not.
                if (group.door != door->tile) continue;
                for (const std::shared_ptr<Enemy>& enemy : group.enemies)
                    if (enemy && !enemy->dead) {
                        doing_ = "clearing the room";
                        fight(game, pad, *enemy);
                        return;
                    }
            }
        }
    }
    // Pots in the way.
    for (const std::shared_ptr<Pot>& pot : props.pots) {
        // A pot is solid, so what counts is a reachable tile next to it.
        if (pot->broken || !reachableNeighbour(game, pot->tile)) continue;
        doing_ = "breaking a pot";
        strike(game, pad, pot->tile);
        return;
    }
    // A grapple ring the knight can see from ground it can walk to.
    if (game.progress.hasGrapple && game.player->grappleCooldown <= 0) {
        const float range = game.data->tuning.player.grapple.rangeM;
        for (Tile ring : level.rings) {
            // A ring that can be walked to leads nowhere new. Skipping it also stops the knight
            // from swinging back to where it came from.
            if (reachable(game, ring)) continue;
            const vec3 anchor = level.ringAnchor(ring);
            // The game highlights the ring a grapple would take, so F is pressed only once that is
            // the wanted one.
            if (game.player->highlightedRing == ring) {
                doing_ = "grappling";
                aimAt(game, pad, anchor);
                if (frame_ >= tapReadyAt_) tap(pad, Key::f);
                return;
            }
            std::optional<Tile> from;
            float best = std::numeric_limits<float>::max();
            for (int64_t y = 0; y < level.nav.height; ++y)
                for (int64_t x = 0; x < level.nav.width; ++x) {
                    const Tile tile{int32_t(x), int32_t(y)};
                    const float d = distance(centreOf(tile), groundOf(anchor));
                    // Stands between 2 and 80% of the range away: with a range of 10, from 2 to 8.
                    // The margin allows for not stopping exactly on the centre. The cheap tests
                    // come first, and the path search runs only for a tile that would beat the
                    // best so far.
                    if (d > range * 0.8f || d < 2 || d >= best || !level.nav.isWalkable(x, y)) continue;
                    if (!level.nav.lineOfSight(centreOf(tile), groundOf(anchor), true) || !reachable(game, tile))
                        continue;
                    best = d;
                    from = tile;
                }
            if (from) {
                doing_ = "going to grapple";
                aimAt(game, pad, anchor);
                walkTo(game, pad, *from);
                return;
            }
        }
    }
    // Nothing applied, so no key is pressed and the steps are tried again next frame.
    doing_ = "looking around";
}

// Before the boss appears the knight walks into its arena. After that the order decides: strike
// while the weak point is open, dash out of a hit about to land, answer the breath, and otherwise
// keep its distance.
void Autopilot::bossFight(DuskmereGame& game, Pad& pad) {
    Level& level = *game.level;
    const Player& player = *game.player;
    const vec2 at = groundOf(player.position);
    const Wyrm* boss = level.boss.get();
    if (!boss) {
        for (const std::shared_ptr<ArenaState>& arena : level.props.arenas) {
            if (!arena->def.boss || arena->cleared) continue;
            const LevelsFile::Rect& rect = arena->def.rect;
            std::optional<Tile> spawn = arena->def.bossSpawn ? DuskmereGame::tileOf(*arena->def.bossSpawn) : std::nullopt;
            doing_ = "walking into the lair";
            // The fight starts a tile inside the rectangle's edge.
            if (rect.cols.size() < 2 || rect.rows.size() < 2) continue;
            std::optional<Tile> inside;
            float best = std::numeric_limits<float>::max();
            // Columns 3 to 12 leave 4 to 11 to choose from. A rectangle less than three tiles wide
            // or high leaves none, and then the knight stays where it is.
            for (int64_t y = rect.rows[0] + 1; y <= rect.rows[1] - 1; ++y)
                for (int64_t x = rect.cols[0] + 1; x <= rect.cols[1] - 1; ++x) {
                    const Tile tile{int32_t(x), int32_t(y)};
                    // Counted in steps along the axes: next to a spawn at (10, 10), tile (11, 11)
                    // is 2 away and ruled out, while (12, 11) is 3 away and allowed.
                    if (spawn && std::abs(tile.x - spawn->x) + std::abs(tile.y - spawn->y) < 3) continue;
                    const float d = distance(centreOf(tile), at);
                    if (d >= best || !level.nav.isWalkable(x, y) || !reachable(game, tile)) continue;
                    best = d;
                    inside = tile;
                }
            if (inside) walkTo(game, pad, *inside);
            return;
        }
        return;
    }
    if (boss->state == Wyrm::State::dying || boss->state == Wyrm::State::dead) {
        doing_ = "watching the boss fall";
        return;
    }
    // Open while the weak point shows, but not in its last moment: the
    // burrow that follows hurts whoever stands at the head.
    const bool open = (boss->state == Wyrm::State::vulnerable || boss->state == Wyrm::State::stagger) &&
                      boss->head.y > -0.5f && boss->stateLength - boss->stateTime > 0.45f;
    // With a state 3 long, striking ends once 2.55 of it has passed. The last 0.45 falls through
    // to the dodging below, which also covers the vulnerable state.
    if (open) {
        const vec3 weak = boss->trailPoint(1.6f);
        doing_ = "striking the crystal (" + boss->debugState() + ", health " + std::to_string(player.health) + ")";
        aimAt(game, pad, weak);
        const vec2 to = groundOf(weak) - at;
        if (std::hypot(to.x, to.y) > 1.9f) steer(game, pad, to);
        else click(pad);
        return;
    }
    const vec2 head = groundOf(boss->head);
    // A lunge or a shockwave about to reach the knight: a dash across it,
    // whose invulnerability carries it through.
    const bool lunging = boss->state == Wyrm::State::lunge && boss->head.y > -0.5f && distance(at, head) < 4.5f;
    const bool rising = (boss->state == Wyrm::State::burrow || boss->state == Wyrm::State::emerge ||
                         boss->state == Wyrm::State::surface || boss->state == Wyrm::State::vulnerable) &&
                        distance(at, head) < 3.2f;
    // The ring must still be on its way and less than 1.4 off: at distance 5 a radius of 4 counts,
    // while one of 5.5 has already passed and does not.
    const bool wave = boss->shockwave && std::abs(boss->shockwave->radius - distance(at, head)) < 1.4f &&
                      boss->shockwave->radius < distance(at, head);
    if ((lunging || wave || rising) && player.dashCooldown <= 0) {
        doing_ = "dodging";
        // A lunge is crossed at a right angle, a rising head is fled straight away from, and a
        // shockwave is met head on to be through it sooner.
        const vec2 across = lunging ? vec2(-boss->lungeDir.y, boss->lungeDir.x) : rising ? (at - head) : (head - at);
        const vec2 side = at - head;
        // Picks the side of the lunge the knight is already on, so it doesn't cross in front of
        // the head. For a lunge along (1, 0) the crossing is (0, 1); a knight at (0, -2) from the
        // head gives a negative product and goes to (0, -1).
        const float sign = lunging && (across.x * side.x + across.y * side.y) < 0 ? -1.0f : 1.0f;
        steer(game, pad, across * sign);
        // The movement keys were set in this same pad, so the dash has a direction to go in.
        tap(pad, Key::space);
        return;
    }
    // The breath sweeps a quarter turn from one side of the knight to the
    // other: close to the head, the knight runs round it ahead of the sweep
    // and past its end.
    if (boss->state == Wyrm::State::breathWindup) {
        doing_ = "closing in before the breath";
        const vec2 from = at - head;
        const float r = std::hypot(from.x, from.y);
        // Settles in a band from 3 to 4 around the head and stands still inside it. The run during
        // the breath then starts at about its own radius of 3.5.
        if (r > 4.0f) steer(game, pad, head - at);
        else if (r < 3.0f) steer(game, pad, from);
        return;
    }
    if (boss->state == Wyrm::State::breath) {
        doing_ = "outrunning the breath";
        float turn = boss->headYaw - boss->breathStart;
        // Brings the angle into -pi to pi, so a sweep across the seam keeps its sign: from 3.1 to
        // -3.1 is -6.2 as a plain difference but about 0.08 as a turn.
        turn = std::remainder(turn, 2 * 3.14159265f);
        // Until the head has moved there is no telling which way the sweep goes.
        if (std::abs(turn) < 0.0001f) return;
        const float sign = turn < 0 ? -1.0f : 1.0f;
        const float sweep = boss->t.phase2.breathSweepDeg * 3.14159265f / 180;
        // The aim is 0.75 radians, about 43 degrees, beyond the sweep's end. Its sign is that of
        // the sweep, so the knight runs ahead of the breath and not into it.
        const float past = boss->breathStart + sign * (sweep + 0.75f);
        // Yaw 0 points along the ground's second axis, so sine goes with x and cosine with y.
        const vec2 spot = head + vec2(std::sin(past), std::cos(past)) * 3.5f;
        steer(game, pad, spot - at);
        return;
    }
    // Otherwise away from the head and from the hole it is heading for, off
    // the spikes.
    doing_ = "keeping away from the wyrm";
    std::vector<vec2> danger{head};
    if (boss->state == Wyrm::State::telegraph || boss->state == Wyrm::State::underground)
        danger.push_back(groundOf(boss->moveTo));
    for (const std::shared_ptr<Wyrm::Spike>& spike : boss->spikes)
        if (!spike->dead) danger.push_back(centreOf(spike->tile));
    // The first eight body segments at most. They are looked up by distance along the trail, 2.35
    // for the first and 4.1 for the second, and those below ground are no danger.
    for (std::size_t k = 1; k <= 8 && k <= boss->segments.size(); ++k) {
        const vec3 segment = boss->trailPoint(1.75f * float(k) + 0.6f);
        if (segment.y > -0.4f) danger.push_back(groundOf(segment));
    }
    // Each death tries another distance, so a lost fight is not replayed
    // as it was.
    const float keep = 6.0f + 1.5f * float(game.progress.deaths % 4);
    // The distance kept is 6, 7.5, 9 and 10.5 for none to three deaths, and 6 again at the fourth.
    std::optional<Tile> best;
    float bestScore = -1e9f;
    for (int64_t y = 0; y < level.nav.height; ++y)
        for (int64_t x = 0; x < level.nav.width; ++x) {
            const Tile tile{int32_t(x), int32_t(y)};
            // Stepping on an exit would leave the fight, so exits are no refuge.
            if (!level.nav.isWalkable(x, y) || level.exits.count(tile)) continue;
            float score = std::numeric_limits<float>::max();
            for (vec2 d : danger) score = std::min(score, distance(centreOf(tile), d));
            // Distance to the nearest danger counts only up to keep, and then a short walk
            // decides. With keep at 6, tiles 8 and 12 from danger both count as 6; the one 2 from
            // the knight scores 5.9, the one 10 away 5.5.
            score = std::min(score, keep) - 0.05f * distance(centreOf(tile), at);
            if (score > bestScore) {
                bestScore = score;
                best = tile;
            }
        }
    if (best) walkTo(game, pad, *best);
}

} // namespace duskmere::playthrough
