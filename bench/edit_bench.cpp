// Editing commands on large pages: every one must stay linear in the page's length.
#include "support/corpus.h"
#include "support/window.h"
#include "platform/qt/textbox.h"
#include <QApplication>
#include <QClipboard>
#include <benchmark/benchmark.h>

namespace {
struct Window : BenchWindow<> {
    explicit Window(qint64 bytes) {
        page().loadUtf8(englishText(bytes));
        page().setFocus();
    }
    TextBox& page() { return current(); }
};

void sizes(benchmark::internal::Benchmark* b) {
    for (qint64 mb : {1, 10, 100}) b->Arg(mb << 20);
    b->Unit(benchmark::kMillisecond)->Iterations(3);
}
}  // namespace

// Select All, then Copy: the whole page onto the clipboard.
static void BM_SelectAllCopy(benchmark::State& state) {
    Window win(state.range(0));
    for (auto _ : state) {
        win.w.SelectAll1_Click();
        win.w.Copy1_Click();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectAllCopy)->Apply(sizes);

// Pasting a page-sized clipboard over the whole page.
static void BM_PasteWholePage(benchmark::State& state) {
    Window win(state.range(0));
    QGuiApplication::clipboard()->setText(QString::fromUtf8(englishText(state.range(0), "\n")));
    for (auto _ : state) {
        win.w.SelectAll1_Click();
        win.w.Paste1_Click();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PasteWholePage)->Apply(sizes);

// Time/Date at the end of a large page, then Undo taking it back.
static void BM_TimeDateAndUndo(benchmark::State& state) {
    Window win(state.range(0));
    for (auto _ : state) {
        win.w.TimeDate1_Click();
        win.w.Undo1_Click();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimeDateAndUndo)->Apply(sizes);

// For reference: the cost of any one-character edit at the end of the page, which Time/Date
// and Undo pay once each.
static void BM_ReferenceOneCharacterAtEnd(benchmark::State& state) {
    Window win(state.range(0));
    for (auto _ : state) win.page().appendText(QStringLiteral("x"));
}
BENCHMARK(BM_ReferenceOneCharacterAtEnd)->Apply(sizes);
