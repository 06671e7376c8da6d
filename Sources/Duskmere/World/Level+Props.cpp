// The map's props: building them from the grid, the map's entry and the
// save; plates, switches, the door rules, door and gate motion, pots, the
// boss door and Lumen while the map runs; and their look every frame.
#include "Duskmere/World/Level.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Pickups.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Visual.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

namespace {

constexpr float propsQuarterTurn = 1.5707963f;

// Props stand at the middle of their tile on the ground. With a tile size of 2, tile (2, 0) gives
// (5, 0, 1).
quarn::vec3 tileCentre(Tile t) {
    const float s = TileMath::size();
    return {float(t.x) * s + s / 2, 0, float(t.y) * s + s / 2};
}

// Clamps to 0..1 and eases both ends, so door and vine motion starts and stops softly: 0.25 gives
// about 0.16, 0.5 gives 0.5.
float smooth01(float w) {
    const float c = std::clamp(w, 0.0f, 1.0f);
    return c * c * (3 - 2 * c);
}

quarn::Quat yawRotation(float angle) { return quarn::Quat(angle, quarn::vec3(0, 1, 0)); }

bool listsContain(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

/// One sound of a prop: the audio manager's generator is drawn once, also
/// for a fixed pitch.
void propSound(DuskmereGame& game, std::string_view name, std::optional<quarn::vec3> at, float volume, bool varied,
               AudioManager::Bus bus = AudioManager::Bus::sfx) {
    if (!game.audio) return;
    const float u = game.audio->rng.unit();
    game.audio->spawn(name, at, bus, volume, varied ? 1 + 0.1f * u - 0.05f : 1.0f);
}

// Kicks add up but stop at 1: 0.95 plus 0.1 stays at 1. Nothing is added while camera shake is
// switched off.
void cameraKick(DuskmereGame& game, float amount) {
    if (game.camera && game.camera->shakeEnabled) game.camera->trauma = std::min(game.camera->trauma + amount, 1.0f);
}

void toastText(DuskmereGame& game, std::string_view text) {
    if (game.ui) game.ui->toast(text);
}

/// The tiles a list of tile lists names; malformed entries are skipped.
std::vector<Tile> ruleTiles(const std::optional<std::vector<LevelsFile::TileList>>& lists) {
    // The result may be shorter than the rule's list, so its indices need not match the rule's. An
    // absent list gives an empty result.
    std::vector<Tile> out;
    if (!lists) return out;
    for (const LevelsFile::TileList& list : *lists)
        if (std::optional<Tile> t = DuskmereGame::tileOf(list)) out.push_back(*t);
    return out;
}

// The position is an offset from the parent, so the light follows when the parent moves, as
// Lumen's does.
quarn::Entity spawnPropLight(quarn::World& world, const char* name, quarn::vec3 at, quarn::vec3 color,
                             float intensity, float range, quarn::Entity parent) {
    const quarn::Entity light = world.spawn(quarn::Name(name), quarn::Transform(at),
                                            quarn::PointLight(color, intensity, range, false), DuskmereSpawned{});
    world.setParent(light, parent);
    return light;
}

} // namespace

// Tells whether a door or gate spans the x direction, judged by a wall to its left or right; cells
// off the map count as wall. A door in "#D#" keeps the model's own rotation, and one with floor on
// both sides gets a quarter turn.
bool Level::alongX(Tile t) const {
    auto wall = [&](int64_t x) {
        const Tile cell{int32_t(x), t.y};
        return !grid.contains(cell) || grid.at(cell) == '#';
    };
    return wall(int64_t(t.x) - 1) || wall(int64_t(t.x) + 1);
}

// Returns the base and the holder, not the item model itself. syncProps bobs and turns the holder,
// while the model below it keeps its own small offset.
std::pair<quarn::Entity, quarn::Entity> Level::makePedestal(Visual& visual, Tile tile, const std::string& item) {
    quarn::World& world = visual.world;
    const ModelInstance base = visual.spawn(Model::pedestal, root, tileCentre(tile));
    const quarn::Entity holder = world.spawn(quarn::Name("pick_" + item), quarn::Transform(quarn::vec3(0, 1.4f, 0)),
                                             DuskmereSpawned{});
    world.setParent(holder, base.root);
    const Model model = Pickups::model(item);
    visual.spawn(model, holder, quarn::vec3(0, model == Model::heartVessel ? -0.3f : -0.35f, 0));
    return {base.root, holder};
}

// Turns the grid's letters, the map entry and the save into props. Without visuals it returns
// early and the prop lists are not filled either. The door rules are collected first, because both
// doors and switches look them up.
void Level::buildProps(DuskmereGame& game) {
    if (!game.visual) return;
    Visual& visual = *game.visual;
    quarn::World& world = *game.world;
    const SaveData& progress = game.progress;

    // Door entries by tile; a malformed entry is skipped once, here.
    std::vector<std::pair<Tile, const LevelsFile::OpensWhen*>> doorRules;
    for (const LevelsFile::Door& entry : info.doors) {
        std::optional<Tile> t = DuskmereGame::tileOf(entry.tile);
        if (!t) {
            game.log("Duskmere: a door entry of " + name + " has no tile; skipped");
            continue;
        }
        // Points into info.doors, which must stay unchanged while this function uses the list.
        // Each door below takes its own copy of the rule.
        doorRules.emplace_back(*t, &entry.opensWhen);
        // The rule's short lists are skipped where they are read; they are
        // named once, here.
        const std::string rule =
            "the door rule at (" + std::to_string(t->x) + ", " + std::to_string(t->y) + ") of " + name;
        if (entry.opensWhen.switches)
            for (const LevelsFile::TileList& list : *entry.opensWhen.switches)
                if (!DuskmereGame::tileOf(list))
                    game.log("Duskmere: a switch tile of " + rule + " is malformed; skipped");
        if (entry.opensWhen.plate && !DuskmereGame::tileOf(*entry.opensWhen.plate))
            game.log("Duskmere: the plate tile of " + rule + " is malformed; skipped");
        if (const std::optional<LevelsFile::Rect>& r = entry.opensWhen.rect;
            r && (r->cols.size() < 2 || r->rows.size() < 2))
            game.log("Duskmere: the rectangle of " + rule + " is short; skipped");
    }
    // The first entry for a tile wins. A door tile without an entry gets no rule, and stepProps
    // leaves it as it is.
    auto ruleAt = [&](Tile t) -> const LevelsFile::OpensWhen* {
        for (const auto& [tile, rule] : doorRules)
            if (tile == t) return rule;
        return nullptr;
    };

    for (Tile t : grid.find('D')) {
        auto door = std::make_shared<Door>();
        door->tile = t;
        if (const LevelsFile::OpensWhen* rule = ruleAt(t)) door->rule = *rule;
        const ModelInstance m = visual.spawn(Model::doorPortcullis, root, tileCentre(t),
                                             alongX(t) ? quarn::Quat::identity : yawRotation(propsQuarterTurn));
        door->frame = m.root;
        door->grille = m.node("grille");
        // The countdown node is optional. Without it the glow stays empty, and syncProps skips the
        // countdown for this door.
        if (auto countdown = m.nodes.find("countdown"); countdown != m.nodes.end()) {
            door->glow = countdown->second;
            setVisible(world, countdown->second, false);
        }
        // A door saved as open starts fully raised, so it neither slides on entry nor blocks:
        // updateDoorSolidity wants an animation value above 0.7.
        if (listsContain(progress.doorsOpen, key(t))) {
            door->open = door->permanent = true;
            door->anim = 1;
        }
        props.doors.add(std::move(door));
    }

    for (Tile t : grid.find('A')) {
        auto gate = std::make_shared<Gate>();
        gate->tile = t;
        const ModelInstance m = visual.spawn(Model::arenaGate, root, tileCentre(t),
                                             alongX(t) ? quarn::Quat::identity : yawRotation(propsQuarterTurn));
        gate->vines = m.node("vines");
        // Flattened to the same small minimum that syncProps uses, and hidden, since a gate's
        // vines begin withdrawn.
        setScale(world, gate->vines, quarn::vec3(1, 0.001f, 1));
        setVisible(world, gate->vines, false);
        props.gates.add(std::move(gate));
    }

    // Collected before the switches are built, because a switch tile does not say itself whether
    // it belongs to a timed pair.
    std::vector<Tile> timedTiles;
    for (const LevelsFile::Door& entry : info.doors)
        if (entry.opensWhen.type == "switch_pair_timed")
            for (Tile t : ruleTiles(entry.opensWhen.switches)) timedTiles.push_back(t);
    for (Tile t : grid.find('k')) {
        auto sw = std::make_shared<CrystalSwitch>();
        sw->tile = t;
        sw->crystal = visual.spawn(Model::crystalSwitch, root, tileCentre(t)).node("crystal");
        sw->timed = std::find(timedTiles.begin(), timedTiles.end(), t) != timedTiles.end();
        if (!sw->timed) {
            // The first door whose rule lists this switch decides.
            for (const auto& [doorTile, rule] : doorRules) {
                const std::vector<Tile> listed = ruleTiles(rule->switches);
                if (std::find(listed.begin(), listed.end(), t) == listed.end()) continue;
                // An untimed switch has no saved state of its own and takes it from the door. If
                // the first door listing it is shut and a second one is open, the switch still
                // starts unlit.
                sw->lit = listsContain(progress.doorsOpen, key(doorTile));
                break;
            }
        }
        props.switches.add(std::move(sw));
    }

    for (Tile t : grid.find('p')) {
        auto plate = std::make_shared<Plate>();
        plate->tile = t;
        const ModelInstance m = visual.spawn(Model::pressurePlate, root, tileCentre(t));
        plate->top = m.node("top");
        plate->rune = m.node("rune");
        props.plates.add(std::move(plate));
    }

    for (Tile t : grid.find('o')) {
        auto pot = std::make_shared<Pot>();
        pot->tile = t;
        // The turn is derived from the tile, so pots differ from one another yet look the same on
        // each visit. Tile (2, 3) gives 17 * 0.7 = 11.9 radians.
        pot->entity = visual.spawn(Model::pot, root, tileCentre(t), yawRotation(float(t.y + 7 * t.x) * 0.7f)).root;
        // A standing pot blocks its cell; breakPot frees it again.
        if (nav.contains(t.x, t.y)) nav.setSolid(t.x, t.y, true);
        props.pots.add(std::move(pot));
    }

    // A named empty list lets the reference below bind to either list without copying, and it must
    // live as long as that reference.
    const std::vector<std::string> noCharges;
    const std::vector<std::string>& charges = progress.chargesLit ? *progress.chargesLit : noCharges;
    for (Tile t : grid.find('C')) {
        auto shrine = std::make_shared<Shrine>();
        shrine->tile = t;
        const ModelInstance m = visual.spawn(Model::checkpointShrine, root, tileCentre(t));
        // The light starts at intensity 0 whatever the save says. setShrineVisual is what carries
        // the lit flag over to it.
        shrine->light = spawnPropLight(world, "shrine light", quarn::vec3(0, 1.8f, 0), visual.color("crystal_glow"), 0, 5,
                                       m.root);
        shrine->bowl = m.node("bowl");
        shrine->lit = listsContain(charges, key(t));
        props.shrines.add(std::move(shrine));
    }

    // Only the first shop tile counts, and the same holds for Lumen and the boss door below.
    if (const std::vector<Tile> shops = grid.find('S'); !shops.empty()) {
        visual.spawn(Model::shopShrine, root, tileCentre(shops[0]));
        props.shop = shops[0];
    }

    if (const std::vector<Tile> npcs = grid.find('N'); !npcs.empty()) {
        const quarn::vec3 c = tileCentre(npcs[0]);
        const ModelInstance m = visual.spawn(Model::lumen, root, quarn::vec3(c.x, 1.2f, c.z));
        const quarn::Entity light =
            spawnPropLight(world, "lumen light", quarn::vec3(0, 0.1f, 0), visual.color("ember"), 6, 4, m.root);
        props.npc = Props::NPC{npcs[0], m.root, m.node("flame"), light};
        // Starts at the number already owned, so entering the map does not count as a new relic
        // and set off Lumen's spin.
        props.lastRelicCount = int64_t(progress.relics.size());
    }

    if (info.tablet) {
        if (std::optional<Tile> t = DuskmereGame::tileOf(*info.tablet)) {
            visual.spawn(Model::tablet, root, tileCentre(*t), yawRotation(0.2f));
            props.tablet = *t;
            nav.setSolid(t->x, t->y, true);
        } else {
            game.log("Duskmere: the tablet of " + name + " has no tile; skipped");
        }
    }

    if (const std::vector<Tile> doors = grid.find('X'); !doors.empty()) {
        const ModelInstance m = visual.spawn(Model::bossDoor, root, tileCentre(doors[0]));
        // The socket order matters: refreshPersistentVisuals pairs socket 0, 1 and 2 with its
        // relic names by index.
        props.bossDoor =
            Props::BossDoor{doors[0], m.node("doorL"), m.node("doorR"),
                            {m.node("socket0"), m.node("socket1"), m.node("socket2")}};
    }

    // Taken means the item is already collected; hidden means it has not been released yet. An
    // item can be picked up only when both are false.
    auto addPedestal = [&](Tile t, Pedestal::Kind kind, const std::string& item, bool taken, bool hidden) {
        auto p = std::make_shared<Pedestal>();
        p->tile = t;
        p->kind = std::move(kind);
        std::tie(p->base, p->item) = makePedestal(visual, t, item);
        p->taken = taken;
        p->hidden = hidden;
        props.pedestals.add(std::move(p));
    };
    if (info.relic) {
        for (Tile t : grid.find('r'))
            addPedestal(t, {Pedestal::Kind::Type::relic, info.relic->id}, "relic_" + info.relic->id,
                        listsContain(progress.relics, info.relic->id), false);
    }
    for (Tile t : grid.find('H'))
        addPedestal(t, {Pedestal::Kind::Type::vessel, {}}, "heart_vessel",
                    listsContain(progress.heartVesselsTaken, key(t)), false);
    for (Tile t : grid.find('v')) {
        // The charm appears once an arena whose reward lies on this tile is cleared. Until then it
        // is hidden, unless the knight already has the grapple, in which case the pedestal counts
        // as taken.
        bool released = false;
        for (const LevelsFile::Arena& arena : info.arenas) {
            // A malformed reward tile yields an empty value, which never equals a real tile, so it
            // cannot release the charm.
            if (!arena.reward.tile || DuskmereGame::tileOf(*arena.reward.tile) != std::optional<Tile>(t)) continue;
            if (listsContain(progress.arenasCleared, arena.id)) released = true;
        }
        addPedestal(t, {Pedestal::Kind::Type::charm, {}}, "vine_charm", progress.hasGrapple,
                    released ? false : !progress.hasGrapple);
    }

    for (Tile t : rings) {
        const ModelInstance m = visual.spawn(Model::grappleRing, root, tileCentre(t) + ringOffset);
        auto ring = m.nodes.find("ring");
        // The ring model stays in the world without this node, but gets no entry in ringVisuals.
        if (ring == m.nodes.end()) continue;
        ringVisuals[t] = ring->second;
        world.modifyInPlace<quarn::MeshRenderer>(ring->second, [](quarn::MeshRenderer& r) { r.emissiveStrength = 0; });
    }

    for (const LevelsFile::Arena& def : info.arenas) {
        const std::string of = "the arena " + def.id + " of " + name;
        if (def.rect.cols.size() < 2 || def.rect.rows.size() < 2)
            game.log("Duskmere: " + of + " has a short rectangle; it never starts");
        for (const LevelsFile::TileList& list : def.doors)
            if (!DuskmereGame::tileOf(list)) game.log("Duskmere: a door tile of " + of + " is malformed; skipped");
        if (def.reward.tile && !DuskmereGame::tileOf(*def.reward.tile))
            game.log("Duskmere: the reward tile of " + of + " is malformed; skipped");
        // The problems above are only logged. The arena is still added, with its cleared flag
        // taken from the save.
        auto arena = std::make_shared<ArenaState>();
        arena->def = def;
        arena->cleared = listsContain(progress.arenasCleared, def.id);
        props.arenas.push_back(std::move(arena));
    }

    // Comes last because it reads the doors, gates and boss door built above. Doors saved as open
    // are passable from here on.
    updateDoorSolidity();
}

// Reads the shrine's lit flag, so callers set that first. The game's world must exist.
void Level::setShrineVisual(const Shrine& shrine, DuskmereGame& game) {
    quarn::World& world = *game.world;
    setGlow(world, shrine.bowl, shrine.lit ? 1.1f : 0.08f);
    world.modifyInPlace<quarn::PointLight>(shrine.light,
                                           [&](quarn::PointLight& l) { l.intensity = shrine.lit ? 6.0f : 0.0f; });
}

// Brings sockets, shrines and pedestals in line with the saved progress. It works on the current
// game instead of a parameter, does nothing without a world, and can be called repeatedly with the
// same result.
void Level::refreshPersistentVisuals() {
    DuskmereGame* game = DuskmereGame::current.get();
    if (!game || !game->world) return;
    quarn::World& world = *game->world;
    if (props.bossDoor) {
        static constexpr const char* socketRelics[3] = {"verdant", "tide", "stone"};
        for (std::size_t i = 0; i < props.bossDoor->sockets.size() && i < 3; ++i) {
            const bool owned = listsContain(game->progress.relics, socketRelics[i]);
            const quarn::Entity socket = props.bossDoor->sockets[i];
            setTint(world, socket, owned ? quarn::vec3(1, 1, 1) : quarn::vec3(0.25f, 0.25f, 0.25f));
            setGlow(world, socket, owned ? 1.0f : 0.0f);
        }
    }
    for (const auto& shrine : props.shrines) setShrineVisual(*shrine, *game);
    for (const auto& p : props.pedestals) {
        const bool charm = p->kind.type == Pedestal::Kind::Type::charm;
        // Having the grapple counts as having taken the charm, which also stops stepProps from
        // offering it.
        if (charm && game->progress.hasGrapple) p->taken = true;
        setVisible(world, p->item, !p->taken && !p->hidden);
        // A charm not yet released hides its base as well. Relic and vessel pedestals keep theirs,
        // and a taken charm leaves the empty base standing.
        if (charm) setVisible(world, p->base, !(p->hidden && !p->taken));
    }
}

// Rewrites the navigation cells from the current prop states. Closed gates block walking but not
// sight, while doors block both. The boss door is solid in every state, since the knight leaves
// through it by a warp and not on foot.
void Level::updateDoorSolidity() {
    for (const auto& door : props.doors) {
        if (!nav.contains(door->tile.x, door->tile.y)) continue;
        // A door lets the knight through only above 70 percent of its travel, a little over 0.42 s
        // into the 0.6 s slide. When it closes or an arena locks it, it blocks at once, before the
        // grille has moved.
        const bool blocked = !door->open || door->arenaLock || !(door->anim > 0.7f);
        const std::size_t i = nav.index(door->tile.x, door->tile.y);
        nav.solid[i] = nav.opaque[i] = blocked ? 1 : 0;
    }
    for (const auto& gate : props.gates) {
        if (!nav.contains(gate->tile.x, gate->tile.y)) continue;
        const std::size_t i = nav.index(gate->tile.x, gate->tile.y);
        nav.solid[i] = gate->closed ? 1 : 0;
        nav.opaque[i] = 0;
    }
    if (props.bossDoor) nav.setSolid(props.bossDoor->tile.x, props.bossDoor->tile.y, true);
}

// Records the door in the progress held in memory, once per tile; no file is written here.
// buildProps reads the key on the next visit.
void Level::markDoorOpen(const Door& door, DuskmereGame& game) {
    const std::string k = key(door.tile);
    if (!listsContain(game.progress.doorsOpen, k)) game.progress.doorsOpen.push_back(k);
}

// Sets the flags and plays the effects; stepProps moves the grille and clears the cell. A
// permanent opening is also recorded and announced, while a pressure plate's temporary one is not.
void Level::openDoor(Door& door, bool permanent, DuskmereGame& game) {
    door.open = true;
    if (permanent) {
        door.permanent = true;
        markDoorOpen(door, game);
        propSound(game, "sfx_puzzle_solved", std::nullopt, 1, false, AudioManager::Bus::ui);
        toastText(game, "Door opened");
    }
    propSound(game, "sfx_door_open", tileCentre(door.tile), 1, true);
    cameraKick(game, 0.1f);
}

void Level::lightSwitch(CrystalSwitch& sw, DuskmereGame& game) {
    const quarn::vec3 c = tileCentre(sw.tile);
    // Hitting a timed switch that is already lit refills its full time. The sound below is left
    // out in that case.
    if (sw.timed) sw.timer = game.data ? game.data->tuning.puzzles.timedSwitchPairWindowS : 0;
    if (!sw.lit) propSound(game, "sfx_switch_on", c, 1, true);
    sw.lit = true;
    sw.flash = 0.3f;
    if (fx) fx->sparks(quarn::vec3(c.x, 1.3f, c.z), "crystal_glow", 8, game);
}

// Does not test whether the pot is already broken. Callers must, as shieldTouch does, or the drops
// would be rolled twice. The pot stays in the list, hidden and flagged.
void Level::breakPot(Pot& pot, DuskmereGame& game) {
    pot.broken = true;
    if (game.world) setVisible(*game.world, pot.entity, false);
    nav.setSolid(pot.tile.x, pot.tile.y, false);
    const quarn::vec3 c = tileCentre(pot.tile);
    propSound(game, "sfx_pot_break", c, 1, true);
    if (fx) {
        const quarn::vec3 at(c.x, 0.3f, c.z);
        fx->burst(at, 6, "wood", 3, 0.7f, 0.16f, 12, 0.6f, game);
        fx->burst(at, 3, "bark", 2.5f, 0.7f, 0.12f, 12, 0.6f, game);
    }
    if (game.data) rollDrops(c, game.data->tuning.economy.shardValues.pot, game);
}

// Advances the props by one step, and the order matters: plates and switch timers feed the door
// rules, the rules set the goals for the motion, and the motion decides which cells are solid.
// Game data must be loaded, because the tuning is read without a test.
void Level::stepProps(float dt, DuskmereGame& game, Player& player) {
    using S = Player::State;
    const Tuning::Puzzles& puzzles = game.data->tuning.puzzles;
    const std::optional<Tile> here = TileMath::tile(player.position);
    // A knight who dashes, is pulled by the grapple, falls or is dead does not press plates. A
    // dash that starts on a plate therefore releases it.
    const bool touching =
        player.state != S::dash && player.state != S::grapplePull && player.state != S::dead && player.state != S::falling;

    for (const auto& plate : props.plates) {
        const bool now = touching && here && *here == plate->tile;
        if (now && !plate->pressed) propSound(game, "sfx_plate_press", tileCentre(plate->tile), 1, true);
        plate->pressed = now;
    }

    // Timers run down before the rules are checked, so a switch that expires in this step no
    // longer counts. With a window of 5 s, a second hit 4 s after the first finds both lit, and
    // one after 6 s does not.
    for (const auto& sw : props.switches) {
        if (!sw->timed || !sw->lit) continue;
        sw->timer -= dt;
        if (sw->timer <= 0) {
            sw->lit = false;
            propSound(game, "sfx_switch_off", tileCentre(sw->tile), 1, true);
        }
    }

    // A malformed tile or one without a switch counts as unlit, so such a rule is not met. A rule
    // without a switch list is met at once.
    auto allLit = [&](const LevelsFile::OpensWhen& rule) {
        if (rule.switches)
            for (const LevelsFile::TileList& list : *rule.switches) {
                std::optional<Tile> t = DuskmereGame::tileOf(list);
                const CrystalSwitch* sw = t ? props.switches.at(*t) : nullptr;
                if (!sw || !sw->lit) return false;
            }
        return true;
    };
    for (const auto& doorPtr : props.doors) {
        Door& door = *doorPtr;
        if (!door.rule) continue;
        if (door.permanent) door.open = true;
        const LevelsFile::OpensWhen& rule = *door.rule;
        if (rule.type == "switches") {
            if (!door.permanent && allLit(rule)) openDoor(door, true, game);
        } else if (rule.type == "plate_timed") {
            if (door.permanent || !rule.plate) continue;
            const std::optional<Tile> plateTile = DuskmereGame::tileOf(*rule.plate);
            const Plate* plate = plateTile ? props.plates.at(*plateTile) : nullptr;
            if (!plate) continue;
            // Standing on the plate refills the timer on each step, so the countdown begins only
            // when the knight steps off.
            if (plate->pressed) {
                if (!door.open) openDoor(door, false, game);
                door.timer = puzzles.pressurePlateHoldS;
            } else if (door.open) {
                door.timer -= dt;
                door.tickClock -= dt;
                if (door.tickClock <= 0) {
                    const float hold = puzzles.pressurePlateHoldS;
                    // The ticks speed up as time runs out: with a hold of 5 s and 2.5 s left the
                    // next comes after 0.4 s. The floor of 0.15 s keeps them from sounding on
                    // every step near the end.
                    door.tickClock = std::max(hold > 0 ? door.timer / hold * 0.8f : 0.0f, 0.15f);
                    propSound(game, "sfx_timer_tick", tileCentre(door.tile), 0.8f, true);
                }
                // Reaching the doorway during the countdown keeps the door open for good. This is
                // tested before the timeout, so a knight who arrives on the last step is not shut
                // out.
                if (here && *here == door.tile) {
                    door.permanent = true;
                    markDoorOpen(door, game);
                    propSound(game, "sfx_puzzle_solved", std::nullopt, 1, false, AudioManager::Bus::ui);
                } else if (door.timer <= 0) {
                    door.open = false;
                    propSound(game, "sfx_door_open", tileCentre(door.tile), 0.6f, true);
                }
            }
        } else if (rule.type == "room_clear") {
            if (!door.permanent) stepRoomClearDoor(door, game);
        } else if (rule.type == "switch_pair_timed") {
            if (door.permanent || !allLit(rule)) continue;
            // allLit has just proved that each listed tile is valid and has a switch, so the
            // lookup cannot come back empty. Dropping the timed flag keeps the pair lit from now
            // on.
            for (Tile t : ruleTiles(rule.switches)) {
                CrystalSwitch* sw = props.switches.at(t);
                sw->lit = true;
                sw->timed = false;
            }
            openDoor(door, true, game);
        }
    }

    for (const auto& door : props.doors) {
        // An arena lock lowers the grille without clearing the open flag, so the door rises again
        // when the lock is lifted.
        const float goal = door->open && !door->arenaLock ? 1.0f : 0.0f;
        // A full slide takes 0.6 s: a step of 0.03 s moves at most 0.05. The clamp also makes the
        // value land on its goal without overshooting.
        door->anim += std::clamp(goal - door->anim, -dt / 0.6f, dt / 0.6f);
    }
    for (const auto& gate : props.gates) {
        // Gates count the other way round from doors: 1 is closed with the vines grown, 0 is open.
        const float goal = gate->closed ? 1.0f : 0.0f;
        gate->anim += std::clamp(goal - gate->anim, -dt / 0.4f, dt / 0.4f);
    }

    // Runs after the motion and before the push-out, so that the collision below works with this
    // step's cells.
    updateDoorSolidity();
    // Catches a knight whose cell has turned solid, for instance under a closing door or gate, or
    // who is off the map. A grapple pull is exempt, since it may cross solid cells.
    const bool blocked = !here || !nav.contains(here->x, here->y) || nav.solid[nav.index(here->x, here->y)];
    if (blocked && player.state != S::grapplePull) {
        const quarn::vec2 out = resolveCircle(quarn::vec2(player.position.x, player.position.z), player.radius);
        player.position.x = out.x;
        player.position.z = out.y;
    }

    stepArenas(game, player);

    // Items are taken only while walking or attacking, so a dash across does not collect them. The
    // tile is looked up again because the push-out may have moved the knight.
    if (player.state == S::normal || player.state == S::attack)
        if (const std::optional<Tile> on = TileMath::tile(player.position))
            if (Pedestal* p = props.pedestals.at(*on); p && !p->taken && !p->hidden) takePedestal(*p, game);

    if (props.bossDoorOpening >= 0 && props.bossDoor) {
        // The leaves slide for 1.6 s and the warp follows at 1.8 s. At 0.8 s they are halfway,
        // each 0.475 from its resting place. While another transition holds the lock, the clock
        // runs on and the warp waits.
        props.bossDoorOpening += dt;
        const float v = std::clamp(props.bossDoorOpening / 1.6f, 0.0f, 1.0f) * 0.95f;
        setPos(*game.world, props.bossDoor->left, quarn::vec3(-0.5f - v, 2.5f, 0));
        setPos(*game.world, props.bossDoor->right, quarn::vec3(0.5f + v, 2.5f, 0));
        if (props.bossDoorOpening >= 1.8f && !game.transitionLock && info.bossDoor) {
            // Reset before the warp, so the next step cannot ask for it a second time.
            props.bossDoorOpening = -1;
            game.warp(info.bossDoor->to, DuskmereGame::tileOf(info.bossDoor->arriveAt), 0.3f, {});
        }
    }

    if (props.npc) {
        const int64_t relics = int64_t(game.progress.relics.size());
        // Any change in the relic count gives Lumen one second of joy, which runs down here and
        // which syncProps turns into a spin.
        if (relics != props.lastRelicCount) {
            props.lastRelicCount = relics;
            props.lumenHappy = 1;
        }
        props.lumenHappy = std::max(0.0f, props.lumenHappy - dt);
    }
}

// Free cells let the shield pass. Among solid ones only k, o and U do, which lets it reach crystal
// switches and pots. Positions off the map count as wall, and a closed door or gate stops it too.
bool Level::shieldBlocked(const quarn::vec3& at) const {
    const std::optional<Tile> t = TileMath::tile(at);
    if (t && nav.contains(t->x, t->y) && !nav.solid[nav.index(t->x, t->y)]) return false;
    const char c = t && grid.contains(*t) ? grid.at(*t) : '#';
    return c != 'k' && c != 'o' && c != 'U';
}

// The caller's set remembers what was already struck, so enemies and switches are hit once for as
// long as that set is kept. Pots need no entry, because their broken flag serves the same purpose.
void Level::shieldTouch(const quarn::vec3& at, float radius, std::unordered_set<int64_t>& hits, DuskmereGame& game) {
    const Tuning::ShieldThrow& shieldTuning = game.data->tuning.player.shieldThrow;
    // Read in place: a hit only appends (a slime's split), and what it
    // appends is not offered this touch.
    for (std::size_t i = 0, n = enemies.size(); i < n; ++i) {
        Enemy& e = *enemies[i];
        if (e.dead || hits.count(e.id)) continue;
        // Wisps are tested at their own height and other enemies at 0.8. The shield must be within
        // 1.4 of that height, as well as within the two radii on the ground.
        const float body = e.kind == Enemy::Kind::wisp ? e.height : 0.8f;
        if (!(std::hypot(e.pos.x - at.x, e.pos.z - at.z) <= radius + e.radius) || !(std::abs(body - at.y) < 1.4f))
            continue;
        hits.insert(e.id);
        e.takeHit(shieldTuning.damage, 3, quarn::vec2(at.x, at.z), true, game, *this);
    }
    for (const auto& pot : props.pots) {
        if (pot->broken) continue;
        const quarn::vec3 c = tileCentre(pot->tile);
        if (std::hypot(c.x - at.x, c.z - at.z) <= radius + 0.4f) breakPot(*pot, game);
    }
    for (const auto& sw : props.switches) {
        // Switches share the set with enemy ids, so their keys lie far below zero, where no id
        // from zero upwards can meet them. Tile (3, 4) gives -50304. Keys stay distinct while row
        // numbers are below 100.
        const int64_t k = -100 * int64_t(sw->tile.x) - int64_t(sw->tile.y) - 50000;
        const quarn::vec3 c = tileCentre(sw->tile);
        if (hits.count(k) || !(std::hypot(c.x - at.x, c.z - at.z) <= radius + 0.6f)) continue;
        hits.insert(k);
        lightSwitch(*sw, game);
        propSound(game, "sfx_shield_hit", at, 1, true);
        if (fx) fx->sparks(at, "crystal_glow", 8, game);
    }
    if (boss) boss->shieldTouch(at, radius, hits, game, *this);
}

// Carries the state that stepProps computed over to the entities. Apart from the looks it changes
// only the switch flash and Lumen's talk flag.
void Level::syncProps(float dt, DuskmereGame& game) {
    quarn::World& world = *game.world;
    const float t = time;
    const float hold = game.data ? game.data->tuning.puzzles.pressurePlateHoldS : 0;
    const float window = game.data ? game.data->tuning.puzzles.timedSwitchPairWindowS : 0;

    for (const auto& door : props.doors) {
        // An open door's grille sinks 3 units into the ground; halfway through the slide it is at
        // -1.5.
        setPos(world, door->grille, quarn::vec3(0, -3 * smooth01(door->anim), 0));
        if (!door->glow) continue;
        const bool counting = door->rule && door->rule->type == "plate_timed" && door->open && !door->permanent;
        setVisible(world, *door->glow, counting);
        if (!counting) continue;
        // The share of time left sets both the bar's width and its pulse. At half time the bar is
        // half as wide and the pulse factor is 13, between 6 at the start and 20 at the end.
        const float k = std::clamp(hold > 0 ? door->timer / hold : 0.0f, 0.0f, 1.0f);
        setScale(world, *door->glow, quarn::vec3(std::max(k, 0.01f), 1, 1));
        setGlow(world, *door->glow, 0.75f + 0.5f * std::sin(t * (6 + 14 * (1 - k))));
    }

    for (const auto& gate : props.gates) {
        setScale(world, gate->vines, quarn::vec3(1, std::max(smooth01(gate->anim), 0.001f), 1));
        // The vines are hidden only after they have fully withdrawn. This function never shows
        // them again.
        if (gate->anim <= 0.001f && !gate->closed) setVisible(world, gate->vines, false);
    }

    const quarn::vec3 glowColor = game.visual ? game.visual->color("crystal_glow") : quarn::vec3(1, 0, 1);
    const quarn::vec3 cyan = game.visual ? game.visual->color("crystal_cyan") : quarn::vec3(1, 0, 1);
    for (const auto& sw : props.switches) {
        sw->flash = std::max(sw->flash - dt, 0.0f);
        float base = sw->lit ? 1.0f : 0.12f;
        if (sw->lit && sw->timed) {
            const float k = window > 0 ? sw->timer / window : 0.0f;
            // A timed switch dims as its time runs out: with half the window left the base is 0.12
            // + 0.44 = 0.56. The flash after a hit adds up to 0.6 on top and fades within 0.3 s.
            base = k <= 0 ? 0.12f : 0.12f + std::min(k, 1.0f) * 0.88f;
        }
        setGlow(world, sw->crystal, 2 * sw->flash + base);
        setEmissiveTint(world, sw->crystal, sw->lit ? glowColor : cyan);
        setRot(world, sw->crystal, yawRotation(t * (sw->lit ? 1.5f : 0.3f)));
    }

    for (const auto& plate : props.plates) {
        setPos(world, plate->top, quarn::vec3(0, plate->pressed ? -0.08f : 0.0f, 0));
        setGlow(world, plate->rune, plate->pressed ? 1.0f : 0.07f);
    }

    // A value that is not finite must not reach the integer conversion below, whose result would
    // be undefined.
    if (fx && std::isfinite(t) && std::isfinite(dt)) {
        // Lets lit shrines give off a mote every 0.4 s. At time 0.81 with a frame of 0.02 the
        // tenths go from 7 to 8, so it fires; on the next frame both are 8 and it does not. A long
        // frame that jumps over such a tenth gives none.
        const int64_t now = int64_t(std::floor(10 * t)), before = int64_t(std::floor(10 * (t - dt)));
        if (now % 4 == 0 && before % 4 != 0)
            for (const auto& shrine : props.shrines) {
                if (!shrine->lit) continue;
                const quarn::vec3 c = tileCentre(shrine->tile);
                fx->rise(quarn::vec3(c.x, 1.2f, c.z), 1, "crystal_glow", 0.3f, 0.8f, 1.4f, 0.06f, game);
            }
    }

    for (const auto& p : props.pedestals) {
        if (p->taken || p->hidden) continue;
        // The bob swings between 1.3 and 1.5, around the height makePedestal gave the holder.
        setPos(world, p->item, quarn::vec3(0, 1.4f + 0.1f * std::sin(2 * t), 0));
        setRot(world, p->item, yawRotation(1.5f * t));
    }

    if (props.npc) {
        if (game.state != AppState::dialogue) props.lumenTalk = false;
        const bool talking = game.state == AppState::dialogue && props.lumenTalk;
        const float bob = talking ? std::sin(t * 6) : std::sin(t * 2);
        // As the joy falls from 1 to 0 the spin grows from nothing to one full turn, so it ends
        // facing the way it began and does not jump.
        const float spin = props.lumenHappy > 0 ? (1 - props.lumenHappy) * 2 * 3.1415925f : 0.0f;
        const quarn::vec3 c = tileCentre(props.npc->tile);
        float face = 0;
        // Lumen turns towards the drawn position of the knight, not the stepped one, and faces +z
        // when there is no player.
        if (game.player) face = std::atan2(game.player->renderPosition.x - c.x, game.player->renderPosition.z - c.z);
        setPos(world, props.npc->root, quarn::vec3(c.x, 1.2f + 0.15f * bob, c.z));
        setRot(world, props.npc->root, yawRotation(spin + face));
        // Two sine waves of unrelated speed keep the flame between 0.86 and 1.14 without an
        // obvious rhythm. The glow and the light share this value, so they waver together.
        const float flicker = 1 + 0.08f * std::sin(13 * t) + 0.06f * std::sin(7.3f * t);
        setGlow(world, props.npc->flame, talking ? flicker * 1.6f : flicker);
        world.modifyInPlace<quarn::PointLight>(props.npc->light,
                                               [&](quarn::PointLight& l) { l.intensity = flicker * (talking ? 9 : 6); });
    }
}

} // namespace duskmere
