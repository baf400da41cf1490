// Accessible names for the controls that carry no caption of their own.
#include "app/frmmain.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include <QLabel>

// A box is named after the label on its row, left of it ("Find what :" -> "Find what").
static QString labelFor(const QWidget* box) {
    const QLabel* best = nullptr;
    for (const QLabel* l : box->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const bool sameRow =
            l->geometry().top() <= box->geometry().center().y() && l->geometry().bottom() >= box->geometry().top();
        if (sameRow && l->geometry().left() < box->geometry().left() &&
            (!best || l->geometry().left() > best->geometry().left()))
            best = l;
    }
    if (!best) return QString();
    QString t = best->text().trimmed();
    if (t.endsWith(QLatin1Char(':'))) t.chop(1);
    return t.trimmed();
}

void frmmain::nameControlsForAccessibility() {
    for (SearchBox* b : findChildren<SearchBox*>())
        if (b->accessibleName().isEmpty()) b->setAccessibleName(labelFor(b));
    for (size_t i = 0; i < txtcurrent.size(); ++i) {
        txtcurrent[i]->setAccessibleName(QStringLiteral("Page text"));
        cmdcancel[i]->setAccessibleName(cmdcancel[i]->toolTip());
    }
}
