#pragma once
#include "base/progress.h"
#include <QtGlobal>

class QWidget;
class ProgressWindow;

// While a command works through a large page: a busy cursor, and the window repainted
// at each step so it never looks frozen. Nothing but painting runs in between, so no
// other command can start while the page is half done.
class BusyScope {
public:
    BusyScope(QWidget* window, qint64 bytes);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    void step();
    bool active() const { return active_; }
    // Pages below this size finish before a person would notice.
    static constexpr qint64 threshold = qint64(4) << 20;

private:
    QWidget* window_;
    bool active_;
};

// The share from `from` to `to` (per mille) of a command's progress window, for one step
// of the command. The window repaints what needs it once it shows; a repaint of the whole
// window at every report cost a quarter of a 100 MB Replace All (bench/RESULTS.md).
Progress progressPart(ProgressWindow& window, qint64 from, qint64 to);
