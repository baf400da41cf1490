// Find Next and Replace All on large pages, through the real handlers and a real text
// area, each beside grep / sed doing the same on the same file.
#include "support/corpus.h"
#include "support/window.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include "search/core/findtext.h"
#include "text/document.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <map>

namespace {
constexpr qint64 MB = 1000 * 1000;
const char kRare[] = "Zyzzyva";  // once, near the end of the page

class OkBoxes : public MessageBoxes {
public:
    int MsgBox(const QString&, int, const QString&) override {
        ++shown;
        return vbOK;
    }
    int shown = 0;
};

// English-like text with one rare word 99% of the way in, kept as a file for the tools.
struct PageFixture {
    QByteArray bytes;
    QString path;
};
const PageFixture& page(qint64 size) {
    static std::map<qint64, PageFixture> pages;
    PageFixture& p = pages[size];
    if (p.bytes.isEmpty()) {
        p.bytes = englishText(size);
        const qsizetype at = p.bytes.indexOf(' ', qsizetype(size * 99 / 100));
        p.bytes.replace(at + 1, qsizetype(sizeof kRare - 1), kRare);
        p.path = QDir::temp().filePath(QStringLiteral("scrivlet-search-%1.txt").arg(size));
        QFile f(p.path);
        if (!f.open(QIODevice::WriteOnly) || f.write(p.bytes) != p.bytes.size())
            qFatal("cannot write %s", qPrintable(p.path));
    }
    return p;
}

struct Window : BenchWindow<OkBoxes> {
    TextBox& text() { return current(); }
};

void runTool(benchmark::State& state, const QString& program, const QStringList& args) {
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0) state.SkipWithError("tool failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * MB);
}
}  // namespace

static void BM_FindNextNearTheEnd(benchmark::State& state) {
    const PageFixture& p = page(state.range(0) * MB);
    Window win;
    win.text().loadUtf8(p.bytes);
    win.w.txttoFind->setText(QString::fromLatin1(kRare).toLower());
    for (auto _ : state) {
        win.w.workspace().setSearchFrom(1);
        win.w.cmdFindNext_Click();
    }
    if (win.w.workspace().search().matchAt == 0 || win.text().SelText() != QLatin1String(kRare))
        state.SkipWithError("not found");
    state.SetBytesProcessed(state.iterations() * qint64(p.bytes.size()));
}
BENCHMARK(BM_FindNextNearTheEnd)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// A word the page lacks: the search goes through all of it, then says so. On a page this
// large the progress window shows after half a second and hears every 4 MB.
static void BM_FindNextMissing(benchmark::State& state) {
    const PageFixture& p = page(state.range(0) * MB);
    Window win;
    win.text().loadUtf8(p.bytes);
    win.w.txttoFind->setText(QStringLiteral("thimblerig"));
    for (auto _ : state) {
        win.w.workspace().setSearchFrom(1);
        win.w.cmdFindNext_Click();
    }
    if (win.w.workspace().search().matchAt != 0 || win.msg.shown != int(state.iterations()))
        state.SkipWithError("found, or no message");
    state.SetBytesProcessed(state.iterations() * qint64(p.bytes.size()));
}
BENCHMARK(BM_FindNextMissing)->Arg(100)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The engine alone on the same page, without anyone listening and with a listener that
// always says go on: what the reports themselves cost.
static void BM_FindMissingInDocument(benchmark::State& state) {
    text::Document doc;
    doc.load(page(state.range(0) * MB).bytes);
    const bool listening = state.range(1) != 0;
    qint64 heard = 0;
    const Progress progress = [&](qint64, qint64) {
        ++heard;
        return true;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(listening ? findTextInDocument(doc, u"thimblerig", 0, progress)
                                           : findTextInDocument(doc, u"thimblerig", 0));
    state.counters["reports"] = double(heard) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * doc.byteLength());
}
BENCHMARK(BM_FindMissingInDocument)
    ->Args({1500, 0})
    ->Args({1500, 1})
    ->Args({1500, 0})
    ->Args({1500, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// What the search would cost with a copy of the page taken for every search.
static void BM_FindNextWithPageCopy(benchmark::State& state) {
    const PageFixture& p = page(state.range(0) * MB);
    Window win;
    win.text().loadUtf8(p.bytes);
    const QString needle = QString::fromLatin1(kRare).toLower();
    qsizetype at = -1;
    for (auto _ : state) {
        const QString copy = win.text().Text();
        at = copy.indexOf(needle, 0, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(at);
    }
    if (at < 0) state.SkipWithError("not found");
    state.SetBytesProcessed(state.iterations() * qint64(p.bytes.size()));
}
BENCHMARK(BM_FindNextWithPageCopy)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GrepNearTheEnd(benchmark::State& state) {
    runTool(state, QStringLiteral("grep"),
            {"-b", "-o", "-i", QString::fromLatin1(kRare).toLower(), page(state.range(0) * MB).path});
}
BENCHMARK(BM_GrepNearTheEnd)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// "as" occurs about 1.1 million times in 100 MB ("as", "was").
static void BM_ReplaceAll(benchmark::State& state) {
    const PageFixture& p = page(state.range(0) * MB);
    Window win;
    win.w.txtFind->setText(QStringLiteral("as"));
    win.w.txtreplaceWith->setText(QStringLiteral("AZ"));
    qint64 replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        win.text().loadUtf8(p.bytes);
        win.w.workspace().setSearchFrom(1);
        state.ResumeTiming();
        win.w.cmdReplaceAll_Click();
        state.PauseTiming();
        replaced = win.text().TextLength();
        state.ResumeTiming();
    }
    if (win.w.workspace().search().matchAt != 0 || replaced != p.bytes.size() ||
        win.text().Text().contains(QLatin1String("as")))
        state.SkipWithError("not replaced");
    state.SetBytesProcessed(state.iterations() * qint64(p.bytes.size()));
}
BENCHMARK(BM_ReplaceAll)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The algorithm alone: the search on the page's document, its replacements gathered in a
// batch that is then dropped (the document stays as loaded).
static void BM_ReplaceAllAlgorithm(benchmark::State& state) {
    text::Document doc;
    doc.load(page(state.range(0) * MB).bytes);
    qint64 replacements = 0;
    for (auto _ : state) {
        text::ReplaceBatch batch(doc);
        replacements = replaceAllInDocument(batch, doc, u"as", u"AZ", 1).replacements;
        benchmark::DoNotOptimize(replacements);
    }
    // Counted once, plainly: every "as" of the page, ignoring case, none overlapping.
    qint64 want = 0;
    const QByteArray lower = doc.bytes(0, doc.byteLength()).toLower();
    for (qsizetype i = lower.indexOf("as"); i >= 0; i = lower.indexOf("as", i + 2)) ++want;
    if (replacements != want || want == 0) state.SkipWithError("not every occurrence was found");
    state.SetBytesProcessed(state.iterations() * doc.byteLength());
}
BENCHMARK(BM_ReplaceAllAlgorithm)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SedReplaceAll(benchmark::State& state) {
    runTool(state, QStringLiteral("sed"), {"s/as/AZ/gI", page(state.range(0) * MB).path});
}
BENCHMARK(BM_SedReplaceAll)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
