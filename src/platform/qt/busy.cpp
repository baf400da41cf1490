#include "platform/qt/busy.h"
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
