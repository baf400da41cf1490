// Creating and starting the main window.
#include "support/harness.h"
#include <QApplication>
#include <benchmark/benchmark.h>

static void BM_WindowStartup(benchmark::State& state) {
    ScriptedMessageBoxes msg;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FixedClock clock;
    RecordingEnder ender;
    for (auto _ : state) {
        frmmain w(Services{&msg, &dialogs, &shell, &clock, &ender});
        w.Form_Load();
        w.show();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_WindowStartup)->Unit(benchmark::kMillisecond);
