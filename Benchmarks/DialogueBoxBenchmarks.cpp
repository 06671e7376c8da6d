// The dialogue box's typewriter: a 2-second reveal of a 300-character line
// at 60 frames a second, beside the same box drawing the same line whole
// each frame. Counted: text layouts made per reveal (one is the goal) and
// repaints asked for once the reveal has ended (none).
#include "Engine/GameUI/DialogueBox.h"
#include "EngineCore/Input/Input.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace quarn;

namespace {

std::string benchDialogueLine() {
    std::string text;
    while (text.size() < 300) text += "Lanterns sway over the water. ";
    return text.substr(0, 300);
}

void runDialogueReveal(benchmark::State& state, bool reveals) {
    std::shared_ptr<UIContext> context = UIContext::gameUI(UITheme::game());
    std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
    box->modifyStyle([](LayoutStyle& s) { s.width = 560; });
    context->root()->addChild(box);
    // 300 characters over 2 seconds.
    box->charactersPerSecond = reveals ? 150 : 0;
    DialogueLine line;
    line.text = benchDialogueLine();
    const DialogueRunner::State shown = line;
    Input input;
    UIDrawList list;
    int64_t layouts = 0, reveals_ = 0, lateRepaints = 0;
    for (auto _ : state) {
        const int64_t before = box->textView()->layoutsMade();
        box->show(&shown);
        for (int frame = 0; frame < 120; ++frame) {
            context->update(input, 1.0f / 60, {1280, 720}, 1);
            list.beginFrame(1280, 720, 1);
            context->draw(list);
            benchmark::DoNotOptimize(list.vertices().data());
        }
        // Frames after the end ask for nothing more.
        for (int frame = 0; frame < 5; ++frame) {
            context->update(input, 1.0f / 60, {1280, 720}, 1);
            list.beginFrame(1280, 720, 1);
            context->draw(list);
            if (context->paintDirty) ++lateRepaints;
        }
        layouts += box->textView()->layoutsMade() - before;
        ++reveals_;
    }
    state.SetItemsProcessed(state.iterations() * 125);
    state.counters["layoutsPerReveal"] = double(layouts) / double(reveals_);
    state.counters["repaintsAfterEnd"] = double(lateRepaints);
}

void BM_DialogueBoxReveal(benchmark::State& state) { runDialogueReveal(state, true); }
void BM_DialogueBoxWholeTextReference(benchmark::State& state) { runDialogueReveal(state, false); }

} // namespace

BENCHMARK(BM_DialogueBoxReveal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogueBoxWholeTextReference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
