// Open and Save of 1, 10 and 100 MB files through the real handlers and a real text area,
// beside cat and cp of the same file. Peak memory is the growth of the process's resident
// high-water mark during the command.
#include "support/corpus.h"
#include "support/window.h"
#include "platform/qt/textbox.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

namespace {

// Resident memory in kB: the current value and the high-water mark.

double commandMs(const QString& program, const QStringList& args) {
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForFinished(-1);
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

using Window = BenchWindow<>;

void BM_Open(benchmark::State& state) {
    const qint64 bytes = state.range(0) << 20;
    const QString path = corpusFile(bytes, "\n");
    double peakMb = 0, totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto win = std::make_unique<Window>();
        win->dialogs.expectFile("open", path);
        const long before = procStatusKb("VmRSS:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        state.ResumeTiming();

        win->w.Open1_Click();

        state.PauseTiming();
        totalMs += t.nsecsElapsed() / 1e6;
        peakMb = std::max(peakMb, (procStatusKb("VmHWM:") - before) / 1024.0);
        if (win->w.txtcurrent[1]->TextLength() < bytes) state.SkipWithError("file not loaded");
        win.reset();
        state.ResumeTiming();
    }
    const double catMs = commandMs(QStringLiteral("cat"), {path});
    state.counters["file_MB"] = double(state.range(0));
    state.counters["peak_MB"] = peakMb;
    state.counters["cat_ms"] = catMs;
    state.counters["x_cat"] = totalMs / double(state.iterations()) / catMs;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_Open)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Save(benchmark::State& state) {
    const qint64 bytes = state.range(0) << 20;
    const QString source = corpusFile(bytes, "\n");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.txt"));
    Window win;
    win.dialogs.expectFile("open", source);
    win.w.Open1_Click();
    double peakMb = 0, totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        win.dialogs.expectFile("save", target);
        if (QFileInfo::exists(target)) win.msg.expect(vbYes);
        const long before = procStatusKb("VmRSS:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        state.ResumeTiming();

        win.w.Saveas1_Click();

        state.PauseTiming();
        totalMs += t.nsecsElapsed() / 1e6;
        peakMb = std::max(peakMb, (procStatusKb("VmHWM:") - before) / 1024.0);
        if (QFileInfo(target).size() != bytes) state.SkipWithError("file not written whole");
        state.ResumeTiming();
    }
    const double cpMs = commandMs(QStringLiteral("cp"), {source, dir.filePath(QStringLiteral("cp.txt"))});
    state.counters["file_MB"] = double(state.range(0));
    state.counters["peak_MB"] = peakMb;
    state.counters["cp_ms"] = cpMs;
    state.counters["x_cp"] = totalMs / double(state.iterations()) / cpMs;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_Save)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
