// Creating and starting the main window.
#include "support/window.h"
#include <benchmark/benchmark.h>

static void BM_WindowStartup(benchmark::State& state) {
    for (auto _ : state) {
        BenchWindow<> w;
        benchmark::DoNotOptimize(&w);
    }
}
BENCHMARK(BM_WindowStartup)->Unit(benchmark::kMillisecond);
