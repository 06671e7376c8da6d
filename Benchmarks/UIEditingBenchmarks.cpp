// Single-line editing, each beside a reference in the same run: one
// character inserted in the middle of a 10,000-character line (and taken out
// again) beside a one-byte std::string insert and erase at the same place,
// for an ASCII line and one of accents and emoji; a word deleted and typed
// back, and a word step, beside that plain insert; one character typed into
// a focused field holding the line through its next paint, beside that paint
// without an edit. "ratio" is ours over the reference, the median of rounds
// timed alternately; "paint_builds" counts caret offsets and layouts a paint
// without an edit made (0 when the caches hold).
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineUI/Fields/TextEditBuffer.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace quarn;

namespace {

// 10,000 characters of words; with marks, a combining acute and an emoji
// every few words.
std::string editingLine(bool marks) {
    std::string line;
    int64_t n = 0;
    for (int word = 0; n < 10000; ++word) {
        const std::string piece = marks ? (word % 3 == 0 ? "cafe\xCC\x81 " : word % 3 == 1 ? "\xF0\x9F\x98\x80 " : "word ")
                                        : "word ";
        line += piece;
        n += marks && word % 3 == 1 ? 2 : 5;
    }
    return line;
}

struct EditingLine {
    TextEditBuffer buffer;
    std::string plain;
    int64_t middle;
    std::size_t middleByte;
    explicit EditingLine(bool marks) : buffer(editingLine(marks)), plain(buffer.text()) {
        middle = buffer.count() / 2;
        middleByte = buffer.byteOffset(middle);
    }
    void insertAndTakeOut() {
        buffer.setCaret(middle);
        buffer.insert("x");
        buffer.deleteBackward(TextEditBuffer::Granularity::character);
    }
    void plainInsertAndErase() {
        plain.insert(middleByte, 1, 'x');
        plain.erase(middleByte, 1);
        benchmark::DoNotOptimize(plain.data());
    }
};

void BM_BufferInsert(benchmark::State& state) {
    EditingLine line(state.range(0) != 0);
    for (auto _ : state) line.insertAndTakeOut();
    state.counters["ratio"] =
        bench::alternatingRounds(bench::briefOr(15), 200, [&] { line.insertAndTakeOut(); }, [&] { line.plainInsertAndErase(); })
            .medianRatio();
    state.counters["aim_ratio"] = 200;
    state.SetLabel(state.range(0) ? "accents and emoji" : "ascii");
}
BENCHMARK(BM_BufferInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BufferWordDeleteAndMove(benchmark::State& state) {
    EditingLine line(state.range(0) != 0);
    auto wordDelete = [&] {
        line.buffer.setCaret(line.middle);
        line.buffer.moveRight(TextEditBuffer::Granularity::word, false);
        const int64_t end = line.buffer.caret();
        line.buffer.moveLeft(TextEditBuffer::Granularity::word, true);
        const std::string word = line.buffer.selectedText();
        line.buffer.setCaret(end);
        line.buffer.deleteBackward(TextEditBuffer::Granularity::word);
        line.buffer.insert(word);
    };
    auto wordMove = [&] {
        line.buffer.setCaret(line.middle);
        line.buffer.moveLeft(TextEditBuffer::Granularity::word, false);
        benchmark::DoNotOptimize(line.buffer.caret());
    };
    for (auto _ : state) wordDelete();
    state.counters["delete_ratio"] =
        bench::alternatingRounds(bench::briefOr(15), 200, wordDelete, [&] { line.plainInsertAndErase(); }).medianRatio();
    state.counters["move_ratio"] =
        bench::alternatingRounds(bench::briefOr(15), 200, wordMove, [&] { line.plainInsertAndErase(); }).medianRatio();
    state.SetLabel(state.range(0) ? "accents and emoji" : "ascii");
}
BENCHMARK(BM_BufferWordDeleteAndMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct FocusedFieldScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<TextField> field;
    UIDrawList list;
    bool typed = false;
    FocusedFieldScene() {
        context->setViewport({800, 200}, 1);
        field = std::make_shared<TextField>(editingLine(false), "", "field");
        context->root()->addChild(field);
        context->layoutIfNeeded();
        field->layout({10, 10, 400, 26});
        context->focus(field, false);
        field->setSelection(field->buffer().count() / 2, field->buffer().count() / 2);
        paint();
    }
    void paint() {
        list.beginFrame(800, 200, 1);
        field->paint(list, field->theme());
        benchmark::DoNotOptimize(list.vertices().data());
    }
    // One edit each call: a character typed, then taken out the next time.
    void typeAndPaint() {
        if (typed) context->keyPressed({Key::backspace, {}, false});
        else context->textEntered("x");
        typed = !typed;
        paint();
    }
};

void BM_FieldTypedCharacter(benchmark::State& state) {
    FocusedFieldScene scene;
    for (auto _ : state) scene.typeAndPaint();
    state.counters["ratio"] =
        bench::alternatingRounds(bench::briefOr(15), 20, [&] { scene.typeAndPaint(); }, [&] { scene.paint(); })
            .medianRatio();
    const int64_t builds = scene.field->cacheBuilds();
    const std::size_t layouts = scene.context->cachedTextLayoutCount();
    scene.paint();
    state.counters["paint_builds"] =
        double(scene.field->cacheBuilds() - builds) + double(scene.context->cachedTextLayoutCount() - layouts);
}
BENCHMARK(BM_FieldTypedCharacter)->Unit(benchmark::kMicrosecond);

} // namespace
