#pragma once
#include <QtGlobal>
#include <functional>

// How long work reports how far it got: `done` of `total` units (bytes, or UTF-16 units,
// whatever the work counts; 0 <= done <= total). The answer says whether to go on: false
// asks the work to stop at once, leaving behind only what its own header promises for a
// stop (nothing written, as a rule). An empty Progress asks nothing.
using Progress = std::function<bool(qint64 done, qint64 total)>;

inline bool keepGoing(const Progress& progress, qint64 done, qint64 total) {
    return !progress || progress(done, total);
}

// Work between two reports: small enough that Cancel answers within a few tens of
// milliseconds, large enough that reporting costs nothing measurable (one call per 4 MB).
constexpr qint64 progressStepBytes = qint64(4) << 20;
