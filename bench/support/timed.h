#pragma once
// A benchmark iteration timed by hand (UseManualTime): only `work` counts, not what the
// iteration does around it. Seconds, from a monotonic clock.
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

// Runs `work`, sets its wall time as the iteration's, and returns it.
template <class Work>
double timedIteration(benchmark::State& state, Work&& work) {
    QElapsedTimer t;
    t.start();
    work();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    return seconds;
}
