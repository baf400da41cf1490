#include "platform/qt/panel.h"
#include <QMouseEvent>
#include <cmath>

Panel::Panel(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void Panel::Move(double left, double top) { geometryTwips.Move(int(std::lround(left)), int(std::lround(top))); }

void Panel::mousePressEvent(QMouseEvent* e) {
    // A label ignores presses, so they arrive here; they belong to the label, not the panel.
    if (childAt(e->position().toPoint())) {
        e->ignore();
        return;
    }
    pressed_ = true;
    e->accept();
    emit MouseDown(int(e->button()), int(e->modifiers()), float(pxToTwips(int(std::lround(e->position().x())))),
                   float(pxToTwips(int(std::lround(e->position().y())))));
}

void Panel::mouseReleaseEvent(QMouseEvent* e) {
    if (!pressed_) {
        e->ignore();
        return;
    }
    pressed_ = false;
    e->accept();
    emit MouseUp(int(e->button()), int(e->modifiers()), float(pxToTwips(int(std::lround(e->position().x())))),
                 float(pxToTwips(int(std::lround(e->position().y())))));
}

void placeTwips(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(twipsToPx(left), twipsToPx(top), twipsToPx(width), twipsToPx(height));
}
