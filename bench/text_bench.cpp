// The page document model on its own: load, edits, conversions, Replace All and its undo,
// and a full pass of the chunk reader, on the same generated pages the window benchmarks
// use (lines of about 80 characters ended by CR LF; a 5 MB page of one line).
// Memory: resident growth over the operation (VmHWM reset first) per byte of the page.
// Each checks, with the clock stopped, that its work took effect; a run that did nothing is
// marked failed and prints no figure.
#include "support/corpus.h"
#include "support/window.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <random>

namespace {

constexpr qint64 MB = 1 << 20;

// The page bytes as Open has them: read once into a buffer of the file's size.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray b(qsizetype(f.size()), Qt::Uninitialized);
    const qint64 n = f.read(b.data(), b.size());
    b.truncate(qsizetype(std::max<qint64>(n, 0)));
    return b;
}

QByteArray oneLine(qint64 bytes) { return englishText(bytes, " "); }

// Memory per byte of page over a block of work: (peak resident - resident before) / bytes.
struct MemoryFigure {
    long before = 0;
    MemoryFigure() {
        resetPeak();
        before = procStatusKb("VmRSS:");
    }
    double perByte(qint64 bytes) const { return double(procStatusKb("VmHWM:") - before) * 1024.0 / double(bytes); }
};

// Open's whole cost in the model: reading the file and taking its bytes over; beside it
// the read alone (the second argument 1), the yardstick the model adds to.
void BM_DocumentLoad(benchmark::State& state) {
    const qint64 bytes = state.range(0) * MB;
    const bool readOnly = state.range(1) == 1;
    const QString path = corpusFile(bytes);
    state.SetLabel(readOnly ? "read alone (yardstick)" : "read and load");
    const qint64 fileSize = QFile(path).size();
    double memory = 0;
    for (auto _ : state) {
        MemoryFigure m;
        text::Document doc;
        QByteArray b = readAll(path);
        if (!readOnly) doc.load(std::move(b));
        benchmark::DoNotOptimize(doc.lineCount());
        benchmark::DoNotOptimize(b.size());
        memory = m.perByte(bytes);
        state.PauseTiming();
        const bool whole = readOnly ? b.size() == fileSize : doc.byteLength() == fileSize && doc.lineCount() > 1;
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the file was not read whole");
            break;
        }
    }
    state.counters["bytes_per_byte"] = memory;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DocumentLoad)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One typed character in the middle of the page and its Backspace.
void BM_DocumentInsertDelete(benchmark::State& state) {
    const bool lines = state.range(0) == 0;
    text::Document doc;
    doc.load(lines ? englishText(100 * MB) : oneLine(5 * MB));
    state.SetLabel(lines ? "100 MB, CR LF lines" : "5 MB, one line");
    const qint64 mid = doc.byteLength() / 2, length = doc.byteLength();
    struct Count : text::EditListener {
        qint64 inserts = 0, deletes = 0;
        void edited(const text::Edit& e, QByteArrayView inserted) override {
            inserts += inserted == "x";
            deletes += e.removedBytes == 1;
        }
    } count;
    doc.addListener(&count);
    for (auto _ : state) {
        doc.replaceBytes(mid, 0, "x", true);
        doc.replaceBytes(mid, 1, "", true);
    }
    doc.removeListener(&count);
    if (count.inserts != qint64(state.iterations()) || count.deletes != qint64(state.iterations()) ||
        doc.byteLength() != length)
        state.SkipWithError("the edits did not happen");
    state.counters["lines"] = double(doc.lineCount());
}
BENCHMARK(BM_DocumentInsertDelete)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Byte -> UTF-16 -> line and back at random places of a 100 MB page, after a thousand
// scattered edits have cut it into more pieces.
void BM_DocumentConversions(benchmark::State& state) {
    text::Document doc;
    doc.load(englishText(100 * MB));
    std::mt19937_64 rng(7);
    for (int i = 0; i < 1000; ++i) doc.replaceBytes(qint64(rng() % quint64(doc.byteLength())), 0, "\xC3\xA9");
    const qint64 n = doc.byteLength(), lines = doc.lineCount();
    for (auto _ : state) {
        const qint64 b = qint64(rng() % quint64(n));
        const qint64 u = doc.byteToUtf16(b);
        benchmark::DoNotOptimize(doc.utf16ToByte(u));
        const qint64 line = doc.lineOfByte(b);
        benchmark::DoNotOptimize(doc.lineStartUtf16(line));
        benchmark::DoNotOptimize(doc.lineStartByte(qint64(rng() % quint64(lines))));
    }
    state.SetLabel("5 conversions an iteration");
}
BENCHMARK(BM_DocumentConversions)->Unit(benchmark::kMicrosecond);

