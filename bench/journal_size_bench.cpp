// The journal of a 100 MB page opened from its file after a Replace All of a million
// matches and after its Undo: bytes written, and the time to replay that journal onto the
// page's document model beside an Open of the same file (its read and load) in the same
// run. Each figure counts only once the replay gave back the page byte for byte.
#include "support/corpus.h"
#include "files/core/fileidentity.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/replay.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

constexpr qint64 MB = 1 << 20;

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first `most` words ending in "e" end in "E!" instead (as the document bench does).
std::vector<text::Replacement> matches(const text::Document& doc, int most) {
    std::vector<text::Replacement> rs;
    rs.reserve(size_t(most));
    qint64 base = 0;
    doc.forEachChunk(0, doc.byteLength(), [&](QByteArrayView v) {
        for (qsizetype i = v.indexOf("e "); i >= 0 && int(rs.size()) < most; i = v.indexOf("e ", i + 2))
            rs.push_back({base + i, 1, "E!"});
        base += v.size();
        return int(rs.size()) < most;
    });
    return rs;
}

// The page's text replayed from its file and its journal; its seconds in `seconds`.
bool replayed(const QString& file, const QString& journal, const QByteArray& want, double& seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    text::Document doc;
    doc.load(readAll(file));
    const recovery::Replay r = recovery::readJournal(readAll(journal));
    QString problem;
    const bool ok = !r.damaged && recovery::replayOnto(doc, r, {}, problem);
    seconds = secondsSince(t0);
    return ok && doc.byteLength() == want.size() && doc.bytes(0, doc.byteLength()) == want;
}

}  // namespace

static void BM_JournalSizeAfterReplaceAll(benchmark::State& state) {
    const qint64 bytes = state.range(0) * MB;
    const QString file = corpusFile(bytes);
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("page1"));
    for (auto _ : state) {
        state.PauseTiming();
        const auto open0 = std::chrono::steady_clock::now();
        text::Document doc;
        doc.load(readAll(file));
        const double openSeconds = secondsSince(open0);
        std::vector<text::Replacement> rs = matches(doc, 1000000);
        qint64 afterBase = 0, afterReplace = 0, afterUndo = 0;
        double replaceSeconds = 0, replaySeconds = 0, undoReplaySeconds = 0;
        QByteArray replacedText, undoneText;
        {
            recovery::Writer w(dir.path());
            recovery::PageJournal j(w, QStringLiteral("page1"), [&] { return doc.bytes(0, doc.byteLength()); });
            FileIdentity id;
            id.known = true;
            id.size = bytes;
            // As a page opened from its file: the base names the file and copies nothing.
            j.setBase(recovery::makeBase(id, readAll(file)), true);
            w.flush();
            afterBase = QFileInfo(journal).size();
            doc.addListener(&j);
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            reference::replaceAll(doc, rs);
            replaceSeconds = secondsSince(t0);
            state.PauseTiming();
            w.flush();
            afterReplace = QFileInfo(journal).size();
            replacedText = doc.bytes(0, doc.byteLength());
            if (!replayed(file, journal, replacedText, replaySeconds)) {
                state.SkipWithError("the journal after Replace All does not replay to the page");
                return;
            }
            doc.undo();
            w.flush();
            afterUndo = QFileInfo(journal).size();
            undoneText = doc.bytes(0, doc.byteLength());
            if (!replayed(file, journal, undoneText, undoReplaySeconds)) {
                state.SkipWithError("the journal after Undo does not replay to the page");
                return;
            }
            doc.removeListener(&j);
        }
        state.counters["matches"] = double(rs.size());
        state.counters["replace_all_s"] = replaceSeconds;
        state.counters["journal_bytes_per_match"] =
            double(afterReplace - afterBase - qint64(sizeof("E!") - 1)) / double(rs.size());
        state.counters["undo_record_bytes"] = double(afterUndo - afterReplace);
        state.counters["replay_s"] = replaySeconds;
        state.counters["replay_after_undo_s"] = undoReplaySeconds;
        state.counters["open_s"] = openSeconds;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JournalSizeAfterReplaceAll)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// The checkpoint that compacts a journal past twice its page: three case conversions of a
