#include "platform/qt/editbehaviour.h"
#include <QAction>
#include <QKeyEvent>
#include <QWidget>

bool keyBelongsToEnabledAction(QWidget* w, QKeyEvent* e) {
    const QKeySequence pressed(e->keyCombination());
    QWidget* win = w->window();
    for (QAction* a : win->findChildren<QAction*>()) {
        if (!a->isEnabled()) continue;
        for (const QKeySequence& s : a->shortcuts())
            if (s.matches(pressed) == QKeySequence::ExactMatch) return true;
    }
    return false;
}

bool yieldsShortcutToMenu(QWidget* w, QEvent* e) {
    if (e->type() != QEvent::ShortcutOverride || !keyBelongsToEnabledAction(w, static_cast<QKeyEvent*>(e)))
        return false;
    e->ignore();
    return true;
}