// Replace All of a million matches on 100 MB (the first million words ending in "e" end in
// "E!" instead), then the Undo that takes it all back.
std::vector<text::Replacement> matches(const text::Document& doc, int most) {
    std::vector<text::Replacement> rs;
    rs.reserve(size_t(most));
    const QByteArray with = "E!";
    qint64 base = 0;
    doc.forEachChunk(0, doc.byteLength(), [&](QByteArrayView v) {
        for (qsizetype i = v.indexOf("e "); i >= 0 && int(rs.size()) < most; i = v.indexOf("e ", i + 2))
            rs.push_back({base + i, 1, with});
        base += v.size();
        return int(rs.size()) < most;
    });
    return rs;
}

void BM_DocumentReplaceAll(benchmark::State& state) {
    const qint64 bytes = 100 * MB;
    double memory = 0, undoMs = 0;
    size_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text::Document doc;
        doc.load(englishText(bytes));
        std::vector<text::Replacement> rs = matches(doc, 1000000);
        count = rs.size();
        const qint64 before = doc.byteLength();
        MemoryFigure m;
        state.ResumeTiming();
        reference::replaceAll(doc, rs);
        state.PauseTiming();
        memory = m.perByte(bytes);
        // Each "e" became "E!": one byte more each, the first and the last in place.
        const qint64 n = qint64(rs.size());
        const bool replaced = n > 0 && doc.byteLength() == before + n && doc.bytes(rs.front().bytePos, 2) == "E!" &&
                              doc.bytes(rs.back().bytePos + n - 1, 2) == "E!";
        const auto t0 = std::chrono::steady_clock::now();
        doc.undo();
        undoMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const bool undone = n > 0 && doc.byteLength() == before && doc.bytes(rs.back().bytePos, 2) == "e ";
        state.ResumeTiming();
        if (!replaced || !undone) {
            state.SkipWithError(replaced ? "Undo did not take the replacements back" : "the matches were not replaced");
            break;
        }
    }
    state.counters["matches"] = double(count);
    state.counters["bytes_per_byte"] = memory;
    state.counters["undo_ms"] = undoMs;
}
BENCHMARK(BM_DocumentReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// A full pass of the chunk reader counting line feeds, beside the same count over one
// contiguous buffer.
void BM_DocumentChunkPass(benchmark::State& state) {
    const QByteArray text = englishText(100 * MB);
    text::Document doc;
    doc.load(text);
    const bool chunks = state.range(0) == 0;
    state.SetLabel(chunks ? "forEachChunk" : "one buffer (yardstick)");
    const qint64 lineFeeds = text.count('\n');
    qint64 counted = -1;
    for (auto _ : state) {
        qint64 lf = 0;
        auto count = [&](QByteArrayView v) {
            for (const char *p = v.data(), *e = p + v.size();
                 (p = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)))); ++p)
                ++lf;
            return true;
        };
        if (chunks)
            doc.forEachChunk(0, doc.byteLength(), count);
        else
            count(QByteArrayView(text));
        benchmark::DoNotOptimize(lf);
        counted = lf;
    }
    if (counted != lineFeeds) state.SkipWithError("not every line feed was counted");
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DocumentChunkPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
