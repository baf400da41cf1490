/*
 * Builds tool panels and their buttons from sizes in twips, and turns mouse events on a panel's
 * bare surface into signals. A press and its release are paired through one flag, so a release is
 * reported only after a press that the panel itself took.
 */
#include "platform/qt/panel.h"
#include "platform/qt/fonts.h"
#include <QMouseEvent>
#include <QPushButton>
#include <cmath>

Panel::Panel(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

// Halves round away from zero: 999.5 becomes 1000.
void Panel::Move(double left, double top) { geometryTwips.Move(int(std::lround(left)), int(std::lround(top))); }

void Panel::mousePressEvent(QMouseEvent* e) {
    // A label ignores presses, so they arrive here; they belong to the label, not the panel.
    if (childAt(e->position().toPoint())) {
        // The flag stays unset here, so the release that follows is passed over as well.
        e->ignore();
        return;
    }
    pressed_ = true;
    e->accept();
    // The position is rounded to a whole pixel before the conversion, so the reported twips move
    // in pixel steps.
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
    // Qt keeps sending mouse events to the pressed widget, so a release after a drag can lie
    // outside the panel, with negative coordinates too.
    emit MouseUp(int(e->button()), int(e->modifiers()), float(pxToTwips(int(std::lround(e->position().x())))),
                 float(pxToTwips(int(std::lround(e->position().y())))));
}

void placeTwips(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(twipsToPx(left), twipsToPx(top), twipsToPx(width), twipsToPx(height));
}

namespace {
const char* kPanelStyle =
    "QGroupBox { background: rgb(224,224,224); border: 1px solid rgb(160,160,160); border-radius: 3px;"
    " margin-top: 0px; padding-top: 0px; }"
    "QGroupBox::title { subcontrol-origin: padding; subcontrol-position: top left; left: 8px; top: 2px; }"
    "QLabel { color: rgb(128,128,128); background: rgb(224,224,224); }"
    "QPushButton { background: rgb(192,192,192); border: 1px solid rgb(140,140,140); border-radius: 2px; }"
    "QPushButton:disabled { color: rgb(150,150,150); }";
}  // namespace

QPushButton* makePanelButton(QWidget* panel, const char* name, const QString& caption, const QFont& font, int left,
                             int top, int width, int height) {
    auto* b = new QPushButton(caption, panel);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(font);
    b->setAutoDefault(false);
    b->setDefault(false);
    placeTwips(b, left, top, width, height);
    return b;
}

Panel* makeToolPanel(QWidget* parent, const char* name, const QString& caption, int width, int height) {
    auto* p = new Panel(caption, parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFont(verdana(9.75, true));
    // A style sheet also applies to child widgets, so labels and buttons placed on the panel take
    // their colours from this one.
    p->setStyleSheet(QString::fromLatin1(kPanelStyle));
    p->setAutoFillBackground(true);
    placeTwips(p, 0, 0, width, height);
    // An explicit hide keeps the panel closed when its parent is shown; without it the panel would
    // appear together with the window.
    p->hide();
    return p;
}
