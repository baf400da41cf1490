// Editing commands on large pages: every one must stay linear in the page's length.
// Each checks, outside its timing, that the command changed what it should: a command that
// did nothing would be fast, and its figure would then count for nothing.
#include "support/corpus.h"
#include "support/window.h"
#include "edit/core/timestamp.h"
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

// Checks `ok` with the clock stopped; false (and the run marked failed) when it does not hold.
template <class Check>
bool holds(benchmark::State& state, const char* what, Check ok) {
    state.PauseTiming();
    const bool good = ok();
    state.ResumeTiming();
    if (!good) state.SkipWithError(what);
    return good;
}
}  // namespace

// Select All, then Copy: the whole page onto the clipboard (emptied between runs, so each
// run's copy is seen).
static void BM_SelectAllCopy(benchmark::State& state) {
    Window win(state.range(0));
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString page = win.page().Text();
    for (auto _ : state) {
        win.w.SelectAll1_Click();
        win.w.Copy1_Click();
        if (!holds(state, "the clipboard does not hold the page", [&] {
                const bool copied = clipboard->text() == page;
                clipboard->clear();
                return copied;
            }))
            break;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectAllCopy)->Apply(sizes);

// Pasting a page-sized clipboard over the whole page. Two clipboard texts take turns, so
// no run pastes the text the page already holds.
static void BM_PasteWholePage(benchmark::State& state) {
    Window win(state.range(0));
    const QByteArray texts[2] = {englishText(state.range(0), "\n"), englishText(state.range(0) - 4096, "\n")};
    QByteArray pasted[2];  // what the page holds after each: its line breaks are CR LF
    for (int i = 0; i < 2; ++i) pasted[i] = QByteArray(texts[i]).replace("\n", "\r\n");
    const QString clips[2] = {QString::fromUtf8(texts[0]), QString::fromUtf8(texts[1])};
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QGuiApplication::clipboard()->setText(clips[turn]);
        state.ResumeTiming();
        win.w.SelectAll1_Click();
        win.w.Paste1_Click();
        if (!holds(state, "the page does not hold the pasted text", [&] { return win.page().Utf8() == pasted[turn]; }))
            break;
        turn ^= 1;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PasteWholePage)->Apply(sizes);

// Time/Date at the end of a large page, then Undo taking it back.
static void BM_TimeDateAndUndo(benchmark::State& state) {
    Window win(state.range(0));
    const qint64 before = win.page().TextLength();
    const QString tail = QLatin1Char(' ') + timeDateStamp(win.clock.at, QLocale::system());
    for (auto _ : state) {
        win.w.TimeDate1_Click();
        if (!holds(state, "Time/Date did not append its stamp", [&] {
                return win.page().TextLength() == before + tail.size() &&
                       win.page().Text().endsWith(tail);
            }))
            break;
        win.w.Undo1_Click();
        if (!holds(state, "Undo did not take the stamp back", [&] { return win.page().TextLength() == before; }))
            break;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimeDateAndUndo)->Apply(sizes);

// For reference: the cost of any one-character edit at the end of the page, which Time/Date
// and Undo pay once each.
static void BM_ReferenceOneCharacterAtEnd(benchmark::State& state) {
    Window win(state.range(0));
    const qint64 before = win.page().TextLength();
    for (auto _ : state) win.page().appendText(QStringLiteral("x"));
    if (win.page().TextLength() != before + qint64(state.iterations()) || !win.page().Text().endsWith(QStringLiteral("xxx")))
        state.SkipWithError("the characters were not appended");
}
BENCHMARK(BM_ReferenceOneCharacterAtEnd)->Apply(sizes);
