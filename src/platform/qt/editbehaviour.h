#pragma once
// Behaviour the page text areas and the search boxes share.

class QAction;
class QEvent;
class QKeyEvent;
class QKeySequence;
class QWidget;

// A classic edit control's undo: one level, so a second Undo takes the first back.
class OneLevelUndo {
public:
    // W has isUndoAvailable(), isRedoAvailable(), undo() and redo(); `then` runs while
    // the undo still counts as ours (a change it reports is not a fresh edit).
    template <class W, class Then = void (*)()>
    void undo(
        W& w, Then then = [] {}) {
        inUndo_ = true;
        if (lastWasUndo_ && w.isRedoAvailable()) {
            w.redo();
            lastWasUndo_ = false;
        } else if (w.isUndoAvailable()) {
            w.undo();
            lastWasUndo_ = true;
        }
        then();
        inUndo_ = false;
    }
    // Any edit but our own undo starts afresh.
    void edited() {
        if (!inUndo_) lastWasUndo_ = false;
    }

private:
    bool lastWasUndo_ = false;
    bool inUndo_ = false;
};

// The window's menu item with this shortcut, an enabled one first; null when there is none.
QAction* windowActionForKey(QWidget* w, const QKeySequence& key);
// While a menu item with this key is enabled the key belongs to the menu; else to the control.
bool keyBelongsToEnabledAction(QWidget* w, QKeyEvent* e);
// True when `e` is a shortcut override that the control must leave to an enabled menu item.
bool yieldsShortcutToMenu(QWidget* w, QEvent* e);
