// The journal of a 100 MB page opened from its file after a Replace All of a million
// matches and after its Undo: bytes written, and the time to replay that journal onto the
// page's document model beside an Open of the same file (its read and load) in the same
// run. Each figure counts only once the replay gave back the page byte for byte.
#include "support/corpus.h"
#include "files/core/fileidentity.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/replay.h"
#include "text/document.h"
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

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
            doc.replaceAll(rs);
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
