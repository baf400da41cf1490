// The start after a kill, beside Open of the same file: how long until the question (the
// manifest and the journals' first records), and how long the restore after Yes takes (the
// file checked and read, the journal read and replayed onto the page's document). The
// journals are the real ones: a page's journal fed by its document, as the program runs.
//   10 MB file, Replace All of every " the " (52,359 matches)
//   50 MB file, Replace All of every "e " (about 2.2 M matches)
//   50 MB file of 40-byte lines, Replace All of the "forty" in each (1,310,720 matches)
//   100 MB file, 2,000 characters typed at the top, one at a time
// Each figure counts only once the page came back holding the text the work left (its
// length and XXH64), from its file, whole.
#include "files/core/contenthash.h"
#include "files/core/textfile.h"
#include "recovery/core/restore.h"
#include "recovery/core/writer.h"
#include "support/corpus.h"
#include "support/fed_journal.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <map>
#include <optional>
#include <memory>

namespace {

// The decoded file made the page's document, its census taken as Open takes it.
void loadAsOpenDoes(text::Document& doc, DecodedFile& file) {
    if (file.census)
        doc.load(std::move(file.text), *file.census);
    else
        doc.load(std::move(file.text));
}

enum Work { ReplaceAll = 0, TypedAtTop = 1, ReplaceAllDense = 2, ReplaceAllForty = 3 };

// An orphaned session under a temporary root: one page of the file at `path`, opened, its
// hash known, then worked on as `work` says; the journal written and the lock let go.
struct Orphan {
    QTemporaryDir root;
    QString folder;
    qint64 journalBytes = 0;
    qint64 edits = 0;
    qint64 wantBytes = 0;  // the page's length after the work
    quint64 wantHash = 0;  // and its XXH64
    quint64 fileHash = 0;  // the file's XXH64, as the journal recorded it
};

std::unique_ptr<Orphan> makeOrphan(const QString& path, Work work) {
    auto o = std::make_unique<Orphan>();
    recovery::HeldSession s;
    QString error;
    if (!recovery::HeldSession::create(o->root.path(), s, error)) return nullptr;
    o->folder = s.folder();
    DecodedFile d;
    const FileIdentity id = fileIdentityOf(path);
    if (!commonFunctions::ReadTextFile(path, d, error)) return nullptr;
    quint64 hash = 0;
    if (!hashFile(path, hash, error)) return nullptr;
    o->fileHash = hash;
    {
        recovery::Writer writer(o->folder);
        text::Document doc;
        doc.load(d.text);
        FedJournal fed(writer, QStringLiteral("page0"), doc, id, d.text);
        fed.journal.fileHashed(id, hash);
        if (work != TypedAtTop) {
            // Every " the ", every "e" followed by a blank (about one match in 24 bytes), or
            // every "forty" (one a line).
            std::vector<text::Replacement> all;
            const QByteArray text = d.text;
            const QByteArray needle = work == ReplaceAll        ? QByteArray(" the ")
                                      : work == ReplaceAllForty ? QByteArray("forty")
                                                                : QByteArray("e ");
            const QByteArray with = work == ReplaceAll        ? QByteArray("THE")
                                    : work == ReplaceAllForty ? QByteArray("XX")
                                                              : QByteArray("E");
            const qsizetype skip = work == ReplaceAll ? 1 : 0;
            for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.size() - 1))
                all.push_back({at + skip, with.size(), with});
            o->edits = qint64(all.size());
            reference::replaceAll(doc, all);
        } else {
            for (int i = 0; i < 2000; ++i) doc.replaceBytes(i, 0, QByteArrayView("x", 1), true);
            o->edits = 2000;
        }
        const QByteArray after = doc.bytes(0, doc.byteLength());
        o->wantBytes = after.size();
        o->wantHash = ContentHash::of(after);
        recovery::Manifest m;
        m.windowTitle = path;
        m.pages.push_back({QStringLiteral("page0"), QStringLiteral("big"), {path, d.format}, true});
        writer.writeAtomically(QStringLiteral("manifest"), recovery::encodeManifest(m));
        writer.flush();
    }
    o->journalBytes = QFileInfo(o->folder + QStringLiteral("/page0")).size();
    return o;  // `s` lets the lock go: an orphan
}

