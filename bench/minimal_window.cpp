// The yardstick for start-up: a Qt Widgets program that shows one empty window and exits
// at its first paint, exactly as `scrivlet_measure startup` does for the main window.
#include "support/first_paint.h"
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    ExitAtFirstPaint firstPaint;
    w.installEventFilter(&firstPaint);
    w.resize(800, 600);
    w.show();
    return app.exec();
}
