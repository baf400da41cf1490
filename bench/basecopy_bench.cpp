// The base copy of a large page: keystrokes with the journal on while it is written beside
// them (each one timed, its repaint included), and the copy's own speed beside cp of the
// same file.
#include "support/corpus.h"
#include "support/window.h"
#include "platform/qt/textbox.h"
#include "files/core/contenthash.h"
#include "recovery/core/basecopy.h"
#include "recovery/core/writer.h"
#include "recovery/sessionjournal.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <thread>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

// A file of `bytes` bytes of CR LF lines in `dir` (the page's text is then its bytes).
QString bigFile(const QTemporaryDir& dir, qint64 bytes, QByteArray& text) {
    text = englishText(bytes);
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return {};
    return path;
}

QStringList finishedCopies(const QString& folder) {
    QStringList names = QDir(folder).entryList({QStringLiteral("base-*")}, QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.endsWith(".part"); }),
                names.end());
    return names;
}

}  // namespace

// range(1): 1, the base copy is written meanwhile; 0, the same typing for as long with the
// journal on and no copy (the machine's own noise).
static void BM_KeystrokeDuringBaseCopy(benchmark::State& state) {
    const qint64 bytes = state.range(0);
    const bool copying = state.range(1) != 0;
    QTemporaryDir dir;  // the state folder on the same disk as the file
    QByteArray text;
    const QString path = bigFile(dir, bytes, text);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    BenchWindow<> win;
    TextBox& page = win.current();
    page.loadUtf8(text);
    QString error;
    std::unique_ptr<SessionJournal> journal = SessionJournal::start(dir.filePath("state"), &win.msg, error);
    if (!journal) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    win.w.setJournal(journal.get());
    // As Open leaves it: the base names the file, its hash is taken on a pool thread.
    // Without a path there is no file another program could change, and so no copy.
    journal->loaded(0, copying ? path : QString(), fileIdentityOf(path), text);
    const qint64 loadedBytes = text.size();
    text.clear();  // the page's document holds the loaded text; the copy shares it
    page.setFocus();
    QTest::keyClick(&page, Qt::Key_End, Qt::ControlModifier);
    // The caret moved about first (no edit, so no copy yet): the page's first layout and
    // paint at its end are not a keystroke's cost, with a copy or without.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(&page, Qt::Key_Left);
        QTest::keyClick(&page, Qt::Key_Right);
        QApplication::processEvents();
    }
    journal->flush();
    const QString journalPath = journal->folder() + QLatin1Char('/') + journal->journalName(0);
    const qint64 journalBefore = QFileInfo(journalPath).size();
    std::vector<double> ms;
    double copySeconds = copying ? 0 : 3.0, maxAt = 0, worst = 0;
    for (auto _ : state) {
        QElapsedTimer copy;
        copy.start();
        bool done = !copying;
        // Typing goes on while the copy is written and for a moment after.
        for (int i = 0; !done || copy.elapsed() < copySeconds * 1000 + 300; ++i) {
            QElapsedTimer t;
            t.start();
            QTest::keyClick(&page, i % 2 ? Qt::Key_Backspace : Qt::Key_A);
            QApplication::processEvents();  // the repaint, and the copy's completion
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (ms.back() >= worst) {
                worst = ms.back();
                maxAt = double(copy.nsecsElapsed()) / 1e9;
            }
            if (!done && !finishedCopies(journal->folder()).isEmpty()) {
                done = true;
                copySeconds = double(copy.nsecsElapsed()) / 1e9;
            }
            if (copy.elapsed() > 120000) {
                state.SkipWithError("no base copy within two minutes");
                break;
            }
        }
    }
    journal->waitForBaseCopies();
    journal->flush();
    // The figures count only when the work took effect: every keystroke reached the page
    // (a key and Backspace in turn), the journal took records of them, and the copy is
    // whole (or, for the yardstick, there is none).
    const QStringList copies = finishedCopies(journal->folder());
    if (page.Utf8Length() != loadedBytes + qint64(ms.size() % 2))
        state.SkipWithError("the page does not hold the keystrokes");
    else if (QFileInfo(journalPath).size() < journalBefore + qint64(ms.size()))
        state.SkipWithError("the journal did not take the keystrokes");
    else if (copying &&
             (copies.size() != 1 || QFileInfo(journal->folder() + QLatin1Char('/') + copies[0]).size() != loadedBytes))
        state.SkipWithError("no whole base copy was written");
    else if (!copying && !copies.isEmpty())
        state.SkipWithError("a base copy was written for a page with no file");
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted.empty() ? 0.0 : sorted[size_t(q * double(sorted.size() - 1))]; };
    state.counters["keys"] = double(ms.size());
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = sorted.empty() ? 0.0 : sorted.back();
    state.counters["over16ms"] = double(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16; }));
    state.counters["max_at_s"] = maxAt;
    state.counters["copy_s"] = copying ? copySeconds : 0;
    state.counters["copy_MBps"] = copying ? double(bytes) / (1 << 20) / copySeconds : 0;
    state.SetLabel(copying ? "journal on, base copy under way" : "journal on, no base copy");
    win.w.setJournal(nullptr);
}
BENCHMARK(BM_KeystrokeDuringBaseCopy)
    ->ArgsProduct({{qint64(1) << 30}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One copy of a 1 GB page: from its loaded text, from its file (read, hashed, written), and
// cp of the same file, without and with a sync of the copy (the base copy is always synced);
// and the clone, where the temporary folder's filesystem has them.
static void BM_BaseCopySpeed(benchmark::State& state) {
    const int way = int(state.range(0));
    const qint64 bytes = qint64(1) << 30;
    QTemporaryDir dir;
    QByteArray text;
    const QString path = bigFile(dir, bytes, text);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    recovery::BaseCopySource source;
    source.path = path;
    source.file = fileIdentityOf(path);
    source.hashKnown = true;
    source.hash = ContentHash::of(text);
    if (way == 0) source.text = text;
    if (way != 0) text.clear();
    if (way == 4 && !recovery::folderClones(dir.path())) {
        state.SkipWithError("no reflink clones in the temporary folder (TMPDIR on btrfs or XFS has them)");
        return;
    }
    const QString target = dir.filePath(QStringLiteral("base-copy"));
    for (auto _ : state) {
        QFile::remove(target);
        if (way <= 1 || way == 4) {
            const recovery::BaseCopyOutcome out =
                recovery::makeBaseCopy(dir.path(), QStringLiteral("base-copy"), source, nullptr,
                                       way == 4 ? recovery::BaseCopyWays::Any : recovery::BaseCopyWays::NoClone);
            if (!out.ok) state.SkipWithError(out.error.toStdString().c_str());
            if (way == 4 && out.ref.kind != recovery::BaseCopyRef::Kind::FileBytes)
                state.SkipWithError("the copy was not a clone");
        } else {
            if (QProcess::execute(QStringLiteral("cp"), {path, target}) != 0) state.SkipWithError("cp failed");
            if (way == 3 && QProcess::execute(QStringLiteral("sync"), {target}) != 0)
                state.SkipWithError("sync failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    static const char* labels[] = {"base copy from the loaded text, synced", "base copy from the file, checked, synced",
                                   "cp", "cp, then sync of the copy", "clone (FICLONE), hashed and checked, synced"};
    state.SetLabel(labels[way]);
}
BENCHMARK(BM_BaseCopySpeed)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// How long the journal takes to have a record on disk (written and synced: Writer::flush)
// while a 1 GB base copy is written on the same disk, beside the same without a copy.
static void BM_JournalSyncDuringBaseCopy(benchmark::State& state) {
    const bool copying = state.range(0) != 0;
    QTemporaryDir dir;
    recovery::BaseCopySource source;
    source.text = englishText(qint64(1) << 30);
    recovery::Writer writer(dir.path());
    std::vector<double> ms;
    double copySeconds = 0;
    for (auto _ : state) {
        std::atomic<bool> done{!copying};
        QElapsedTimer copy;
        copy.start();
        std::thread t;
        if (copying)
            t = std::thread([&] {
                recovery::makeBaseCopy(dir.path(), QStringLiteral("base-copy"), source);
                copySeconds = double(copy.nsecsElapsed()) / 1e9;
                done = true;
            });
        quint64 seq = 0;
        while (!done || copy.elapsed() < 3000) {
            QElapsedTimer f;
            f.start();
            writer.append(QStringLiteral("page0"), recovery::encodeInsert(++seq, 0, "typed"));
            writer.flush();
            ms.push_back(double(f.nsecsElapsed()) / 1e6);
            QThread::msleep(20);
        }
        if (t.joinable()) t.join();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["syncs"] = double(ms.size());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
    state.counters["copy_s"] = copySeconds;
    state.SetLabel(copying ? "base copy under way" : "no base copy");
}
BENCHMARK(BM_JournalSyncDuringBaseCopy)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