// `mb` MB of 40-byte LF lines, each with one "forty", once under the temporary folder.
QString fortyFile(qint64 mb) {
    const QString path = QDir::temp().filePath(QStringLiteral("scrivlet-restore-forty-%1.txt").arg(mb));
    const QByteArray line("a line of the large file, forty bytes..\n");
    if (QFileInfo(path).size() == (mb << 20)) return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    const QByteArray block = line.repeated(1 << 15);  // 1.25 MB
    for (qint64 written = 0; written < (mb << 20); written += block.size())
        if (f.write(block.left(qsizetype(std::min<qint64>(block.size(), (mb << 20) - written)))) < 0) return {};
    return path;
}

const QString& fileOf(qint64 mb, Work work = ReplaceAll) {
    static std::map<std::pair<qint64, bool>, QString> files;
    const bool forty = work == ReplaceAllForty;
    QString& f = files[{mb, forty}];
    // LF breaks, as most files are: the read converts them, as Open does.
    if (f.isEmpty()) f = forty ? fortyFile(mb) : corpusFile(mb << 20, "\n", QStringLiteral("restore"));
    return f;
}

// The orphan of a case's (MB, work), made at its first use; null when it could not be made.
Orphan* orphanOf(const benchmark::State& state) {
    static std::map<std::pair<qint64, int>, std::unique_ptr<Orphan>> orphans;
    const qint64 mb = state.range(0);
    const Work work = Work(state.range(1));
    std::unique_ptr<Orphan>& o = orphans[{mb, int(work)}];
    if (!o) o = makeOrphan(fileOf(mb, work), work);
    return o.get();
}

// Every figure is taken for each case: (MB, work).
void cases(benchmark::internal::Benchmark* b) {
    b->Args({10, ReplaceAll})
        ->Args({50, ReplaceAllDense})
        ->Args({50, ReplaceAllForty})
        ->Args({100, TypedAtTop})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
}

void label(benchmark::State& state, const Orphan& o) {
    state.SetLabel(QStringLiteral("%1 MB, %2 edits, journal %3 MB")
                       .arg(state.range(0))
                       .arg(o.edits)
                       .arg(double(o.journalBytes) / (1 << 20), 0, 'f', 1)
                       .toStdString());
}

}  // namespace

// Start to question: the manifest and the journal's first records.
static void BM_RestoreQuestion(benchmark::State& state) {
    Orphan* o = orphanOf(state);
    if (!o) return state.SkipWithError("no orphan could be made");
    for (auto _ : state) {
        recovery::HeldSession s;
        if (!recovery::HeldSession::adopt(o->folder, s)) return state.SkipWithError("not adopted");
        recovery::OrphanWindow w = recovery::readOrphanHead(std::move(s));
        if (w.unsavedPages() != 1) return state.SkipWithError("the page is not offered");
        benchmark::DoNotOptimize(w.pages.data());
    }
    label(state, *o);
}
BENCHMARK(BM_RestoreQuestion)->Apply(cases);

// Yes to the page's document, restored: file hashed and read, journal read and replayed.
static void BM_RestoreAfterYes(benchmark::State& state) {
    Orphan* o = orphanOf(state);
    if (!o) return state.SkipWithError("no orphan could be made");
    for (auto _ : state) {
        state.PauseTiming();
        recovery::HeldSession s;
        if (!recovery::HeldSession::adopt(o->folder, s)) return state.SkipWithError("not adopted");
        recovery::OrphanWindow w = recovery::readOrphanHead(std::move(s));
        state.ResumeTiming();
        if (!recovery::restoreOrphan(w) || w.pages.size() != 1 ||
            w.pages[0].page.from != recovery::RestoredPage::From::File)
            return state.SkipWithError("the page did not come back from its file");
        benchmark::DoNotOptimize(w.pages[0].page.doc.get());
        state.PauseTiming();
        const recovery::RestoredPage& page = w.pages[0].page;
        if (!page.doc || !page.complete || !page.editsFit || page.doc->byteLength() != o->wantBytes ||
            ContentHash::of(page.doc->bytes(0, page.doc->byteLength())) != o->wantHash)
            return state.SkipWithError("the restored page does not hold the text the work left");
        state.ResumeTiming();
    }
    label(state, *o);
}
BENCHMARK(BM_RestoreAfterYes)->Apply(cases);

