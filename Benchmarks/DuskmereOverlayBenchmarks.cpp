// The overlay's per-frame work, each beside a reference in the same run:
//   - a full HUD frame at 1920 by 1080 (hearts, both slots with a sweep,
//     relics, the shard counter, the boss bar and a world prompt) beside
//     recording the same number of plain rectangles and text runs, with the
//     same texts and sizes, into the draw list;
//   - Overlay::update with toasts and a banner up beside an empty widget's
//     repaint request, with heap allocations per update;
//   - the map screen of a fully revealed 64 by 64 grid beside the minimap's
//     31 by 31 tiles;
//   - choosing Lumen's line among 200 beside one condition evaluation per
//     line.
#include "CountingAllocator.h"
#include "DuskmereFixtures.h"
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Duskmere/World/Boss.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/Widget.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace duskmere;
namespace fs = std::filesystem;

namespace {

void useFixtures() { quarn::bench::useDuskmereFixtures("duskmere-overlay-bench-"); }

// The hub being played, with everything the HUD can show switched on.
struct PlayingHUD {
    quarn::Input input;
    std::shared_ptr<quarn::GameContext> context =
        std::make_shared<quarn::GameContext>(input, [](const std::string&) {});
    quarn::World world;
    std::shared_ptr<quarn::GameModule> module = std::make_shared<quarn::GameModule>();
    DuskmereGame* game = nullptr;
    quarn::UIDrawList list;
    InteractTarget target;

