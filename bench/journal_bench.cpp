// A keystroke and its Backspace at the end of a page, with the journal of unsaved pages
// and without, on an empty page and on a 1 GB one: the journal's cost is per edit, the
// same whatever the page's size, and it never waits for the disk on this thread.
#include "support/corpus.h"
#include "support/window.h"
#include "platform/qt/textbox.h"
#include "recovery/sessionjournal.h"
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

static void BM_KeystrokeJournal(benchmark::State& state) {
    const qint64 bytes = state.range(0);
    const bool journaled = state.range(1) != 0;
    BenchWindow<> win;
    TextBox& page = win.current();
    const QByteArray text = englishText(bytes);
    page.loadUtf8(text);
    QTemporaryDir state_dir;
    std::unique_ptr<SessionJournal> journal;
    if (journaled) {
        QString error;
        journal = SessionJournal::start(state_dir.path(), &win.msg, error);
        if (!journal) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        win.w.setJournal(journal.get());
        // As a page opened from its file: the base names the file and copies nothing.
        FileIdentity file;
        file.known = true;
        file.size = bytes;
        journal->loaded(0, file, text);
    }
    page.setFocus();
    QTest::keyClick(&page, Qt::Key_End, Qt::ControlModifier);
    for (auto _ : state) {
        QTest::keyClick(&page, Qt::Key_A);
        QTest::keyClick(&page, Qt::Key_Backspace);
    }
    if (journal) journal->flush();
    state.SetLabel(journaled ? "journal on" : "journal off");
    win.w.setJournal(nullptr);
}
BENCHMARK(BM_KeystrokeJournal)
    ->ArgsProduct({{0, qint64(1) << 30}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