// Open of the same file, as the yardstick: read, decoded, made a document. range(1) names
// the orphan whose file it is (the 50 MB ones are two files).
static void BM_RestoreOpenYardstick(benchmark::State& state) {
    const qint64 mb = state.range(0);
    const QString& path = fileOf(mb, Work(state.range(1)));
    // The page holds the file's bytes with each LF made CR LF.
    qint64 want = 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return state.SkipWithError("the file cannot be opened");
        const QByteArray bytes = f.readAll();
        want = bytes.size() + bytes.count('\n');
    }
    for (auto _ : state) {
        commonFunctions::ReadBytes read;
        QString error;
        DecodedFile file;
        if (!commonFunctions::ReadFileBytes(path, read, error) ||
            !decodeCountedBytes(std::move(read.bytes), read.census, file))
            return state.SkipWithError("the file could not be read");
        text::Document doc;
        loadAsOpenDoes(doc, file);
        benchmark::DoNotOptimize(doc.byteLength());
        if (doc.byteLength() != want) return state.SkipWithError("the page does not hold the whole file");
    }
    state.SetLabel(QStringLiteral("%1 MB").arg(mb).toStdString());
}
BENCHMARK(BM_RestoreOpenYardstick)->Apply(cases);

// Open's read with the file's hash taken part by part as it reads, as the restore takes it:
// beside the yardstick, the hash's own cost.
static void BM_RestoreOpenHashed(benchmark::State& state) {
    const qint64 mb = state.range(0);
    Orphan* o = orphanOf(state);
    if (!o) return state.SkipWithError("no orphan could be made");
    const QString& path = fileOf(mb, Work(state.range(1)));
    for (auto _ : state) {
        QString error;
        DecodedFile file;
        std::optional<quint64> hash;
        if (!commonFunctions::ReadTextFile(path, file, error, {}, &hash))
            return state.SkipWithError("the file could not be read");
        if (hash != o->fileHash) return state.SkipWithError("the hash is not the one the journal holds");
        text::Document doc;
        loadAsOpenDoes(doc, file);
        benchmark::DoNotOptimize(doc.byteLength());
    }
    state.SetLabel(QStringLiteral("%1 MB").arg(mb).toStdString());
}
BENCHMARK(BM_RestoreOpenHashed)
    ->Args({10, ReplaceAll})
    ->Args({50, ReplaceAllDense})
    ->Args({50, ReplaceAllForty})
    ->Args({100, TypedAtTop})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A read of the orphan's journal whole, the other half of the restore's yardstick.
static void BM_RestoreJournalRead(benchmark::State& state) {
    Orphan* o = orphanOf(state);
    if (!o) return state.SkipWithError("no orphan could be made");
    for (auto _ : state) {
        QFile f(o->folder + QStringLiteral("/page0"));
        if (!f.open(QIODevice::ReadOnly)) return state.SkipWithError("the journal cannot be opened");
        const QByteArray bytes = f.readAll();
        benchmark::DoNotOptimize(bytes.data());
        if (bytes.size() != o->journalBytes) return state.SkipWithError("the journal was not read whole");
    }
    label(state, *o);
}
BENCHMARK(BM_RestoreJournalRead)->Apply(cases);

// The file's hash alone, as the journal's writer takes it (one thread, beside typing), and
// as the restore took it beside its read before the read took it part by part.
static void BM_RestoreFileHash(benchmark::State& state) {
    Orphan* o = orphanOf(state);
    if (!o) return state.SkipWithError("no orphan could be made");
    const QString& path = fileOf(state.range(0), Work(state.range(1)));
    for (auto _ : state) {
        quint64 hash = 0;
        QString error;
        if (!hashFile(path, hash, error)) return state.SkipWithError(error.toStdString().c_str());
        if (hash != o->fileHash) return state.SkipWithError("the hash is not the one the journal holds");
    }
    label(state, *o);
}
BENCHMARK(BM_RestoreFileHash)->Apply(cases);
