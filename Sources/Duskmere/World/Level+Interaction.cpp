// What the knight does with the props that answer the interact button or a
// step onto them: resting at shrines, talking to Lumen, reading the tablet,
// opening the shop, the boss door and taking a pedestal's item.
#include "Duskmere/World/Level.h"

#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Pickups.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Visual.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

namespace {

// Tile indices map to world x and z, with height 0. With a tile size of 2, tile (3, 1) has its
// centre at (7, 0, 3).
quarn::vec3 interactCentre(Tile t) {
    const float s = TileMath::size();
    return {float(t.x) * s + s / 2, 0, float(t.y) * s + s / 2};
}

/// The generator is drawn once before every sound, also for a fixed pitch.
void interactSound(DuskmereGame& game, std::string_view name, float volume, bool varied, AudioManager::Bus bus) {
    if (!game.audio) return;
    const float u = game.audio->rng.unit();
    // The varied pitch is centred on 1: a draw of 0 gives 0.95 and a draw of 0.5 gives 1.0. No
    // position is passed for these sounds.
    game.audio->spawn(name, std::nullopt, bus, volume, varied ? 1 + 0.1f * u - 0.05f : 1.0f);
}

// Puts the knight into a timed state: movement stops, the animation restarts from 0, and its
// length is set to the lock's so both last equally long.
void lockKnight(Player& player, Player::State state, float seconds, KnightModel::Anim anim,
                std::function<void()> then = {}) {
    player.state = state;
    player.lockTimer = seconds;
    player.velocity = {0, 0};
    // Assigned even when it is empty, so a callback left by an earlier lock cannot run at the end
    // of this one.
    player.onLockEnd = std::move(then);
    player.anim = anim;
    player.animTime = 0;
    player.animLength = seconds;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, because an empty one is found at every position
// and the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/// A one-page box that speaks the text; nothing follows when it closes.
void speak(DuskmereGame& game, std::string name, std::vector<std::string> pages) {
    if (game.ui) {
        game.ui->dialogue = Overlay::Dialogue{std::move(name), std::move(pages), 0, 0, false};
        game.ui->onDialogueEnd = nullptr;
    }
    game.state = AppState::dialogue;
    interactSound(game, "sfx_lumen_blip", 0.4f, true, AudioManager::Bus::sfx);
}

// Keeps the saved lists free of duplicates, for example when the knight rests at the same shrine
// twice. The order of first insertion is kept.
void appendOnce(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

/// The save a relic ends with names the hub it returns to; the game's own
/// save would name the map being left, where the hub's checkpoint tile means
/// nothing.
void saveForHub(DuskmereGame& game) {
    // Filed under the loaded level's own name, because progress.map already says "hub" when the
    // relic callback gets here.
    if (game.level) game.progress.mapRevealed[game.level->name] = SaveStore::encodeBits(game.level->revealed);
    game.progress.map = "hub";
    try {
        SaveStore::save(game.progress);
        // Reached only if the write did not throw, so after a failure the snapshot keeps its
        // earlier contents.
        game.lastCheckpointSave = game.progress;
    } catch (const std::exception& error) {
        game.log("Duskmere: save failed: " + std::string(error.what()));
        if (game.ui) game.ui->toast("Save failed");
    }
}

} // namespace

// Picks the nearest prop whose own reach covers the knight, measured flat on the ground to the
// tile centre. Reach only admits a candidate and does not weigh it: a shrine at 1.8 wins over
// Lumen at 2.5. The result is empty when nothing is in reach.
std::optional<InteractTarget> Level::interactTarget(const Player& player) const {
    std::optional<InteractTarget> pick;
    float best = 0;
    auto consider = [&](InteractTarget::Kind kind, Tile tile, float reach) {
        const quarn::vec3 c = interactCentre(tile);
        const float d = std::hypot(c.x - player.position.x, c.z - player.position.z);
        // The negated comparisons also reject a distance that is not a number. On a tie the
        // earlier candidate stays, so the order of the calls below decides between props at equal
        // distance.
        if (!(d <= reach) || (pick && !(d < best))) return;
        pick = InteractTarget{kind, tile};
        best = d;
    };
    if (props.npc) consider(InteractTarget::Kind::npc, props.npc->tile, 2.8f);
    if (props.tablet) consider(InteractTarget::Kind::tablet, *props.tablet, 1.9f);
    for (const auto& shrine : props.shrines) consider(InteractTarget::Kind::shrine, shrine->tile, 2.0f);
    if (props.shop) consider(InteractTarget::Kind::shop, *props.shop, 2.0f);
    // The opening clock is negative while the door rests. From 0 upwards the leaves are sliding,
    // and a second press must not restart them.
    if (props.bossDoor && props.bossDoorOpening < 0)
        consider(InteractTarget::Kind::bossDoor, props.bossDoor->tile, 2.2f);
    return pick;
}

void Level::interact(DuskmereGame& game) {
    if (!game.player) return;
    Player& player = *game.player;
    const std::optional<InteractTarget> target = interactTarget(player);
    if (!target) return;
    using K = KnightModel::Anim;
    switch (target->kind) {
    case InteractTarget::Kind::shrine:
        rest(target->tile, game);
        break;
    case InteractTarget::Kind::shop:
        // The shop state is set by the lock's end callback, not at the press, so the interact
        // animation comes first.
        lockKnight(player, Player::State::interact, 0.3f, K::interact, [&game] {
            if (game.ui) game.ui->shopIndex = 0;
            game.state = AppState::shop;
        });
        interactSound(game, "sfx_ui_confirm", 1, false, AudioManager::Bus::ui);
        break;
    case InteractTarget::Kind::bossDoor:
        useBossDoor(game);
        break;
    case InteractTarget::Kind::npc:
        lockKnight(player, Player::State::interact, 0.2f, K::interact);
        if (game.ui) game.ui->startLumenDialogue();
        // Marks the open dialogue as Lumen's, which makes syncProps use the faster bob and
        // brighter flame. syncProps clears the mark once the game leaves the dialogue state.
        props.lumenTalk = true;
        break;
    case InteractTarget::Kind::tablet: {
        lockKnight(player, Player::State::interact, 0.3f, K::interact);
        // Fallback for a map without a tablet entry, or with no game data. An entry that exists
        // but has no lines opens no box, though the short lock still runs.
        std::vector<std::string> lines{"(The carving is worn smooth.)"};
        if (game.data) {
            const auto& tablets = game.data->dialogue.tablets;
            if (auto found = tablets.find(name); found != tablets.end()) lines = found->second;
        }
        if (!lines.empty()) speak(game, "Tablet", std::move(lines));
        break;
    }
    }
}

// Heals, lights the shrine and moves the checkpoint. All progress fields are filled in before
// writeSave at the end, so the file holds the new checkpoint.
void Level::rest(Tile at, DuskmereGame& game) {
    Shrine* shrine = props.shrines.at(at);
    if (!shrine || !game.player) return;
    Player& player = *game.player;
    const quarn::vec3 c = interactCentre(at);
    // The yaw is measured from +z towards +x: a shrine straight ahead on z gives 0, one straight
    // to the +x side gives about 1.57.
    player.facing = std::atan2(c.x - player.position.x, c.z - player.position.z);
    lockKnight(player, Player::State::rest, 1.0f, KnightModel::Anim::rest);
    interactSound(game, "sfx_checkpoint", 1, false, AudioManager::Bus::sfx);

    shrine->lit = true;
    setShrineVisual(*shrine, game);
    if (fx) {
        fx->rise(quarn::vec3(c.x, 1.2f, c.z), 24, "crystal_glow", 0.5f, 2.5f, 1.2f, 0.09f, game);
        fx->rise(c, 10, "crystal_cyan", 0.2f, 6, 0.6f, 0.18f, game);
    }

    SaveData& progress = game.progress;
    // Health counts two units per heart, so 5 hearts make 10.
    player.health = 2 * progress.maxHearts;
    if (game.ui) game.ui->heartPop = 0.3f;
    // The list is optional in the save, so it is created here before the first key goes in.
    // buildProps looks for the same key to show the shrine lit again.
    if (!progress.chargesLit) progress.chargesLit.emplace();
    appendOnce(*progress.chargesLit, key(at));
    progress.checkpoint = std::vector<int64_t>{at.x, at.y};
    progress.map = name;
    if (game.ui) game.ui->toast("Checkpoint reached");
    // "Saved" only when the file was written; a failed write toasts its own
    // message.
    if (game.writeSave() && game.ui) game.ui->toast("Saved");
}

// Counts how many of the required relics are owned. Too few opens a text box; enough starts the
// door clock, and stepProps then slides the leaves and changes the map. An empty requirement list
// opens the door at once.
void Level::useBossDoor(DuskmereGame& game) {
    if (!props.bossDoor || !info.bossDoor || !game.player) return;
    Player& player = *game.player;
    const std::vector<std::string>& owned = game.progress.relics;
    int64_t count = 0;
    for (const std::string& id : info.bossDoor->requiresRelics)
        if (std::find(owned.begin(), owned.end(), id) != owned.end()) ++count;

    // Only required relics count, so other owned ones do not raise the number. With 3 required and
    // 2 owned, the text's {relics} becomes 2.
    if (count < int64_t(info.bossDoor->requiresRelics.size())) {
        const std::string text =
            replaceAll(game.data ? game.data->dialogue.bossDoorLocked : std::string(), "{relics}", std::to_string(count));
        lockKnight(player, Player::State::interact, 0.3f, KnightModel::Anim::interact);
        speak(game, "Door", {text});
        return;
    }
    // The lock of 2.2 s is longer than the 1.8 s after which stepProps asks for the warp, which
    // holds the knight still while the door moves.
    lockKnight(player, Player::State::locked, 2.2f, KnightModel::Anim::interact);
    props.bossDoorOpening = 0;
    interactSound(game, "sfx_door_open", 1, false, AudioManager::Bus::sfx);
    if (game.camera && game.camera->shakeEnabled) game.camera->trauma = std::min(game.camera->trauma + 0.3f, 1.0f);
}

// stepProps calls this when the knight stands on a pedestal that is neither taken nor hidden. The
// shared effects come first, then each kind updates progress, shows its banner and locks the
// knight for 2 s.
void Level::takePedestal(Pedestal& pedestal, DuskmereGame& game) {
    if (!game.player) return;
    Player& player = *game.player;
    const quarn::vec3 c = interactCentre(pedestal.tile);
    // Set at once, because stepProps tests this flag on each step and would otherwise hand out the
    // item again.
    pedestal.taken = true;
    if (game.world) setVisible(*game.world, pedestal.item, false);
    interactSound(game, "sfx_item_get", 1, false, AudioManager::Bus::ui);

    if (fx) {
        fx->rise(c, 30, "crystal_glow", 0.3f, 6, 1, 0.12f, game);
        // The rings are a fixed pool used in turn: with 4 rings, slot 3 is followed by slot 0, and
        // a ring still alive there is overwritten. The emptiness test also guards the remainder
        // against division by zero.
        if (!fx->rings.empty()) {
            FX::Particle& ring = fx->rings[fx->nextRing];
            fx->nextRing = (fx->nextRing + 1) % fx->rings.size();
            ring.alive = true;
            ring.pos = quarn::vec3(c.x, 0.2f, c.z);
            ring.life = 0;
            ring.maxLife = 0.6f;
            ring.size = 0.3f;
            ring.grow = 4;
            ring.shape = 2;
            const quarn::vec3 glow =
                game.visual ? game.visual->color("crystal_glow") : quarn::vec3(1, 0, 1);
            if (game.world) game.world->modifyInPlace<quarn::MeshRenderer>(ring.entity, [&](quarn::MeshRenderer& r) {
                r.tint = glow;
                r.emissiveTint = glow;
                r.opacity = 1;
                r.isVisible = true;
                r.emissiveStrength = 2.5f;
            });
        }
    }

    player.facing = 0.785f;
    if (game.ui) game.ui->heldItem = pedestal;
    SaveData& progress = game.progress;
    const DialogueFile* lines = game.data ? &game.data->dialogue : nullptr;
    auto banner = [&game](std::string title, std::string text) {
        if (game.ui) game.ui->bannerState = Overlay::Banner{std::move(title), std::move(text), 0};
    };
    switch (pedestal.kind.type) {
    case Pedestal::Kind::Type::relic: {
        const std::string& id = pedestal.kind.relic;
        appendOnce(progress.relics, id);
        std::string text;
        if (lines)
            if (auto found = lines->relicPickup.find(id); found != lines->relicPickup.end()) text = found->second;
        banner(Pickups::relicName(id), std::move(text));
        // The arrival tile comes from the first exit marked "0". Without such an exit it stays
        // empty and is passed to the warp that way.
        std::optional<Tile> arrive;
        for (const LevelsFile::Exit& exit : info.exits)
            if (exit.char_ == "0") {
                arrive = DuskmereGame::tileOf(exit.arriveAt);
                break;
            }
        // The arrival tile is captured by value, since the local variable is gone when the
        // callback runs. This branch writes no save before then.
        lockKnight(player, Player::State::pickup, 2.0f, KnightModel::Anim::pickupHold, [&game, arrive] {
            game.progress.map = "hub";
            // Cleared first, so a hub without checkpoints leaves none behind instead of a tile of
            // the old map.
            game.progress.checkpoint.reset();
            if (game.data)
                if (auto hub = game.data->levels.maps.find("hub");
                    hub != game.data->levels.maps.end() && !hub->second.checkpoints.empty())
                    game.progress.checkpoint = hub->second.checkpoints.front();
            // Must come before the warp: saveForHub reads the explored tiles of the level that is
            // still loaded.
            saveForHub(game);
            game.warp("hub", arrive);
        });
        break;
    }
    case Pedestal::Kind::Type::charm: {
        progress.hasGrapple = true;
        const std::string glyph = game.controls.device == Device::gamepad ? "[LT]" : "[F]";
        banner("Vine Charm", replaceAll(lines ? lines->grapplePickup : std::string(), "[grapple]", glyph));
        lockKnight(player, Player::State::pickup, 2.0f, KnightModel::Anim::pickupHold);
        break;
    }
    case Pedestal::Kind::Type::vessel: {
        appendOnce(progress.heartVesselsTaken, key(pedestal.tile));
        // With 5 hearts and a cap of 10 the knight gets 6 hearts and 12 health. At the cap the
        // count stays and only the health is refilled. Without game data the cap equals the
        // current count, so nothing is added.
        const int64_t cap = game.data ? game.data->tuning.player.maxHeartsCap : progress.maxHearts;
        progress.maxHearts = std::min(progress.maxHearts + 1, cap);
        player.health = 2 * progress.maxHearts;
        if (game.ui) game.ui->heartPop = 0.3f;
        banner("Heart Vessel", lines ? lines->heartVesselPickup : std::string());
        lockKnight(player, Player::State::pickup, 2.0f, KnightModel::Anim::pickupHold);
        break;
    }
    }
}

} // namespace duskmere
