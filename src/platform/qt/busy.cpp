/*
 * Shows a wait cursor from construction to destruction when the byte count reaches the threshold,
 * and scales one part's progress into its share of a window.
 */
#include "platform/qt/busy.h"
#include "platform/progress.h"
#include <QApplication>
#include <QCursor>
#include <QWidget>

BusyScope::BusyScope(QWidget* window, qint64 bytes) : window_(window), active_(bytes >= threshold) {
    if (!active_) return;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    step();
}

BusyScope::~BusyScope() {
    if (active_) QApplication::restoreOverrideCursor();
}

void BusyScope::step() {
    if (active_ && window_ && window_->isVisible()) window_->repaint();
}

Progress progressPart(ProgressWindow& window, qint64 from, qint64 to) {
    return [&window, from, to](qint64 done, qint64 total) {
        // From 200 to 600, 50 of 200 gives 200 + 50 * 400 / 200 = 300; a zero total stays at 200.
        return window.step(from + (total > 0 ? done * (to - from) / total : 0), 1000);
    };
}
