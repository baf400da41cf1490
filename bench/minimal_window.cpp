// The yardstick for start-up: a Qt Widgets program that shows one empty window and exits
// at its first paint, exactly as `scrivlet_measure startup` does for the main window.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    struct FirstPaint : QObject {
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                QTimer::singleShot(0, [] {
                    std::fflush(stdout);
                    _exit(0);
                });
            return false;
        }
    } firstPaint;
    w.installEventFilter(&firstPaint);
    w.resize(800, 600);
    w.show();
    return app.exec();
}