// 100 MB page opened from its file (300 MB journalled), then keystrokes while the writer
// thread writes the checkpoint. The UI thread's share is a snapshot of the piece list: its
// time is measured on the page as loaded and after a Replace All of a million matches;
// the keystrokes' longest time during the checkpoint is the figure that says whether typing
// pauses. Counted only when the compacted journal replays to the page.
static void BM_JournalCheckpoint(benchmark::State& state) {
    const qint64 bytes = state.range(0) * MB;
    const QString file = corpusFile(bytes);
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("page1"));
    for (auto _ : state) {
        state.PauseTiming();
        text::Document doc;
        doc.load(readAll(file));
        auto t0 = std::chrono::steady_clock::now();
        const text::TextSnapshot loadedSnap = doc.snapshot();
        const double snapshotLoadedMs = secondsSince(t0) * 1000;
        {
            text::Document replaced;
            replaced.load(readAll(file));
            reference::replaceAll(replaced, matches(replaced, 1000000));
            t0 = std::chrono::steady_clock::now();
            const text::TextSnapshot snap = replaced.snapshot();
            state.counters["snapshot_after_replace_all_ms"] = secondsSince(t0) * 1000;
        }
        recovery::Writer w(dir.path());
        recovery::PageJournal j(w, QStringLiteral("page1"), [&] { return doc.bytes(0, doc.byteLength()); });
        j.setDocument(&doc);
        FileIdentity id;
        id.known = true;
        id.size = bytes;
        j.setBase(recovery::makeBase(id, readAll(file)), true);
        doc.addListener(&j);
        double slowestConversionS = 0;
        for (int k = 0; k < 3; ++k) {
            const QByteArray text = doc.bytes(0, doc.byteLength());
            t0 = std::chrono::steady_clock::now();
            doc.replaceWhole(k % 2 ? text.toLower() : text.toUpper());
            slowestConversionS = std::max(slowestConversionS, secondsSince(t0));
            if (k < 2) w.flush();
        }
        const bool started = w.compacting();
        state.ResumeTiming();
        // Keystrokes a millisecond apart until the checkpoint is in place.
        const auto c0 = std::chrono::steady_clock::now();
        double slowestKeyMs = 0;
        int keys = 0, slowestAt = 0, overFour = 0;
        while (w.compacting() && keys < 100000) {
            const auto k0 = std::chrono::steady_clock::now();
            doc.replaceBytes(doc.byteLength(), 0, "k");
            const double ms = secondsSince(k0) * 1000;
            if (ms > slowestKeyMs) slowestAt = keys;
            slowestKeyMs = std::max(slowestKeyMs, ms);
            overFour += ms > 4 ? 1 : 0;
            ++keys;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double checkpointS = secondsSince(c0);
        state.PauseTiming();
        w.flush();
        const qint64 compactedBytes = QFileInfo(journal).size();
        // The same keystrokes with no checkpoint under way: the yardstick on this machine.
        double slowestIdleKeyMs = 0;
        for (int k = 0; k < keys; ++k) {
            const auto k0 = std::chrono::steady_clock::now();
            doc.replaceBytes(doc.byteLength(), 0, "k");
            slowestIdleKeyMs = std::max(slowestIdleKeyMs, secondsSince(k0) * 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        w.flush();
        const QByteArray want = doc.bytes(0, doc.byteLength());
        text::Document back;
        const recovery::Replay r = recovery::readJournal(readAll(journal));
        QString problem;
        if (!started || r.damaged || !r.hasBase || !r.base.hasCopy) {
            state.SkipWithError("no checkpoint was written");
            return;
        }
        back.load(r.base.copy);
        if (!recovery::replayOnto(back, r, {}, problem) || back.bytes(0, back.byteLength()) != want) {
            state.SkipWithError("the compacted journal does not replay to the page");
            return;
        }
        doc.removeListener(&j);
        state.counters["snapshot_loaded_ms"] = snapshotLoadedMs;
        state.counters["case_conversion_s"] = slowestConversionS;
        state.counters["checkpoint_s"] = checkpointS;
        state.counters["keys_during"] = keys;
        state.counters["slowest_key_ms"] = slowestKeyMs;
        state.counters["slowest_key_idle_ms"] = slowestIdleKeyMs;
        state.counters["slowest_key_index"] = slowestAt;
        state.counters["keys_over_4ms"] = overFour;
        state.counters["journal_mb_after"] = double(compactedBytes) / double(MB);
        benchmark::DoNotOptimize(loadedSnap.size());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JournalCheckpoint)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
