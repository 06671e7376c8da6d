#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "DuskmereTests/World/PropTestSupport.h"
#include "Tools/Playthrough/MoveKeys.h"

#include "Engine/GameUI/GameUILayer.h"
#include "EngineCore/Input/InputEvent.h"
#include "EngineCore/Input/Key.h"
#include "EngineScene/World/Name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace duskmere {
namespace {

using WS = Wyrm::State;

struct FightLog {
    std::vector<std::pair<int64_t, WS>> states;
    /// Phase and hole of every rise.
    std::vector<std::pair<int64_t, int64_t>> surfacedAt;
    /// Health after each exposure's strike.
    std::vector<int64_t> hpAfterStrikes;
    std::vector<std::string> toasts;
    uint64_t hash = 0;
    bool defeated = false;
    int64_t frames = 0;
};

// The fixture boss map played from the title: the knight walks in, the
// arena wakes the boss, and every time the boss lies exposed the knight's
// weapons find its crystal. The shield meets the crystal during the first
// breath, which staggers the boss.
FightLog fight() {
    FightLog log;
    test::PropBench b;
    EXPECT_TRUE(b.game);
    if (!b.game) return log;
    b.session->load("Scenes/boss.scene");
    b.session->frames(2);
    DuskmereGame* game = b.session->game();
    game->godMode = true;  // the fight is about the boss's course, not the knight's health
    game->startPlaying("boss", Tile{4, 5});
    bool shieldUsed = false, struck = false;
    for (int frame = 0; frame < 60 * 90 && !log.defeated; ++frame) {
        b.session->frame();
        ++log.frames;
        if (!game->level || !game->level->boss) continue;
        Level& level = *game->level;
        Wyrm& boss = *level.boss;
        for (const Overlay::Toast& toast : game->ui->toasts)
            if (std::find(log.toasts.begin(), log.toasts.end(), toast.text) == log.toasts.end())
                log.toasts.push_back(toast.text);
        if (log.states.empty() || log.states.back().second != boss.state) struck = false;
        if (log.states.empty() || log.states.back() != std::pair{boss.phase, boss.state}) {
            log.states.emplace_back(boss.phase, boss.state);
            if (boss.state == WS::emerge || boss.state == WS::surface) log.surfacedAt.emplace_back(boss.phase, boss.currentHole);
        }
        const quarn::vec3 c = boss.trailPoint(1.6f);
        if (boss.state == WS::breathWindup && !shieldUsed) {
            shieldUsed = true;
            std::unordered_set<int64_t> hits;
            level.shieldTouch(quarn::vec3(c.x, 1, c.z), 0.4f, hits, *game);
        }
        if ((boss.state == WS::vulnerable || boss.state == WS::stagger) && boss.head.y > -0.5f &&
            boss.stateTime > 0.5f && !struck) {
            struck = true;
            std::unordered_set<int64_t> hits;
            // Two checks of one swing strike once.
            level.swordStrike({c.x, c.z}, {0, 1}, 2, 90, 10, 0, 1, hits, *game);
            level.swordStrike({c.x, c.z}, {0, 1}, 2, 90, 10, 0, 1, hits, *game);
            log.hpAfterStrikes.push_back(boss.hp);
        }
        if (boss.state == WS::dead) {
            log.defeated = true;
            log.hash = boss.stateHash() ^ game->player->stateHash() * 31;
        }
    }
    for (int i = 0; i < 120; ++i) b.session->frame();
    EXPECT_TRUE(game->progress.bossDefeated);
    return log;
}

bool saw(const std::vector<std::pair<int64_t, WS>>& states, int64_t phase, WS state) {
    return std::find(states.begin(), states.end(), std::pair{phase, state}) != states.end();
}

bool saw(const FightLog& log, int64_t phase, WS state) { return saw(log.states, phase, state); }

TEST(Boss, AFightRunsItsThreePhasesToTheShatterAndReplaysExactly) {
    const FightLog first = fight();
    ASSERT_TRUE(first.defeated);
    ASSERT_FALSE(first.states.empty());
    EXPECT_EQ(first.states.front(), (std::pair<int64_t, WS>{1, WS::intro}));
    // Phase 1 lunges, phase 2 breathes and is staggered by the shield,
    // phase 3 chains its lunges with dives and slams.
    for (WS s : {WS::underground, WS::telegraph, WS::emerge, WS::lunge, WS::vulnerable})
        EXPECT_TRUE(saw(first, 1, s)) << Wyrm::stateName(s);
    for (WS s : {WS::burrow, WS::surface, WS::breathWindup, WS::stagger})
        EXPECT_TRUE(saw(first, 2, s)) << Wyrm::stateName(s);
    for (WS s : {WS::dive, WS::slam, WS::dying, WS::dead}) EXPECT_TRUE(saw(first, 3, s)) << Wyrm::stateName(s);
    EXPECT_FALSE(saw(first, 2, WS::lunge));
    // The crystal takes double damage, once per swing however often the
    // swing checks; the stagger's own shield hit dealt none.
    EXPECT_EQ(first.hpAfterStrikes, (std::vector<int64_t>{40, 20, 0}));
    // Phase 2 rises at another hole than phase 1 left; every phase-3 dive
    // heads for another hole than the one it left.
    ASSERT_GE(first.surfacedAt.size(), 5u);
    EXPECT_EQ(first.surfacedAt[1].first, 2);
    EXPECT_NE(first.surfacedAt[1].second, first.surfacedAt[0].second);
    for (std::size_t i = 3; i < first.surfacedAt.size(); ++i)
        EXPECT_NE(first.surfacedAt[i].second, first.surfacedAt[i - 1].second) << i;
    const auto& t = first.toasts;
    EXPECT_NE(std::find(t.begin(), t.end(), "Staggered!"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Zavozid is frenzied!"), t.end());

    const FightLog second = fight();
    EXPECT_EQ(second.hash, first.hash);
    EXPECT_EQ(second.frames, first.frames);
    EXPECT_EQ(second.states, first.states);
}

// The boss fought from the keyboard and mouse: a pilot reads the game each
// frame and answers the keys and buttons a player would hold, as the
// playthrough's autopilot does; a replay plays its recorded events alone.
namespace input_fight {

using quarn::Key;
using quarn::vec2;
using quarn::vec3;

/// What the player holds during one frame.
struct Held {
    std::set<Key> keys;
    bool left = false;
    bool right = false;
    vec2 mouse{960, 540};
};

/// The events that change what is held from one frame to the next.
std::vector<quarn::InputEvent> changes(const Held& before, const Held& after) {
    std::vector<quarn::InputEvent> events;
    for (Key k : before.keys)
        if (!after.keys.count(k)) events.push_back(quarn::InputEvent::key(k, false));
    for (Key k : after.keys)
        if (!before.keys.count(k)) events.push_back(quarn::InputEvent::key(k, true));
    if (before.left != after.left) events.push_back(quarn::InputEvent::button(quarn::MouseButton::left, after.left));
    if (before.right != after.right)
        events.push_back(quarn::InputEvent::button(quarn::MouseButton::right, after.right));
    if (!(before.mouse == after.mouse)) events.push_back(quarn::InputEvent::mouseMove(after.mouse));
    return events;
}

vec2 ground(const vec3& p) { return {p.x, p.z}; }

class Pilot {
public:
    Held decide(DuskmereGame& game) {
        ++frame_;
        Held held;
        held.mouse = mouse_;
        if (game.state != AppState::playing || !game.level || !game.player || game.transitionLock) return held;
        // The debug key keeps the knight standing: the fight is about the
        // boss's course, not the knight's health.
        if (!game.godMode && frame_ % 2 == 0) {
            held.keys.insert(Key::f3);
            return held;
        }
        const Player& knight = *game.player;
        const vec2 at = ground(knight.position);
        const Wyrm* boss = game.level->boss.get();
        if (!boss) {
            // One tile inside the lair wakes it.
            steer(game, held, vec2(7, 11) - at);
            return held;
        }
        if (boss->state == WS::intro || boss->state == WS::dying || boss->state == WS::dead) return held;
        const vec3 crystal = boss->trailPoint(1.6f);
        const vec2 to = ground(crystal) - at;
        if (boss->state == WS::breathWindup && !thrown_) {
            aim(game, held, crystal);
            // From close by the shield meets the crystal before the jaw
            // in front of it.
            if (std::hypot(to.x, to.y) > 1.8f) steer(game, held, to);
            else if (!knight.shield && held.mouse == mouse_) {
                held.right = true;
                thrown_ = true;
            }
            mouse_ = held.mouse;
            return held;
        }
        const bool open = (boss->state == WS::vulnerable || boss->state == WS::stagger) && boss->head.y > -0.5f &&
                          boss->stateLength - boss->stateTime > 0.45f;
        if (!open) {
            exposedAt_ = -1;
            // Within a throw of where the breath will come from.
            const vec2 head = ground(boss->head) - at;
            if (boss->phase == 2 && !thrown_ && std::hypot(head.x, head.y) > 4.5f) steer(game, held, head);
            return held;
        }
        if (exposedAt_ < 0) {
            exposedAt_ = frame_;
            hpWhenOpened_ = boss->hp;
        }
        aim(game, held, crystal);
        mouse_ = held.mouse;
        // One swing per exposure, so each phase takes its own strike; a
        // swing that missed is tried again once it is over.
        if (boss->hp < hpWhenOpened_) return held;
        if (std::hypot(to.x, to.y) > 1.9f) steer(game, held, to);
        else if (frame_ - swungAt_ > 40) {
            held.left = true;
            swungAt_ = frame_;
        }
        return held;
    }

private:
    // The nearest of the eight key directions to a ground direction.
    void steer(DuskmereGame& game, Held& held, vec2 direction) const {
        const float length = std::hypot(direction.x, direction.y);
        if (!(length > 0.3f)) return;
        const std::vector<Key>& keys = playthrough::moveKeysToward(game.data->tuning.camera.yawDeg, direction, length);
        held.keys.insert(keys.begin(), keys.end());
    }
    // The pointer on the ground point, at the knight's height.
    void aim(DuskmereGame& game, Held& held, vec3 point) const {
        if (!game.camera) return;
        std::array<float, 2> size{1920, 1080};
        if (quarn::GameUILayer* layer = quarn::gameUI(*game.world); layer && layer->size[0] > 1 && layer->size[1] > 1)
            size = layer->size;
        point.y = std::max(game.player->position.y, 0.0f);
        if (std::optional<std::array<float, 2>> screen = game.camera->project(point, size))
            if (std::isfinite((*screen)[0]) && std::isfinite((*screen)[1]))
                held.mouse = {std::round((*screen)[0]), std::round((*screen)[1])};
    }

    int64_t frame_ = 0;
    vec2 mouse_{960, 540};
    bool thrown_ = false;
    int64_t exposedAt_ = -1;
    int64_t hpWhenOpened_ = 0;
    int64_t swungAt_ = -100;
};

struct Fight {
    /// The events fed on each frame: the input script.
    std::vector<std::vector<quarn::InputEvent>> script;
    std::vector<std::pair<int64_t, WS>> states;
    /// Phase and hole of every rise.
    std::vector<std::pair<int64_t, int64_t>> surfacedAt;
    /// Phase-3 rises before its first slam.
    int64_t chained = 0;
    std::vector<int64_t> hpSteps;
    std::vector<std::string> toasts;
    /// Whether the knight's shield was in flight when the stagger began.
    bool shieldInFlightAtStagger = false;
    int64_t shieldThrows = 0;
    int64_t defeatedFlips = 0;
    int64_t victoryStingers = 0;
    bool ending = false;
    int64_t frames = 0;
    uint64_t hash = 0;
};

// The lair from a new game started there; with `replay`, its events are fed
// instead of the pilot's.
Fight fight(const std::vector<std::vector<quarn::InputEvent>>* replay) {
    Fight log;
    test::GameProject project;
    test::withPropAssets(project);
    project.write("Scenes/lair.scene", test::rootScene("boss", true, "boss"));
    test::Session session(test::openWithModels(project));
    session.load("Scenes/lair.scene");
    session.frame();
    DuskmereGame* game = session.game();
    EXPECT_TRUE(game);
    if (!game) return log;
    // A boss of six health whose phases turn at four and two: one swing
    // (twice its one point on the crystal) per exposure.
    game->data->tuning.boss.crystalWyrm.hp = 6;
    game->data->tuning.boss.crystalWyrm.phaseThresholdsHp = {4, 2};
    Pilot pilot;
    Held held;
    bool defeated = false, hadShield = false;
    int64_t lastHp = -1, playing = 0;
    const std::size_t frames = replay ? replay->size() : std::size_t(60 * 60);
    for (std::size_t frame = 0; frame < frames && !log.ending; ++frame) {
        std::vector<quarn::InputEvent> events;
        if (replay) {
            events = (*replay)[frame];
        } else {
            const Held next = pilot.decide(*game);
            events = changes(held, next);
            held = next;
            log.script.push_back(events);
        }
        session.frame(events);
        ++log.frames;
        for (const Overlay::Toast& toast : game->ui->toasts)
            if (std::find(log.toasts.begin(), log.toasts.end(), toast.text) == log.toasts.end())
                log.toasts.push_back(toast.text);
        if (game->progress.bossDefeated && !defeated) ++log.defeatedFlips;
        defeated = game->progress.bossDefeated;
        int64_t stingers = 0;
        session.world->query<quarn::Name>([&](quarn::Entity, const quarn::Name& name) {
            if (name.value == "sfx stg_victory") ++stingers;
        });
        log.victoryStingers += std::max<int64_t>(stingers - playing, 0);
        playing = stingers;
        log.ending = game->state == AppState::ending;
        if (!game->level || !game->level->boss || !game->player) continue;
        const Wyrm& boss = *game->level->boss;
        const bool hasShield = game->player->shield != nullptr;
        if (hasShield && !hadShield) ++log.shieldThrows;
        hadShield = hasShield;
        if (boss.hp != lastHp) {
            log.hpSteps.push_back(boss.hp);
            lastHp = boss.hp;
        }
        if (log.states.empty() || log.states.back() != std::pair{boss.phase, boss.state}) {
            log.states.emplace_back(boss.phase, boss.state);
            if (boss.state == WS::emerge || boss.state == WS::surface)
                log.surfacedAt.emplace_back(boss.phase, boss.currentHole);
            if (boss.state == WS::stagger) log.shieldInFlightAtStagger = hasShield;
            if (boss.phase == 3 && boss.state == WS::emerge && !saw(log.states, 3, WS::slam)) ++log.chained;
            if (boss.state == WS::dead) log.hash = boss.stateHash() ^ game->player->stateHash() * 31;
        }
    }
    return log;
}

} // namespace input_fight

TEST(Boss, AFightDrivenByKeysAndMouseRunsToTheShatterAndItsInputReplaysExactly) {
    using input_fight::Fight;
    const Fight first = input_fight::fight(nullptr);
    ASSERT_TRUE(first.ending) << "the fight did not end";
    ASSERT_FALSE(first.states.empty());
    EXPECT_EQ(first.states.front(), (std::pair<int64_t, WS>{1, WS::intro}));
    for (WS s : {WS::underground, WS::telegraph, WS::emerge, WS::lunge, WS::vulnerable})
        EXPECT_TRUE(saw(first.states, 1, s)) << Wyrm::stateName(s);
    for (WS s : {WS::burrow, WS::surface, WS::breathWindup, WS::stagger})
        EXPECT_TRUE(saw(first.states, 2, s)) << Wyrm::stateName(s);
    for (WS s : {WS::dive, WS::slam, WS::dying, WS::dead}) EXPECT_TRUE(saw(first.states, 3, s)) << Wyrm::stateName(s);
    // The sword took one step per exposure, on the crystal.
    EXPECT_EQ(first.hpSteps, (std::vector<int64_t>{6, 4, 2, 0}));
    // The one shield throw met the crystal during the breath's windup.
    EXPECT_EQ(first.shieldThrows, 1);
    EXPECT_TRUE(first.shieldInFlightAtStagger);
    // Phase 2 rises at another hole than phase 1 left, and phase 3 chains
    // its rises, each at another hole than the last.
    const auto& rises = first.surfacedAt;
    const auto phase2 = std::find_if(rises.begin(), rises.end(), [](const auto& r) { return r.first == 2; });
    ASSERT_NE(phase2, rises.end());
    ASSERT_NE(phase2, rises.begin());
    EXPECT_NE(phase2->second, std::prev(phase2)->second);
    EXPECT_EQ(first.chained, 3);
    for (std::size_t i = 1; i < rises.size(); ++i)
        if (rises[i].first == 3 && rises[i - 1].first == 3) {
            EXPECT_NE(rises[i].second, rises[i - 1].second) << i;
        }
    const auto& t = first.toasts;
    EXPECT_NE(std::find(t.begin(), t.end(), "Staggered!"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Zavozid is frenzied!"), t.end());
    EXPECT_EQ(first.defeatedFlips, 1);
    EXPECT_EQ(first.victoryStingers, 1);
    EXPECT_EQ(std::count(first.states.begin(), first.states.end(), std::pair<int64_t, WS>{3, WS::dead}), 1);

    const Fight second = input_fight::fight(&first.script);
    EXPECT_TRUE(second.ending);
    EXPECT_NE(first.hash, 0u);
    EXPECT_EQ(second.frames, first.frames);
    EXPECT_EQ(second.hash, first.hash);
    EXPECT_EQ(second.states, first.states);
    EXPECT_EQ(second.hpSteps, first.hpSteps);
}

TEST(Boss, BadDataFallsBackAndHitsWhileDyingDoNothing) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    DuskmereGame& game = *b.game;
    game.data->tuning.boss.crystalWyrm.phase1.undergroundS = {2};
    game.data->tuning.boss.crystalWyrm.phaseThresholdsHp = {40};
    auto level = b.build("boss", "#######\n#.....#\n#.....#\n#######\n");
    Player knight(game);
    knight.place({1, 1}, game);
    Wyrm boss(game, *level, {3, 2});
    // No hole: the spawn tile is the only one.
    ASSERT_EQ(boss.holes.size(), 1u);
    EXPECT_EQ(boss.holes[0], (quarn::vec3{7, 0, 5}));
    EXPECT_EQ(b.session->logCount("Duskmere: the boss map boss has no hole"), 1);
    EXPECT_EQ(b.session->logCount("Duskmere: the boss's undergroundS needs"), 1);
    boss.goUnderground(game, knight);
    EXPECT_EQ(boss.stateLength, 2);  // the one value is both bounds
    EXPECT_EQ(boss.targetHole, 0);
    // The body starts buried straight below the spawn, 43 points deep.
    EXPECT_EQ(boss.trail.size(), 43u);
    EXPECT_NEAR(boss.trailPoint(1.6f).y, -3.5f - 1.6f, 1e-4f);

    // With one threshold the phase never changes.
    boss.state = WS::vulnerable;
    boss.damage(30, false, boss.head, game, *level);
    EXPECT_EQ(boss.hp, 30);
    EXPECT_EQ(boss.phase, 1);
    boss.damage(30, false, boss.head, game, *level);
    EXPECT_EQ(boss.state, WS::dying);
    boss.hp = 5;
    boss.damage(5, true, boss.head, game, *level);
    EXPECT_EQ(boss.hp, 5);
    EXPECT_EQ(boss.state, WS::dying);
}

TEST(Boss, StateNamesRoundTrip) {
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(Wyrm::stateNamed(Wyrm::stateName(WS(i))), WS(i));
    EXPECT_FALSE(Wyrm::stateNamed("Intro"));
}

} // namespace
} // namespace duskmere
