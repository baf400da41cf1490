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

// The commands of a run: their time in all and the largest growth of the resident
// high-water mark one of them made, in ms and MB.
struct Measured {
    double totalMs = 0, peakMb = 0;

    // Runs `command` timed, from paused timing to paused timing.
    template <class Command>
    void command(benchmark::State& state, Command&& run) {
        const long before = procStatusKb("VmRSS:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        state.ResumeTiming();
        run();
        state.PauseTiming();
        totalMs += double(t.nsecsElapsed()) / 1e6;
        peakMb = std::max(peakMb, double(procStatusKb("VmHWM:") - before) / 1024.0);
    }
    // The figures, beside `tool` on the same file (`toolMs`, its best of three).
    void report(benchmark::State& state, qint64 bytes, const std::string& tool, double toolMs) const {
        state.counters["file_MB"] = double(state.range(0));
        state.counters["peak_MB"] = peakMb;
        state.counters[tool + "_ms"] = toolMs;
        state.counters["x_" + tool] = totalMs / double(state.iterations()) / toolMs;
        state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    }
};

using Window = BenchWindow<>;

void BM_Open(benchmark::State& state) {
    const qint64 bytes = state.range(0) << 20;
    const QString path = corpusFile(bytes, "\n");
    Measured m;
    for (auto _ : state) {
        state.PauseTiming();
        auto win = std::make_unique<Window>();
        win->dialogs.expectFile("open", path);
        m.command(state, [&] { win->w.Open1_Click(); });
        const std::vector<TextBox*>& pages = win->w.txtcurrent;
        if (pages.size() < 2 || !pages[1] || pages[1]->TextLength() < bytes) {
            state.SkipWithError("file not loaded");
            break;
        }
        win.reset();
        state.ResumeTiming();
    }
    m.report(state, bytes, "cat", commandMs(QStringLiteral("cat"), {path}));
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
    Measured m;
    for (auto _ : state) {
        state.PauseTiming();
        win.dialogs.expectFile("save", target);
        if (QFileInfo::exists(target)) win.msg.expect(vbYes);
        m.command(state, [&] { win.w.Saveas1_Click(); });
        if (QFileInfo(target).size() != bytes) {
            state.SkipWithError("file not written whole");
            break;
        }
        state.ResumeTiming();
    }
    m.report(state, bytes, "cp", commandMs(QStringLiteral("cp"), {source, dir.filePath(QStringLiteral("cp.txt"))}));
}
BENCHMARK(BM_Save)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
