/*
 * Sets up a tool button whose icon is painted in code and whose face comes from a style sheet.
 */
#include "platform/qt/closebutton.h"
#include <QPainter>
#include <QPixmap>

static QIcon crossIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(9, 9, 23, 23);
    p.drawLine(23, 9, 9, 23);
    return QIcon(pm);
}

CloseButton::CloseButton(QWidget* parent) : QToolButton(parent) {
    setIcon(crossIcon());
    setToolTip(QStringLiteral("Close current page"));
    setAutoRaise(false);
    // A click must not take the keyboard focus from the control that has it.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(
        QStringLiteral("QToolButton { background: rgb(255,192,192); border: 1px solid rgb(200,140,140);"
                       " border-radius: 3px; } QToolButton:hover { background: rgb(255,170,170); }"));
}

// Only icon, tooltip and style sheet are taken over; geometry and signal connections stay this
// button's own.
void CloseButton::copyLookFrom(const CloseButton& o) {
    setIcon(o.icon());
    setToolTip(o.toolTip());
    setStyleSheet(o.styleSheet());
}
