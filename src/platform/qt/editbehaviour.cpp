/*
 * Settles whether a key goes to a window shortcut or to the control, by searching the actions
 * under the control's window.
 */
#include "platform/qt/editbehaviour.h"
#include <QAction>
#include <QKeyEvent>
#include <QWidget>

QAction* windowActionForKey(QWidget* w, const QKeySequence& key) {
    QAction* disabled = nullptr;
    for (QAction* a : w->window()->findChildren<QAction*>()) {
        for (const QKeySequence& s : a->shortcuts()) {
            if (s.matches(key) != QKeySequence::ExactMatch) continue;
            if (a->isEnabled()) return a;
            // The search goes on after a disabled match, since an enabled action may follow.
            if (!disabled) disabled = a;
        }
    }
    return disabled;
}

bool keyBelongsToEnabledAction(QWidget* w, QKeyEvent* e) {
    const QAction* a = windowActionForKey(w, QKeySequence(e->keyCombination()));
    return a && a->isEnabled();
}

bool yieldsShortcutToMenu(QWidget* w, QEvent* e) {
    if (e->type() != QEvent::ShortcutOverride || !keyBelongsToEnabledAction(w, static_cast<QKeyEvent*>(e)))
        return false;
    // An ignored override lets Qt try the key as a shortcut; an accepted one would reach the
    // control as a key press.
    e->ignore();
    return true;
}
