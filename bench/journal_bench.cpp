// A keystroke and its Backspace at the end of a page, with the journal of unsaved pages
// and without, on an empty page and on a 1 GB one: the journal's cost is per edit, the
// same whatever the page's size, and it never waits for the disk on this thread.
#include "support/applied_edits.h"
#include "support/corpus.h"
#include "support/window.h"
#include "platform/qt/textbox.h"
#include "files/core/contenthash.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/restore.h"
#include "recovery/sessionjournal.h"
#include <QFile>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {
// Counts the edits the page tells its listeners: each key and each Backspace is one.
struct EditCount : text::EditListener {
    qint64 inserts = 0, deletes = 0;
    void edited(const text::Edit& e, QByteArrayView inserted) override {
        if (e.removedBytes > 0) ++deletes;
        if (!inserted.isEmpty()) ++inserts;
    }
};

// The journal holds, after its base, one insert of "a" and one delete of that byte at the
// page's end for each pair: else the "journal on" figure counts work that did not happen. A
// journal past twice its page is compacted by a checkpoint (on the empty page it is, within
// a second of keys): the base is then the page's text at the checkpoint, which may fall
// between a key and its Backspace, and only the keys after it follow; every key still took
// a record, and base and keys give the page's text.
QString journalMisses(const QString& path, qint64 pageBytes, qint64 pairs, const QByteArray& pageText) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("no journal at ") + path;
    const recovery::Replay r = recovery::readJournal(f.readAll());
    if (r.damaged) return QStringLiteral("the journal is damaged: ") + r.problem;
    if (qint64(r.edits.size()) > 2 * pairs || qint64(r.lastSequence) < 2 * pairs)
        return QStringLiteral("the journal holds %1 edits, the last numbered %2, for %3 keys")
            .arg(r.edits.size())
            .arg(r.lastSequence)
            .arg(2 * pairs);
    const size_t phase = !r.edits.empty() && !r.edits[0].insert ? 1 : 0;  // a Backspace first
    for (size_t i = 0; i < r.edits.size(); ++i) {
        const recovery::EditRecord& e = r.edits[i];
        const bool key = (i + phase) % 2 == 0;
        if (key ? (!e.insert || e.pos != pageBytes || e.bytes != "a")
                : (e.insert || e.pos != pageBytes || e.length != 1))
            return QStringLiteral("edit %1 of the journal is not the key or its Backspace").arg(i);
    }
    if (!r.hasBase) return QStringLiteral("the journal has no base");
    // A base that names its file holds no text to replay onto: the keys' places say enough.
    if (!r.base.hasCopy) return QString();
    QByteArray text = r.base.copy;
    QString problem;
    if (!recovery::applyEdits(text, r.edits, problem) || text != pageText)
        return QStringLiteral("the journal does not give the page's text back ") + problem;
    return QString();
}
}  // namespace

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
        // No path: nothing to hash, as the bench measures typing alone.
        journal->loaded(0, QString(), file, text);
    }
    page.setFocus();
    QTest::keyClick(&page, Qt::Key_End, Qt::ControlModifier);
    EditCount count;
    page.addEditListener(&count);
    for (auto _ : state) {
        QTest::keyClick(&page, Qt::Key_A);
        QTest::keyClick(&page, Qt::Key_Backspace);
    }
    page.removeEditListener(&count);
    const qint64 pairs = qint64(state.iterations());
    if (count.inserts != pairs || count.deletes != pairs || page.Utf8Length() != bytes)
        state.SkipWithError("the keys did not reach the page");
    if (journal) {
        journal->flush();
        const QString miss = journalMisses(journal->folder() + QLatin1Char('/') + journal->journalName(0), bytes, pairs, text);
        if (!miss.isEmpty()) state.SkipWithError(miss.toStdString().c_str());
    }
    state.SetLabel(journaled ? "journal on" : "journal off");
    win.w.setJournal(nullptr);
}
BENCHMARK(BM_KeystrokeJournal)
    ->ArgsProduct({{0, qint64(1) << 30}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// Hashing 100 MB in memory: the journal's content hash beside Qt's SHA-256 and BLAKE2b, to
// choose the one a file's hash costs least with (it runs off the UI thread either way).
static void BM_ContentHash(benchmark::State& state) {
    const QByteArray text = englishText(qint64(100) << 20);
    quint64 sink = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: sink += ContentHash::of(text); break;
        case 1: sink += quint8(QCryptographicHash::hash(text, QCryptographicHash::Sha256).at(0)); break;
        default: sink += quint8(QCryptographicHash::hash(text, QCryptographicHash::Blake2b_256).at(0)); break;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(state.iterations() * text.size());
    state.SetLabel(state.range(0) == 0 ? "XXH64" : state.range(0) == 1 ? "SHA-256" : "BLAKE2b-256");
}
BENCHMARK(BM_ContentHash)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The check of an orphan's file at start-up (hash, then read) on a 256 MB file, without a
// progress report (as it ran before it had one) and with one that says go on: reporting
// about every 4 MB costs nothing that shows.
static void BM_OrphanFileCheck(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    const QByteArray bytes = englishText(qint64(256) << 20, "\n");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    const FileIdentity id = fileIdentityOf(path);
    QByteArray text = bytes;
    text.replace("\n", "\r\n");
    recovery::Base b = recovery::makeBase(id, text);
    b.hasCopy = false;
    b.copy.clear();
    const recovery::Replay r = recovery::readJournal(recovery::encodeBase(1, b, true) +
                                                     recovery::encodeFileHash(2, id, ContentHash::of(bytes)));
    const qsizetype textSize = text.size();
    const quint64 textHash = ContentHash::of(text);
    text.clear();
    const PageFile file{path, {TextEncoding::Utf8, false, LineBreaks::LF}};
    qint64 reports = 0;
    const Progress progress = [&](qint64, qint64) { return ++reports > 0; };
    for (auto _ : state) {
        const recovery::RestoredPage p = recovery::restorePage(r, file, state.range(0) ? progress : Progress());
        if (p.from != recovery::RestoredPage::From::File) state.SkipWithError("the file was not judged unchanged");
        state.PauseTiming();
        const bool read = p.doc && p.doc->byteLength() == textSize &&
                          ContentHash::of(p.doc->bytes(0, p.doc->byteLength())) == textHash;
        state.ResumeTiming();
        if (!read) state.SkipWithError("the page does not hold the file's text");
        benchmark::DoNotOptimize(p.doc.get());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel(state.range(0) ? "with progress" : "no progress");
    state.counters["reports"] = double(reports) / double(state.iterations());
}
BENCHMARK(BM_OrphanFileCheck)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(5);
