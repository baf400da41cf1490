#pragma once
// Ends the process once the window it watches has painted its first frame: start-up is
// then timed from outside, from process start to a shown window.
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

struct ExitAtFirstPaint : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
        // The frame the paint produced is flushed before posted calls run.
        if (e->type() == QEvent::Paint)
            QTimer::singleShot(0, [] {
                std::fflush(stdout);
                _exit(0);
            });
        return false;
    }
};