    PlayingHUD() {
        useFixtures();
        world.spawn(DuskmereGameRoot{"hub", true, "hub"});
        quarn_module_v1(module.get());
        module->addSystems(world, context);
        for (int i = 0; i < 120; ++i) {
            input.beginFrame();
            input.endEvents();
            world.update(1.0 / 60.0);
        }
        game = DuskmereGame::current.get();
        game->progress.maxHearts = 5;
        game->player->health = 7;
        game->progress.hasGrapple = true;
        game->player->grappleCooldown = game->data->tuning.player.grapple.cooldownS / 2;
        game->progress.relics = {"tide"};
        game->progress.shards = 123;
        game->ui->shardShown = 123;
        game->level->boss = std::make_unique<Wyrm>(*game, *game->level, Tile{5, 5});
        game->level->boss->barVisible = 1;
        game->level->boss->hp = 30;
        target = InteractTarget{InteractTarget::Kind::shrine, TileMath::tile(game->player->position).value()};
        game->ui->widget->setFrame(quarn::UIRect(0, 0, 1920, 1080));
        list.beginFrame(1920, 1080, 1);
        game->ui->draw(list);  // the frame's scale and size
    }
    ~PlayingHUD() {
        module->removeSystems(world);
        DuskmereGame::current.reset();
    }
    void hud() {
        list.beginFrame(1920, 1080, 1);
        game->ui->drawHUD(list);
        game->ui->drawWorldPrompt(list, target);
    }
};

void BM_OverlayHUDFrame(benchmark::State& state) {
    PlayingHUD p;
    for (auto _ : state) {
        p.hud();
        benchmark::DoNotOptimize(p.list.vertices().data());
    }
    state.counters["quads"] = double(p.list.stats().items);
}
BENCHMARK(BM_OverlayHUDFrame)->Unit(benchmark::kMicrosecond);

// The same count of rectangles and the same text runs, recorded bare.
void BM_PlainRectsAndTextRuns(benchmark::State& state) {
    PlayingHUD p;
    std::vector<Overlay::DrawCommand> commands;
    p.game->ui->record = &commands;
    p.hud();
    p.game->ui->record = nullptr;
    const quarn::UIColor colour(0.5f, 0.5f, 0.5f, 1);
    for (auto _ : state) {
        p.list.beginFrame(1920, 1080, 1);
        for (const Overlay::DrawCommand& c : commands) {
            if (c.kind == Overlay::DrawCommand::Kind::text)
                p.list.drawText(c.text, {c.rect.x, c.rect.y}, c.size, colour);
            else if (c.kind != Overlay::DrawCommand::Kind::pushOpacity &&
                     c.kind != Overlay::DrawCommand::Kind::popOpacity)
                p.list.fillRect(c.kind == Overlay::DrawCommand::Kind::line
                                    ? quarn::UIRect(c.from[0], c.from[1], 4, 30)
                                    : c.rect,
                                colour);
        }
        benchmark::DoNotOptimize(p.list.vertices().data());
    }
    state.counters["quads"] = double(p.list.stats().items);
}
BENCHMARK(BM_PlainRectsAndTextRuns)->Unit(benchmark::kMicrosecond);

void BM_OverlayUpdate(benchmark::State& state) {
    PlayingHUD p;
    Overlay& ui = *p.game->ui;
    const int64_t before = quarn::bench::allocations.load();
    int64_t updates = 0;
    for (auto _ : state) {
        // Kept on screen: three toasts and a banner that never age out.
        if (ui.toasts.size() < 3) {
            ui.toasts = {{"one", 0}, {"two", 0}, {"three", 0}};
            ui.bannerState = Overlay::Banner{"Relic", "Taken", 0};
        }
        for (Overlay::Toast& t : ui.toasts) t.time = 0.1f;
        ui.bannerState->time = 0.1f;
        ui.update(1.0f / 60);
        ++updates;
    }
    state.counters["allocs/update"] =
        double(quarn::bench::allocations.load() - before) / double(std::max<int64_t>(updates, 1));
}
BENCHMARK(BM_OverlayUpdate);

void BM_EmptyWidgetUpdate(benchmark::State& state) {
    auto widget = std::make_shared<quarn::Widget>("empty");
    for (auto _ : state) {
        widget->setNeedsDisplay();
        benchmark::DoNotOptimize(widget.get());
    }
}
BENCHMARK(BM_EmptyWidgetUpdate);

// A 64 by 64 map, listed and fully revealed from the save, on the screen.
void BM_MapScreen64(benchmark::State& state) {
    PlayingHUD p;
    LevelGrid& grid = p.game->data->grids.at("zone2");
    grid.width = grid.height = 64;
    grid.cells.assign(64 * 64, '.');
    for (int64_t i = 0; i < 64; ++i) grid.cells[std::size_t(i * 64 + (i * 7) % 64)] = '#';
    p.game->progress.mapRevealed["zone2"] = SaveStore::encodeBits(std::vector<bool>(64 * 64, true));
    p.game->ui->mapList = {"zone2"};
    p.game->ui->mapIndex = 0;
    for (auto _ : state) {
        p.list.beginFrame(1920, 1080, 1);
        p.game->ui->drawMapScreen(p.list);
        benchmark::DoNotOptimize(p.list.vertices().data());
    }
    state.counters["quads"] = double(p.list.stats().items);
}
BENCHMARK(BM_MapScreen64)->Unit(benchmark::kMicrosecond);

// The running level made 64 by 64 and revealed, the knight in its middle.
void BM_Minimap31(benchmark::State& state) {
    PlayingHUD p;
    Level& level = *p.game->level;
    level.grid.width = level.grid.height = 64;
    level.grid.cells.assign(64 * 64, '.');
    level.revealed.assign(64 * 64, true);
    const float T = TileMath::size();
    p.game->player->position = p.game->player->renderPosition = quarn::vec3(32.5f * T, 0, 32.5f * T);
    for (auto _ : state) {
        p.list.beginFrame(1920, 1080, 1);
        p.game->ui->drawMinimap(p.list);
        benchmark::DoNotOptimize(p.list.vertices().data());
    }
    state.counters["quads"] = double(p.list.stats().items);
}
BENCHMARK(BM_Minimap31)->Unit(benchmark::kMicrosecond);

// 200 lines that all fail but the last, the repeatable one.
DialogueFile lumenLines() {
    DialogueFile file;
    for (int i = 0; i < 199; ++i)
        file.lumen.push_back(DialogueFile::Line{"line" + std::to_string(i), "relics>=2 && !has_grapple", {"Hello"}});
    file.lumen.push_back(DialogueFile::Line{"idle", "always_repeatable", {"Again"}});
    return file;
}

void BM_LumenLineChoice200(benchmark::State& state) {
    const DialogueFile file = lumenLines();
    SaveData progress;
    progress.lumenLinesSeen = {"line3", "line10"};
    for (auto _ : state) benchmark::DoNotOptimize(file.chooseLumenLine(progress));
}
BENCHMARK(BM_LumenLineChoice200);

void BM_ConditionPerLine200(benchmark::State& state) {
    const DialogueFile file = lumenLines();
    SaveData progress;
    for (auto _ : state) {
        int holding = 0;
        for (const DialogueFile::Line& line : file.lumen) holding += DialogueFile::conditionHolds(line.when, progress);
        benchmark::DoNotOptimize(holding);
    }
}
BENCHMARK(BM_ConditionPerLine200);

} // namespace
